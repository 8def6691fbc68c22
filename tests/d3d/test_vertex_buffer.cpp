// Vertex buffers: the writers in both forms, growth, freezing, the table,
// the release-mode switch, formats deleted under a buffer, empty formats
// and the copies to and from byte buffers.
#include "d3d/d3d_fixture_vbuf.h"

#include <cstdint>
#include <cstring>

#include "Files/Base/Common.h"
#include "support/BuiltinCall.h"

namespace vbuftest {
namespace {

// Drives the vertex buffer built-ins by name, as a script would, then looks into the VertexBuffer
// itself to compare bytes, offsets and counts. A buffer goes through a fixed order: create,
// vertex_begin with a format, the element writers, vertex_end, then submit, freeze or copy; much
// of the code checks what happens when a step is missing, repeated or out of place. Errors come
// back through the fixture's error text, which Said compares. The checked and unchecked writers
// share one table of built-ins, so a test that switches it has to switch it back.
float FloatAt(const VertexBuffer *vb, int offset) {
  float f;
  std::memcpy(&f, vb->data + offset, 4);
  return f;
}
// Copied with memcpy because an element need not lie on an aligned address for its type. The word
// is read in the machine's byte order, so the expected colours have red in the lowest byte.
uint32_t WordAt(const VertexBuffer *vb, int offset) {
  uint32_t w;
  std::memcpy(&w, vb->data + offset, 4);
  return w;
}

class VertexBufferTest : public VbufTest {
protected:
  // Built-ins return their numbers as reals, hence the cast to the int id that VertexBuffer_Get
  // takes.
  int NewBuffer() { return static_cast<int>(Call("vertex_create_buffer")); }
};

TEST_F(VertexBufferTest, ElementsOfAVertexMayComeInAnyOrder) {
  // The format gives position at 0, colour at 8 and texture coordinates at 12, a stride of 20. A
  // writer goes to its element's offset, not to the next free byte, so the calls below may run
  // backwards.
  const int f = Format("pct"), b = NewBuffer();
  EXPECT_EQ(Call("vertex_begin", {R(b), R(f)}), 0);
  Call("vertex_texcoord", {R(b), R(0.25), R(0.75)});
  Call("vertex_colour", {R(b), R(0x0000FF), R(0.5)});
  const VertexBuffer *vb = VertexBuffer_Get(b);
  // Two of three elements are written. The vertex is counted, and writeOffset moved on by the
  // stride, only when the last one arrives.
  EXPECT_EQ(vb->vertexCount, 0);
  Call("vertex_position", {R(b), R(3), R(4)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(vb->vertexCount, 1);
  EXPECT_EQ(vb->writeOffset, 20);
  EXPECT_EQ(FloatAt(vb, 0), 3.0f);
  EXPECT_EQ(FloatAt(vb, 4), 4.0f);
  // Alpha 0.5 * 255 is 127.5 and is cut to 127, 0x7F.
  EXPECT_EQ(WordAt(vb, 8), 0x7F0000FFu);
  EXPECT_EQ(FloatAt(vb, 12), 0.25f);
  EXPECT_EQ(FloatAt(vb, 16), 0.75f);
  // The second vertex: position twice is refused, the vertex stays open.
  Call("vertex_position", {R(b), R(5), R(6)});
  Call("vertex_position", {R(b), R(7), R(8)});
  EXPECT_TRUE(Said("VERTEX BUILDER: element already written, must write the whole vertex first"));
  // The second vertex starts at byte 20. It still holds the 5 of the first call, so the refused 7
  // overwrote nothing.
  EXPECT_EQ(FloatAt(vb, 20), 5.0f);
  Call("vertex_end", {R(b)});
  EXPECT_TRUE(Said("vertex_end: Must finish writing vertex before end."));
  EXPECT_NE(vb->building.handle, 0); // still open
}

TEST_F(VertexBufferTest, CheckedWritersRefuseInTheirOrder) {
  // Three states are needed: b is begun with a format that has only a position, closed is created
  // but not begun, and 99 below names no buffer.
  const int f = Format("p"), b = NewBuffer(), closed = NewBuffer();
  Call("vertex_begin", {R(b), R(f)});
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {"vertex_position", {R(b), R(1)}, "VERTEX BUILDER: Illegal argument count"},
      {"vertex_position", {R(b), R(1), S("2")}, "VERTEX BUILDER: Illegal argument type"},
      {"vertex_position", {R(99), R(1), R(2)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_position",
       {R(closed), R(1), R(2)},
       "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
      {"vertex_colour", {R(b), R(255), R(1)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_argb", {R(b), R(255)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_position_3d",
       {R(b), R(1), R(2), R(3)},
       "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_normal", {R(b), R(1), R(2), R(3)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_texcoord", {R(b), R(1), R(2)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_float1", {R(b), R(1)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_float3", {R(b), R(1), R(2), R(3)}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_float4",
       {R(b), R(1), R(2), R(3), R(4)},
       "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_ubyte4",
       {R(b), R(1), R(2), R(3), R(4)},
       "VERTEX BUILDER: Vertex format does not contain selected type."},
  };
  for (Case &c : cases) {
    EXPECT_EQ(Call(c.name, c.args), 0) << c.name;
    EXPECT_TRUE(Said(c.message)) << c.name << ": " << c.message << " got: " << error;
  }
  // A refused writer must leave no trace in the open vertex. A bit set in writtenMask would make
  // the valid call below fail as already written.
  EXPECT_EQ(VertexBuffer_Get(b)->writeOffset, 0);
  EXPECT_EQ(VertexBuffer_Get(b)->writtenMask, 0u);
  // float2 finds the position by its type whatever the usage.
  Call("vertex_float2", {R(b), R(9), R(10)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1);
  EXPECT_EQ(FloatAt(VertexBuffer_Get(b), 4), 10.0f);
}

TEST_F(VertexBufferTest, EveryWriterStoresItsBytes) {
  Call("vertex_format_begin");
  Call("vertex_format_add_position_3d");
  Call("vertex_format_add_normal");
  Call("vertex_format_add_colour");
  // Custom types 1, 4, 6 and 5 take 4, 16, 4 and 4 bytes. The elements therefore start at 0, 12,
  // 24, 28, 32, 48 and 52, and the stride is 56.
  Call("vertex_format_add_custom", {R(1), R(5)});
  Call("vertex_format_add_custom", {R(4), R(6)});
  Call("vertex_format_add_custom", {R(6), R(7)});
  // Type 5 with usage 2 is what the colour adder makes too, so the format has two colours. The
  // first colour writer below fills the one at 24 and the second the one at 52.
  Call("vertex_format_add_custom", {R(5), R(2)});
  const int f = static_cast<int>(Call("vertex_format_end")), b = NewBuffer();
  ASSERT_EQ(VertexFormat_Get(f)->stride, 12 + 12 + 4 + 4 + 16 + 4 + 4);
  Call("vertex_begin", {R(b), R(f)});
  Call("vertex_position_3d", {R(b), R(1), R(2), R(3)});
  Call("vertex_normal", {R(b), R(4), R(5), R(6)});
  Call("vertex_argb", {R(b), R(static_cast<double>(0x80112233u))});
  Call("vertex_float1", {R(b), R(7)});
  Call("vertex_float4", {R(b), R(8), R(9), R(10), R(11)});
  // Each number is cut to a whole one and its low byte kept: 258 gives 2, -1 gives 0xFF, 4.9 gives
  // 4. The first argument goes to the lowest byte, which makes 0x04FF0201.
  Call("vertex_ubyte4", {R(b), R(1), R(258), R(-1), R(4.9)});
  Call("vertex_colour", {R(b), R(0x445566), R(1)});
  EXPECT_EQ(error, "");
  const VertexBuffer *vb = VertexBuffer_Get(b);
  EXPECT_EQ(vb->vertexCount, 1);
  const float floats[] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FloatAt(vb, 4 * i), floats[i]);
  EXPECT_EQ(WordAt(vb, 24), 0x80332211u); // red and blue swapped
  EXPECT_EQ(FloatAt(vb, 28), 7.0f);
  // The four floats start at 32, so the last of them is at 44.
  EXPECT_EQ(FloatAt(vb, 44), 11.0f);
  EXPECT_EQ(WordAt(vb, 48), 0x04FF0201u);
  // Unlike vertex_argb, vertex_colour keeps the order of red and blue; alpha 1 becomes 0xFF.
  EXPECT_EQ(WordAt(vb, 52), 0xFF445566u);
  EXPECT_EQ(Call("vertex_end", {R(b)}), 0);
  // After vertex_end the buffer's format names the layout it was built with, which submitting and
  // copying rely on.
  EXPECT_EQ(vb->format.handle, f);
  EXPECT_EQ(Call("vertex_get_number", {R(b)}), 1);
}

TEST_F(VertexBufferTest, SizesAndGrowth) {
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(NewBuffer())}), 32768);
  // Requests below 256 bytes, zero and negative ones included, are raised to 256; 300 is kept as
  // asked.
  const struct {
    double asked;
    int capacity;
  } sizes[] = {{100, 256}, {0, 256}, {255, 256}, {-5, 256}, {-1e9, 256}, {300, 300}};
  for (const auto &s : sizes) {
    const int b = static_cast<int>(Call("vertex_create_buffer_ext", {R(s.asked)}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), s.capacity) << s.asked;
  }
  const int f = Format("pct"), b = static_cast<int>(Call("vertex_create_buffer_ext", {R(100)}));
  Call("vertex_begin", {R(b), R(f)});
  // Twelve vertices of 20 bytes take 240 of the 256. The thirteenth ends at 260 and forces the
  // growth.
  for (int i = 0; i < 13; ++i) {
    Call("vertex_position", {R(b), R(i), R(i)});
    Call("vertex_colour", {R(b), R(0), R(1)});
    Call("vertex_texcoord", {R(b), R(0), R(0)});
  }
  // The buffer grows by half its size plus one stride: 256 + 128 + 20 = 404.
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(b)}), 256 + 128 + 20);
  EXPECT_EQ(Call("vertex_get_number", {R(b)}), 13);
  // The last vertex starts at 240 and runs over the old end, so this also shows that its position
  // survived the growth.
  EXPECT_EQ(FloatAt(VertexBuffer_Get(b), 12 * 20), 12.0f);
  Call("vertex_create_buffer_ext", {S("8")});
  // The ext form reports its errors under the plain name.
  EXPECT_TRUE(Said("vertex_create_buffer: Illegal argument type"));
  Call("vertex_create_buffer_ext", {});
  EXPECT_TRUE(Said("vertex_create_buffer: Illegal argument count"));
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(77)}), -1);
  EXPECT_TRUE(Said("Vertex Buffer index is out of range"));
}

