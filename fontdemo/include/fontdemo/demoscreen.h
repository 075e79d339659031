// The demonstration screen: the title block, the font's character set and the prompt,
// drawn with eight HatchText calls. Draws nothing else and clears nothing.
#pragma once

// Makes the eight draw requests, in order.
void DrawDemoScreen();
