/*
 * Calls the buffer built-ins by name through Call and checks three things: the value returned, the
 * text in error, and the bytes or size of the buffer that GetBuffer finds behind the handle. R and
 * S box the number and string arguments, and later steps in a test often build on the position,
 * size or contents that earlier steps left. The surface and vertex tests supply their own renderer
 * through g_BufferRendererHooks. Those hooks are global, so each of these tests sets them first
 * and puts them back to null at the end.
 */
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Globals.h"
#include "buffer_builtin_fixture.h"
#include "buffer_test_util.h"
#include "support/family_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qftest::BufferBuiltinTest;
using qftest::HexBytes;

TEST_F(BufferBuiltinTest, RegistersEveryBuiltinWithItsCount) {
  const auto &entries = qftest::families::kBuffers;
  // Because entries is a reference to the array and not a pointer, sizeof still gives the whole
  // table, and the division yields its element count. Adding or removing a buffer row in the table
  // means changing 34 too.
  EXPECT_EQ(sizeof entries / sizeof entries[0], 34u);
  for (const auto &e : entries) EXPECT_EQ(RegisteredCount(e.name), e.args) << e.name;
}

// The order of the steps matters, since each expected handle depends on which slots are free at
// that moment. Slot 0 is freed and must be given out again before slot 1 is ever used.
TEST_F(BufferBuiltinTest, HandlesAreReusedLowestFirstAndTheTableDoubles) {
  EXPECT_EQ(Call("buffer_create", {R(8), R(buffer_grow), R(1)}).real, 0);
  Keep(0);
  EXPECT_EQ(BufferSlotCount(), 32);
  Call("buffer_delete", {R(0)});
  EXPECT_EQ(GetBuffer(0), nullptr);
  EXPECT_EQ(Call("buffer_create", {R(8), R(buffer_fixed), R(1)}).real, 0);
  // With slot 0 taken again, these 31 buffers fill slots 1 to 31. The table is then full at 32 but
  // must not have grown yet; only the next request doubles it to 64.
  for (int i = 1; i < 32; ++i) Keep(Create(4, buffer_fixed, 1));
  EXPECT_EQ(BufferSlotCount(), 32);
  int h = Create(4, buffer_fixed, 1);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(BufferSlotCount(), 64);
  DeleteBuffer(5);
  // Slots 33 to 63 are free as well, so getting 5 back shows that the search starts from the
  // bottom of the table and does not carry on after the newest handle.
  EXPECT_EQ(Create(4, buffer_fast, 1), 5);
  EXPECT_NE(dynamic_cast<Buffer_Fast *>(GetBuffer(5)), nullptr);
  EXPECT_EQ(GetBuffer(-1), nullptr);
  // With 64 slots the last valid index is 63, so 64 is the first one outside the table.
  EXPECT_EQ(GetBuffer(64), nullptr);
  DeleteBuffer(1000); // outside the table: refused, nothing happens
  DeleteBuffer(-3);
}

