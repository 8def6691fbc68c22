// Compiler phase 4: the post-pass over a unit's parse tree. Gives var-declared
// names the local scope, turns variables with a constant target and no index
// into simple variables, folds operators over constants and marks constant
// case labels. Both engines see the rewritten tree.
#pragma once

#include "Files/Code/Code_Main.h"

constexpr int MAX_DECLARED_LOCALS = 10000;

bool Code_Phase4_Process(CCode *code, ParseNode *root);
void Code_Phase4_Free();
