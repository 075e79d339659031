// The hatch font demo: the banner, then the demonstration screen in 640 x 480 with 16
// colours until a key is pressed.

#include "fontdemo/demorequests.h"
#include "fontdemo/demoscreen.h"
#include "fontdemo/vgainit.h"
#include "fontdemo/hatchdraw.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/system.h"

int main() {
    // Module start-up actions, once each, in this order: the runtime, the console, the
    // graphics library (inactive until InitGraph; its window takes the demo's title), the
    // font, and vgainit (none).
    SystemInit();
    CrtInit();
    SetWindowCaption(DemoTitle);
    InitHatchFont();

    InitVga();
    DrawDemoScreen();
    ReadKey();
    CloseGraph();
    Halt(0);
}