// Each bad call must give -1 and name its own reason. Alignment is refused at both ends, 0 and
// 2048, and a missing argument is told apart from one of the wrong kind.
TEST_F(BufferBuiltinTest, CreateChecksItsArguments) {
  struct Case {
    std::vector<ScriptValue> args;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({{R(0), R(buffer_fixed), R(1)}, "buffer_create: Illegal size"});
  cases.push_back({{R(8), R(buffer_grow), R(0)}, "buffer_create: Illegal alignment size"});
  cases.push_back({{R(8), R(buffer_grow), R(2048)}, "buffer_create: Illegal alignment size"});
  cases.push_back({{R(8), R(buffer_grow)}, "buffer_create: Illegal argument count"});
  cases.push_back({{R(8), S("x"), R(1)}, "buffer_create: Illegal argument type"});
  // A 64-bit integer is refused even though 8 would be a fine size: the built-in takes plain reals
  // only.
  cases.push_back({{MakeInt64(8), R(1), R(1)}, "buffer_create: Illegal argument type"});
  // The value lies far below the range of int, where a plain conversion from double is undefined
  // in C++. It must still come out as an illegal size.
  cases.push_back({{R(-5e10), R(1), R(1)}, "buffer_create: Illegal size"});
  for (Case &c : cases) {
    EXPECT_EQ(Call("buffer_create", c.args).real, -1) << c.message;
    EXPECT_TRUE(Reported(c.message)) << c.message << " got: " << error;
  }
  // The number is a valid size, but the list mark on the value makes it another kind. A check that
  // ignored the mark would accept it.
  ScriptValue marked = R(8);
  SetKindMark(marked, KIND_MARK_LIST);
  EXPECT_EQ(Call("buffer_create", {marked, R(1), R(1)}).real, -1);
  EXPECT_TRUE(Reported("buffer_create: Illegal argument type"));
}

// A size no buffer can have is reported and answered with -1, never with an
// empty buffer that passes for the one asked for; resizing to one keeps the
// buffer as it was.
TEST_F(BufferBuiltinTest, SizesThatCannotBeHadAreReported) {
  // The handle table is made by the first request and stays.
  Call("buffer_create", {R(2147483647.0), R(buffer_grow), R(1)});
  // The baseline is taken after the first request, so the handle table is already counted. From
  // here a refused create must leave no block behind, or the count goes up.
  const int64_t blocks = MemoryManager_BlockCount();
  // One size is the largest int and the other is a single byte above the bound, which catches a
  // limit that is off by one.
  for (double size : {2147483647.0, static_cast<double>(BUFFER_MAX_SIZE + 1)}) {
    for (int kind : {buffer_fixed, buffer_grow, buffer_wrap, buffer_fast}) {
      SCOPED_TRACE(std::to_string(size) + " kind " + std::to_string(kind));
      EXPECT_EQ(Call("buffer_create", {R(size), R(kind), R(1)}).real, -1);
      EXPECT_TRUE(Reported("buffer_create: Cannot allocate a buffer of")) << error;
      EXPECT_EQ(MemoryManager_BlockCount(), blocks);
    }
  }
  int handle = static_cast<int>(Call("buffer_create", {R(8), R(buffer_grow), R(1)}).real);
  ASSERT_GE(handle, 0);
  Keep(handle);
  EXPECT_EQ(Call("buffer_resize", {R(handle), R(2147483647.0)}).real, -1);
  EXPECT_TRUE(Reported("buffer_resize: Cannot allocate a buffer of 2147483647 bytes")) << error;
  // The refused resize must leave the old 8 bytes in place. The resize to 16 that follows shows
  // that the buffer still works and that the earlier message does not linger in error.
  EXPECT_EQ(GetBuffer(handle)->Size(), 8);
  EXPECT_EQ(Call("buffer_resize", {R(handle), R(16)}).real, 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(GetBuffer(handle)->Size(), 16);
}

// A grow buffer at the widest size: a write that would take it past the
// bound fails and says so once; the later ones fail without a word. The
// position is put just below the bound, so nothing near 2 GiB is allocated.
TEST_F(BufferBuiltinTest, AWritePastTheWidestGrowBufferIsReportedOnce) {
  const int b = Create(16, buffer_grow, 1);
  const int64_t blocks = MemoryManager_BlockCount();
  // Eight bytes written here would end at 2,147,481,592 + 8 = 2,147,481,600, one more than
  // BUFFER_MAX_SIZE. That sum is the byte count expected in the message.
  const double last = static_cast<double>(BUFFER_MAX_SIZE - 7); // 2,147,481,592
  EXPECT_EQ(Call("buffer_seek", {R(b), R(0), R(last)}).real, last);
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_f64), R(1.5)}).real, -2);
  EXPECT_TRUE(Reported("\nCannot allocate a buffer of 2147481600 bytes\n")) << error;
  // Each of these needs at least 8 bytes from the same position, so each one crosses the bound
  // again. They still answer -2, but error stays empty because this buffer has already reported
  // once.
  for (int type : {buffer_f64, buffer_u64, buffer_string}) {
    SCOPED_TRACE(type);
    ScriptValue value = type == buffer_string ? S("0123456789") : R(2);
    EXPECT_EQ(Call("buffer_write", {R(b), R(type), value}).real, -2);
    EXPECT_EQ(error, "");
  }
  // A failed write moves neither the position nor the size, and the block count shows that no
  // memory was taken along the way.
  EXPECT_EQ(Call("buffer_tell", {R(b)}).real, last);
  EXPECT_EQ(Call("buffer_get_size", {R(b)}).real, 16);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  // A buffer of its own tells its own refusal, through the byte writes too.
  Buffer_Standard other(16, buffer_grow, 1);
  // Four bytes from BUFFER_MAX_SIZE - 2 end at BUFFER_MAX_SIZE + 2, which is the 2147481601 in the
  // message. The report appears although the buffer behind b has gone quiet, so the memory of
  // having reported belongs to each buffer.
  other.Seek(0, static_cast<int>(BUFFER_MAX_SIZE - 2));
  const char bytes[4] = {1, 2, 3, 4};
  // This write does not go through Call, so the test clears the error state and captures standard
  // output itself. The second ResetErrors keeps the raised flag from reaching the calls below.
  ResetErrors();
  testing::internal::CaptureStdout();
  EXPECT_EQ(other.WriteBytes(bytes, 1, 4), 0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Cannot allocate a buffer of 2147481601 bytes"), std::string::npos) << said;
  EXPECT_TRUE(ErrorOccurred);
  ResetErrors();
  // Writes that fit still go through.
  EXPECT_EQ(Call("buffer_seek", {R(b), R(0), R(0)}).real, 0);
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_u32), R(7)}).real, 0);
  EXPECT_EQ(error, "");
}

