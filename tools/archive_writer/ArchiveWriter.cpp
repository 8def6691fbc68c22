/*
 * Turns a Game into one FORM container: the chunk order picks the writers, and each appends its
 * body to a shared Emitter. References between records are labels, so a record can be named before
 * it has a place, and Resolve fills in the offsets at the end. The whole write runs twice, because
 * the string chunk may stand ahead of chunks whose texts it must hold. CODE has to precede VARI
 * and FUNC, which patch links into bytecode already written. A failed write gives an empty Written
 * and, where the caller passed one, an error text. The debug file writer uses the same Emitter in
 * a single pass.
 */
#include "ArchiveWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qfarchive {
namespace {

// A byte image with labels: offsets to records that are written later are
// left as placeholders and patched once everything has a place.
class Emitter {
public:
  std::vector<uint8_t> bytes;

  int NewLabel() {
    // A label is an index into m_labels, and -1 there means it has no place yet.
    m_labels.push_back(-1);
    return static_cast<int>(m_labels.size()) - 1;
  }
  void Bind(int label) { m_labels[label] = static_cast<int64_t>(bytes.size()); }
  uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }

  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Bool(bool b) { U32(b ? 1 : 0); }
  // Writes exactly four bytes: a shorter tag is filled with spaces and a longer one is cut.
  void Tag(const std::string &tag) {
    for (int i = 0; i < 4; ++i) U8(i < static_cast<int>(tag.size()) ? static_cast<uint8_t>(tag[i]) : ' ');
  }
  void Data(const std::vector<uint8_t> &data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Align4() {
    while (bytes.size() % 4) U8(0);
  }
  // A u32 that will hold the label's offset (0 for label -1).
  void Ref(int label) {
    // The position is taken before the word is appended, so the fix points at the word itself.
    if (label >= 0) m_fixes.push_back({Here(), label});
    U32(0);
  }
  // Overwrites bytes that exist already; it does not extend the image.
  void Patch(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
  }
  // Forgets the pending reference at a position whose word was patched by hand, since Resolve
  // would otherwise write the label's offset over it.
  void DropFixupAt(uint32_t at) {
    for (size_t i = 0; i < m_fixes.size(); ++i)
      if (m_fixes[i].at == at) {
        m_fixes.erase(m_fixes.begin() + static_cast<long>(i));
        return;
      }
  }
  uint32_t Offset(int label) const { return static_cast<uint32_t>(m_labels[label]); }
  // Has to run after the last Bind. It stops at the first unbound label, with the earlier fixes
  // already patched in.
  bool Resolve(std::string *error) {
    for (const Fix &f : m_fixes) {
      if (m_labels[f.label] < 0) {
        if (error) *error = "a reference names a record that was not written";
        return false;
      }
      Patch(f.at, static_cast<uint32_t>(m_labels[f.label]));
    }
    return true;
  }

private:
  struct Fix {
    uint32_t at;
    int label;
  };
  // Signed 64-bit values keep the -1 of an unbound label apart from any 32-bit offset.
  std::vector<int64_t> m_labels;
  std::vector<Fix> m_fixes;
};

class Builder {
public:
  // Keeps a reference, so the game must outlive the builder.
  explicit Builder(const Game &game) : m_game(game) {}

  Written Build(std::string *error);

private:
  // Equal texts share one label and so one offset. The label gets its place in WriteSTRG, wherever
  // that chunk stands.
  int Text(const std::string &text) {
    auto it = m_texts.find(text);
    if (it != m_texts.end()) return it->second;
    int label = m_out.NewLabel();
    m_texts.emplace(text, label);
    return label;
  }
  // Makes labels for all indices up to i: asking for 3 first creates 0 to 3. The list's size is
  // therefore the highest index named plus one, which Pass compares with the number of entries. A
  // negative index gives -1, which Ref writes as 0.
  int EntryLabel(Index i) {
    if (i < 0) return -1;
    while (static_cast<int>(m_entryLabels.size()) <= i) m_entryLabels.push_back(m_out.NewLabel());
    return m_entryLabels[i];
  }
  // A gap list shorter than the items means the rest are present.
  bool Gap(const std::vector<bool> &gaps, size_t i) const { return i < gaps.size() && gaps[i]; }

  // u32 count, count offsets, then each record by the callback.
  template <typename T, typename F>
  void OffsetTable(const std::vector<T> &items, const std::vector<bool> *gaps, const char *table, F record) {
    m_out.U32(static_cast<uint32_t>(items.size()));
    std::vector<int> labels;
    for (size_t i = 0; i < items.size(); ++i) {
      bool gap = gaps && Gap(*gaps, i);
      // A gap keeps its index in the table but has offset 0 and no record.
      labels.push_back(gap ? -1 : m_out.NewLabel());
      m_out.Ref(labels.back());
    }
    auto &positions = m_result.records[table];
    for (size_t i = 0; i < items.size(); ++i) {
      if (labels[i] < 0) {
        // Gaps are noted as 0 so that positions stay in step with item indices.
        positions.push_back(0);
        continue;
      }
      m_out.Bind(labels[i]);
      positions.push_back(m_out.Here());
      record(items[i]);
    }
  }

  // n offsets, then record i at offset i.
  template <typename F> void Records(size_t n, F each) {
    // Writes no count; callers put it in front themselves. The labels are local, so a record may
    // call Records again for a list of its own.
    std::vector<int> labels;
    for (size_t i = 0; i < n; ++i) {
      labels.push_back(m_out.NewLabel());
      m_out.Ref(labels.back());
    }
    for (size_t i = 0; i < n; ++i) {
      m_out.Bind(labels[i]);
      each(i);
    }
  }

