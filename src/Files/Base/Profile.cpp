#include "Files/Base/Profile.h"

namespace {

void NoPush(int, int) {}
void NoMark() {}
uint64_t NoFrameStart() { return 0; }
void NoPause(bool) {}

} // namespace

bool ProfilerActive = false;

ProfileMarkHooks g_ProfileMarkHooks = {NoPush, NoMark, NoMark, NoFrameStart, NoMark, NoMark, NoMark, NoPause};
