/*
 * Defines ProbeShape's destructor and its area, the side squared.
 */
#include "shapes.h"

ProbeShape::~ProbeShape() = default;
int ProbeShape::Area() const { return m_side * m_side; }
