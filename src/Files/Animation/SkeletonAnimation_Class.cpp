// CSkeletonSprite: loading from the archive or from files, the layer's
// page-texture and file hooks, drawing posed skeletons through the vertex
// batch, the listings into ds_lists, and the callback tables it fills.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Platform/Console.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Runner/Runner.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

// The embedded page image of the archive skeleton being read; none: pages
// come from files.
struct EmbeddedPage {
  // Borrowed pointer into the buffer given to LoadFromData. A non-null value is also the switch
  // that makes Skeleton_CreatePageTexture decode from memory instead of opening a file.
  const uint8_t *bytes = nullptr;
  uint32_t length = 0;
  int width = 0, height = 0;
} s_Embedded;

// Clamps to 0..255 and truncates, so 127.5 becomes 127. The negated test also sends NaN to 0,
// which a plain v <= 0 would let through to the cast.
uint8_t ChannelByte(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Base name and folder of a path: the text between the last separator and
// the last '.', and everything up to and including that separator.
void SplitPath(const char *path, std::string *base, std::string *folder) {
  const size_t n = std::strlen(path);
  size_t dot = n, sep = std::string::npos;
  // Scans backwards and stops at the first separator, so dots in folder names are never taken for
  // an extension. "a.b/hero.v2.json" gives base "hero.v2" and folder "a.b/". Without a dot in the
  // last part, dot stays at n and the whole part is the base.
  for (size_t i = n; i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') {
      sep = i;
      break;
    }
    if (dot == n && path[i] == '.') dot = i;
  }
  const size_t start = sep == std::string::npos ? 0 : sep + 1;
  *base = std::string(path + start, dot - start);
  *folder = sep == std::string::npos ? std::string() : std::string(path, sep + 1);
}

// A game file of the save area, else of the bundle.
uint8_t *ReadGameFile(const char *name, int *length) {
  *length = 0;
  // The save area is asked first, so a file there hides a bundled one of the same name. The buffer
  // belongs to the caller, who frees it with MemoryManager_Free; null means neither place has the
  // file.
  if (SaveFileExists(name)) return LoadSaveAreaFile(name, length);
  if (BundleFileExists(name)) return LoadBundleFile(name, length);
  return nullptr;
}

// Finds the name by looking for the pointer in the sprite table, and falls back to the sprite's
// own name when it is not listed. The result is never null, so it can go straight into a %s.
const char *SpriteNameOf(const CSprite *sprite) {
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] == sprite) return g_SpriteNames[i] != nullptr ? g_SpriteNames[i] : "";
  return sprite->GetName() != nullptr ? sprite->GetName() : "";
}

// Reserves triangle-list vertices in pieces the batch can hold.
void DrawTriangles(GLTexture *texture, const std::vector<VertexTexColourPos> &vertices) {
  // Rounded down to a multiple of 3 so that no triangle is split between two reservations: a
  // capacity of 1000 gives pieces of 999. The minimum of 3 keeps the piece size above zero,
  // without which the loop below would never advance.
  const int32_t capacity = std::max(3, Graphics::GetBatchCapacityFor(VERTEX_LAYOUT_TEX_COLOUR_POS) / 3 * 3);
  size_t at = 0;
  while (at < vertices.size()) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(capacity, vertices.size() - at));
    auto *out = static_cast<VertexTexColourPos *>(
        Graphics::ReserveVertices(pr_trianglelist, texture, VERTEX_LAYOUT_TEX_COLOUR_POS, n));
    // Pieces already copied stay in the batch; the rest of this attachment is dropped.
    if (out == nullptr) return;
    std::memcpy(out, vertices.data() + at, sizeof(VertexTexColourPos) * static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
}

// A page whose texture id is negative gives null, and the triangles are still submitted with that
// null texture.
GLTexture *PageTexture(const skel::Attachment &a) {
  return a.page != nullptr && a.page->texture >= 0 ? Texture_GetGLTexture(a.page->texture) : nullptr;
}