TEST_F(VertexBufferTest, IdsAreReusedAndDeletionIsChecked) {
  const int a = NewBuffer(), b = NewBuffer();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Deletion returns -1 on success as well, so only the error text tells the two outcomes apart.
  EXPECT_EQ(Call("vertex_delete_buffer", {R(0)}), -1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(VertexBuffer_Get(0), nullptr);
  // The freed id 0 is handed out before any new one. The slot must be filled again here, or the
  // loop below would not count on from 2.
  EXPECT_EQ(NewBuffer(), 0);
  Call("vertex_delete_buffer", {R(40)});
  EXPECT_TRUE(Said("vertex_delete_buffer: Invalid vertex buffer specified"));
  Call("vertex_delete_buffer", {S("0")});
  EXPECT_TRUE(Said("vertex_delete_buffer: Illegal argument type"));
  // The 33rd buffer doubles the table.
  for (int i = 2; i < 33; ++i) EXPECT_EQ(NewBuffer(), i);
  // Id 32 lies in the doubled part, while 64 is the first id past the 64 slots and -1 lies before
  // them. Both must give null.
  EXPECT_NE(VertexBuffer_Get(32), nullptr);
  EXPECT_EQ(VertexBuffer_Get(64), nullptr);
  EXPECT_EQ(VertexBuffer_Get(-1), nullptr);
}

TEST_F(VertexBufferTest, BuildAndDrawRefusals) {
  const int f = Format("p"), b = NewBuffer();
  // In these rows b has not been begun yet, so submitting it fails for want of a finished format,
  // even though the id and the arguments are valid.
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {"vertex_begin", {R(b)}, "vertex_begin: Illegal argument count"},
      {"vertex_begin", {R(b), S("f")}, "vertex_begin: Illegal argument type"},
      {"vertex_begin", {R(50), R(f)}, "vertex_begin: Illegal vertex buffer specified."},
      {"vertex_begin", {R(b), R(36)}, "vertex_begin: Illegal vertex format specified."},
      {"vertex_end", {R(50)}, "vertex_end: Illegal vertex buffer specified."},
      {"vertex_end", {S("0")}, "vertex_end: Illegal argument type"},
      {"vertex_submit", {R(b), R(4)}, "vertex_submit: Illegal argument count"},
      {"vertex_submit", {R(b), R(4), S("t")}, "vertex_submit: Illegal argument type"},
      {"vertex_submit", {R(50), R(4), R(-1)}, "vertex_submit: Illegal vertex buffer specified."},
      {"vertex_submit", {R(b), R(4), R(-1)}, "vertex_submit: Must finish with vertex_end() before submitting."},
      {"vertex_freeze", {R(50)}, "vertex_freeze: Illegal vertex buffer specified."},
      {"vertex_get_number", {R(50)}, "vertex_get_number: specified vertex buffer doesn't exists"},
      {"vertex_get_number", {S("0")}, "vertex_get_number: Illegal argument type"},
  };
  for (Case &c : cases) {
    Call(c.name, c.args);
    EXPECT_TRUE(Said(c.message)) << c.message << " got: " << error;
  }
  Call("vertex_begin", {R(b), R(f)});
  // Between begin and end a freeze is refused, as the vertices are still being written.
  Call("vertex_freeze", {R(b)});
  EXPECT_TRUE(Said("vertex_freeze: must end the vertex builder first"));
  Call("vertex_position", {R(b), R(1), R(1)});
  Call("vertex_end", {R(b)});
  // The buffer holds a finished vertex by now, so the primitive number is the only thing left to
  // refuse.
  for (int primitive : {0, 6, 7, -1}) {
    Call("vertex_submit", {R(b), R(primitive), R(-1)});
    EXPECT_TRUE(Said("vertex_submit: Primitive type error.")) << primitive;
  }
}

