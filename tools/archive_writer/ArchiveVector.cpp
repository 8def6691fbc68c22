/*
 * Flattens a VectorData tree into one little-endian block in a single forward pass. The block
 * holds no offsets: a reader finds its way by the counts and lengths that stand ahead of the data,
 * so the order of the writes is the format itself. Empty lists still write their zero counts. The
 * two square helpers build small items that can be put in a VectorData's item list and written by
 * the same function.
 */
#include "ArchiveVector.h"

#include <cstring>
#include <utility>

namespace qfarchive {

namespace {

class Out {
public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    U32(w);
  }
  void Bytes(const std::vector<uint8_t> &b) {
    for (uint8_t v : b) m_bytes.push_back(v);
  }
  // Padding counts from the start of this block, so data is aligned in a file only if the block
  // itself starts on a multiple of 4.
  void Pad() {
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
  }
  void Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    m_bytes.push_back(r);
    m_bytes.push_back(g);
    m_bytes.push_back(b);
    m_bytes.push_back(a);
  }
  void Matrix(const float m[9]) {
    for (int i = 0; i < 9; ++i) F32(m[i]);
  }
  // Hands the buffer over by move, so it has to be the last call on the object.
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
  std::vector<uint8_t> m_bytes;
};

void Floats(Out &o, const std::vector<float> &v) {
  for (float f : v) o.F32(f);
}
void Indices(Out &o, const std::vector<uint16_t> &v) {
  // Each 16-bit index is widened to a full word, which keeps the following floats on a 4-byte
  // boundary.
  for (uint16_t i : v) o.U32(i);
}

} // namespace

std::vector<uint8_t> WriteVectorData(const VectorData &d) {
  Out o;
  const uint32_t tables = static_cast<uint32_t>(d.jpegTables.size());
  if (d.version == 4) {
    o.U32(tables);
  } else {
    // The top bit marks the long header and the low 31 bits keep the table length: version 5 with
    // 10 table bytes gives 0x8000000A, then 5.
    o.U32(0x80000000u | tables);
    o.I32(d.version);
  }
  if (tables > 0) {
    o.Bytes(d.jpegTables);
    o.Pad();
  }
  o.I32(static_cast<int32_t>(d.items.size()));
  for (const VectorItemData &item : d.items) {
    o.I32(item.type);
    o.I32(item.id);
    // An item of a type other than 1 or 2 writes just its type and id.
    if (item.type == 1) {
      for (int i = 0; i < 4; ++i) o.I32(0);
      o.I32(static_cast<int32_t>(item.groups.size()));
      for (const VectorGroup &g : item.groups) {
        o.I32(static_cast<int32_t>(g.fills.size()));
        o.I32(static_cast<int32_t>(g.lineColours.size()));
        o.I32(static_cast<int32_t>(g.paths.size()));
        for (const VectorFill &f : g.fills) {
          // The kind decides what follows; a kind outside 1 to 3 has no more words.
          o.I32(f.kind);
          if (f.kind == 3) {
            o.I32(f.repeatFlag);
            o.I32(f.bitmapId);
            o.Matrix(f.matrix);
          } else if (f.kind == 2) {
            o.I32(f.gradientKind);
            o.Matrix(f.matrix);
            o.I32(static_cast<int32_t>(f.stops.size()));
            for (const VectorStop &s : f.stops) {
              o.I32(s.ratio);
              o.Rgba(s.r, s.g, s.b, s.a);
            }
          } else if (f.kind == 1) {
            o.Rgba(f.r, f.g, f.b, f.a);
          }
        }
        for (uint32_t c : g.lineColours) o.U32(c);
        for (const VectorPathData &p : g.paths) {
          o.I32(p.kept);
          o.I32(p.fillStyle);
          o.I32(p.lineStyle);
          // Counts are in vertices, triangles and edges, not in stored numbers: 8 floats are 4
          // vertices and 6 indices are 2 triangles. The division drops a remainder but the data
          // below is written in full, so lengths must be exact multiples or a reader loses its
          // place.
          o.I32(static_cast<int32_t>(p.fillVertices.size() / 2));
          o.I32(static_cast<int32_t>(p.second.size() / 2));
          o.I32(static_cast<int32_t>(p.fillTriangles.size() / 3));
          o.I32(static_cast<int32_t>(p.lineVertices.size() / 2));
          o.I32(static_cast<int32_t>(p.lineTriangles.size() / 3));
          // The version tests here and around the data below must agree, or the counts no longer
          // match what follows.
          if (d.version >= 5) {
            o.I32(static_cast<int32_t>(p.fillEdges.size() / 2));
            o.I32(static_cast<int32_t>(p.fillNormals.size() / 2));
          }
          if (d.version >= 6) {
            o.I32(static_cast<int32_t>(p.lineEdges.size() / 2));
            o.I32(static_cast<int32_t>(p.lineNormals.size() / 2));
          }
          Floats(o, p.fillVertices);
          Indices(o, p.second);
          Indices(o, p.fillTriangles);
          Floats(o, p.lineVertices);
          Indices(o, p.lineTriangles);
          if (d.version >= 5) {
            Indices(o, p.fillEdges);
            Floats(o, p.fillNormals);
          }
          if (d.version >= 6) {
            Indices(o, p.lineEdges);
            Floats(o, p.lineNormals);
          }
        }
      }
    } else if (item.type == 2) {
      o.I32(item.format);
      o.I32(item.width);
      o.I32(item.height);
      // All three lengths come first, then the data back to back with one padding at the end:
      // lengths 3, 2 and 0 give 5 bytes and 3 of padding.
      o.I32(static_cast<int32_t>(item.data1.size()));
      o.I32(static_cast<int32_t>(item.data2.size()));
      o.I32(static_cast<int32_t>(item.data3.size()));
      o.Bytes(item.data1);
      o.Bytes(item.data2);
      o.Bytes(item.data3);
      o.Pad();
    }
  }
  o.I32(0);
  o.I32(static_cast<int32_t>(d.frames.size()));
  o.F32(d.left);
  o.F32(d.right);
  o.F32(d.top);
  o.F32(d.bottom);
  // The mask count stands here, ahead of the frames, though the masks themselves come last.
  o.I32(static_cast<int32_t>(d.masks.size()));
  o.I32(d.maskWidth);
  o.I32(d.maskHeight);
  for (const VectorFrameData &f : d.frames) {
    o.I32(static_cast<int32_t>(f.commands.size()));
    o.F32(f.left);
    o.F32(f.right);
    o.F32(f.top);
    o.F32(f.bottom);
    for (const VectorCommandData &c : f.commands) {
      // A command has a fixed size of 25 words, or 100 bytes, so it needs no length.
      o.I32(c.drawFlag);
      o.I32(c.item);
      o.I32(c.depth);
      o.I32(c.clipDepth);
      for (int32_t v : c.multiply) o.I32(v);
      for (int32_t v : c.add) o.I32(v);
      for (float v : c.kept) o.F32(v);
      o.Matrix(c.matrix);
    }
  }
  for (const std::vector<uint8_t> &m : d.masks) {
    // The length leaves out the padding: a mask of 5 bytes takes 4 for the length and 8 for the
    // data.
    o.I32(static_cast<int32_t>(m.size()));
    o.Bytes(m);
    o.Pad();
  }
  return o.Take();
}

