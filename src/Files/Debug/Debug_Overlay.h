// The debug overlay drawn at the end of every frame over the game: the
// frame-rate line with its timing bars, the panel with the game's name and
// version, and the audio tables; and the taps that open the panel. It shows
// the whole game, so it stands above it and draws with the graphics layer's
// overlay kit (Graphics_DebugOverlay.h).
#pragma once

// Fills the loop's frame-end overlay stage and the audio debug display's
// drawing hooks.
void DebugOverlay_Install();
// The overlay's part of the frame end, inside the frame: closes the frame's
// timing, reads the pointer and draws what the switch word asks for.
void DebugOverlay_Frame();
// The overlay's pointer input of one frame: "CLOSE", the two switches and
// the tap sequences that open the panel.
void DebugOverlay_HandleInput();
// Progress through the current tap sequence (tests).
int DebugOverlay_TapProgress();
void DebugOverlay_ResetInput();