// The call still returns a handle of 0 or more after the report, but no buffer stands behind it.
// Code that only checks for -1 would take it as good, so the later use of the handle has to be
// refused by the index check.
TEST_F(BufferBuiltinTest, UnknownKindIsFatal) {
  int before = BufferSlotCount();
  EXPECT_GE(Call("buffer_create", {R(8), R(7), R(1)}).real, 0);
  EXPECT_TRUE(Reported("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                       "buffer_vbuffer"));
  // The handle is read from result, where the fixture keeps the value of the last call, so no
  // other Call may come between.
  int handle = static_cast<int>(result.real);
  EXPECT_EQ(GetBuffer(handle), nullptr);
  EXPECT_GE(BufferSlotCount(), before);
  Call("buffer_get_size", {R(handle)});
  EXPECT_TRUE(Reported("Illegal Buffer Index"));
}

TEST_F(BufferBuiltinTest, WriteReadPeekPokeSeek) {
  int b = Create(8, buffer_fixed, 1);
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_u16), R(0x0102)}).real, 0);
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_string), S("hi")}).real, 0);
  // The u16 takes 2 bytes and "hi" with its terminator 3, leaving 3 of the 8. A u32 needs 4, so
  // the answer is -2 for no room, while the f16 type gets -1. Neither moves the position, hence
  // the 5 below.
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_u32), R(1)}).real, -2);
  EXPECT_EQ(Call("buffer_write", {R(b), R(buffer_f16), R(1)}).real, -1);
  EXPECT_EQ(Call("buffer_tell", {R(b)}).real, 5);
  EXPECT_EQ(Call("buffer_seek", {R(b), R(0), R(0)}).real, 0);
  EXPECT_EQ(Call("buffer_read", {R(b), R(buffer_u16)}).real, 0x0102);
  ScriptValue &text = Call("buffer_read", {R(b), R(buffer_string)});
  ASSERT_EQ(KindOf(text), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(text.str, "hi");
  // The value 0x0102 is stored low byte first, so byte 0 holds 2. Peek and poke take their own
  // offset and do not use the position.
  EXPECT_EQ(Call("buffer_peek", {R(b), R(0), R(buffer_u8)}).real, 2);
  EXPECT_EQ(Call("buffer_poke", {R(b), R(7), R(buffer_u8), R(9)}).real, 0);
  EXPECT_EQ(GetBuffer(b)->data[7], 9);
  EXPECT_EQ(Call("buffer_get_size", {R(b)}).real, 8);
  EXPECT_EQ(Call("buffer_sizeof", {R(buffer_f64)}).real, 8);
  // Text has no fixed width, so its size is given as 0.
  EXPECT_EQ(Call("buffer_sizeof", {R(buffer_text)}).real, 0);
  EXPECT_EQ(error, "");
}