  // An action list of one action, at `label`.
  void ActionListAt(int label, const Action &a) {
    // The caller has already written a reference to `label`. The list is a count and one offset,
    // and the action it names follows directly.
    int rec = m_out.NewLabel();
    m_out.Bind(label);
    m_out.U32(1);
    m_out.Ref(rec);
    m_out.Bind(rec);
    // The action takes 64 bytes, with the code index at byte 32 and the text reference at byte 60.
    m_out.Zeros(32);
    m_out.I32(a.codeIndex);
    m_out.Zeros(24);
    m_out.Ref(a.hasText ? Text(a.text) : -1);
  }

  bool Pass(std::string *error);
  bool Known(const std::string &tag) const;
  void WriteGEN8();
  void WriteOPTN();
  void WriteOBJT();
  void WriteROOM();
  void WriteSPRT();
  void WriteBGND();
  void WriteFONT();
  void WriteSHDR();
  void WriteTMLN();
  void WritePATH();
  void WriteEXTN();
  void WriteSCPT();
  void WriteCODE();
  void WriteRefs(const std::vector<NameRefs> &table, bool variables);
  void WriteSTRG();
  void WriteTPAG();
  void WriteTXTR();

  const Game &m_game;
  Emitter m_out;
  Written m_result;
  std::map<std::string, int> m_texts;
  std::vector<int> m_entryLabels;
  // Holds byte offsets of the first bytecode word of each entry, not Emitter labels, so WriteRefs
  // can compute with them at once.
  std::vector<int> m_codeLabels;
  // Filled between the two passes, and the one piece of builder state that Pass does not reset.
  std::vector<std::string> m_knownTexts;
  bool m_stringsWritten = false;
};

void Builder::WriteGEN8() {
  const Header &h = m_game.header;
  // Word positions below count from here, the first byte after the chunk's tag and size.
  uint32_t start = m_out.Here();
  // The version starts at bit 8, so the flags must fit in the low byte: flags 1 and version 14
  // give 0xE01.
  m_out.U32(h.flags | (static_cast<uint32_t>(h.dataVersion) << 8));
  m_out.Ref(Text(h.name));
  m_out.Ref(Text(h.config));
  m_out.U32(h.lastInstanceId);
  m_out.U32(h.lastTileId);
  m_out.I32(h.gameId);
  for (uint32_t w : h.kept6to9) m_out.U32(w);
  m_out.Ref(Text(h.projectName));
  m_out.Zeros(16); // words 11-14
  m_out.U32(h.windowWidth);
  m_out.U32(h.windowHeight);
  m_out.U32(h.infoFlags);
  m_out.U32(h.word18);
  for (uint32_t w : h.kept19to22) m_out.U32(w);
  m_out.I32(h.word23);
  m_out.U32(0); // word 24
  // The room order overlays the words from its start word on.
  int V = h.dataVersion;
  // The fixed part ends with word 24, so versions 8 and 9 put the order at 25. Versions 10 to 14
  // move it behind the fields they add: the display name at 25, a 64-bit value at 26, another at
  // 28, then single words at 30 and 31. Versions above 14 fall back to 25, and the orderWord tests
  // then leave those fields out.
  int orderWord = V <= 7 ? 9 : V == 10 ? 26 : V == 11 ? 28 : V == 12 ? 30 : V == 13 ? 31 : V == 14 ? 32 : 25;
  if (V >= 10 && orderWord != 25) {
    m_out.Ref(h.displayName.empty() ? -1 : Text(h.displayName)); // word 25
  }
  if (V >= 11 && orderWord > 26) {
    // The 64-bit value goes out as two words, low half first.
    m_out.U32(static_cast<uint32_t>(h.value26));
    m_out.U32(static_cast<uint32_t>(h.value26 >> 32));
  }
  if (V >= 12 && orderWord > 28) {
    m_out.U32(static_cast<uint32_t>(h.value28));
    m_out.U32(static_cast<uint32_t>(h.value28 >> 32));
  }
  if (V >= 13 && orderWord > 30) m_out.U32(h.steamAppId);
  if (V >= 14 && orderWord > 31) m_out.U32(h.debuggerPort);
  if (V <= 7) {
    // Word 9 holds the count and the indices follow it over words 10 on,
    // which the header also uses for other fields.
    m_out.Patch(start + 36, static_cast<uint32_t>(h.roomOrder.size()));
    for (size_t i = 0; i < h.roomOrder.size(); ++i) {
      uint32_t at = start + 40 + 4 * static_cast<uint32_t>(i);
      // Words 10 to 24 take the first 15 rooms by overwriting; a 16th and later ones are appended.
      if (at + 4 <= m_out.Here()) {
        m_out.Patch(at, static_cast<uint32_t>(h.roomOrder[i]));
        // Word 10 also carries the project name's pending reference. Left in place, it would
        // replace the first room's index when Resolve runs.
        m_out.DropFixupAt(at);
      } else {
        m_out.I32(h.roomOrder[i]);
      }
    }
    return;
  }
  // Catches a fixed field added or removed without moving orderWord. WriteArchive turns the
  // exception into an error text.
  if (m_out.Here() - start != static_cast<uint32_t>(orderWord) * 4) throw std::logic_error("header layout");
  m_out.U32(static_cast<uint32_t>(h.roomOrder.size()));
  for (int32_t r : h.roomOrder) m_out.I32(r);
  // Later versions read words up to 31 wherever the order stands.
  while (m_out.Here() - start < 32 * 4) m_out.U32(0);
}

void Builder::WriteOPTN() {
  const Options &o = m_game.options;
  // Looks up a caller's value by its word number in the old layout; the new layout uses the same
  // numbers though the words stand elsewhere.
  auto other = [&](int word, uint32_t dflt) {
    auto it = o.otherOldWords.find(word);
    return it == o.otherOldWords.end() ? dflt : it->second;
  };
  if (!o.newLayout) {
    uint32_t words[36] = {};
    // Words 15 to 20, 23 and 29 default to 1 and the others to 0, apart from word 5 below. The
    // named options are stored after this loop, so a caller's value for one of their words is
    // overwritten, as it is for words 26 and 35.
    for (int i = 0; i < 36; ++i) words[i] = other(i, (i >= 15 && i <= 20) || i == 23 || i == 29 ? 1 : 0);
    words[5] = other(5, 100);
    words[0] = o.fullScreen;
    words[2] = o.newAudio;
    words[4] = o.showCursor;
    words[8] = o.windowColour;
    words[9] = o.resetDisplay;
    words[32] = o.everyErrorFatal;
    words[33] = o.uninitialisedVariables;
    words[26] = 0;
    words[35] = static_cast<uint32_t>(o.constants.size());
    for (uint32_t w : words) m_out.U32(w);
  } else {
    // The named options add bits and clear none: a bit set in otherFlagBits stays set even when
    // its option is off.
    uint32_t flags = o.otherFlagBits;
    if (o.fullScreen) flags |= 1u << 0;
    if (o.newAudio) flags |= 1u << 2;
    if (o.showCursor) flags |= 1u << 4;
    if (o.resetDisplay) flags |= 1u << 7;
    if (o.everyErrorFatal) flags |= 1u << 21;
    if (o.uninitialisedVariables) flags |= 1u << 22;
    // The new layout starts with -1 where the old one has the full-screen option.
    m_out.I32(-1);
    m_out.I32(o.newLayoutVersion);
    m_out.U32(flags);
    m_out.U32(0);
    m_out.U32(other(5, 100));
    m_out.U32(o.windowColour);
    m_out.U32(other(10, 0));
    m_out.U32(other(11, 0));
    m_out.U32(other(12, 0));
    m_out.U32(other(14, 0));
    m_out.U32(other(21, 0));
    m_out.U32(0);
    m_out.U32(0);
    m_out.U32(0); // word 13: archive offset, none
    m_out.U32(other(28, 0));
    m_out.U32(static_cast<uint32_t>(o.constants.size()));
  }
  // Both layouts end with the constant count, so the name and value pairs can follow either.
  for (const auto &c : o.constants) {
    m_out.Ref(Text(c.first));
    m_out.Ref(Text(c.second));
  }
}

void Builder::WriteOBJT() {
  int V = m_game.header.dataVersion;
  OffsetTable(m_game.objects, &m_game.objectGaps, "OBJT", [&](const Object &o) {
    m_out.Ref(Text(o.name));
    // A sprite of -1 has all bits set already, so the extra bits make no difference there.
    m_out.U32(static_cast<uint32_t>(o.sprite) | o.spriteWordBits);
    m_out.Bool(o.visible);
    m_out.Bool(o.solid);
    m_out.I32(o.depth);
    m_out.Bool(o.persistent);
    m_out.I32(o.parent);
    m_out.I32(o.mask);
    if (V >= 6) {
      m_out.Bool(o.usesPhysics);
      m_out.Bool(o.sensor);
      m_out.I32(o.shape);
      m_out.F32(o.density);
      m_out.F32(o.restitution);
      m_out.I32(o.collisionGroup);
      m_out.F32(o.linearDamping);
      m_out.F32(o.angularDamping);
      m_out.I32(static_cast<int32_t>(o.points.size()));
      // These words stand between the point count and the points, so the version decides where the
      // points begin.
      if (V >= 9) {
        m_out.F32(o.friction);
        m_out.Bool(o.awake);
        m_out.Bool(o.kinematic);
      }
      for (const auto &p : o.points) {
        m_out.F32(p.first);
        m_out.F32(p.second);
      }
    }
    // Event section: one list per type up to the highest type used.
    int types = 0;
    // Events of types 0 and 3 give four lists, where 1 and 2 are empty but still have an offset
    // and a zero count. No events give zero lists.
    for (const Event &e : o.events) types = std::max(types, e.type + 1);
    m_out.I32(types);
    std::vector<int> typeLabels;
    for (int t = 0; t < types; ++t) {
      typeLabels.push_back(m_out.NewLabel());
      m_out.Ref(typeLabels.back());
    }
    for (int t = 0; t < types; ++t) {
      m_out.Bind(typeLabels[t]);
      // Collects this type's events in the order they were given; subtypes are not sorted.
      std::vector<const Event *> list;
      for (const Event &e : o.events)
        if (e.type == t) list.push_back(&e);
      m_out.I32(static_cast<int32_t>(list.size()));
      std::vector<int> entryLabels;
      for (size_t k = 0; k < list.size(); ++k) {
        entryLabels.push_back(m_out.NewLabel());
        m_out.Ref(entryLabels.back());
      }
      for (size_t k = 0; k < list.size(); ++k) {
        m_out.Bind(entryLabels[k]);
        m_out.I32(list[k]->subtype);
        // The entry's action list follows its subtype in place.
        int rec = m_out.NewLabel();
        // The same bytes as ActionListAt writes, without a label for the list, since nothing
        // refers to it. A change to the action layout has to be made in both places.
        m_out.U32(1);
        m_out.Ref(rec);
        m_out.Bind(rec);
        m_out.Zeros(32);
        m_out.I32(list[k]->action.codeIndex);
        m_out.Zeros(24);
        m_out.Ref(list[k]->action.hasText ? Text(list[k]->action.text) : -1);
      }
    }
  });
}

void Builder::WriteROOM() {
  OffsetTable(m_game.rooms, nullptr, "ROOM", [&](const Room &r) {
    // The fixed part of a room names its four lists before they are written, so their labels are
    // made first.
    int bgl = m_out.NewLabel(), vwl = m_out.NewLabel(), inl = m_out.NewLabel(), tll = m_out.NewLabel();
    m_out.Ref(Text(r.name));
    m_out.Ref(r.caption.empty() ? -1 : Text(r.caption));
    m_out.I32(r.width);
    m_out.I32(r.height);
    m_out.I32(r.speed);
    m_out.Bool(r.persistent);
    m_out.I32(r.colour);
    m_out.Bool(r.showColour);
    // One word serves both cases: a text reference or a code index. Nothing in the record says
    // which it is.
    if (r.hasCreationText)
      m_out.Ref(Text(r.creationText));
    else
      m_out.I32(r.creationCode);
    m_out.U32(r.flags);
    m_out.Ref(bgl);
    m_out.Ref(vwl);
    m_out.Ref(inl);
    m_out.Ref(tll);
    m_out.Bool(r.physics);
    m_out.Zeros(16);
    m_out.F32(r.gravityX);
    m_out.F32(r.gravityY);
    m_out.F32(r.pixelsToMetres);
    auto list = [&](int label, size_t n, auto each) {
      // Bound even when the list is empty, so the room's reference leads to a zero count and is
      // not left unresolved.
      m_out.Bind(label);
      m_out.U32(static_cast<uint32_t>(n));
      Records(n, each);
    };
    list(bgl, r.backgrounds.size(), [&](size_t i) {
      for (int32_t w : r.backgrounds[i].words) m_out.I32(w);
    });
    list(vwl, r.views.size(), [&](size_t i) {
      for (int32_t w : r.views[i].words) m_out.I32(w);
    });
    list(inl, r.instances.size(), [&](size_t i) {
      const RoomInstance &n = r.instances[i];
      m_out.I32(n.x);
      m_out.I32(n.y);
      m_out.I32(n.object);
      m_out.I32(n.id);
      m_out.I32(n.creationCode);
      m_out.F32(n.xscale);
      m_out.F32(n.yscale);
      m_out.U32(n.colour);
      m_out.F32(n.angle);
    });
    list(tll, r.tiles.size(), [&](size_t i) {
      const RoomTile &t = r.tiles[i];
      for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) m_out.I32(w);
      m_out.F32(t.xscale);
      m_out.F32(t.yscale);
      m_out.U32(t.colour);
    });
  });
}