TEST_F(VertexBufferTest, WithoutBufferObjectsAFrozenBufferStaysOrdinary) {
  // No GL context here: the freeze cannot make a GPU copy.
  const int f = Format("p"), b = NewBuffer();
  Call("vertex_begin", {R(b), R(f)});
  Call("vertex_position", {R(b), R(1), R(1)});
  Call("vertex_end", {R(b)});
  Call("vertex_freeze", {R(b)});
  EXPECT_EQ(error, "");
  // The failed copy is not an error: the buffer keeps its own data, is not marked frozen and can
  // be begun again.
  EXPECT_FALSE(VertexBuffer_Get(b)->frozen);
  EXPECT_EQ(VertexBuffer_Get(b)->gpu, nullptr);
  EXPECT_EQ(Call("vertex_begin", {R(b), R(f)}), 0);
}

TEST_F(VertexBufferTest, ReleaseModeSwapsTheThirteen) {
  const char *const switched[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_argb",
                                  "vertex_texcoord", "vertex_normal",      "vertex_float1", "vertex_float2",
                                  "vertex_float3",   "vertex_float4",      "vertex_ubyte4", "vertex_submit",
                                  "vertex_freeze"};
  // Looks the function up by name on each call, so it returns whatever the table holds at that
  // moment.
  auto functionOf = [](const char *name) {
    BuiltinFunction fn = qftest::FindBuiltin(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  };
  // The checked functions are remembered before the switch, for comparison both after it and after
  // the switch back.
  std::vector<BuiltinFunction> checked;
  for (const char *name : switched) checked.push_back(functionOf(name));
  const BuiltinFunction begin = functionOf("vertex_begin"), count = functionOf("vertex_get_number");
  VertexBuffer_SelectBuiltins(false);
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_NE(functionOf(switched[i]), checked[i]) << switched[i];
    EXPECT_NE(functionOf(switched[i]), nullptr);
    EXPECT_FALSE(IsBuiltinPlaceholder([&] {
      // Starts at -1 so that a failed lookup does not pass for a valid table index.
      int index = -1;
      FindFunctionIndex(switched[i], &index);
      return index;
    }()));
  }
  // Built-ins outside the thirteen keep their function in both modes.
  EXPECT_EQ(functionOf("vertex_begin"), begin);
  EXPECT_EQ(functionOf("vertex_get_number"), count);

  // Unchecked writers append in call order and test nothing.
  const int f = Format("pc"), b = static_cast<int>(Call("vertex_create_buffer_ext", {R(0)}));
  Call("vertex_begin", {R(b), R(f)});
  for (int i = 0; i < 30; ++i) {
    Call("vertex_position", {R(b), R(i), R(-i)});
    Call("vertex_colour", {R(b), R(0xFF), R(1)});
  }
  Call("vertex_end", {R(b)});
  const VertexBuffer *vb = VertexBuffer_Get(b);
  EXPECT_EQ(vb->vertexCount, 30);
  EXPECT_EQ(vb->writeOffset, 360);
  EXPECT_GE(vb->capacity, 360);
  EXPECT_EQ(FloatAt(vb, 29 * 12 + 4), -29.0f);
  EXPECT_EQ(WordAt(vb, 29 * 12 + 8), 0xFF0000FFu);
  // A bad id, a closed buffer: nothing written anywhere, nothing reported.
  const int closedOffset = vb->writeOffset;
  Call("vertex_position", {R(999), R(1), R(2)});
  Call("vertex_position", {R(-3), R(1), R(2)});
  Call("vertex_float4", {R(b), R(1), R(2), R(3), R(4)});
  Call("vertex_submit", {R(999), R(4), R(-1)});
  Call("vertex_freeze", {R(999)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(vb->writeOffset, closedOffset);

  // The switch stays in force until changed, and the other tests expect the messages of the
  // checked writers.
  VertexBuffer_SelectBuiltins(true);
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(functionOf(switched[i]), checked[i]);
}

TEST_F(VertexBufferTest, AFormatDeletedUnderABufferCountsAsNone) {
  const int f = Format("p"), built = NewBuffer(), open = NewBuffer(), byteBuffer = CreateBuffer(64, buffer_grow, 1);
  Call("vertex_begin", {R(built), R(f)});
  Call("vertex_position", {R(built), R(1), R(2)});
  Call("vertex_end", {R(built)});
  Call("vertex_begin", {R(open), R(f)});
  // One buffer has finished with the format and the other is still using it; both lose it here.
  Call("vertex_format_delete", {R(f)});
  // Another format takes the same handle: the buffers must not take it for theirs.
  ASSERT_EQ(Format("pct"), f);
  Call("vertex_submit", {R(built), R(4), R(-1)});
  EXPECT_TRUE(Said("vertex_submit: Must finish with vertex_end() before submitting."));
  Call("vertex_position", {R(open), R(1), R(2)});
  EXPECT_TRUE(Said("VERTEX BUILDER: Must use vertex_begin() before writing to buffer"));
  Call("buffer_create_from_vertex_buffer", {R(built), R(buffer_grow), R(1)});
  EXPECT_TRUE(Said("buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."));
  Call("buffer_copy_from_vertex_buffer", {R(built), R(0), R(1), R(byteBuffer), R(0)});
  EXPECT_TRUE(Said("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."));
  Call("vertex_freeze", {R(built)});
  // The freeze goes no further either, and the buffer stays unfrozen.
  EXPECT_FALSE(VertexBuffer_Get(built)->frozen);
  // The game may begin again with a living format.
  EXPECT_EQ(Call("vertex_begin", {R(open), R(f)}), 0);
}

TEST_F(VertexBufferTest, AFormatWithoutElementsIsAllowedEverywhere) {
  Call("vertex_format_begin");
  const int empty = static_cast<int>(Call("vertex_format_end"));
  ASSERT_NE(VertexFormat_Get(empty), nullptr);
  // The stride is 0, so code that divides by it to count vertices needs a case of its own.
  EXPECT_EQ(VertexFormat_Get(empty)->stride, 0);
  const int b = NewBuffer();
  Call("vertex_begin", {R(b), R(empty)});
  Call("vertex_position", {R(b), R(1), R(2)});
  EXPECT_TRUE(Said("VERTEX BUILDER: Vertex format does not contain selected type."));
  Call("vertex_end", {R(b)});
  EXPECT_EQ(Call("vertex_get_number", {R(b)}), 0);
  Call("vertex_submit", {R(b), R(4), R(-1)});
  EXPECT_EQ(error, "");
  Call("vertex_freeze", {R(b)});
  const int bytes = CreateBuffer(40, buffer_grow, 1);
  // The plain copy below takes the used size, so the 40 bytes must be marked as used. Even so, no
  // vertex count can be worked out from a stride of 0, and the result is 0.
  GetBuffer(bytes)->UpdateUsedSize(40, true);
  const int copy = static_cast<int>(Call("vertex_create_buffer_from_buffer", {R(bytes), R(empty)}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Call("vertex_get_number", {R(copy)}), 0);
  // 1000 vertices of 0 bytes need 0 bytes, which fits the 40-byte source, so the requested count
  // is kept as it is.
  const int ext = static_cast<int>(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(empty), R(0), R(1000)}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Call("vertex_get_number", {R(ext)}), 1000);
  Call("vertex_submit", {R(ext), R(4), R(-1)}); // 1000 vertices of no bytes draw nothing
  EXPECT_EQ(error, "");
  // Empty here means no bytes: the 1000 counted vertices do not make the buffer copyable.
  Call("buffer_create_from_vertex_buffer", {R(ext), R(buffer_grow), R(1)});
  EXPECT_TRUE(Said("Can't create buffer from empty vertex buffer."));
  // The unchecked writers grow by what they write, whatever the stride.
  VertexBuffer_SelectBuiltins(false);
  const int small = static_cast<int>(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(empty), R(0), R(0)}));
  Call("vertex_begin", {R(small), R(empty)});
  // Five calls of 16 bytes make 80. Growth worked out from the stride would add nothing here, so
  // it has to follow the size of the write.
  for (int i = 0; i < 5; ++i) Call("vertex_float4", {R(small), R(1), R(2), R(3), R(4)});
  EXPECT_GE(VertexBuffer_Get(small)->capacity, 80);
  EXPECT_EQ(VertexBuffer_Get(small)->writeOffset, 80);
  VertexBuffer_SelectBuiltins(true);
}

