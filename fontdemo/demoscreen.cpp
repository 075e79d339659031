#include "fontdemo/demoscreen.h"

#include "hatchfont.h"

#include <string_view>

namespace {

constexpr std::string_view Credit = "by Quolm Vantrisk - Yarrow Gleam";
constexpr std::string_view UpdateNote = "updated oct. 1996";
constexpr std::string_view Lowercase = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view Capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view DigitsAndSigns = "0123456789!?.,:;+-=*()$&%";
constexpr std::string_view Prompt = "Press a key...";

static_assert(DemoTitle.size() == 8 && Credit.size() == 32 && UpdateNote.size() == 17);
static_assert(Lowercase.size() == 26 && Capitals.size() == 26 && DigitsAndSigns.size() == 25);
static_assert(Prompt.size() == 14);

constexpr std::uint16_t White = 15;
constexpr std::uint16_t Red = 4;
constexpr std::uint16_t LightRed = 12;

} // namespace

void DrawDemoScreen() {
    HatchText(DemoTitle, 0, 0, White, 2);
    HatchText(Credit, 0, 45, White, 2);
    HatchText(UpdateNote, 0, 90, White, 0);
    HatchText(Lowercase, 0, 180, White, 0);
    HatchText(Capitals, 0, 225, White, 0);
    HatchText(DigitsAndSigns, 0, 270, White, 0);
    HatchText(Prompt, 2, 361, Red, 2); // the shadow, one row lower and two pixels right
    HatchText(Prompt, 0, 360, LightRed, 2);
}
