// The bytecode generator: translates a unit's post-processed parse tree into
// bytecode for the machine in one walk. A compile-time stack of operand types
// chooses instruction types and conversions; forward branches go through
// labels with patch lists. The tree has been checked, so nothing is reported.
#pragma once

#include "Files/Code/Code_Main.h"

#include <cstdint>

// A growable buffer of instruction words that owns its block.
class VMWriteBuffer : public VMBuffer {
public:
  explicit VMWriteBuffer(int capacity);

  void WriteWord(uint32_t word);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
  void WriteFloat(float value);
  void WriteBool(bool value);
  // Rewrites the word at a byte offset already written.
  void PatchWord(int offset, uint32_t word);
  uint32_t WordAt(int offset) const;
  int Position() const { return m_position; }
  // The size becomes the number of bytes written.
  void Finish() { m_size = m_position; }

private:
  void Reserve(int bytes);
  int m_capacity;
  int m_position;
};

struct CodeGenLabel;

constexpr int CODEGEN_TYPE_STACK = 1024;

struct CodeGenContext {
  VMWriteBuffer *code;
  VMWriteBuffer *lines;
  int *typeStack;
  int typeCapacity; // grows past CODEGEN_TYPE_STACK for deep expressions
  int typeDepth;
  int typeDepthMax;
  CodeGenLabel *continueTop;
  CodeGenLabel *breakTop;
};

void CodeGen_Init(CodeGenContext *context);
void CodeGen_FreeTypeStack(CodeGenContext *context);
void CodeGen_CreateBuffers(CodeGenContext *context, int codeCapacity, int lineCapacity);
void CodeGen_EmitProgram(CodeGenContext *context, ParseNode *root);
void CodeGen_EmitExpression(CodeGenContext *context, ParseNode *root);
void CodeGen_TakeBuffers(CodeGenContext *context, VMBuffer **code, VMBuffer **lines);

// The whole generation of one unit, as CCode::Compile runs it.
void CodeGen_GenerateUnit(CCode *unit, VMBuffer **code, VMBuffer **lines);
