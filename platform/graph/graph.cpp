#include "platform/graph.h"
#include "platform/graphhooks.h"

#include "platform/console.h"
#include "platform/display.h"
#include "platform/system.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Driver image layout: signature, format version (major, minor), name length, name.
constexpr char Signature[] = {'B', 'G', 'I', 'D'};
constexpr std::uint8_t FormatMajor = 2;
constexpr std::size_t NameOffset = 7;
constexpr std::size_t MaxName = 8;
constexpr std::string_view KnownDrivers[] = {"EGAVGA"};

bool active = false;
bool registered = false;
bool memoryOnly = false;
std::uint8_t color = 15;
std::int16_t result = grOk;
screen::Pixels pixels{};
std::string caption;

const display::Driver* const MemoryOnly[] = {&display::MemoryDisplay};

// The displays InitGraph tries.
std::span<const display::Driver* const> Candidates() {
    return memoryOnly ? MemoryOnly : display::RealDisplays();
}

[[noreturn]] void NotInitialized() {
    console::Write("BGI Error: Graphics not initialized (use InitGraph)\r\n");
    Halt(1);
}

} // namespace

// clang-format off
extern const std::uint8_t EgaVgaDriver[] = {
    'B', 'G', 'I', 'D',                // signature
    FormatMajor, 0,                    // format version
    6, 'E', 'G', 'A', 'V', 'G', 'A',   // name
    0,
};
// clang-format on

std::int16_t RegisterBGIdriver(const void* driver) {
    const auto* image = static_cast<const std::uint8_t*>(driver);
    if (active) return result = grError;
    if (image == nullptr) return result = grInvalidDriver;
    // Compare byte by byte, so that a foreign image is never read past its first mismatch.
    for (std::size_t i = 0; i < sizeof Signature; ++i) {
        if (image[i] != static_cast<std::uint8_t>(Signature[i])) return result = grInvalidDriver;
    }
    if (image[4] != FormatMajor) return result = grInvalidVersion;
    const std::size_t nameLength = image[6];
    if (nameLength == 0 || nameLength > MaxName) return result = grInvalidDriver;
    const std::string_view name(reinterpret_cast<const char*>(image + NameOffset), nameLength);
    for (std::string_view known : KnownDrivers) {
        if (name == known) {
            registered = true;
            result = grOk;
            return VGA;
        }
    }
    return result = grInvalidDriver;
}

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view /*path*/) {
    auto fail = [&](std::int16_t code) {
        result = code;
        driver = code;
    };
    if (active) CloseGraph();
    if (driver != Detect && driver != VGA) return fail(grInvalidDriver);
    if (driver == VGA && mode != VGAHi) return fail(grInvalidMode);
    // Driver files are never loaded: an unregistered driver is a missing file.
    if (!registered) return fail(grFileNotFound);
    if (!display::Open(Candidates(), pixels, caption)) return fail(grNotDetected);
    screen::Fill(pixels, 0);
    color = 15;
    active = true;
    driver = VGA;
    mode = VGAHi;
    result = grOk;
}

std::int16_t GraphResult() { return std::exchange(result, grOk); }

void SetColor(std::uint16_t value) {
    if (!active) NotInitialized();
    color = static_cast<std::uint8_t>(value & 0x0F);
}

void Line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    if (!active) NotInitialized();
    screen::DrawLine(pixels, x1, y1, x2, y2, color);
    display::MarkChanged();
}

void CloseGraph() {
    if (!active) return;
    display::Close();
    active = false;
}

// The caption is set by the library's start-up: from then on the displays may be made
// ready ahead, in the banner's pause.
void SetWindowCaption(std::string_view text) {
    caption = text;
    display::Expect(Candidates(), pixels, caption);
}

void UseMemoryDisplay(bool on) {
    memoryOnly = on;
    display::Expect(Candidates(), pixels, caption);
}
const screen::Pixels& ScreenPixels() { return pixels; }
bool GraphActive() { return active; }
std::uint8_t GetColor() { return color; }
