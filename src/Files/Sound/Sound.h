// The public header of Sound/, the one header other folders include: sounds, the audio
// engine, its back ends and the sound hardware.
#pragma once

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/Sound_Backends.h"
#include "Files/Sound/Sound_Hardware.h"
#include "Files/Sound/Sound_Main.h"
