// Short and damaged texts for every read, by the built-in and by the
// container itself: a text cut inside its body reads its missing tail as
// zeros and empty strings, a string value cut short included; a count the rest of
// the text could not hold, another kind's text, another version and an empty
// text read nothing and report it.
#include "DsTest.h"

#include <string>

namespace dstest {
namespace {

enum KindId { STACK, QUEUE, LIST, PRIORITY, GRID, MAP };

const char *const kWrite[] = {"ds_stack_write",    "ds_queue_write", "ds_list_write",
                              "ds_priority_write", "ds_grid_write",  "ds_map_write"};
const char *const kRead[] = {"ds_stack_read",    "ds_queue_read", "ds_list_read",
                             "ds_priority_read", "ds_grid_read",  "ds_map_read"};

// The texts below are spaced by field for reading; the spaces are not part
// of them.
std::string Unspaced(const char *text) {
  std::string out;
  for (const char *c = text; *c != 0; ++c)
    if (*c != ' ') out += *c;
  return out;
}

struct TextCase {
  KindId kind;
  const char *what;
  const char *text;
  bool legacy;
  bool reads;
  const char *after; // the container's text after a read; unchanged when it does not read
};

const TextCase kCases[] = {
    // Stacks: version 101, count, values.
    {STACK, "cut inside a double", "65000000 02000000 00000000 000000000000F03F 00000000 0000F0", false, true,
     "65000000 02000000 00000000 000000000000F03F 00000000 0000000000000000"},
    {STACK, "cut after a text's kind", "65000000 01000000 01000000", false, true,
     "65000000 01000000 01000000 00000000"},
    {STACK, "cut inside a text's length", "65000000 02000000 00000000 000000000000F03F 01000000 0200", false, true,
     "65000000 02000000 00000000 000000000000F03F 01000000 00000000"},
    {STACK, "count the rest just holds", "65000000 03000000 00000000 000000000000F03F", false, true,
     "65000000 03000000 00000000 000000000000F03F 00000000 0000000000000000 00000000 0000000000000000"},
    {STACK, "only the version", "65000000", false, true, "65000000 00000000"},
    {STACK, "legacy, cut before the last text",
     "65000000 02000000 01000000 0000000000000000 0C000000 68656C6C6F20776F726C6421 00000000 000000000000F83F", true,
     true, "65000000 02000000 01000000 0C000000 68656C6C6F20776F726C6421 00000000 000000000000F83F"},
    {STACK, "count beyond the rest", "65000000 04000000 00000000 000000000000F03F", false, false, nullptr},
    {STACK, "legacy count beyond the rest", "65000000 01000000 00000000 000000000000F83F", true, false, nullptr},
    // A string value cut short reads as an empty string, in either form.
    {STACK, "text length beyond the rest", "65000000 01000000 01000000 03000000 6162", false, true,
     "65000000 01000000 01000000 00000000"},
    {STACK, "text cut short before a later value", "65000000 02000000 01000000 05000000 686900", false, true,
     "65000000 02000000 01000000 00000000 00000000 0000000000000000"},
    {STACK, "legacy, last text cut short", "65000000 01000000 01000000 0000000000000000 0C000000 68656C6C6F", true,
     true, "65000000 01000000 01000000 00000000"},
    {STACK, "text length far beyond the rest", "65000000 01000000 01000000 FFFFFF7F 61", false, true,
     "65000000 01000000 01000000 00000000"},
    {STACK, "negative text length", "65000000 01000000 01000000 FFFFFFFF 6162", false, false, nullptr},
    {STACK, "a list's text", "2D010000 00000000", false, false, nullptr},
    {STACK, "another version", "66000000 00000000", false, false, nullptr},
    {STACK, "version cut short", "650000", false, false, nullptr},
    {STACK, "empty text", "", false, false, nullptr},
    {STACK, "damaged last pair", "65000000 01000000 00000000 000000000000F0zz", false, true,
     "65000000 01000000 00000000 0000000000000000"},
    {STACK, "odd last character", "65000000 01000000 00000000 000000000000F03F 0", false, true,
     "65000000 01000000 00000000 000000000000F03F"},
    {STACK, "damaged version pair", "6G000000 00000000", false, false, nullptr},

    // Queues: version 201, tail, head, capacity, every slot.
    {QUEUE, "cut inside the slots", "C9000000 02000000 00000000 02000000 00000000 000000000000F03F", false, true,
     "C9000000 02000000 00000000 02000000 00000000 000000000000F03F 00000000 0000000000000000"},
    {QUEUE, "only the version", "C9000000", false, true, "C9000000 00000000 00000000 00000000"},
    {QUEUE, "cut after the tail: tail past the zero capacity", "C9000000 02000000", false, false, nullptr},
    {QUEUE, "capacity beyond the rest", "C9000000 00000000 00000000 03000000 00000000", false, false, nullptr},
    {QUEUE, "a stack's text", "65000000 00000000", false, false, nullptr},
    {QUEUE, "another version", "CA000000 00000000 00000000 00000000", false, false, nullptr},
    {QUEUE, "empty text", "", false, false, nullptr},
    {QUEUE, "damaged last pair", "C9000000 01000000 00000000 01000000 00000000 00000000000000-4", false, true,
     "C9000000 01000000 00000000 01000000 00000000 0000000000000000"},

    // Lists: version 301, count, values.
    {LIST, "cut before an array's rows", "2D010000 02000000 01000000 02000000 6162 02000000", false, true,
     "2D010000 02000000 01000000 02000000 6162 02000000 00000000"},
    {LIST, "cut inside an array's row", "2D010000 01000000 02000000 01000000 02000000 00000000 000000000000F03F",
     false, true, "2D010000 01000000 02000000 01000000 02000000 00000000 000000000000F03F 00000000 0000000000000000"},
    {LIST, "count beyond the rest", "2D010000 03000000 00000000", false, false, nullptr},
    {LIST, "array rows beyond the rest", "2D010000 01000000 02000000 05000000 00000000", false, false, nullptr},
    {LIST, "row length beyond the rest", "2D010000 01000000 02000000 01000000 03000000 00000000", false, false,
     nullptr},
    {LIST, "a priority queue's text", "F5010000 00000000", false, false, nullptr},
    {LIST, "another version", "2E010000 00000000", false, false, nullptr},
    {LIST, "empty text", "", false, false, nullptr},
    // Shortened by the damaged pair, the text no longer holds its length: it
    // reads as an empty string.
    {LIST, "damaged pair inside a text", "2D010000 01000000 01000000 03000000 6162zz", false, true,
     "2D010000 01000000 01000000 00000000"},

    // Priority queues: version 501, count, the priorities, then the values.
    {PRIORITY, "cut inside the values",
     "F5010000 02000000 00000000 000000000000F03F 00000000 0000000000000040 01000000 01000000 61", false, true,
     "F5010000 02000000 00000000 000000000000F03F 00000000 0000000000000040 01000000 01000000 61"
     " 00000000 0000000000000000"},
    // Two entries are four values: twelve bytes cannot hold them.
    {PRIORITY, "count beyond the rest", "F5010000 02000000 00000000 000000000000F03F", false, false, nullptr},
    {PRIORITY, "a grid's text", "59020000 00000000 00000000", false, false, nullptr},
    {PRIORITY, "another version", "F6010000 00000000", false, false, nullptr},
    {PRIORITY, "empty text", "", false, false, nullptr},
    {PRIORITY, "damaged last pair", "F5010000 01000000 00000000 000000000000F03F 00000000 00000000000008zz", false,
     true, "F5010000 01000000 00000000 000000000000F03F 00000000 0000000000000000"},

    // Grids: version 601, width, height, the cells column by column.
    {GRID, "cut inside the cells", "59020000 02000000 01000000 00000000 000000000000F03F", false, true,
     "59020000 02000000 01000000 00000000 000000000000F03F 00000000 0000000000000000"},
    {GRID, "cut after the width", "59020000 03000000", false, true, "59020000 03000000 00000000"},
    {GRID, "cells beyond the rest", "59020000 02000000 02000000 00000000", false, false, nullptr},
    {GRID, "a queue's text", "C9000000 00000000 00000000 00000000", false, false, nullptr},
    {GRID, "another version", "5A020000 00000000 00000000", false, false, nullptr},
    {GRID, "empty text", "", false, false, nullptr},
    {GRID, "damaged last pair", "59020000 01000000 01000000 00000000 000000000000F03G", false, true,
     "59020000 01000000 01000000 00000000 0000000000000000"},

    // Maps have a text form of their own, without version or counts; an
    // empty string is an empty map.
    {MAP, "cut after the key", "1:6B", false, true, "1:6B:"},
    {MAP, "cut after the key, text value", "3:6B", false, true, "3:6B:"},
    {MAP, "cut after the kind digit", "1", false, true, "1::"},
    {MAP, "cut inside the value", "1:6B:3FF", false, true, "1:6B:3F"},
    {MAP, "one digit of a value", "1:6B:3", false, true, "1:6B:"},
    {MAP, "odd key field", "1:6B6:40", false, true, "1:6B:40"},
    {MAP, "second record cut after its digit", "1:6B:3FF0,1", false, true, "1:6B:3FF0,1::"},
    {MAP, "empty text", "", false, true, ""},
    {MAP, "a stack's text", "6500000000000000", false, false, nullptr},
    {MAP, "a list's text", "2D01000000000000", false, false, nullptr},
    {MAP, "not a digit in a field", "1:6X:40", false, false, nullptr},
    {MAP, "a key without its value inside the text", "1:6B,1:6C:40", false, false, nullptr},
};

class DsTruncatedTexts : public DsTest {
protected:
  // A container holding one value, so that a read that changes nothing can
  // be told from one that empties it.
  double Make(KindId kind) {
    switch (kind) {
    case STACK: {
      double s = NewStack();
      Call("ds_stack_push", {R(s), S("keep")});
      return s;
    }
    case QUEUE: {
      double q = NewQueue();
      Call("ds_queue_enqueue", {R(q), S("keep")});
      return q;
    }
    case LIST: {
      double l = NewList();
      Call("ds_list_add", {R(l), S("keep")});
      return l;
    }
    case PRIORITY: {
      double p = NewPriority();
      Call("ds_priority_add", {R(p), S("keep"), R(1)});
      return p;
    }
    case GRID: {
      double g = NewGrid(1, 1);
      Call("ds_grid_set", {R(g), R(0), R(0), S("keep")});
      return g;
    }
    case MAP: {
      double m = NewMap();
      Call("ds_map_add", {R(m), S("keep"), R(1)});
      return m;
    }
    }
    return -1;
  }

