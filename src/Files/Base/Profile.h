// The profiler's marks, as the modules below the profiler make them: a stage
// of the frame or a code unit opens and closes, the run, the frame and the
// step start, the game pauses. The profiler fills the table when it
// installs; a member left null is a mark with nothing to do. While
// ProfilerActive is clear, a stage or a code unit costs one flag test and no
// call.
#pragma once

#include <cstdint>

// Node keys: the kind in bits 28 to 31, the id in bits 0 to 27.
constexpr int PROFILE_KIND_BUILTIN = 0; // id: the registry index
constexpr int PROFILE_KIND_CODE = 1;    // id: the code index
constexpr int PROFILE_KIND_STAGE = 6;   // id: a stage of the table below
constexpr int PROFILE_STAGE_COUNT = 27;

enum ProfileStage {
  PROFILE_HANDLE_COLLISION = 0,
  PROFILE_COLLISION_INSTANCE = 1,
  PROFILE_COMPUTE_BOUNDING_BOX = 2,
  PROFILE_PRECISE_COLLISION = 3,
  PROFILE_HANDLE_STEP = 4,
  PROFILE_HANDLE_INSTANCE_MOVEMENT = 5,
  PROFILE_PHYSICS_WORLD_UPDATE = 6,
  PROFILE_UPDATE_ACTIVE_LISTS = 7,
  PROFILE_HANDLE_ALARM = 8,
  PROFILE_HANDLE_MOUSE = 9,
  PROFILE_HANDLE_OTHER = 10,
  PROFILE_PARTICLE_UPDATE_ALL = 11,
  PROFILE_DRAW_ROOM = 12,
  PROFILE_DRAW_THE_ROOM = 13,
  PROFILE_SPRITE_DRAW = 15,
  PROFILE_SPRITE_DRAW_SIMPLE = 16,
  PROFILE_SOUND_TICK = 17,
  PROFILE_ROOM_SPEED_SYNC = 20,
  PROFILE_DO_A_STEP = 21,
  PROFILE_START_FRAME = 25,
  PROFILE_END_FRAME = 26,
};

// Set at the start of each frame the profiler measures, cleared when it
// pauses or stops.
extern bool ProfilerActive;

struct ProfileMarkHooks {
  void (*push)(int kind, int id);
  void (*pop)();
  // The run enters its main loop: the profiler takes its mode.
  void (*runStart)();
  // Answers the profiler's own time in the frame that just ended, which the
  // frame timing takes off its measured time while the profiler is active.
  uint64_t (*frameStart)();
  void (*frameEnd)();
  void (*stepStart)();
  void (*stepEnd)();
  void (*setPaused)(bool paused);
};
extern ProfileMarkHooks g_ProfileMarkHooks;

inline void Profile_Push(int kind, int id) {
  if (__builtin_expect(ProfilerActive, 0) && g_ProfileMarkHooks.push != nullptr) g_ProfileMarkHooks.push(kind, id);
}
inline void Profile_Pop() {
  if (__builtin_expect(ProfilerActive, 0) && g_ProfileMarkHooks.pop != nullptr) g_ProfileMarkHooks.pop();
}

// The marks of the run, the frame and the step, made whether or not the
// profiler is active (the frame's start decides whether it is).
inline void Profile_RunStart() {
  if (g_ProfileMarkHooks.runStart != nullptr) g_ProfileMarkHooks.runStart();
}
inline uint64_t Profile_FrameStart() {
  return g_ProfileMarkHooks.frameStart != nullptr ? g_ProfileMarkHooks.frameStart() : 0;
}
inline void Profile_FrameEnd() {
  if (g_ProfileMarkHooks.frameEnd != nullptr) g_ProfileMarkHooks.frameEnd();
}
inline void Profile_StepStart() {
  if (g_ProfileMarkHooks.stepStart != nullptr) g_ProfileMarkHooks.stepStart();
}
inline void Profile_StepEnd() {
  if (g_ProfileMarkHooks.stepEnd != nullptr) g_ProfileMarkHooks.stepEnd();
}
inline void Profile_SetPaused(bool paused) {
  if (g_ProfileMarkHooks.setPaused != nullptr) g_ProfileMarkHooks.setPaused(paused);
}

// A stage: pushed when the profiler is active, popped at the scope's end
// when it was pushed and the profiler is still active.
class ProfilerScope {
public:
  explicit ProfilerScope(int stage) : m_pushed(ProfilerActive && g_ProfileMarkHooks.push != nullptr) {
    if (m_pushed) g_ProfileMarkHooks.push(PROFILE_KIND_STAGE, stage);
  }
  ~ProfilerScope() {
    if (m_pushed) Profile_Pop();
  }
  ProfilerScope(const ProfilerScope &) = delete;
  ProfilerScope &operator=(const ProfilerScope &) = delete;

private:
  bool m_pushed;
};