void Builder::WriteSPRT() {
  OffsetTable(m_game.sprites, &m_game.spriteGaps, "SPRT", [&](const Sprite &s) {
    m_out.Ref(Text(s.name));
    m_out.I32(s.width);
    m_out.I32(s.height);
    m_out.I32(s.bboxLeft);
    m_out.I32(s.bboxRight);
    m_out.I32(s.bboxBottom);
    m_out.I32(s.bboxTop);
    m_out.Bool(s.transparent);
    m_out.Bool(s.smooth);
    m_out.Bool(s.preload);
    m_out.I32(s.bboxMode);
    m_out.Bool(s.precise);
    m_out.I32(s.xOrigin);
    m_out.I32(s.yOrigin);
    // An extended sprite has -1 where a plain one has its frame count, and its payload is copied
    // as given. The return ends this sprite's record, not the chunk.
    if (s.extendedKind >= 0) {
      m_out.I32(-1);
      m_out.I32(s.extendedVersion);
      m_out.I32(s.extendedKind);
      m_out.Data(s.extendedPayload);
      m_out.Align4();
      return;
    }
    m_out.I32(static_cast<int32_t>(s.frames.size()));
    // Frames are references to TPAG records. Being labels, they work whichever chunk comes first.
    for (Index f : s.frames) m_out.Ref(EntryLabel(f));
    m_out.I32(static_cast<int32_t>(s.masks.size()));
    // Rows are rounded up to whole bytes: a width of 10 takes 2.
    int rowBytes = (s.width + 7) / 8;
    for (const auto &mask : s.masks) {
      for (int y = 0; y < s.height; ++y) {
        for (int b = 0; b < rowBytes; ++b) {
          uint8_t byte = 0;
          for (int bit = 0; bit < 8; ++bit) {
            int x = b * 8 + bit;
            size_t at = static_cast<size_t>(y) * s.width + x;
            // The leftmost pixel is the highest bit: with a width of 10, x = 9 is bit 0x40 of the
            // second byte. The width test keeps the spare bits from picking up pixels of the next
            // row, and a mask that is too short reads as empty pixels.
            if (x < s.width && at < mask.size() && mask[at]) byte |= 0x80 >> bit;
          }
          m_out.U8(byte);
        }
      }
    }
    // One padding follows all the masks together, so masks stand back to back.
    m_out.Align4();
  });
}

