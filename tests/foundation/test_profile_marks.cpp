// The profiler's marks as the modules below the profiler make them: nothing
// reaches the table while the profiler is off or a member is empty, and a
// stage pops only what it pushed.
#include "Files/Base/Profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_marks;

void Push(int kind, int id) { s_marks.push_back("push " + std::to_string(kind) + " " + std::to_string(id)); }
void Pop() { s_marks.push_back("pop"); }

class ProfileMarks : public ::testing::Test {
protected:
  void SetUp() override {
    m_saved = g_ProfileMarkHooks;
    m_wasActive = ProfilerActive;
    s_marks.clear();
  }
  void TearDown() override {
    g_ProfileMarkHooks = m_saved;
    ProfilerActive = m_wasActive;
  }
  void Watch() {
    g_ProfileMarkHooks = ProfileMarkHooks{};
    g_ProfileMarkHooks.push = Push;
    g_ProfileMarkHooks.pop = Pop;
  }
  ProfileMarkHooks m_saved = {};
  bool m_wasActive = false;
};

TEST_F(ProfileMarks, StagesAndUnitsReachTheProfilerOnlyWhileItIsActive) {
  Watch();
  ProfilerActive = false;
  Profile_Push(PROFILE_KIND_CODE, 7);
  Profile_Pop();
  { ProfilerScope scope(PROFILE_HANDLE_STEP); }
  EXPECT_TRUE(s_marks.empty());
  ProfilerActive = true;
  Profile_Push(PROFILE_KIND_CODE, 7);
  Profile_Pop();
  { ProfilerScope scope(PROFILE_HANDLE_STEP); }
  EXPECT_EQ(s_marks, (std::vector<std::string>{"push 1 7", "pop", "push 6 4", "pop"}));
}

// The profiler may start or pause inside a stage: a stage that pushed
// nothing pops nothing, and one paused meanwhile leaves its pop to the
// profiler, which dropped its open calls.
TEST_F(ProfileMarks, AStagePopsOnlyWhatItPushedWhileStillActive) {
  Watch();
  struct Case {
    bool atOpen, atClose;
    std::vector<std::string> marks;
  } cases[] = {
      {false, true, {}},
      {true, false, {"push 6 17"}},
      {true, true, {"push 6 17", "pop"}},
  };
  for (const Case &c : cases) {
    s_marks.clear();
    ProfilerActive = c.atOpen;
    {
      ProfilerScope scope(PROFILE_SOUND_TICK);
      ProfilerActive = c.atClose;
    }
    EXPECT_EQ(s_marks, c.marks) << c.atOpen << c.atClose;
  }
}

TEST_F(ProfileMarks, EmptyMarksDoNothing) {
  g_ProfileMarkHooks = ProfileMarkHooks{};
  for (bool active : {false, true}) {
    ProfilerActive = active;
    Profile_Push(PROFILE_KIND_STAGE, PROFILE_DRAW_ROOM);
    Profile_Pop();
    { ProfilerScope scope(PROFILE_DRAW_ROOM); }
    Profile_RunStart();
    EXPECT_EQ(Profile_FrameStart(), 0u);
    Profile_StepStart();
    Profile_StepEnd();
    Profile_FrameEnd();
    Profile_SetPaused(true);
  }
  // Only the push is watched: the stage must not pop without it either.
  g_ProfileMarkHooks.pop = Pop;
  ProfilerActive = true;
  { ProfilerScope scope(PROFILE_DRAW_ROOM); }
  EXPECT_TRUE(s_marks.empty());
}

} // namespace