  bool ReadDirect(KindId kind, double handle, const char *text, bool legacy) {
    int h = static_cast<int>(handle);
    switch (kind) {
    case STACK: return DS_StackTable.Get(h)->ReadText(text, legacy);
    case QUEUE: return DS_QueueTable.Get(h)->ReadText(text, legacy);
    case LIST: return DS_ListTable.Get(h)->ReadText(text, legacy);
    case PRIORITY: return DS_PriorityTable.Get(h)->ReadText(text, legacy);
    case GRID: return DS_GridTable.Get(h)->ReadText(text, legacy);
    case MAP: return DS_MapTable.Get(h)->ReadText(text);
    }
    return false;
  }

  std::string Write(KindId kind, double handle) { return Call(kWrite[kind], {R(handle)}).Text(); }
};

TEST_F(DsTruncatedTexts, EveryKindReadsShortTextsAsZerosAndRefusesOthers) {
  for (const TextCase &c : kCases) {
    std::string text = Unspaced(c.text);
    double byBuiltin = Make(c.kind), direct = Make(c.kind);
    std::string before = Write(c.kind, byBuiltin);
    if (c.legacy)
      Call(kRead[c.kind], {R(byBuiltin), S(text.c_str()), R(1)});
    else
      Call(kRead[c.kind], {R(byBuiltin), S(text.c_str())});
    EXPECT_EQ(ReadDirect(c.kind, direct, text.c_str(), c.legacy), c.reads) << kRead[c.kind] << ": " << c.what;
    std::string expected = c.reads ? Unspaced(c.after) : before;
    EXPECT_EQ(Write(c.kind, byBuiltin), expected) << kRead[c.kind] << ": " << c.what;
    EXPECT_EQ(Write(c.kind, direct), expected) << kRead[c.kind] << ": " << c.what;
    EXPECT_EQ(TakeConsole(), "") << kRead[c.kind] << ": " << c.what;
    DestroyAllContainers();
  }
}

TEST_F(DsTruncatedTexts, AStackTextWhoseStringIsCutShortReadsAnEmptyString) {
  // The stack held "keep"; the text promises five bytes of "hello" and brings
  // two: the read replaces the stack, and the string is empty.
  double s = NewStack();
  Call("ds_stack_push", {R(s), S("keep")});
  Call("ds_stack_read",
       {R(s), S(Unspaced("65000000 02000000 00000000 0000000000000840 01000000 05000000 6865").c_str())});
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_TRUE(Call("ds_stack_size", {R(s)}).IsReal(2));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsText(""));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(3));
  EXPECT_TRUE(Call("ds_stack_empty", {R(s)}).IsReal(1));
}

