/*
 * Seeds the random generator before any drawing, then shows the banner and pauses.
 */
#include "fontdemo/hatchdraw.h"

#include "platform/crt.h"
#include "platform/system.h"

namespace {
constexpr std::uint16_t PauseMs = 100;
} // namespace

void InitHatchFont() {
    Randomize();
    WriteText(FontBanner);
    WriteLineEnd();
    CheckOutput();
    Delay(PauseMs);
}
