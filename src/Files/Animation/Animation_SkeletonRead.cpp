// Reading atlas text and skeleton JSON. Both come from game files or the
// archive, so every name is resolved and every index checked here, once;
// the posing code behind trusts what this accepts.
#include "Files/Animation/Animation_Skeleton.h"

#include "Platform/Console.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace skel {

namespace {

// Turns atlas text and skeleton JSON into the structures that the posing code uses. Atlas_Read
// walks the text line by line, with blank lines parting the pages, and computes texture
// coordinates at the end. SkeletonData_Read parses the JSON and hands it to a JsonReader, which
// reads bones, slots, skins and animations in that order, because each later part turns names into
// indices of the earlier ones. Reading stops at the first error, and the half-built data is freed
// with its owner. Attachments keep pointers into the atlas, so the atlas has to outlive the
// skeleton data.
std::string Trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// "key: a, b" into key and up to four values.
bool SplitEntry(const std::string &line, std::string *key, std::vector<std::string> *values) {
  // Splits at the first colon: "size: 512, 256" gives key "size" and values "512" and "256". On
  // false, key and values are left as they were.
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  *key = Trim(line.substr(0, colon));
  values->clear();
  std::string rest = line.substr(colon + 1);
  size_t at = 0;
  // At least one value is pushed even when nothing follows the colon, so callers may read
  // values[0] after true. Values past the fourth are dropped.
  while (values->size() < 4) {
    size_t comma = rest.find(',', at);
    values->push_back(Trim(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

bool ToInt(const std::string &s, int *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The whole string has to be a number. The limit is half of the int range so that the sum of two
  // accepted values, such as x + width below, still fits an int; strtol's result for an
  // overflowing number fails the same test.
  if (end == nullptr || *end != '\0' || v < INT_MIN / 2 || v > INT_MAX / 2) return false;
  *out = static_cast<int>(v);
  return true;
}

} // namespace

// Gives the first region of that name. The pointer goes into the regions vector and holds only
// while that vector is not changed.
const AtlasRegion *Atlas::FindRegion(const std::string &name) const {
  for (const AtlasRegion &r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

std::unique_ptr<Atlas> Atlas_Read(const char *text, size_t length, const std::string &folder, PageTextureHook hook,
                                  std::string *error) {
  auto atlas = std::make_unique<Atlas>();
  std::vector<std::string> lines;
  {
    size_t at = 0;
    while (at < length) {
      size_t end = at;
      while (end < length && text[end] != '\n' && text[end] != '\0') ++end;
      lines.push_back(std::string(text + at, end - at));
      // A zero byte ends the text even when length reaches further.
      if (end < length && text[end] == '\0') break;
      at = end + 1;
    }
  }
  // page and region point into vectors that grow. Each is set again right after the push_back that
  // could move its elements, so neither is used stale.
  AtlasPage *page = nullptr;
  bool pageOpen = false; // reading the page's own entries
  AtlasRegion *region = nullptr;
  std::string key;
  std::vector<std::string> values;
  // Hands the page to the hook once its own entries are read, so the hook sees the size from the
  // text and may replace it. pageOpen keeps this to one call per page, whichever of a blank line,
  // the first region or the end of the text comes first.
  auto finishPage = [&]() {
    if (page != nullptr && pageOpen) {
      if (hook != nullptr) hook(page, folder + page->name);
      pageOpen = false;
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = lines[i];
    const std::string trimmed = Trim(line);
    // A blank line closes the page, and the next line with text names a new one. Several blank
    // lines in a row do no harm, since finishPage ignores a null page.
    if (trimmed.empty()) {
      finishPage();
      page = nullptr;
      region = nullptr;
      continue;
    }
    if (page == nullptr) {
      atlas->pages.push_back(AtlasPage{});
      page = &atlas->pages.back();
      page->name = trimmed;
      pageOpen = true;
      region = nullptr;
      continue;
    }
    // Indentation tells the lines apart: region entries are indented, page entries and region
    // names are not. line[0] exists because the trimmed line is not empty.
    const bool indented = line[0] == ' ' || line[0] == '\t';
    // An unindented line with a colon is a page entry only while the page is open. After the first
    // region name has closed it, such a line counts as a region name.
    if (!indented && SplitEntry(line, &key, &values) && pageOpen) {
      if (key == "size" && values.size() >= 2) {
        if (!ToInt(values[0], &page->width) || !ToInt(values[1], &page->height) || page->width < 0 ||
            page->height < 0) {
          *error = "Invalid page size in atlas: " + page->name;
          return nullptr;
        }
      }
      continue; // format, filter, repeat: the renderer's own settings apply
    }
    if (!indented) {
      finishPage();
      atlas->regions.push_back(AtlasRegion{});
      region = &atlas->regions.back();
      region->name = trimmed;
      region->page = static_cast<int>(atlas->pages.size()) - 1;
      continue;
    }
    // An indented line needs a region of the same page above it; region is reset at each page
    // start, so entries cannot land in the previous page's last region.
    if (region == nullptr || !SplitEntry(line, &key, &values)) {
      *error = "Invalid atlas line: " + trimmed;
      return nullptr;
    }
    auto pair = [&](int *a, int *b) {
      if (values.size() < 2 || !ToInt(values[0], a) || !ToInt(values[1], b)) {
        *error = "Invalid " + key + " of atlas region: " + region->name;
        return false;
      }
      return true;
    };
    if (key == "rotate") {
      // Only the word "true" counts; any other value means not rotated.
      region->rotate = values[0] == "true";
    } else if (key == "xy") {
      if (!pair(&region->x, &region->y)) return nullptr;
    } else if (key == "size") {
      if (!pair(&region->width, &region->height)) return nullptr;
      // The original size defaults to the packed size. An "orig" entry has to come after "size" to
      // last, as "size" overwrites it.
      region->originalWidth = region->width;
      region->originalHeight = region->height;
    } else if (key == "orig") {
      if (!pair(&region->originalWidth, &region->originalHeight)) return nullptr;
    } else if (key == "offset") {
      int ox = 0, oy = 0;
      if (!pair(&ox, &oy)) return nullptr;
      region->offsetX = static_cast<float>(ox);
      region->offsetY = static_cast<float>(oy);
    } else if (key == "index") {
      // An unreadable index is no error; it falls back to -1, the value of a region without one.
      if (!ToInt(values[0], &region->index)) region->index = -1;
    }
  }
  // The last page may end with the text instead of a blank line, so it is closed here.
  finishPage();
  // Texture coordinates once every page knows its size.
  for (AtlasRegion &r : atlas->regions) {
    const AtlasPage &p = atlas->pages[r.page];
    // A page of unknown or zero size divides by 1, which leaves the coordinates in pixels and
    // avoids a division by zero.
    const float w = p.width > 0 ? static_cast<float>(p.width) : 1.0f;
    const float h = p.height > 0 ? static_cast<float>(p.height) : 1.0f;
    r.u = r.x / w;
    r.v = r.y / h;
    if (r.rotate) {
      // A rotated region occupies its height across and its width down the page. A region of 30 by
      // 10 at (0, 0) on a page of 100 by 100 gets u2 = 0.1 and v2 = 0.3.
      r.u2 = (r.x + r.height) / w;
      r.v2 = (r.y + r.width) / h;
    } else {
      r.u2 = (r.x + r.width) / w;
      r.v2 = (r.y + r.height) / h;
    }
  }
  if (atlas->pages.empty()) {
    *error = "The atlas has no page";
    return nullptr;
  }
  return atlas;
}

// ----------------------------------------------------------------- JSON

namespace {

// Builds the data in m_data and gives it away only when the whole read succeeds. The json_object
// pointers passed around are borrowed from the root, which the caller keeps alive and releases.
class JsonReader {
public:
  JsonReader(const Atlas *atlas, std::string *error) : m_atlas(atlas), m_error(error) {}
  std::unique_ptr<SkeletonData> Read(json_object *root);

private:
  // Keeps the first message, so a more general failure further up cannot hide the exact one. It
  // returns false so that readers can fail in a single return statement.
  bool Fail(const std::string &message) {
    if (m_error->empty()) *m_error = message;
    return false;
  }
  // A missing key, a value that is not a number and a number that is not finite all give the
  // fallback without an error; FloatArray, in contrast, refuses the file.
  static float Num(json_object *o, const char *key, float fallback) {
    json_object *v = nullptr;
    if (o == nullptr || !json_object_object_get_ex(o, key, &v) || v == nullptr) return fallback;
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return fallback;
    double d = json_object_get_double(v);
    return std::isfinite(d) ? static_cast<float>(d) : fallback;
  }
  // The text belongs to the JSON object and is gone once the root is released, so callers copy
  // what they keep.
  static const char *Text(json_object *o, const char *key) {
    json_object *v = nullptr;
    if (o == nullptr || !json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, json_type_string))
      return nullptr;
    return json_object_get_string(v);
  }
  // A value of the wrong type looks the same as a missing one. Optional sections such as "slots"
  // are then skipped rather than refused.
  static json_object *Child(json_object *o, const char *key, json_type type) {
    json_object *v = nullptr;
    if (o == nullptr || !json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, type)) return nullptr;
    return v;
  }
  static bool Colour(const char *hex, float *r, float *g, float *b, float *a);
  bool FloatArray(json_object *o, const char *key, std::vector<float> *out);
  bool ReadBones(json_object *root);
  bool ReadSlots(json_object *root);
  bool ReadSkins(json_object *root);
  bool ReadAttachment(json_object *map, const std::string &name, Attachment *a);
  bool ReadAnimation(const std::string &name, json_object *map);
  bool ReadCurve(json_object *key, Curve *curve);
  bool ReadKeys(json_object *keys, Timeline *t, int perKey, const char *k1, const char *k2, float fallback);

  const Atlas *m_atlas;
  std::string *m_error;
  std::unique_ptr<SkeletonData> m_data;
};

bool JsonReader::Colour(const char *hex, float *r, float *g, float *b, float *a) {
  // No colour given is valid and leaves the caller's defaults in place.
  if (hex == nullptr) return true;
  size_t n = std::strlen(hex);
  if (n != 6 && n != 8) return false;
  float *out[4] = {r, g, b, a};
  // Six digits set r, g and b and leave a at its default; eight set a as well. "ff8000" gives 1,
  // 128 / 255 = about 0.502, and 0.
  for (size_t i = 0; i < n / 2; ++i) {
    char two[3] = {hex[2 * i], hex[2 * i + 1], 0};
    char *end = nullptr;
    long v = std::strtol(two, &end, 16);
    // Both characters have to be consumed, so a pair such as "1g" is refused.
    if (end != two + 2) return false;
    *out[i] = static_cast<float>(v) / 255.0f;
  }
  return true;
}

bool JsonReader::FloatArray(json_object *o, const char *key, std::vector<float> *out) {
  out->clear();
  json_object *arr = Child(o, key, json_type_array);
  if (arr == nullptr) return false;
  const size_t n = json_object_array_length(arr);
  out->reserve(n);
  for (size_t i = 0; i < n; ++i) {
    json_object *v = json_object_array_get_idx(arr, i);
    // One bad element fails the whole array, because dropping it would shift every later x, y pair
    // or weight group. An empty array succeeds, and callers check the size they need.
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return false;
    double d = json_object_get_double(v);
    if (!std::isfinite(d)) return false;
    out->push_back(static_cast<float>(d));
  }
  return true;
}

bool JsonReader::ReadBones(json_object *root) {
  json_object *bones = Child(root, "bones", json_type_array);
  if (bones == nullptr || json_object_array_length(bones) == 0) return Fail("The skeleton has no bones");
  const size_t n = json_object_array_length(bones);
  for (size_t i = 0; i < n; ++i) {
    json_object *b = json_object_array_get_idx(bones, i);
    const char *name = Text(b, "name");
    if (name == nullptr) return Fail("A bone has no name");
    BoneData d;
    d.name = name;
    const char *parent = Text(b, "parent");
    if (parent != nullptr) {
      // Only bones already read can be found, so a parent listed later, or the bone itself, is
      // refused. This gives each parent a lower index than its child, which UpdateWorldTransform
      // needs for its single pass.
      d.parent = m_data->FindBone(parent);
      if (d.parent < 0) return Fail(std::string("Parent bone not found: ") + parent);
    } else if (i > 0) {
      // Leaves one root at index 0; Skeleton::Root returns that bone.
      return Fail(std::string("Only the first bone may lack a parent: ") + name);
    }
    d.length = Num(b, "length", 0);
    d.x = Num(b, "x", 0);
    d.y = Num(b, "y", 0);
    d.rotation = Num(b, "rotation", 0);
    d.scaleX = Num(b, "scaleX", 1);
    d.scaleY = Num(b, "scaleY", 1);
    json_object *v = nullptr;
    if (json_object_object_get_ex(b, "inheritScale", &v)) d.inheritScale = json_object_get_boolean(v);
    if (json_object_object_get_ex(b, "inheritRotation", &v)) d.inheritRotation = json_object_get_boolean(v);
    m_data->bones.push_back(d);
  }
  return true;
}

bool JsonReader::ReadSlots(json_object *root) {
  json_object *slots = Child(root, "slots", json_type_array);
  // A skeleton may do without slots. A skin or animation that then names one still fails in its
  // own reader.
  if (slots == nullptr) return true;
  const size_t n = json_object_array_length(slots);
  for (size_t i = 0; i < n; ++i) {
    json_object *s = json_object_array_get_idx(slots, i);
    const char *name = Text(s, "name");
    const char *bone = Text(s, "bone");
    if (name == nullptr || bone == nullptr) return Fail("A slot has no name or bone");
    SlotData d;
    d.name = name;
    d.bone = m_data->FindBone(bone);
    if (d.bone < 0) return Fail(std::string("Slot bone not found: ") + bone);
    if (!Colour(Text(s, "color"), &d.r, &d.g, &d.b, &d.a)) return Fail(std::string("Invalid slot colour: ") + name);
    const char *att = Text(s, "attachment");
    if (att != nullptr) {
      // The name is not resolved here, as the skins are read later. A name that no skin has gives
      // null in Skeleton::GetAttachment, and the slot shows nothing.
      d.attachment = att;
      d.hasAttachment = true;
    }
    m_data->slots.push_back(d);
  }
  return true;
}

bool JsonReader::ReadAttachment(json_object *map, const std::string &name, Attachment *a) {
  a->name = name;
  const char *type = Text(map, "type");
  // Without a type the attachment is a region, and without a path its own name is looked up in the
  // atlas. A path lets several attachments share one region.
  const std::string kind = type != nullptr ? type : "region";
  const char *path = Text(map, "path");
  const std::string regionName = path != nullptr ? path : name;
  if (!Colour(Text(map, "color"), &a->r, &a->g, &a->b, &a->a)) return Fail("Invalid attachment colour: " + name);
  // Has to run before anything reads a->region: the region branch takes default sizes and uvs from
  // it, and UpdateMeshUVs takes the texture rectangle.
  auto needRegion = [&]() {
    a->region = m_atlas != nullptr ? m_atlas->FindRegion(regionName) : nullptr;
    if (a->region == nullptr) return Fail("Region not found in atlas: " + regionName);
    a->page = m_atlas->PageOf(*a->region);
    return true;
  };
  auto readTriangles = [&](size_t vertexCount) {
    json_object *tri = Child(map, "triangles", json_type_array);
    if (tri == nullptr) return Fail("A mesh has no triangles: " + name);
    const size_t n = json_object_array_length(tri);
    // Three indices make a triangle. Each has to be a whole JSON number from 0 to vertexCount - 1,
    // so that it fits both the vertices and the uvs.
    if (n % 3 != 0) return Fail("A mesh's triangle list is not whole: " + name);
    for (size_t i = 0; i < n; ++i) {
      json_object *v = json_object_array_get_idx(tri, i);
      if (!json_object_is_type(v, json_type_int)) return Fail("A mesh has a bad triangle index: " + name);
      int64_t k = json_object_get_int64(v);
      if (k < 0 || static_cast<uint64_t>(k) >= vertexCount)
        return Fail("A mesh's triangle index is out of range: " + name);
      a->triangles.push_back(static_cast<int>(k));
    }
    return true;
  };
  if (kind == "region") {
    a->type = ATTACHMENT_REGION;
    if (!needRegion()) return false;
    a->x = Num(map, "x", 0);
    a->y = Num(map, "y", 0);
    a->scaleX = Num(map, "scaleX", 1);
    a->scaleY = Num(map, "scaleY", 1);
    a->rotation = Num(map, "rotation", 0);
    a->width = Num(map, "width", static_cast<float>(a->region->width));
    a->height = Num(map, "height", static_cast<float>(a->region->height));
    a->SetRegionUVs(a->region->u, a->region->v, a->region->u2, a->region->v2, a->region->rotate);
    // Comes last because the corner offsets are computed from the position, scale, rotation, size
    // and region set above.
    a->UpdateOffset();
    return true;
  }
  if (kind == "boundingbox") {
    a->type = ATTACHMENT_BOUNDING_BOX;
    // Six numbers are three points, the smallest polygon. A bounding box draws nothing, so it
    // needs no region, and region stays null.
    if (!FloatArray(map, "vertices", &a->vertices) || a->vertices.size() % 2 != 0 || a->vertices.size() < 6)
      return Fail("A bounding box needs at least three x, y points: " + name);
    return true;
  }
  if (kind == "mesh") {
    a->type = ATTACHMENT_MESH;
    if (!needRegion()) return false;
    if (!FloatArray(map, "vertices", &a->vertices) || a->vertices.size() % 2 != 0)
      return Fail("A mesh's vertices are not x, y pairs: " + name);
    // Vertices and uvs have to be equally long, because one triangle index is used for both.
    if (!FloatArray(map, "uvs", &a->regionUVs) || a->regionUVs.size() != a->vertices.size())
      return Fail("A mesh's uvs do not match its vertices: " + name);
    if (!readTriangles(a->vertices.size() / 2)) return false;
    a->UpdateMeshUVs();
    return true;
  }
  if (kind == "skinnedmesh" || kind == "weightedmesh") {
    a->type = ATTACHMENT_SKINNED_MESH;
    if (!needRegion()) return false;
    if (!FloatArray(map, "uvs", &a->regionUVs) || a->regionUVs.size() % 2 != 0)
      return Fail("A skinned mesh's uvs are not u, v pairs: " + name);
    std::vector<float> raw;
    if (!FloatArray(map, "vertices", &raw)) return Fail("A skinned mesh has no vertices: " + name);
    // The vertex count comes from the uvs, since the weighted list has a varying length per
    // vertex. The list {2, 0, 5, 0, 0.5, 1, -3, 0, 0.5} is one vertex on two bones and becomes
    // bones {2, 0, 1} and weights {5, 0, 0.5, -3, 0, 0.5}.
    const size_t vertexCount = a->regionUVs.size() / 2;
    size_t at = 0;
    const int boneCount = static_cast<int>(m_data->bones.size());
    for (size_t v = 0; v < vertexCount; ++v) {
      if (at >= raw.size()) return Fail("A skinned mesh's weights end early: " + name);
      const float countF = raw[at++];
      const int count = static_cast<int>(countF);
      // The comparison with the converted value refuses fractions such as 1.5. The last test makes
      // sure that all count * 4 numbers are there before the inner loop reads them; at is at most
      // raw.size(), so the subtraction cannot wrap.
      if (countF != static_cast<float>(count) || count < 1 || count > boneCount ||
          raw.size() - at < static_cast<size_t>(count) * 4)
        return Fail("A skinned mesh has a bad bone count: " + name);
      a->bones.push_back(count);
      for (int k = 0; k < count; ++k) {
        const float boneF = raw[at];
        const int bone = static_cast<int>(boneF);
        // WorldVertices uses this index directly on the skeleton's bones, so the range has to be
        // settled here.
        if (boneF != static_cast<float>(bone) || bone < 0 || bone >= boneCount)
          return Fail("A skinned mesh names a bone out of range: " + name);
        a->bones.push_back(bone);
        a->weights.push_back(raw[at + 1]);
        a->weights.push_back(raw[at + 2]);
        a->weights.push_back(raw[at + 3]);
        at += 4;
      }
    }
    // Leftover numbers mean that uvs and weights disagree about the vertex count, so the file is
    // refused rather than cut short.
    if (at != raw.size()) return Fail("A skinned mesh has more weights than vertices: " + name);
    if (!readTriangles(vertexCount)) return false;
    a->UpdateMeshUVs();
    return true;
  }
  return Fail("Unknown attachment type: " + kind);
}

bool JsonReader::ReadSkins(json_object *root) {
  json_object *skins = Child(root, "skins", json_type_object);
  if (skins == nullptr) return true;
  // Three levels deep: skin name, slot name, attachment name. Slots have to be read already for
  // FindSlot, and bones for the index checks of skinned meshes.
  json_object_object_foreach(skins, skinName, skinMap) {
    if (!json_object_is_type(skinMap, json_type_object)) return Fail(std::string("Invalid skin: ") + skinName);
    auto skin = std::make_unique<Skin>();
    skin->name = skinName;
    json_object_object_foreach(skinMap, slotName, slotMap) {
      const int slot = m_data->FindSlot(slotName);
      if (slot < 0) return Fail(std::string("Skin slot not found: ") + slotName);
      if (!json_object_is_type(slotMap, json_type_object)) return Fail(std::string("Invalid skin slot: ") + slotName);
      json_object_object_foreach(slotMap, attName, attMap) {
        if (!json_object_is_type(attMap, json_type_object))
          return Fail(std::string("Invalid attachment: ") + attName);
        auto att = std::make_unique<Attachment>();
        if (!ReadAttachment(attMap, attName, att.get())) return false;
        // The entry holds a plain pointer while m_data->attachments owns the object. The pointer
        // is taken before the move, and moving the unique_ptr does not move the attachment itself.
        skin->entries.push_back({slot, attName, att.get()});
        m_data->attachments.push_back(std::move(att));
      }
    }
    // The skin named "default" is the one GetAttachment falls back on when the current skin lacks
    // a name. Without it defaultSkin stays null.
    if (skin->name == "default") m_data->defaultSkin = skin.get();
    m_data->skins.push_back(std::move(skin));
  }
  return true;
}

bool JsonReader::ReadCurve(json_object *key, Curve *curve) {
  json_object *c = nullptr;
  // No curve means linear, the default of Curve. A string other than "stepped" and a value that is
  // neither string nor array also leave it linear.
  if (!json_object_object_get_ex(key, "curve", &c) || c == nullptr) return true;
  if (json_object_is_type(c, json_type_string)) {
    const char *s = json_object_get_string(c);
    if (std::strcmp(s, "stepped") == 0) curve->type = CURVE_STEPPED;
    return true;
  }
  if (json_object_is_type(c, json_type_array)) {
    std::vector<float> v;
    // The four numbers are x and y of the first control point, then of the second. An array of
    // another length is an error, not a linear curve.
    if (!FloatArray(key, "curve", &v) || v.size() != 4) return Fail("A bezier curve needs four numbers");
    curve->type = CURVE_BEZIER;
    curve->cx1 = v[0];
    curve->cy1 = v[1];
    curve->cx2 = v[2];
    curve->cy2 = v[3];
  }
  return true;
}

bool JsonReader::ReadKeys(json_object *keys, Timeline *t, int perKey, const char *k1, const char *k2,
                          float fallback) {
  if (!json_object_is_type(keys, json_type_array)) return Fail("A timeline is not a list of keys");
  const size_t n = json_object_array_length(keys);
  // Starts below any accepted time, so the first key may be at 0.
  float last = -1.0f;
  for (size_t i = 0; i < n; ++i) {
    json_object *key = json_object_array_get_idx(keys, i);
    if (!json_object_is_type(key, json_type_object)) return Fail("A timeline key is not an object");
    const float time = Num(key, "time", 0);
    // KeyAt searches by halves and needs ascending times. Equal times pass. A key without a time
    // counts as 0, so it is refused after a key with a later time.
    if (time < last || time < 0) return Fail("Timeline keys are out of order");
    last = time;
    t->times.push_back(time);
    Curve curve;
    if (!ReadCurve(key, &curve)) return false;
    // One curve per key keeps curves and times the same length, so Sample can use one index for
    // both.
    t->curves.push_back(curve);
    if (t->type == TIMELINE_COLOUR) {
      float r = 1, g = 1, b = 1, a = 1;
      if (!Colour(Text(key, "color"), &r, &g, &b, &a)) return Fail("Invalid colour key");
      // Four values go in for each key, however many digits the colour had; Sample finds key k at
      // values[k * 4].
      t->values.insert(t->values.end(), {r, g, b, a});
    } else if (t->type == TIMELINE_ATTACHMENT) {
      const char *name = Text(key, "name");
      // names and hasName grow together. An empty name is stored for a key without one so that the
      // indices still match times, and the flag tells Animation_Apply to clear the slot.
      t->names.push_back(name != nullptr ? name : "");
      t->hasName.push_back(name != nullptr ? 1 : 0);
    } else {
      t->values.push_back(Num(key, k1, fallback));
      // Bone keys store perKey values each. The count must agree with the number Animation_Apply
      // passes to Sample: 1 for rotate, 2 for translate and scale.
      if (perKey == 2) t->values.push_back(Num(key, k2, fallback));
    }
  }
  return true;
}

bool JsonReader::ReadAnimation(const std::string &name, json_object *map) {
  auto animation = std::make_unique<Animation>();
  animation->name = name;
  if (!json_object_is_type(map, json_type_object)) return Fail("Invalid animation: " + name);
  json_object_object_foreach(map, section, body) {
    const std::string part = section;
    if (part == "bones") {
      if (!json_object_is_type(body, json_type_object)) return Fail("Invalid bone timelines: " + name);
      json_object_object_foreach(body, boneName, timelines) {
        const int bone = m_data->FindBone(boneName);
        if (bone < 0) return Fail(std::string("Animation bone not found: ") + boneName);
        if (!json_object_is_type(timelines, json_type_object)) return Fail("Invalid bone timelines: " + name);
        json_object_object_foreach(timelines, kind, keys) {
          Timeline t;
          t.target = bone;
          const std::string k = kind;
          if (k == "rotate") {
            // The type is set before ReadKeys, which chooses by it what to store for each key.
            t.type = TIMELINE_ROTATE;
            if (!ReadKeys(keys, &t, 1, "angle", nullptr, 0)) return false;
          } else if (k == "translate") {
            t.type = TIMELINE_TRANSLATE;
            if (!ReadKeys(keys, &t, 2, "x", "y", 0)) return false;
          } else if (k == "scale") {
            t.type = TIMELINE_SCALE;
            // The fallback for a missing x or y is 1 because scale keys multiply the setup scale;
            // rotate and translate keys are added, so theirs is 0.
            if (!ReadKeys(keys, &t, 2, "x", "y", 1)) return false;
          } else {
            DebugConsole.Output("Skeleton animation %s: the %s timeline of bone %s is skipped\n", name.c_str(), kind,
                                boneName);
            // Goes on before ReadKeys, so the keys of a skipped kind are not checked and cannot
            // fail the file.
            continue;
          }
          // Timelines without keys are dropped, so each stored one has at least a first key.
          if (!t.times.empty()) animation->timelines.push_back(std::move(t));
        }
      }
    } else if (part == "slots") {
      if (!json_object_is_type(body, json_type_object)) return Fail("Invalid slot timelines: " + name);
      json_object_object_foreach(body, slotName, timelines) {
        const int slot = m_data->FindSlot(slotName);
        if (slot < 0) return Fail(std::string("Animation slot not found: ") + slotName);
        if (!json_object_is_type(timelines, json_type_object)) return Fail("Invalid slot timelines: " + name);
        json_object_object_foreach(timelines, kind, keys) {
          Timeline t;
          t.target = slot;
          const std::string k = kind;
          if (k == "attachment") {
            t.type = TIMELINE_ATTACHMENT;
          } else if (k == "color") {
            t.type = TIMELINE_COLOUR;
          } else {
            DebugConsole.Output("Skeleton animation %s: the %s timeline of slot %s is skipped\n", name.c_str(), kind,
                                slotName);
            continue;
          }
          // No value names or count are needed, since ReadKeys handles colour and attachment keys
          // by type.
          if (!ReadKeys(keys, &t, 0, nullptr, nullptr, 0)) return false;
          if (!t.times.empty()) animation->timelines.push_back(std::move(t));
        }
      }
    } else if (part != "events") {
      DebugConsole.Output("Skeleton animation %s: the %s timelines are skipped\n", name.c_str(), section);
    }
  }
  // The duration is the latest last key over all timelines: last keys at 0.5 and 1.2 give 1.2.
  // With keys at time 0 only it stays 0, and Animation_Apply then does not wrap the time.
  for (const Timeline &t : animation->timelines)
    if (!t.times.empty()) animation->duration = std::max(animation->duration, t.times.back());
  m_data->animations.push_back(std::move(animation));
  return true;
}

std::unique_ptr<SkeletonData> JsonReader::Read(json_object *root) {
  m_data = std::make_unique<SkeletonData>();
  if (!json_object_is_type(root, json_type_object)) {
    Fail("The skeleton text is not a JSON object");
    return nullptr;
  }
  // Evaluated from left to right and stopped at the first failure, so each reader can count on the
  // results of the ones before it.
  if (!ReadBones(root) || !ReadSlots(root) || !ReadSkins(root)) return nullptr;
  static const char *const kConstraints[] = {"ik", "transform", "path"};
  for (const char *c : kConstraints)
    if (Child(root, c, json_type_array) != nullptr) DebugConsole.Output("Skeleton: %s constraints are skipped\n", c);
  json_object *animations = Child(root, "animations", json_type_object);
  if (animations != nullptr) {
    json_object_object_foreach(animations, animName, animMap) {
      if (!ReadAnimation(animName, animMap)) return nullptr;
    }
  }
  // m_data is a member, so it has to be moved out explicitly; a unique_ptr cannot be copied.
  return std::move(m_data);
}

} // namespace

std::unique_ptr<SkeletonData> SkeletonData_Read(const char *text, size_t length, const Atlas *atlas,
                                                std::string *error) {
  // Has to be empty at the start, because Fail keeps a message that is already there and would
  // hide the new reason behind an old one.
  error->clear();
  // The upper limit is there because json_tokener_parse_ex takes the length as an int.
  if (text == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX)) {
    *error = "The skeleton text is empty";
    return nullptr;
  }
  // The text is read up to its length or its first zero, whichever comes first.
  const size_t n = strnlen(text, length);
  json_tokener *tok = json_tokener_new();
  if (tok == nullptr) {
    *error = "Out of memory";
    return nullptr;
  }
  json_object *root = json_tokener_parse_ex(tok, text, static_cast<int>(n));
  const json_tokener_error status = json_tokener_get_error(tok);
  // The tokener asks for more when the text ends where a value could still go on, as after a bare
  // number. Passing one byte of "", its terminating zero, tells it that the text is over: the
  // value is completed, or unfinished text becomes an error.
  if (root == nullptr && status == json_tokener_continue) root = json_tokener_parse_ex(tok, "", 1);
  // The status is read again because the second call may have changed it.
  if (root == nullptr || json_tokener_get_error(tok) != json_tokener_success) {
    *error = std::string("Invalid JSON: ") + json_tokener_error_desc(json_tokener_get_error(tok));
    if (root != nullptr) json_object_put(root);
    json_tokener_free(tok);
    return nullptr;
  }
  // The parsed tree does not depend on the tokener, which can go before the tree is read.
  json_tokener_free(tok);
  JsonReader reader(atlas, error);
  std::unique_ptr<SkeletonData> data = reader.Read(root);
  // The data holds its own copies of all names and numbers, so the tree can be released now,
  // whether the read succeeded or not.
  json_object_put(root);
  if (data == nullptr && error->empty()) *error = "The skeleton could not be read";
  return data;
}

} // namespace skel