void Skeleton_DrawRegion(const skel::Skeleton &sk, const skel::Slot &slot, uint32_t colour) {
  const skel::Attachment &a = *slot.attachment;
  std::vector<float> c;
  sk.WorldVertices(slot, a, &c);
  // Two triangles, 1-2-3 and 3-0-1, share the diagonal between corners 1 and 3. Corner k has its
  // coordinates at floats 2k and 2k+1, in the UVs and in the world positions alike.
  static const int kCorners[6] = {1, 2, 3, 3, 0, 1};
  std::vector<VertexTexColourPos> v(6);
  for (int i = 0; i < 6; ++i) {
    const int k = kCorners[i];
    v[i] = {a.uvs[2 * k], a.uvs[2 * k + 1], colour, c[2 * k], c[2 * k + 1], g_DrawDepth};
  }
  DrawTriangles(PageTexture(a), v);
}

// Serves plain and skinned meshes, since WorldVertices yields one x,y pair per vertex for both.
// The triangle list is expanded into separate vertices because the batch is filled without
// indices.
void Skeleton_DrawMesh(const skel::Skeleton &sk, const skel::Slot &slot, uint32_t colour) {
  const skel::Attachment &a = *slot.attachment;
  std::vector<float> world;
  sk.WorldVertices(slot, a, &world);
  std::vector<VertexTexColourPos> v;
  v.reserve(a.triangles.size());
  for (int index : a.triangles) {
    const size_t k = static_cast<size_t>(index) * 2;
    // Index 5 needs floats 10 and 11 in both arrays. Nothing has been submitted yet at this point,
    // so one bad index drops the whole mesh and not just its triangle.
    if (k + 1 >= world.size() || k + 1 >= a.meshUVs.size()) return; // checked when read
    v.push_back({a.meshUVs[k], a.meshUVs[k + 1], colour, world[k], world[k + 1], g_DrawDepth});
  }
  DrawTriangles(PageTexture(a), v);
}

} // namespace

// ------------------------------------------------------------------ hooks

void Skeleton_CreatePageTexture(skel::AtlasPage *page, const std::string &path) {
  int w = 0, h = 0;
  // The embedded image takes precedence and the path is then ignored. Each early return leaves the
  // page as it was, so a missing or undecodable image does not by itself stop the atlas from being
  // read.
  if (s_Embedded.bytes != nullptr) {
    uint8_t *pixels = PNG_DecodeToRGBA(s_Embedded.bytes, s_Embedded.length, &w, &h);
    if (pixels == nullptr) return;
    // The page takes the size passed to LoadFromData, while the texture below is created with the
    // size found in the PNG.
    page->width = s_Embedded.width;
    page->height = s_Embedded.height;
    page->texture = Texture_CreateFromData(w, h, pixels, w * h * 4);
    // Must follow the texture call, which still reads the decoded pixels.
    PNG_FreeDecoded();
    return;
  }
  int length = 0;
  uint8_t *bytes = ReadGameFile(path.c_str(), &length);
  if (bytes == nullptr) return;
  // An empty file skips the decoder but still reaches the free at the end, because the file buffer
  // is owned here whether or not decoding works.
  uint8_t *pixels = length > 0 ? PNG_DecodeToRGBA(bytes, static_cast<size_t>(length), &w, &h) : nullptr;
  if (pixels != nullptr) {
    page->width = w;
    page->height = h;
    page->texture = Texture_CreateFromData(w, h, pixels, w * h * 4);
    PNG_FreeDecoded();
  }
  MemoryManager_Free(bytes);
}

uint8_t *Skeleton_ReadFile(const char *path, int *length) { return ReadGameFile(path, length); }

// ---------------------------------------------------------------- loading

void CSkeletonSprite::Free() {
  // The skeleton data goes first: its attachments point at pages owned by the atlas, so the atlas
  // has to outlive it.
  data.reset();
  json.reset();
  atlas.reset();
}

void CSkeletonSprite::Release() {
  // Drops one reference and deletes the object with the last one. Callers must not touch the
  // object after this call unless they hold another reference.
  if (--m_users > 0) return;
  Free();
  delete this;
}

