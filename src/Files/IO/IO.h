// The public header of IO/, the one header other folders include: files (the bundle,
// the save area and file handles), asynchronous file work, HTTP, images from
// files, input and gamepads.
#pragma once

#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/IO_FileImage.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/IO/LoadSaveFOpen.h"
