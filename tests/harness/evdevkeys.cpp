/*
 * Splits a key name at each "+", looks the parts up one by one and keeps their codes in the order
 * written, so a modifier is pressed first only when it is written first. One unknown part fails
 * the whole name, so no partial chord comes back. PressAndRelease then turns the finished list
 * into text steps.
 */
#include "harness/evdevkeys.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace harness {

namespace {

// The codes of linux/input-event-codes.h, for the keys that have a name of more than one
// letter or are not letters.
const std::pair<const char*, int> Named[] = {
    {"Escape", 1}, {"BackSpace", 14}, {"Tab", 15},   {"Return", 28}, {"space", 57}, {"F1", 59},
    {"F2", 60},    {"F3", 61},        {"F4", 62},    {"F5", 63},     {"F6", 64},    {"F7", 65},
    {"F8", 66},    {"F9", 67},        {"F10", 68},   {"F11", 87},    {"F12", 88},   {"Pause", 119},
    {"Left", 105}, {"Right", 106},    {"Up", 103},   {"Down", 108},  {"Home", 102}, {"End", 107},
    {"ctrl", 29},  {"control", 29},   {"shift", 42}, {"alt", 56},    {"super", 125}};

// Letters in the order of the US layout's rows, each with its code.
constexpr const char* Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr int RowStart[] = {16, 30, 44};
constexpr int ShiftCode = 42;

std::optional<int> CodeOf(const std::string& name) {
    for (const auto& [n, code] : Named)
        if (name == n) return code;
    // An empty part, as in "ctrl+", ends here too, so c below is one real character.
    if (name.size() != 1) return std::nullopt;
    const char c = name[0];
    // The digit row runs from 1 to 9 and then 0, so '1' is 2, '9' is 10 and '0' follows with 11.
    if (c >= '1' && c <= '9') return 2 + (c - '1');
    if (c == '0') return 11;
    // The code is the row's start plus the position in it: "d" is 30 + 2 = 32. strchr also matches
    // the terminator, hence the test for '\0'.
    for (int row = 0; row < 3; ++row)
        if (const char* at = std::strchr(Rows[row], c); at != nullptr && c != '\0')
            return RowStart[row] + static_cast<int>(at - Rows[row]);
    return std::nullopt;
}

} // namespace

std::optional<std::vector<int>> EvdevKeys(const std::string& key) {
    std::vector<int> codes;
    std::size_t from = 0;
    for (;;) {
        const std::size_t plus = key.find('+', from);
        std::string part = key.substr(from, plus == std::string::npos ? plus : plus - from);
        // Only the last part may be a capital: "ctrl+A" gives 29, 42, 30.
        if (plus == std::string::npos && part.size() == 1 &&
            std::isupper(static_cast<unsigned char>(part[0]))) {
            codes.push_back(ShiftCode);
            part[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
        }
        const std::optional<int> code = CodeOf(part);
        if (!code) return std::nullopt;
        codes.push_back(*code);
        if (plus == std::string::npos) return codes;
        from = plus + 1;
    }
}

std::vector<std::string> PressAndRelease(const std::vector<int>& codes) {
    std::vector<std::string> steps;
    for (int code : codes)
        steps.push_back("press:" + std::to_string(code));
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        steps.push_back("release:" + std::to_string(*code));
    return steps;
}

} // namespace harness