// Expects the JSON, the atlas text and the page image back to back in bytes. With a jsonLength of
// 100 and an atlasLength of 40, the atlas starts at byte 100 and the image at 140. The lengths are
// not checked here, so the caller must know that the buffer covers all three.
bool CSkeletonSprite::LoadFromData(const uint8_t *bytes, uint32_t jsonLength, uint32_t atlasLength,
                                   uint32_t imageLength, int width, int height) {
  Free();
  // Has to be set before Atlas_Read, which is given the page hook that reads it.
  s_Embedded = {bytes + jsonLength + atlasLength, imageLength, width, height};
  std::string error;
  atlas = skel::Atlas_Read(reinterpret_cast<const char *>(bytes + jsonLength), atlasLength, "",
                           Skeleton_CreatePageTexture, &error);
  if (atlas == nullptr) return false;
  json = std::make_unique<std::string>();
  data = skel::SkeletonData_Read(reinterpret_cast<const char *>(bytes), jsonLength, atlas.get(), json.get());
  return data != nullptr;
}

bool CSkeletonSprite::LoadFromFile(const char *path) {
  Free();
  std::string base, folder;
  SplitPath(path, &base, &folder);
  // Clears any image left by LoadFromData, so that the page hook goes to files.
  s_Embedded = {};
  return Load(base, folder);
}

// The extension of the original path plays no part: "x/hero.json" leads to x/hero.atlas and then
// x/hero.json. The atlas comes first because the skeleton reader needs it. On failure everything
// is freed, so the object never keeps an atlas without data.
bool CSkeletonSprite::Load(const std::string &base, const std::string &folder) {
  const std::string atlasPath = folder + base + ".atlas";
  int length = 0;
  uint8_t *text = Skeleton_ReadFile(atlasPath.c_str(), &length);
  // Preset for the case where the file cannot be read; once there is text, it is cleared so that
  // Atlas_Read can supply its own message.
  std::string error = "The atlas file cannot be read: " + atlasPath;
  if (text != nullptr) {
    error.clear();
    atlas = skel::Atlas_Read(reinterpret_cast<const char *>(text), static_cast<size_t>(length), folder,
                             Skeleton_CreatePageTexture, &error);
    MemoryManager_Free(text);
  }
  if (atlas == nullptr) {
    DebugConsole.Output("Error: %s\n", error.c_str());
    Free();
    return false;
  }
  if (!atlas->regions.empty()) {
    const skel::AtlasRegion &r = atlas->regions[0];
    DebugConsole.Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
  }
  const skel::AtlasPage &p = atlas->pages[0];
  DebugConsole.Output("First page name: %s, size: %d, %d\n", p.name.c_str(), p.width, p.height);
  const std::string jsonPath = folder + base + ".json";
  // This string doubles as the error text: either the reader or the branch below fills it when
  // loading fails.
  json = std::make_unique<std::string>();
  text = Skeleton_ReadFile(jsonPath.c_str(), &length);
  if (text == nullptr) {
    *json = "The skeleton file cannot be read: " + jsonPath;
  } else {
    data = skel::SkeletonData_Read(reinterpret_cast<const char *>(text), static_cast<size_t>(length), atlas.get(),
                                   json.get());
    MemoryManager_Free(text);
  }
  if (data == nullptr) {
    // Printed before Free, which destroys the string holding the message.
    DebugConsole.Output("Error: %s\n", json->c_str());
    Free();
    return false;
  }
  DebugConsole.Output("Default skin name: %s\n", data->defaultSkin != nullptr ? data->defaultSkin->name.c_str() : "");
  return true;
}

// ---------------------------------------------------------------- drawing