void Builder::WriteBGND() {
  OffsetTable(m_game.backgrounds, &m_game.backgroundGaps, "BGND", [&](const Background &b) {
    m_out.Ref(Text(b.name));
    m_out.Bool(b.transparent);
    m_out.Bool(b.smooth);
    m_out.Bool(b.preload);
    // A background without an entry, with an index below 0, gets a zero word here.
    m_out.Ref(EntryLabel(b.entry));
  });
}

void Builder::WriteFONT() {
  OffsetTable(m_game.fonts, nullptr, "FONT", [&](const Font &f) {
    m_out.Ref(Text(f.name));
    m_out.Ref(f.faceName.empty() ? -1 : Text(f.faceName));
    m_out.I32(f.size);
    m_out.Bool(f.bold);
    m_out.Bool(f.italic);
    // Three fields in one word: the first character in the low 16 bits, the character set from bit
    // 16 and antialias plus one from bit 24. Character 32, set 1 and antialias 0 give 0x01010020.
    // The character and set must fit their fields or they run into the next one.
    m_out.U32(f.first | (static_cast<uint32_t>(f.charset) << 16) | (static_cast<uint32_t>(f.antialias + 1) << 24));
    m_out.I32(f.last);
    m_out.Ref(EntryLabel(f.entry));
    m_out.F32(f.xscale);
    m_out.F32(f.yscale);
    m_out.U32(static_cast<uint32_t>(f.glyphs.size()));
    Records(f.glyphs.size(), [&](size_t i) {
      const FontGlyph &g = f.glyphs[i];
      m_out.U16(g.character);
      for (int16_t v : {g.x, g.y, g.width, g.height, g.advance, g.offset}) m_out.U16(static_cast<uint16_t>(v));
      // A glyph is 16 bytes up to and including this count, plus 4 for each kerning pair.
      m_out.U16(static_cast<uint16_t>(g.kerning.size()));
      for (const auto &k : g.kerning) {
        m_out.U16(static_cast<uint16_t>(k.first));
        m_out.U16(static_cast<uint16_t>(k.second));
      }
      m_out.Align4();
    });
  });
  // Written once for the chunk, after all the fonts. Places past the end of fontCharacters map to
  // themselves: with 10 characters given, place 10 holds 10.
  for (int c = 0; c < 256; ++c) // character table
    m_out.U16(c < static_cast<int>(m_game.fontCharacters.size()) ? m_game.fontCharacters[static_cast<size_t>(c)]
                                                                 : static_cast<uint16_t>(c));
}

