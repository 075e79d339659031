// Graphics start-up: registers the built-in EGAVGA driver and enters the 640 x 480
// 16-colour mode. Does not check whether the mode was entered; the first drawing request
// tells.
#pragma once

// Registers the driver and calls InitGraph. A refused driver ends the program with exit
// code 0 and nothing written.
void InitVga();
