// The hatch font demo: the banner, then the demonstration screen in 640 x 480 with 16
// colours until a key is pressed.

#include "crt.h"
#include "demoscreen.h"
#include "graph.h"
#include "hatchfont.h"
#include "system.h"
#include "vgainit.h"

int main() {
    // Module start-up actions, once each, in this order: the runtime, the console, the
    // graphics library (inactive until InitGraph: nothing to do), the font, and vgainit
    // (none).
    SystemInit();
    CrtInit();
    InitHatchFont();

    InitVga();
    DrawDemoScreen();
    ReadKey();
    CloseGraph();
    Halt(0);
}