void Builder::WriteSHDR() {
  OffsetTable(m_game.shaders, &m_game.shaderGaps, "SHDR", [&](const Shader &sh) {
    m_out.Ref(Text(sh.name));
    uint32_t kind = static_cast<uint32_t>(sh.kind) & 0x7FFFFFFFu;
    // The top bit says that a block version and block list follow the attributes, which is why it
    // is masked out of the kind first: kind 1 with blocks gives 0x80000001.
    m_out.U32(sh.blockVersion >= 0 ? kind | 0x80000000u : kind);
    for (const std::string &t : sh.texts) m_out.Ref(t.empty() ? -1 : Text(t));
    m_out.U32(static_cast<uint32_t>(sh.attributes.size()));
    for (const std::string &a : sh.attributes) m_out.Ref(Text(a));
    if (sh.blockVersion < 0) return;
    m_out.I32(sh.blockVersion);
    // The version fixes the number of slots: none for 0, four for 1, six from 2 on. Blocks past
    // that number are not written.
    size_t n = sh.blockVersion >= 2 ? 6 : sh.blockVersion >= 1 ? 4 : 0;
    std::vector<int> ls;
    for (size_t b = 0; b < n; ++b) {
      // A missing block and an empty one look the same: offset 0 and size 0.
      bool has = b < sh.blocks.size() && !sh.blocks[b].empty();
      ls.push_back(has ? m_out.NewLabel() : -1);
      m_out.Ref(ls.back());
      // The size is that of the data alone, without the padding added below.
      m_out.U32(has ? static_cast<uint32_t>(sh.blocks[b].size()) : 0);
    }
    for (size_t b = 0; b < n; ++b) {
      if (ls[b] < 0) continue;
      m_out.Bind(ls[b]);
      m_out.Data(sh.blocks[b]);
      m_out.Align4();
    }
  });
}

void Builder::WritePATH() {
  OffsetTable(m_game.paths, &m_game.pathGaps, "PATH", [&](const Path &p) {
    m_out.Ref(Text(p.name));
    m_out.I32(p.kind);
    m_out.Bool(p.closed);
    m_out.I32(p.precision);
    m_out.I32(static_cast<int32_t>(p.points.size()));
    // Points stand in the record itself, 12 bytes each, with no offset table.
    for (const PathPoint &pt : p.points) {
      m_out.F32(pt.x);
      m_out.F32(pt.y);
      m_out.F32(pt.speed);
    }
  });
}

void Builder::WriteEXTN() {
  // An empty text becomes offset 0 here. Names in other chunks go through Text even when empty and
  // so point at a stored empty string.
  auto text = [&](const std::string &t) { m_out.Ref(t.empty() ? -1 : Text(t)); };
  OffsetTable(m_game.extensions, &m_game.extensionGaps, "EXTN", [&](const ExtensionPackage &p) {
    text(p.folder);
    text(p.name);
    text(p.third);
    m_out.U32(static_cast<uint32_t>(p.files.size()));
    Records(p.files.size(), [&](size_t f) {
      const ExtensionFile &file = p.files[f];
      text(file.fileName);
      text(file.finalFunction);
      text(file.initFunction);
      m_out.U32(file.kind);
      m_out.U32(static_cast<uint32_t>(file.functions.size()));
      // The functions are written inside their file's record, ahead of the next file. The offsets
      // to those later files come out right because they are labels.
      Records(file.functions.size(), [&](size_t k) {
        const ExtensionFunction &fn = file.functions[k];
        text(fn.name);
        m_out.U32(fn.id);
        m_out.U32(fn.callType);
        m_out.U32(fn.resultType);
        text(fn.externalName);
        m_out.U32(static_cast<uint32_t>(fn.argumentTypes.size()));
        for (uint32_t t : fn.argumentTypes) m_out.U32(t);
      });
    });
  });
}

void Builder::WriteTMLN() {
  OffsetTable(m_game.timelines, &m_game.timelineGaps, "TMLN", [&](const Timeline &t) {
    m_out.Ref(Text(t.name));
    m_out.U32(static_cast<uint32_t>(t.moments.size()));
    std::vector<int> ls;
    for (const Moment &m : t.moments) {
      // All pairs of time and offset come first and the action lists after them, so the pairs can
      // be read as one table. Moments keep the order given.
      m_out.I32(m.time);
      ls.push_back(m_out.NewLabel());
      m_out.Ref(ls.back());
    }
    for (size_t k = 0; k < t.moments.size(); ++k) ActionListAt(ls[k], t.moments[k].action);
  });
}