// The answer to a bad call differs between built-ins: a write of the wrong kind gives -1, while a
// poke of the wrong kind and a read from a bad handle both give 0. For those two, only the
// reported text tells a failure from a real zero.
TEST_F(BufferBuiltinTest, WrongValueKindsAndBadHandles) {
  int b = Create(8, buffer_grow, 1);
  struct Case {
    int type;
    ScriptValue value;
  } wrong[] = {{buffer_string, R(5)}, {buffer_text, R(5)}, {buffer_u8, S("x")}};
  for (Case &c : wrong) {
    EXPECT_EQ(Call("buffer_write", {R(b), R(c.type), c.value}).real, -1);
    EXPECT_TRUE(Reported("Wrong qfl type for buffer type"));
  }
  EXPECT_EQ(Call("buffer_poke", {R(b), R(0), R(buffer_string), R(1)}).real, 0);
  EXPECT_TRUE(Reported("Wrong qfl type for buffer type"));
  Call("buffer_fill", {R(b), R(0), R(buffer_text), R(1), R(4)});
  EXPECT_TRUE(Reported("Wrong qfl type for buffer type"));

  const char *bad[] = {"buffer_get_size", "buffer_tell"};
  for (const char *name : bad) {
    EXPECT_EQ(Call(name, {R(77)}).real, -1) << name;
    EXPECT_TRUE(Reported("Illegal Buffer Index")) << name;
  }
  EXPECT_EQ(Call("buffer_read", {R(-1), R(1)}).real, 0);
  EXPECT_TRUE(Reported("Illegal Buffer Index"));
  EXPECT_EQ(Call("buffer_seek", {R(b), R(0)}).real, -1);
  EXPECT_TRUE(Reported("Illegal argument count"));
  // The handle names a live buffer, yet it is refused because it comes as a 64-bit integer and not
  // as a real.
  EXPECT_EQ(Call("buffer_tell", {MakeInt64(b)}).real, -1);
  EXPECT_TRUE(Reported("Illegal argument type"));
  ScriptValue &md5 = Call("buffer_md5", {R(55), R(0), R(-1)});
  ASSERT_EQ(KindOf(md5), static_cast<int>(KIND_STRING));
  // EXPECT_STREQ treats a null pointer and an empty text as different, so the null is replaced
  // first and either form passes.
  EXPECT_STREQ(md5.str ? md5.str : "", "");
  EXPECT_EQ(Call("buffer_base64_encode", {R(55), R(0), R(-1)}).real, -1);
  // Deleting a handle that has no buffer is quiet: it returns 0 and reports nothing.
  EXPECT_EQ(Call("buffer_delete", {R(123)}).real, 0);
  EXPECT_EQ(error, "");
  ScriptValue &address = Call("buffer_get_address", {R(99)});
  EXPECT_EQ(KindOf(address), static_cast<int>(KIND_PTR));
  EXPECT_EQ(address.ptr, nullptr);
  EXPECT_TRUE(Reported("buffer_get_address: Illegal Buffer Index"));
  // The address is the buffer's own data pointer and not a copy, so it is good only as long as the
  // buffer keeps that block.
  ScriptValue &good = Call("buffer_get_address", {R(b)});
  EXPECT_EQ(good.ptr, GetBuffer(b)->data);
}

TEST_F(BufferBuiltinTest, ResizeRefusesNegativeSizes) {
  int b = Create(8, buffer_grow, 1);
  Call("buffer_resize", {R(b), R(-4)});
  EXPECT_TRUE(Reported("buffer_resize: Illegal size"));
  // The size is still 8, so the negative request was turned down before the buffer was touched.
  EXPECT_EQ(GetBuffer(b)->size, 8);
  Call("buffer_resize", {R(b), R(20)});
  EXPECT_EQ(GetBuffer(b)->size, 20);
}

