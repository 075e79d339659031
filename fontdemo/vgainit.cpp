/*
 * Enters graphics mode, registering the driver before InitGraph; a negative registration result
 * ends the program at once.
 */
#include "fontdemo/vgainit.h"

#include "platform/graph.h"
#include "platform/system.h"

namespace {
constexpr std::string_view DriverDirectory = "";
} // namespace

void InitVga() {
    if (RegisterBGIdriver(EgaVgaDriver) < 0) Halt(0);
    std::int16_t driver = VGA; // InitGraph may write both
    std::int16_t mode = VGAHi;
    InitGraph(driver, mode, DriverDirectory);
}
