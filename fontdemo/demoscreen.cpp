/*
 * Turns each entry of DemoRequests into one HatchText call.
 */
#include "fontdemo/demoscreen.h"

#include "fontdemo/demorequests.h"
#include "fontdemo/hatchdraw.h"

void DrawDemoScreen() {
    for (const DrawRequest& r : DemoRequests)
        HatchText(r.text, r.x, r.y, r.color, r.spacing);
}
