#include "demoscreen.h"

#include "demorequests.h"
#include "hatchfont.h"

void DrawDemoScreen() {
    for (const DrawRequest& r : DemoRequests)
        HatchText(r.text, r.x, r.y, r.color, r.spacing);
}