void Builder::WriteSCPT() {
  OffsetTable(m_game.scripts, &m_game.scriptGaps, "SCPT", [&](const Script &s) {
    m_out.Ref(Text(s.name));
    // As with a room's creation code, the same word holds a text reference or a code index.
    if (s.hasText)
      m_out.Ref(Text(s.text));
    else
      m_out.I32(s.codeIndex);
  });
}

void Builder::WriteCODE() {
  m_codeLabels.clear();
  m_out.U32(static_cast<uint32_t>(m_game.code.size()));
  std::vector<int> ls;
  for (size_t i = 0; i < m_game.code.size(); ++i) {
    ls.push_back(m_out.NewLabel());
    m_out.Ref(ls.back());
  }
  for (size_t i = 0; i < m_game.code.size(); ++i) {
    const CodeEntry &c = m_game.code[i];
    m_out.Bind(ls[i]);
    m_result.records["CODE"].push_back(m_out.Here());
    m_out.Ref(Text(c.name));
    // The length is in bytes: 5 words give 20.
    m_out.U32(static_cast<uint32_t>(c.words.size() * 4));
    // Taken after the name and length, so it is the address of word 0, from which code references
    // count.
    m_codeLabels.push_back(static_cast<int>(m_out.Here()));
    for (uint32_t w : c.words) m_out.U32(w);
  }
}

void Builder::WriteRefs(const std::vector<NameRefs> &table, bool variables) {
  for (const NameRefs &n : table) {
    m_out.Ref(Text(n.name));
    m_out.U32(static_cast<uint32_t>(n.refs.size()));
    std::vector<uint32_t> at;
    for (const CodeRef &r : n.refs) {
      // An exception here reaches the caller as an error text through WriteArchive.
      if (r.entry < 0 || r.entry >= static_cast<int>(m_codeLabels.size()))
        throw std::logic_error("a code reference names no code entry (write CODE before VARI and FUNC)");
      // Reference words are indices, so word 3 of an entry whose bytecode starts at 1000 is at
      // 1012.
      at.push_back(static_cast<uint32_t>(m_codeLabels[r.entry]) + static_cast<uint32_t>(r.word) * 4);
    }
    m_out.U32(at.empty() ? 0 : at[0]);
    // Link the chain through the word after each instruction.
    for (size_t k = 0; k < at.size(); ++k) {
      // The distance runs from one instruction to the next, and the last gets 0. References at
      // 1000 and 1040 put 40 into the word at 1004 and 0 into the word at 1044. A reference that
      // goes backwards gives a negative distance.
      int32_t distance = k + 1 < at.size() ? static_cast<int32_t>(at[k + 1] - at[k]) : 0;
      // Variables keep their top three bits and have 29 for the distance; functions use the whole
      // word.
      uint32_t word = variables ? (n.refs[k].topBits & 0xE0000000u) | (static_cast<uint32_t>(distance) & 0x1FFFFFFFu)
                                : static_cast<uint32_t>(distance);
      // Replaces whatever the entry's own words held there, so a referenced instruction needs a
      // word after it.
      m_out.Patch(at[k] + 4, word);
    }
  }
}

void Builder::WriteSTRG() {
  // The bytecode's string constants are the table; every text of the
  // archive has its record here too.
  m_out.U32(static_cast<uint32_t>(m_game.strings.size()));
  // These labels serve the table and point at a string's length word, unlike the text labels,
  // which point at its characters.
  std::vector<int> recs;
  for (size_t i = 0; i < m_game.strings.size(); ++i) {
    recs.push_back(m_out.NewLabel());
    m_out.Ref(recs.back());
  }
  std::map<std::string, bool> done;
  auto record = [&](const std::string &s) {
    m_out.U32(static_cast<uint32_t>(s.size()));
    // Bound after the length, at the first character. A string listed twice gets two records, but
    // its text label stays with the first.
    if (!done[s]) m_out.Bind(Text(s));
    done[s] = true;
    // The length counts neither the closing zero nor the padding: "abc" takes 4 + 3 + 1 = 8 bytes.
    for (char c : s) m_out.U8(static_cast<uint8_t>(c));
    m_out.U8(0);
    m_out.Align4();
  };
  for (size_t i = 0; i < m_game.strings.size(); ++i) {
    m_out.Bind(recs[i]);
    record(m_game.strings[i]);
  }
  // The remaining texts follow without being counted in the table. In the first pass the list is
  // still empty, so their labels stay unbound until the second.
  for (const std::string &s : m_knownTexts)
    if (!done[s]) record(s);
  m_stringsWritten = true;
}

void Builder::WriteTPAG() {
  m_out.U32(static_cast<uint32_t>(m_game.pageEntries.size()));
  // Returns the labels that sprites, backgrounds and fonts may have made earlier, or makes them
  // now for later chunks.
  for (size_t i = 0; i < m_game.pageEntries.size(); ++i) m_out.Ref(EntryLabel(static_cast<Index>(i)));
  for (size_t i = 0; i < m_game.pageEntries.size(); ++i) {
    const TexturePageEntry &e = m_game.pageEntries[i];
    m_out.Bind(EntryLabel(static_cast<Index>(i)));
    m_result.records["TPAG"].push_back(m_out.Here());
    // Eleven 16-bit fields make 22 bytes, so the alignment below brings an entry to 24.
    for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight, e.untrimmedWidth,
                      e.untrimmedHeight, e.page})
      m_out.U16(static_cast<uint16_t>(v));
    m_out.Align4();
  }
}

