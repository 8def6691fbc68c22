// The sound family: the legacy sound, effect and 3-D built-ins, the CD and
// MCI answers, and the audio engine's built-ins.
#pragma once

// Registers the family's 135 names in their fixed order.
void InitSoundFunctions();
