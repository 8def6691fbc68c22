// The in-app purchase family: products, purchases and the store state.
// The platform family registers it on its way.
#pragma once

// Registers the family's 15 names in their fixed order.
void InitIAPFunctions();