void Builder::WriteTXTR() {
  m_out.U32(static_cast<uint32_t>(m_game.textures.size()));
  std::vector<int> recs, datas;
  for (size_t i = 0; i < m_game.textures.size(); ++i) {
    recs.push_back(m_out.NewLabel());
    datas.push_back(m_out.NewLabel());
    m_out.Ref(recs.back());
  }
  // The short records all come before the image data, so both need labels of their own.
  for (size_t i = 0; i < m_game.textures.size(); ++i) {
    m_out.Bind(recs[i]);
    m_result.records["TXTR"].push_back(m_out.Here());
    m_out.U32(m_game.textures[i].flags);
    m_out.Ref(datas[i]);
  }
  for (size_t i = 0; i < m_game.textures.size(); ++i) {
    m_out.Bind(datas[i]);
    m_out.Data(m_game.textures[i].data);
    m_out.Align4();
  }
}

// The tags that have a writer here. Others, such as SOND or DAFL in the default order, are skipped
// unless a raw chunk brings their bytes.
bool Builder::Known(const std::string &tag) const {
  static const char *known[] = {"GEN8", "GEN7", "GENL", "OPTN", "SPRT", "BGND", "SCPT", "SHDR", "FONT", "TMLN",
                                "OBJT", "ROOM", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "PATH", "EXTN"};
  for (const char *k : known)
    if (tag == k) return true;
  return false;
}

bool Builder::Pass(std::string *error) {
  // The second pass must start from the same empty state, as positions and labels of the first no
  // longer hold once the string chunk has grown.
  m_out = Emitter();
  m_texts.clear();
  m_entryLabels.clear();
  m_codeLabels.clear();
  m_result = Written();
  m_stringsWritten = false;
  m_out.Tag("FORM");
  m_out.U32(0);
  bool hasCode = !m_game.code.empty() || m_game.withCodeChunk;
  std::vector<std::string> order = m_game.chunkOrder;
  bool hasStrings = false;
  for (const std::string &t : order) hasStrings |= t == "STRG";
  // Texts get their places in this chunk, so an order that leaves it out has it added at the end.
  if (!hasStrings) order.push_back("STRG");
  // A raw chunk is used once: two with the same tag need the tag twice in the order, or the second
  // goes to the end.
  std::vector<bool> rawUsed(m_game.rawChunks.size(), false);
  auto emit = [&](const std::string &tag, auto body) {
    ChunkInfo info;
    info.tag = tag;
    // The recorded offset is that of the tag, while the size leaves out the 8 bytes of tag and
    // size word.
    info.offset = m_out.Here();
    m_out.Tag(tag);
    m_out.U32(0);
    body();
    info.size = m_out.Here() - info.offset - 8;
    m_out.Patch(info.offset + 4, info.size);
    m_result.chunks.push_back(info);
  };
  for (const std::string &tag : order) {
    bool raw = false;
    // Raw chunks are looked up first, so one with a known tag takes the place of the built-in
    // writer.
    for (size_t i = 0; i < m_game.rawChunks.size(); ++i)
      if (!rawUsed[i] && m_game.rawChunks[i].tag == tag) {
        rawUsed[i] = true;
        raw = true;
        emit(tag, [&] { m_out.Data(m_game.rawChunks[i].data); });
        break;
      }
    if (raw || !Known(tag)) continue;
    if ((tag == "CODE" || tag == "VARI" || tag == "FUNC") && !hasCode) continue;
    // These two are left out when empty; chunks such as SPRT or OBJT are written with a count of
    // zero.
    if ((tag == "PATH" && m_game.paths.empty()) || (tag == "EXTN" && m_game.extensions.empty())) continue;
    // Code exists but no entry has an address yet, so CODE has not been written in this pass.
    if ((tag == "VARI" || tag == "FUNC") && m_codeLabels.empty() && !m_game.code.empty()) {
      if (error) *error = "VARI and FUNC must come after CODE";
      return false;
    }
    emit(tag, [&] {
      if (tag == "GEN8" || tag == "GEN7" || tag == "GENL")
        WriteGEN8();
      else if (tag == "OPTN")
        WriteOPTN();
      else if (tag == "SPRT")
        WriteSPRT();
      else if (tag == "BGND")
        WriteBGND();
      else if (tag == "SCPT")
        WriteSCPT();
      else if (tag == "FONT")
        WriteFONT();
      else if (tag == "SHDR")
        WriteSHDR();
      else if (tag == "TMLN")
        WriteTMLN();
      else if (tag == "PATH")
        WritePATH();
      else if (tag == "EXTN")
        WriteEXTN();
      else if (tag == "OBJT")
        WriteOBJT();
      else if (tag == "ROOM")
        WriteROOM();
      else if (tag == "TPAG")
        WriteTPAG();
      else if (tag == "CODE")
        WriteCODE();
      else if (tag == "VARI")
        WriteRefs(m_game.variables, true);
      else if (tag == "FUNC")
        WriteRefs(m_game.functions, false);
      else if (tag == "STRG")
        WriteSTRG();
      else if (tag == "TXTR")
        WriteTXTR();
    });
  }
  // Raw chunks whose tag is not in the order still reach the file, after everything else.
  for (size_t i = 0; i < m_game.rawChunks.size(); ++i)
    if (!rawUsed[i]) emit(m_game.rawChunks[i].tag, [&] { m_out.Data(m_game.rawChunks[i].data); });
  // The container size leaves out its own tag and size word.
  m_out.Patch(4, m_out.Here() - 8);
  // Texture page entries named but never written would dangle.
  if (m_game.pageEntries.size() < m_entryLabels.size()) {
    if (error) *error = "a texture page entry index is past the entries";
    return false;
  }
  bool wroteEntries = false;
  for (const ChunkInfo &c : m_result.chunks) wroteEntries |= c.tag == "TPAG";
  // A raw TPAG chunk gets past this test, but its bytes bind no labels, so Resolve reports the
  // entries instead.
  if (!m_entryLabels.empty() && !wroteEntries) {
    if (error) *error = "texture page entries are named but no TPAG chunk is written";
    return false;
  }
  return true;
}

