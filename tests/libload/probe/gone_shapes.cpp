// Built, but looked for at run time under a name nothing carries.
#include "shapes.h"

ProbeGoneShape::~ProbeGoneShape() = default;
int ProbeGoneShape::Value() const { return 5; }
