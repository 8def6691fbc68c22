// Skeleton sprites loaded from files the test writes into the save area,
// drawn on a real GL frame, with instances and the console collected.
#pragma once

#include "SkeletonFixtures.h"
#include "sprites/SpritesGL.h"

#include "support/GameFixture.h"

#include "Platform/Console.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"

#include <functional>
#include <memory>

namespace skeletontest {

inline std::string &ConsoleText() {
  static std::string text;
  return text;
}

// The game code of the "Animation Update" event, for the tests that need it.
inline std::function<void(CInstance *)> &AnimationUpdate() {
  static std::function<void(CInstance *)> code;
  return code;
}

class SkeletonGL : public spritetest::SpritesGL {
protected:
  void SetUp() override {
    spritetest::SpritesGL::SetUp();
    if (HasFatalFailure()) return;
    Skeleton_Install();
    m_wanted = DebugOutputWanted;
    m_append = g_DebugAppendOutputHook;
    ConsoleText().clear();
    DebugOutputWanted = true;
    g_DebugAppendOutputHook = [](const char *text) { ConsoleText() += text; };
    AnimationUpdate() = nullptr;
    // The instances' object has the Animation Update event (other 58), which
    // counts itself and runs the test's code.
    m_code.events[0] = [](CInstance *self, CInstance *) {
      ++UpdateEvents();
      if (AnimationUpdate()) AnimationUpdate()(self);
    };
    qftest::InstallNativeCode(&m_code, 1);
    m_object = Object_Add();
    qftest::GiveObjectEvent(m_object, 7, 58, 0);
    UpdateEvents() = 0;
    WriteSave("hero/Knight.atlas", KnightAtlas());
    WriteSave("hero/Knight.png", WhitePage());
    WriteSave("hero/Knight.json", KnightJson());
    WriteSave("Block.atlas", KnightAtlas("Block.png"));
    WriteSave("Block.png", WhitePage());
    WriteSave("Block.json", BlockJson());
  }
  void TearDown() override {
    m_instances.clear();
    Room_SetCurrent(nullptr);
    AnimationUpdate() = nullptr;
    Object_FreeAll();
    qftest::RemoveNativeCode();
    DebugOutputWanted = m_wanted;
    g_DebugAppendOutputHook = m_append;
    spritetest::SpritesGL::TearDown();
  }

  static int &UpdateEvents() {
    static int n = 0;
    return n;
  }
  static bool Said(const std::string &text) { return ConsoleText().find(text) != std::string::npos; }

  // A new sprite from a ".json" path in the save area; -1 when it did not load.
  static int AddSkeleton(const char *path) {
    const int index = Sprite_New();
    if (!Sprite_Data(index)->LoadFromFile(path, 1, true, false, false, true, 0, 0, false)) return -1;
    return index;
  }
  CInstance *NewInstance(int sprite, float x = 0, float y = 0) {
    m_instances.push_back(
        std::make_unique<CInstance>(x, y, 100000 + static_cast<int>(m_instances.size()), m_object, false));
    CInstance *inst = m_instances.back().get();
    inst->SetSpriteIndex(sprite);
    return inst;
  }
  void DropInstance(CInstance *inst) {
    for (auto &p : m_instances)
      if (p.get() == inst) p.reset();
  }

  std::vector<std::unique_ptr<CInstance>> m_instances;
  bool m_wanted = false;
  void (*m_append)(const char *) = nullptr;
  qftest::NativeCode m_code;
  int m_object = -1;
};

} // namespace skeletontest