Written Builder::Build(std::string *error) {
  // The first pass learns every text; the second writes them all into the
  // string chunk wherever it stands.
  if (!Pass(error)) return Written();
  m_knownTexts.clear();
  // By now m_texts has an entry for each text a writer asked for, including the string table's
  // own.
  for (const auto &t : m_texts) m_knownTexts.push_back(t.first);
  if (!Pass(error)) return Written();
  // Resolved after the second pass only, since the first leaves texts outside the string table
  // unbound.
  if (!m_out.Resolve(error)) return Written();
  m_result.bytes = std::move(m_out.bytes);
  return m_result;
}

} // namespace

// CODE stands before VARI and FUNC, as Pass demands. Tags without a writer mark where raw chunks
// of that name go.
std::vector<std::string> Game::DefaultChunkOrder() {
  return {"GEN8", "OPTN", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT",
          "TMLN", "OBJT", "ROOM", "DAFL", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};
}

// Gives the first chunk with the tag, or null. The pointer leads into this object's list, so it is
// good only while that list is unchanged.
const ChunkInfo *Written::Chunk(const std::string &tag) const {
  for (const ChunkInfo &c : chunks)
    if (c.tag == tag) return &c;
  return nullptr;
}

std::vector<uint8_t> MakeRawImage(uint32_t width, uint32_t height, const std::vector<uint32_t> &rgba) {
  Emitter e;
  e.Tag("RAW ");
  e.U32(width);
  e.U32(height);
  e.U32(0);
  // Missing pixels are written as 0 and surplus ones ignored, so the size depends on the
  // dimensions alone: 2 by 2 gives 16 header bytes and 16 of pixels.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) e.U32(i < rgba.size() ? rgba[i] : 0);
  return e.bytes;
}

Written WriteArchive(const Game &game, std::string *error) {
  Builder b(game);
  // Exceptions from the writers end here, so callers see an empty result and an error text.
  try {
    return b.Build(error);
  } catch (const std::exception &ex) {
    if (error) *error = ex.what();
    return Written();
  }
}

bool WriteArchiveFile(const Game &game, const std::string &path, std::string *error) {
  Written w = WriteArchive(game, error);
  // The archive is built before the file is opened, so a failed build leaves an existing file as
  // it was.
  if (w.bytes.empty()) return false;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  bool ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
  // Closing can fail while flushing, so its result counts too. It stands first in the condition so
  // the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

// One pass is enough, since each label is bound inside the chunk that refers to it and texts are
// stored in place, without a string chunk.
std::vector<uint8_t> WriteDebugFile(const DebugInfo &info) {
  Emitter e;
  e.Tag("FORM");
  e.U32(0);
  auto chunk = [&](const char *tag, auto body) {
    uint32_t at = e.Here();
    e.Tag(tag);
    e.U32(0);
    body();
    e.Patch(at + 4, e.Here() - at - 8);
  };
  // Sources are reached in two steps: the table leads to a one-word record, and that word to the
  // text. Instance texts below are named by their table directly.
  chunk("SCPT", [&] {
    e.U32(static_cast<uint32_t>(info.sources.size()));
    std::vector<int> entries, texts;
    for (size_t i = 0; i < info.sources.size(); ++i) {
      entries.push_back(e.NewLabel());
      texts.push_back(e.NewLabel());
      e.Ref(entries.back());
    }
    for (size_t i = 0; i < info.sources.size(); ++i) {
      e.Bind(entries[i]);
      e.Ref(texts[i]);
    }
    for (size_t i = 0; i < info.sources.size(); ++i) {
      e.Bind(texts[i]);
      for (char c : info.sources[i]) e.U8(static_cast<uint8_t>(c));
      e.U8(0);
      e.Align4();
    }
  });
  chunk("DBGI", [&] {
    e.U32(static_cast<uint32_t>(info.lineTables.size()));
    std::vector<int> ls;
    for (size_t i = 0; i < info.lineTables.size(); ++i) {
      ls.push_back(e.NewLabel());
      e.Ref(ls.back());
    }
    for (size_t i = 0; i < info.lineTables.size(); ++i) {
      e.Bind(ls[i]);
      // Counts words, not bytes, and the table follows directly.
      e.U32(static_cast<uint32_t>(info.lineTables[i].size()));
      for (uint32_t w : info.lineTables[i]) e.U32(w);
    }
  });
  chunk("INST", [&] {
    e.U32(static_cast<uint32_t>(info.instanceTexts.size()));
    std::vector<int> ls;
    for (size_t i = 0; i < info.instanceTexts.size(); ++i) {
      ls.push_back(e.NewLabel());
      e.Ref(ls.back());
    }
    for (size_t i = 0; i < info.instanceTexts.size(); ++i) {
      e.Bind(ls[i]);
      for (char c : info.instanceTexts[i]) e.U8(static_cast<uint8_t>(c));
      e.U8(0);
      e.Align4();
    }
  });
  e.Patch(4, e.Here() - 8);
  // No error text is needed: all labels were bound above, so this cannot fail.
  e.Resolve(nullptr);
  return e.bytes;
}

// Reads little-endian on any host. The at() call throws std::out_of_range if one of the four bytes
// lies past the end.
uint32_t ReadU32(const std::vector<uint8_t> &bytes, uint32_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
  return v;
}

// Bytes are checked one by one, so a range that crosses the end throws after the bytes before it
// have been changed.
void PatchU32(std::vector<uint8_t> &bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = (value >> (8 * i)) & 0xFF;
}

} // namespace qfarchive
