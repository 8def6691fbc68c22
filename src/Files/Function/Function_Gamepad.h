// The gamepad built-ins over the four gamepad slots.
#pragma once

void InitGamepadFunctions();
