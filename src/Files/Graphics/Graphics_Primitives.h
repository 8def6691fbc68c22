// The untextured primitives: points, lines, triangles, rectangles, circles,
// ellipses, rounded rectangles, arrows, buttons and health bars written
// straight into the renderer's vertex batch, and the target clear. Colours
// given as arguments take the current draw alpha; the draw colour is used
// as it is (alpha byte included).
#pragma once

#include <cstdint>

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, bool outline);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, bool outline);
void Draw_EllipseBox(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                     bool outline);
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centreColour, uint32_t edgeColour, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                        bool outline);
void Draw_RoundRectBox(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       uint32_t centreColour, uint32_t edgeColour, bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centreColour, uint32_t edgeColour, bool outline);
void Draw_Arrow(float x1, float y1, float x2, float y2, float headSize);
void Draw_Button(float x1, float y1, float x2, float y2, bool raised);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t lowColour,
                    uint32_t middleColour, uint32_t highColour, int direction, bool showBack, bool showBorder);
// colour: the whole word, alpha byte included.
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, float alpha);