TEST_F(BufferBuiltinTest, CopyChecksBothHandles) {
  int a = Create(4, buffer_fixed, 1), b = Create(4, buffer_fixed, 1);
  std::memcpy(GetBuffer(a)->data, "wxyz", 4);
  // Source and destination must be two different handles, even if the ranges would not overlap.
  Call("buffer_copy", {R(a), R(0), R(4), R(a), R(0)});
  EXPECT_TRUE(Reported("Source and Destination buffers can't be the same"));
  Call("buffer_copy", {R(a), R(0), R(4), R(40), R(0)});
  EXPECT_TRUE(Reported("Illegal Source Buffer Index"));
  Call("buffer_copy", {R(40), R(0), R(4), R(b), R(0)});
  EXPECT_TRUE(Reported("Illegal Source Buffer Index"));
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "00 00 00 00");
  // Two bytes from offset 1 of "wxyz" are "xy", or 78 79, and they land at offset 2. The zeros
  // checked just before show that the refused copies wrote nothing.
  Call("buffer_copy", {R(a), R(1), R(2), R(b), R(2)});
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "00 00 78 79");
}

TEST_F(BufferBuiltinTest, FillAndDigestsAndBase64) {
  int b = Create(10, buffer_grow, 4);
  // Alignment 4 puts the 2-byte elements at 0, 4 and 8, and the bytes between them become zero. A
  // count of -1 runs to the end, so the last element fills bytes 8 and 9 exactly.
  Call("buffer_fill", {R(b), R(0), R(buffer_u16), R(0x0102), R(-1)});
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "02 01 00 00 02 01 00 00 02 01");
  int t = Create(3, buffer_fixed, 1);
  std::memcpy(GetBuffer(t)->data, "abc", 3);
  // These are the published digests of "abc". The length is given once as -1 and once as 3, and
  // both must cover the same three bytes.
  EXPECT_STREQ(Call("buffer_md5", {R(t), R(0), R(-1)}).str, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(Call("buffer_sha1", {R(t), R(0), R(3)}).str, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_STREQ(Call("buffer_base64_encode", {R(t), R(0), R(-1)}).str, "YWJj");

  int d = static_cast<int>(Call("buffer_base64_decode", {S("QUJD")}).real);
  Keep(d);
  ASSERT_NE(GetBuffer(d), nullptr);
  // The text decodes to three bytes, but the new buffer is 7 long with zeros after them. Its size
  // is therefore not the decoded length.
  EXPECT_EQ(HexBytes(*GetBuffer(d)), "41 42 43 00 00 00 00");
  ScriptValue nullText = MakeString(nullptr);
  EXPECT_EQ(Call("buffer_base64_decode", {nullText}).real, -1);
  EXPECT_TRUE(Reported("Cannot load buffer file"));
  // The text decodes to "xy" and is written from offset 1, so the first byte of "abc" stays.
  Call("buffer_base64_decode_ext", {R(t), S("eHk="), R(1)});
  EXPECT_EQ(HexBytes(*GetBuffer(t)), "61 78 79");
}

TEST_F(BufferBuiltinTest, SaveAndLoadThroughTheSaveArea) {
  int b = Create(4, buffer_fixed, 1);
  std::memcpy(GetBuffer(b)->data, "data", 4);
  EXPECT_EQ(Call("buffer_save", {R(b), S("out/whole.bin")}).real, 0);
  EXPECT_EQ(ReadSave("out/whole.bin"), "data");
  Call("buffer_save_ext", {R(b), S("part.bin"), R(1), R(2)});
  EXPECT_EQ(ReadSave("part.bin"), "at");
  // The name climbs out of the save area, so no file with content may turn up in the home
  // directory above it.
  Call("buffer_save", {R(b), S("../../escape.bin")});
  EXPECT_EQ(qftest::ReadFile(m_home.Path() + "/escape.bin"), "");

  int l = static_cast<int>(Call("buffer_load", {S("out/whole.bin")}).real);
  Keep(l);
  ASSERT_NE(GetBuffer(l), nullptr);
  // The saved buffer was fixed, but a loaded one is a grow buffer: the kind is not stored in the
  // file.
  EXPECT_EQ(GetBuffer(l)->kind, buffer_grow);
  EXPECT_EQ(HexBytes(*GetBuffer(l)), "64 61 74 61");
  EXPECT_EQ(Call("buffer_load", {S("missing.bin")}).real, -1);
  EXPECT_TRUE(Reported("Cannot load buffer file"));
  // An empty file is a valid load and gives a buffer of size 0, unlike a missing file, which gives
  // -1.
  WriteSave("empty.bin", "");
  int e = static_cast<int>(Call("buffer_load", {S("empty.bin")}).real);
  Keep(e);
  ASSERT_NE(GetBuffer(e), nullptr);
  EXPECT_EQ(GetBuffer(e)->size, 0);

  // The file holds "at", which replaces the last two bytes of "data". The partial load then takes
  // one byte from file offset 3, an "a", and puts it at buffer offset 0.
  Call("buffer_load_ext", {R(b), S("part.bin"), R(2)});
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "64 61 61 74");
  Call("buffer_load_partial", {R(b), S("out/whole.bin"), R(3), R(1), R(0)});
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "61 61 61 74");
  EXPECT_EQ(error, "");
}