TEST_F(DsTruncatedTexts, AShortTextStillReadsIntoAWorkingContainer) {
  // The zeros read from a cut text are ordinary values: the stack pops them,
  // the list finds them and the grid sums them.
  double s = NewStack();
  Call("ds_stack_read", {R(s), S(Unspaced("65000000 02000000 01000000 02000000 6869").c_str())});
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(0));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsText("hi"));
  EXPECT_TRUE(Call("ds_stack_empty", {R(s)}).IsReal(1));

  double l = NewList();
  Call("ds_list_read", {R(l), S(Unspaced("2D010000 02000000 00000000 0000000000001440 01000000").c_str())});
  EXPECT_TRUE(Call("ds_list_size", {R(l)}).IsReal(2));
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(1)}).IsText(""));
  Call("ds_list_add", {R(l), R(7)});
  EXPECT_TRUE(Call("ds_list_find_index", {R(l), R(7)}).IsReal(2));

  double g = NewGrid(1, 1);
  Call("ds_grid_read",
       {R(g), S(Unspaced("59020000 02000000 02000000 00000000 0000000000000840 00000000 000000000000F03F").c_str())});
  EXPECT_TRUE(Call("ds_grid_width", {R(g)}).IsReal(2));
  EXPECT_TRUE(Call("ds_grid_get", {R(g), R(0), R(1)}).IsReal(1));
  EXPECT_TRUE(Call("ds_grid_get_sum", {R(g), R(0), R(0), R(1), R(1)}).IsReal(4));
  Call("ds_grid_set", {R(g), R(1), R(1), R(4)});
  EXPECT_TRUE(Call("ds_grid_get", {R(g), R(1), R(1)}).IsReal(4));
}

} // namespace
} // namespace dstest