uint32_t CSkeletonSprite::SlotColour(const skel::Skeleton &sk, const skel::Slot &slot, uint32_t colour, float alpha) {
  // Red sits in the low byte of colour, then green, then blue. The top byte of colour is ignored,
  // as opacity comes from alpha. A skeleton red of 1, a slot red of 0.5 and a colour byte of 200
  // give 100; an alpha of 0.5 with the others at 1 gives 127. Products above 255 are clamped by
  // ChannelByte.
  const float r = sk.r * slot.r * static_cast<float>(colour & 255u) / 255.0f * 255.0f;
  const float g = sk.g * slot.g * static_cast<float>((colour >> 8) & 255u) / 255.0f * 255.0f;
  const float b = sk.b * slot.b * static_cast<float>((colour >> 16) & 255u) / 255.0f * 255.0f;
  const float a = sk.a * slot.a * alpha * 255.0f;
  return (static_cast<uint32_t>(ChannelByte(a)) << 24) | (static_cast<uint32_t>(ChannelByte(b)) << 16) |
         (static_cast<uint32_t>(ChannelByte(g)) << 8) | ChannelByte(r);
}

void CSkeletonSprite::DrawSlots(const skel::Skeleton &sk, uint32_t colour, float alpha) {
  // drawOrder holds slot indices from back to front, so the slots array itself must not be walked
  // directly. Empty slots and attachment types without a picture are passed over.
  for (int i : sk.drawOrder) {
    const skel::Slot &slot = sk.slots[i];
    if (slot.attachment == nullptr) continue;
    const uint32_t c = SlotColour(sk, slot, colour, alpha);
    switch (slot.attachment->type) {
    case skel::ATTACHMENT_REGION: Skeleton_DrawRegion(sk, slot, c); break;
    case skel::ATTACHMENT_MESH:
    case skel::ATTACHMENT_SKINNED_MESH: Skeleton_DrawMesh(sk, slot, c); break;
    default: break;
    }
  }
}

void CSkeletonSprite::DrawBoundingBoxes(const skel::SkeletonBounds &b) {
  Draw_Line(b.minX, b.minY, b.minX, b.maxY);
  Draw_Line(b.minX, b.maxY, b.maxX, b.maxY);
  Draw_Line(b.maxX, b.maxY, b.maxX, b.minY);
  Draw_Line(b.maxX, b.minY, b.minX, b.minY);
  // Each polygon is a flat list of x,y pairs. The modulo closes the outline: with 4 points the
  // last edge runs from 3 back to 0. An empty polygon never enters the inner loop, so there is no
  // modulo by zero.
  for (const auto &p : b.polygons) {
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      Draw_Line(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
    }
  }
}

void CSkeletonSprite::Draw(int frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
                           float alpha) {
  // An instance with a ready state is drawn with that state, keeping its animation and skin.
  // Otherwise a temporary one is posed, with null passed for both names.
  CInstance *instance = Sprite_GetDrawInstance();
  CSkeletonInstance *state = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
  if (state == nullptr || !state->IsReady()) {
    DrawSkeleton(nullptr, nullptr, frame, x, y, xs, ys, angle, colour, alpha);
    return;
  }
  // The instance's event may free this state or the sprite: both stay until the draw is done.
  SkeletonUseScope use;
  // Paired with the Release below. If an event during Pose drops the last other reference, that
  // Release deletes this object, so no member may be used after it.
  Retain();
  state->Pose(frame, x, y, xs, ys, angle, instance);
  DrawSlots(*state->skeleton, colour, alpha);
  if (state->drawCollision) DrawBoundingBoxes(*state->bounds);
  Release();
}

