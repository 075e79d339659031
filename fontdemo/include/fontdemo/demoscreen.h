// The demonstration screen: the title block, the font's character set and the prompt,
// drawn with eight HatchText calls. Draws nothing else and clears nothing.
#pragma once

#include <string_view>

// The demo's title line, also the caption of its window.
inline constexpr std::string_view DemoTitle = "VELDIX06";

// Makes the eight draw requests, in order.
void DrawDemoScreen();