TEST_F(VertexBufferTest, VertexBuffersFromByteBuffers) {
  const int f = Format("pc"); // 12 bytes
  const int bytes = CreateBuffer(64, buffer_fixed, 1);
  IBuffer *src = GetBuffer(bytes);
  // Each byte holds its own index, so a copied value tells where it came from.
  for (int i = 0; i < 64; ++i) src->data[i] = static_cast<uint8_t>(i);
  src->UpdateUsedSize(30, true);
  const int whole = static_cast<int>(Call("vertex_create_buffer_from_buffer", {R(bytes), R(f)}));
  EXPECT_EQ(error, "");
  const VertexBuffer *vb = VertexBuffer_Get(whole);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->capacity, 256);
  // The plain form copies the 30 used bytes. They hold 30 / 12 = 2 whole vertices, and the 6 bytes
  // left over are copied but not counted.
  EXPECT_EQ(vb->writeOffset, 30);
  EXPECT_EQ(vb->vertexCount, 2);
  EXPECT_EQ(vb->data[29], 29);
  // The source has 30 at this place, so the 0 shows that the copy stopped at the used size and the
  // rest was cleared.
  EXPECT_EQ(vb->data[30], 0);
  EXPECT_EQ(vb->format.handle, f);

  // Three vertices from byte 10 are bytes 10 to 45. That is past the used size of 30 but inside
  // the 64, so this form is limited by the full size. The capacity is exactly the 36 bytes copied.
  const int part = static_cast<int>(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(f), R(10), R(3)}));
  vb = VertexBuffer_Get(part);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->capacity, 36);
  EXPECT_EQ(vb->vertexCount, 3);
  EXPECT_EQ(vb->data[0], 10);
  EXPECT_EQ(vb->data[35], 45);

  // Past the end of a buffer that does not wrap: refused.
  for (auto range : {std::pair<int, int>{40, 3}, {-1, 1}, {0, 6}, {0, -1}}) {
    EXPECT_EQ(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(f), R(range.first), R(range.second)}), -1);
    EXPECT_TRUE(Said("vertex_create_buffer_from_buffer_ext: could not create vertex buffer"))
        << range.first << "," << range.second << " got: " << error;
  }
  // A wrap buffer wraps round its end.
  const int ring = CreateBuffer(16, buffer_wrap, 1);
  for (int i = 0; i < 16; ++i) GetBuffer(ring)->data[i] = static_cast<uint8_t>(100 + i);
  // The 24 bytes are longer than the ring: 10 to 15 first, then all 16, then 0 and 1. Byte 23
  // comes from (10 + 23) mod 16 = 1, which holds 101.
  const int wrapped = static_cast<int>(Call("vertex_create_buffer_from_buffer_ext", {R(ring), R(f), R(10), R(2)}));
  vb = VertexBuffer_Get(wrapped);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->data[0], 110);
  EXPECT_EQ(vb->data[5], 115);
  EXPECT_EQ(vb->data[6], 100);
  EXPECT_EQ(vb->data[23], 101);

  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {"vertex_create_buffer_from_buffer", {R(bytes)}, "vertex_create_buffer_from_buffer: Illegal argument count"},
      {"vertex_create_buffer_from_buffer",
       {R(bytes), S("f")},
       "vertex_create_buffer_from_buffer: Illegal argument type"},
      {"vertex_create_buffer_from_buffer",
       {R(99), R(f)},
       "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
      {"vertex_create_buffer_from_buffer",
       {R(bytes), R(16)},
       "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"},
      {"vertex_create_buffer_from_buffer_ext",
       {R(99), R(f), R(0), R(1)},
       "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(Call(c.name, c.args), -1);
    EXPECT_TRUE(Said(c.message)) << c.message << " got: " << error;
  }
}