// The draw forms pose a temporary state of this sprite, by frame or by time.
void CSkeletonSprite::DrawTemporary(const char *animation, const char *skin, int frame, float time, bool byTime,
                                    float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) {
  if (!IsValid()) return;
  SkeletonUseScope use;
  // Lives on the stack for one draw, so nothing carries over to the next call. Animation and skin
  // are set before posing, and the slots are drawn only from the finished pose.
  CSkeletonInstance temp(this);
  if (!temp.IsReady()) return;
  temp.SetAnimation(animation);
  temp.SetSkin(skin);
  if (byTime)
    temp.PoseAtTime(time, x, y, xs, ys, angle);
  else
    temp.Pose(frame, x, y, xs, ys, angle, nullptr);
  DrawSlots(*temp.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawSkeleton(const char *animation, const char *skin, int frame, float x, float y, float xs,
                                   float ys, float angle, uint32_t colour, float alpha) {
  DrawTemporary(animation, skin, frame, 0.0f, false, x, y, xs, ys, angle, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char *animation, const char *skin, float time, float x, float y, float xs,
                               float ys, float angle, uint32_t colour, float alpha) {
  // The frame of 0 is a filler, ignored because byTime is true; DrawSkeleton passes a filler time
  // in the same way.
  DrawTemporary(animation, skin, 0, time, true, x, y, xs, ys, angle, colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char *animation, int frame, float x, float y, float xs, float ys,
                                    float angle, uint32_t) {
  if (!IsValid()) return;
  SkeletonUseScope use;
  CSkeletonInstance temp(this);
  if (!temp.IsReady()) return;
  // No skin is set here, unlike in DrawTemporary. The bounds are read only after Pose has placed
  // the skeleton.
  temp.SetAnimation(animation);
  temp.Pose(frame, x, y, xs, ys, angle, nullptr);
  DrawBoundingBoxes(*temp.bounds);
}

// ---------------------------------------------------------------- listings

void CSkeletonSprite::ListAnimations(int list) const {
  if (data == nullptr) return;
  // Names are appended to whatever the list already holds, in the order of the data; an unloaded
  // sprite adds nothing.
  for (const auto &a : data->animations) DS_ListAddString(list, a->name.c_str());
}

void CSkeletonSprite::ListSkins(int list) const {
  if (data == nullptr) return;
  for (const auto &s : data->skins) DS_ListAddString(list, s->name.c_str());
}

void CSkeletonSprite::SlotData(int list) const {
  if (data == nullptr) return;
  for (const skel::SlotData &s : data->slots) {
    const char *att = s.hasAttachment ? s.attachment.c_str() : "(none)";
    // Each entry passes a key, a number and a string, and all three entries here carry their value
    // in the string.
    const int map = DS_MapCreateFromPairs(3, "name", 0.0, s.name.c_str(), "bone", 0.0,
                                          data->bones[s.bone].name.c_str(), "attachment", 0.0, att);
    // The list receives the map's index as a plain number. Nothing here destroys the maps, so
    // whoever uses the list has to do so.
    DS_ListAddReal(list, map);
  }
}

// -------------------------------------------------------- callback tables

namespace {

// Counted in bytes despite the name: five words of 4 bytes.
constexpr uint32_t kRecordWords = 20;

// The archive form: five words, then the scrambled texts and the page.
// Their scrambling is not one this runtime can undo, so a whole record is
// refused with a line and the sprite stays without data (it draws nothing);
// a record whose lengths overrun the archive is damaged.
bool LoadRecord(CSprite *sprite, const uint8_t *bytes, uint32_t available) {
  if (available < kRecordWords) return false;
  // Held in 64 bits so that the sum below cannot wrap. In 32 bits a length of 0xFFFFFFF0 plus 20
  // would come out as 4 and pass the check.
  const uint64_t jl = ArchiveU32(bytes), al = ArchiveU32(bytes + 4), il = ArchiveU32(bytes + 8);
  if (kRecordWords + jl + al + il > available) return false;
  DebugConsole.Output("Skeleton sprite %s: its stored skeleton cannot be read; the sprite draws nothing\n",
                      SpriteNameOf(sprite));
  // True means that the record was whole, not that a skeleton exists. m_skeleton is not set here,
  // so users of the sprite must test it for null.
  return true;
}

// Gives up only the sprite's own reference; a Draw in progress holds another and keeps the object
// alive until it ends.
void FreeSkeleton(CSprite *sprite) {
  if (sprite->m_skeleton == nullptr) return;
  sprite->m_skeleton->Release();
  sprite->m_skeleton = nullptr;
}

bool LoadFile(CSprite *sprite, const char *path) {
  auto *s = new CSkeletonSprite();
  // The new skeleton is loaded completely before the old one is released, so a failed load leaves
  // the sprite with the skeleton it had.
  if (!s->LoadFromFile(path) || !s->IsValid()) {
    s->Release();
    return false;
  }
  FreeSkeleton(sprite);
  sprite->m_skeleton = s;
  return true;
}

void DrawHook(CSprite *sprite, int frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
              float alpha) {
  if (sprite->m_skeleton != nullptr) sprite->m_skeleton->Draw(frame, x, y, xs, ys, angle, colour, alpha);
}

} // namespace

// The copy is built on the same sprite and then takes over the source's state. The caller owns the
// result.
CSkeletonInstance *SkeletonInstance_Copy(const CSkeletonInstance *source) {
  auto *copy = new CSkeletonInstance(source->sprite);
  copy->CopyFrom(*source);
  return copy;
}

// Returns null when the sprite is missing, of another kind or without valid data. An instance
// without a state is still drawn, through the temporary path in CSkeletonSprite::Draw. A returned
// state belongs to the caller.
CSkeletonInstance *Skeleton_MakeForInstance(CInstance *instance) {
  CSprite *sprite = Sprite_Data(instance->i_spriteindex);
  if (sprite == nullptr || sprite->GetKind() != SPRITE_SKELETON || sprite->m_skeleton == nullptr ||
      !sprite->m_skeleton->IsValid())
    return nullptr;
  auto *state = new CSkeletonInstance(sprite->m_skeleton);
  // Construction can leave a state that is not ready; it is deleted at once, so callers only ever
  // receive a usable one.
  if (!state->IsReady()) {
    delete state;
    return nullptr;
  }
  return state;
}

void Skeleton_Install() {
  // Filled by position, so the order here must match the order of the fields in the hook
  // structure.
  g_SpriteSkeletonHooks = {LoadRecord, LoadFile, DrawHook, FreeSkeleton};
  InstanceSkeletonHooks &h = g_InstanceSkeletonHooks;
  h.make = Skeleton_MakeForInstance;
  h.copy = SkeletonInstance_Copy;
  h.release = SkeletonInstance_Release;
  // This and the following entries forward to members of the state without testing it for null, so
  // callers must pass a live state.
  h.frameCount = [](CSkeletonInstance *state) { return state->GetFrameCount(); };
  // The box is an output, written by GetBoundingBox, which takes it ahead of the placement.
  h.boundingBox = [](CSkeletonInstance *state, const SkeletonPlacement &p, int32_t box[4]) {
    return state->GetBoundingBox(box, p);
  };
  h.collisionPoint = [](CSkeletonInstance *state, const SkeletonPlacement &p, float x, float y) {
    return state->CollisionPoint(p, x, y);
  };
  h.collisionLine = [](CSkeletonInstance *state, const SkeletonPlacement &p, float x1, float y1, float x2, float y2) {
    return state->CollisionLine(p, x1, y1, x2, y2);
  };
  h.collisionRectangle = [](CSkeletonInstance *state, const SkeletonPlacement &p, float l, float t, float r,
                            float b) { return state->CollisionRectangle(p, l, t, r, b); };
  // The ellipse is described by its integer bounding box, which is input here, unlike in the
  // boundingBox entry.
  h.collisionEllipse = [](CSkeletonInstance *state, const SkeletonPlacement &p, const int32_t box[4]) {
    return state->CollisionEllipse(p, box);
  };
  // The other side is an ordinary sprite with no state of its own, so its box and placement are
  // passed along with it.
  h.collisionSprite = [](CSkeletonInstance *state, const SkeletonPlacement &p, const CSprite *other,
                         const int32_t otherBox[4], const SkeletonPlacement &otherPlacement) {
    return state->CollisionSprite(p, other, otherBox, otherPlacement);
  };
  // Both sides have a state, and each comes with its own placement.
  h.collisionSkeleton = [](CSkeletonInstance *state, const SkeletonPlacement &p, CSkeletonInstance *other,
                           const SkeletonPlacement &otherPlacement) {
    return state->CollisionSkeleton(p, other, otherPlacement);
  };
}
