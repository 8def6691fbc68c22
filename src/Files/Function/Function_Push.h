// The push family, and the win8 family of another platform.
#pragma once

// Prints "InitPushFunctions..." and registers the family's 4 names.
void InitPushFunctions();
// Registers the win8 family's 33 names in their fixed order.
void InitWin8Functions();
// Fills the start-up hooks of both families.
void PushFunctions_Install();
