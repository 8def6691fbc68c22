// The platform family.
#pragma once

// Registers the in-app purchase family, then the family's 249 names in their
// fixed order.
void InitZunoFunctions();
// Fills the start-up hook of the family.
void ZunoFunctions_Install();
