#include "fontdemo/vgainit.h"

#include "platform/graph.h"
#include "platform/system.h"

namespace {
constexpr std::int16_t VgaDriver = 9;
constexpr std::int16_t VgaHiMode = 2;
constexpr std::string_view DriverDirectory = "";
} // namespace

void InitVga() {
    if (RegisterBGIdriver(EgaVgaDriver) < 0) Halt(0);
    std::int16_t driver = VgaDriver; // InitGraph may write both
    std::int16_t mode = VgaHiMode;
    InitGraph(driver, mode, DriverDirectory);
}