// Only surface 7 exists, a single pixel of four bytes, which exactly fills the 4-byte buffer in
// the test. For any other id the outputs stay unset, so the caller must look at the return value
// first.
bool SurfaceSeven(int id, int *w, int *h) {
  if (id != 7) return false;
  *w = 1;
  *h = 1;
  return true;
}
// The block comes fresh from the memory manager and no pointer is kept here, so it belongs to the
// caller.
uint8_t *SurfacePixels(int) {
  uint8_t *p = static_cast<uint8_t *>(MemoryManager_Alloc(4, "test", __LINE__, 0));
  p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4;
  return p;
}

TEST_F(BufferBuiltinTest, SurfaceBuiltins) {
  g_BufferRendererHooks.surfaceSize = SurfaceSeven;
  g_BufferRendererHooks.surfacePixels = SurfacePixels;
  int b = Create(4, buffer_fixed, 1);
  // The answer is -1 even though the copy works, so success shows in the bytes and not in the
  // returned value.
  EXPECT_EQ(Call("buffer_get_surface", {R(b), R(7), R(0), R(0), R(0)}).real, -1);
  EXPECT_EQ(HexBytes(*GetBuffer(b)), "01 02 03 04");
  Call("buffer_get_surface", {R(b), R(8), R(0), R(0), R(0)});
  EXPECT_TRUE(Reported("Error in buffer_get_surface(): surface does not exist"));
  Call("buffer_get_surface", {R(99), R(7), R(0), R(0), R(0)});
  EXPECT_TRUE(Reported("Error in buffer_get_surface(): Illegal Buffer Index"));
  Call("buffer_set_surface", {R(b), R(7), R(0), R(0)});
  EXPECT_TRUE(Reported("Error in buffer_set_surface(): Illegal argument count"));
  // The text "7" is not turned into the surface id 7; a string in that place is an argument error.
  Call("buffer_set_surface", {R(b), S("7"), R(0), R(0), R(0)});
  EXPECT_TRUE(Reported("Error in buffer_set_surface(): Illegal argument type"));
  Call("buffer_set_surface", {R(b), R(7), R(0), R(0), R(0)});
  EXPECT_EQ(error, "");
  g_BufferRendererHooks.surfaceSize = nullptr;
  g_BufferRendererHooks.surfacePixels = nullptr;
}

uint8_t g_vertexBytes[24];
bool g_vertexFrozen = false;
// Gives three outcomes to test against: source 1 has three vertices of 8 bytes, source 2 exists
// but is empty, and any other index does not exist. The frozen flag is read on each call, so a
// test can switch it between two calls.
bool VertexSourceHook(int index, BufferVertexSource *out) {
  if (index == 1) {
    *out = {g_vertexBytes, 3, g_vertexFrozen, 8};
    return true;
  }
  if (index == 2) {
    *out = {nullptr, 0, false, 8};
    return true;
  }
  return false;
}