VectorItemData VectorSquare(int32_t id, float side, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  VectorItemData item;
  item.type = 1;
  item.id = id;
  VectorGroup group;
  VectorFill fill;
  fill.kind = 1;
  fill.r = r;
  fill.g = g;
  fill.b = b;
  fill.a = a;
  group.fills.push_back(fill);
  VectorPathData path;
  // The path keeps its default fill style 0, the index of the one fill above, and its line style
  // of -1, as the group has no line colours.
  path.fillVertices = {0, 0, side, 0, side, side, 0, side};
  // The two triangles share the diagonal from corner 0 to corner 2.
  path.fillTriangles = {0, 1, 2, 0, 2, 3};
  group.paths.push_back(path);
  item.groups.push_back(group);
  return item;
}

VectorItemData VectorFringedSquare(int32_t id, float side) {
  // Starts from the plain white square and changes its one group and path in place. The fill
  // fringe is written from version 5 on and the line fringe from version 6, so older versions keep
  // just the band.
  VectorItemData item = VectorSquare(id, side, 255, 255, 255);
  VectorGroup &g = item.groups[0];
  g.lineColours = {0xFF00FF00u};
  VectorPathData &p = g.paths[0];
  p.lineStyle = 0;
  // The line is a band 10 twentieths high, half a pixel, made of two triangles like the fill.
  p.lineVertices = {0, 0, side, 0, side, 10, 0, 10};
  p.lineTriangles = {0, 1, 2, 0, 2, 3};
  // Pairs of vertex indices: 0-1, 1-2 and 2-3. The side from 3 back to 0 is left out.
  p.fillEdges = {0, 1, 1, 2, 2, 3};
  // One x, y normal for each of the four fill vertices, in vertex order.
  p.fillNormals = {0, -1, 0, -1, 1, 0, 0, 1};
  p.lineEdges = {0, 1};
  p.lineNormals = {0, -1, 0, -1, 0, 1, 0, 1};
  return item;
}

} // namespace qfarchive