TEST_F(VertexBufferTest, ByteBuffersFromVertexBuffers) {
  const int f = Format("pc"), b = NewBuffer();
  Call("vertex_begin", {R(b), R(f)});
  // Each vertex gets its own position and colour, so the comparisons below also notice a copy that
  // starts at the wrong vertex.
  for (int i = 0; i < 4; ++i) {
    Call("vertex_position", {R(b), R(i), R(10 + i)});
    Call("vertex_colour", {R(b), R(0x10 * i), R(1)});
  }
  Call("vertex_end", {R(b)});
  const int copy = static_cast<int>(Call("buffer_create_from_vertex_buffer", {R(b), R(buffer_fixed), R(1)}));
  EXPECT_EQ(error, "");
  ASSERT_NE(GetBuffer(copy), nullptr);
  ASSERT_EQ(GetBuffer(copy)->size, 48);
  EXPECT_EQ(std::memcmp(GetBuffer(copy)->data, VertexBuffer_Get(b)->data, 48), 0);
  // Ten vertices are asked for from vertex 2, but only two are left. The count is cut to those, 24
  // bytes from offset 24.
  const int tail = static_cast<int>(
      Call("buffer_create_from_vertex_buffer_ext", {R(b), R(buffer_grow), R(1), R(2), R(10)}));
  ASSERT_NE(GetBuffer(tail), nullptr);
  EXPECT_EQ(GetBuffer(tail)->size, 24);
  EXPECT_EQ(std::memcmp(GetBuffer(tail)->data, VertexBuffer_Get(b)->data + 24, 24), 0);
  // Too small on purpose: two vertices written at byte 4 end at 28, so the destination must grow
  // from its 8 bytes.
  const int dest = CreateBuffer(8, buffer_grow, 1);
  Call("buffer_copy_from_vertex_buffer", {R(b), R(1), R(2), R(dest), R(4)});
  EXPECT_EQ(error, "");
  ASSERT_GE(GetBuffer(dest)->size, 28);
  EXPECT_EQ(std::memcmp(GetBuffer(dest)->data + 4, VertexBuffer_Get(b)->data + 12, 24), 0);
  // A buffer still being written offers only its finished vertices.
  Call("vertex_begin", {R(b), R(f)});
  Call("vertex_position", {R(b), R(1), R(1)});
  Call("buffer_create_from_vertex_buffer", {R(b), R(buffer_grow), R(1)});
  EXPECT_TRUE(Said("Can't create buffer from empty vertex buffer."));
}

} // namespace
} // namespace vbuftest