TEST_F(BufferBuiltinTest, VertexBufferBuiltins) {
  // Each byte equals its own offset, so a copied byte tells which place it came from.
  for (int i = 0; i < 24; ++i) g_vertexBytes[i] = static_cast<uint8_t>(i);
  g_BufferRendererHooks.vertexSource = VertexSourceHook;
  int whole = static_cast<int>(Call("buffer_create_from_vertex_buffer", {R(1), R(buffer_fixed), R(1)}).real);
  Keep(whole);
  ASSERT_NE(GetBuffer(whole), nullptr);
  EXPECT_EQ(GetBuffer(whole)->size, 24);
  EXPECT_EQ(GetBuffer(whole)->data[23], 23);

  // Starting at vertex 1 only two vertices remain, so the five asked for are cut to 2 x 8 = 16
  // bytes, and the first byte is the one from offset 8.
  int part = static_cast<int>(
      Call("buffer_create_from_vertex_buffer_ext", {R(1), R(buffer_grow), R(1), R(1), R(5)}).real);
  Keep(part);
  ASSERT_NE(GetBuffer(part), nullptr);
  EXPECT_EQ(GetBuffer(part)->size, 16);
  EXPECT_EQ(GetBuffer(part)->data[0], 8);

  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"buffer_create_from_vertex_buffer",
                   {R(9), R(0), R(1)},
                   "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."});
  cases.push_back({"buffer_create_from_vertex_buffer",
                   {R(2), R(0), R(1)},
                   "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."});
  cases.push_back({"buffer_create_from_vertex_buffer",
                   {R(1), R(0), R(0)},
                   "buffer_create_from_vertex_buffer: Illegal alignment size"});
  cases.push_back({"buffer_create_from_vertex_buffer_ext",
                   {R(1), R(0), R(1), R(0), R(0)},
                   "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."});
  // Start vertex 3 is one past the last, since the three vertices are 0 to 2. Starting there is an
  // error, while a count that runs too far is merely cut.
  cases.push_back({"buffer_create_from_vertex_buffer_ext",
                   {R(1), R(0), R(1), R(3), R(1)},
                   "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."});
  cases.push_back({"buffer_copy_from_vertex_buffer",
                   {R(9), R(0), R(1), R(whole), R(0)},
                   "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"});
  cases.push_back({"buffer_copy_from_vertex_buffer",
                   {R(1), R(0), R(1), R(99), R(0)},
                   "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"});
  for (Case &c : cases) {
    Call(c.name, c.args);
    EXPECT_TRUE(Reported(c.message)) << c.message << " got: " << error;
  }

  int dest = Create(4, buffer_grow, 1);
  // From vertex 2 only one vertex is left, bytes 16 to 23. Written from offset 1 it ends at 9, so
  // the 4-byte grow buffer becomes 9 bytes long.
  Call("buffer_copy_from_vertex_buffer", {R(1), R(2), R(9), R(dest), R(1)});
  EXPECT_EQ(GetBuffer(dest)->size, 9);
  EXPECT_EQ(GetBuffer(dest)->data[1], 16);
  EXPECT_EQ(GetBuffer(dest)->data[8], 23);

  g_vertexFrozen = true;
  Call("buffer_create_from_vertex_buffer", {R(1), R(0), R(1)});
  EXPECT_TRUE(Reported("Can't create buffer from frozen vertex buffer."));
  Call("buffer_copy_from_vertex_buffer", {R(1), R(0), R(1), R(dest), R(0)});
  EXPECT_TRUE(Reported("Can't copy from frozen vertex buffer."));
  // The flag is global like the hook, so it must go back to false or a later use of source 1 would
  // be refused.
  g_vertexFrozen = false;
  g_BufferRendererHooks.vertexSource = nullptr;
}

} // namespace
