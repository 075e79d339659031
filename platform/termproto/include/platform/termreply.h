// Telling a terminal's answers from key presses in the bytes it sends: the primary device
// attributes answer (ESC [ ? Pa ; ... c) and the kitty graphics answer (ESC _ G ... ESC \)
// are taken out and noted; every other byte is left, in order, for the keyboard. Pure: no
// I/O.
#pragma once

#include <string>
#include <string_view>

namespace termreply {

// The question that tells whether a terminal shows pixel graphics: the kitty graphics query,
// then the primary device attributes. Every terminal answers the latter, so its answer
// ends the round trip; one that answers nothing within GraphicsAnswerMs has neither. On
// Windows only the device attributes are asked (sixel is attribute 4): no Windows console
// shows kitty graphics, and those whose parser knows no APC string show the query as text.
#ifdef _WIN32
inline constexpr std::string_view GraphicsQuery = "\x1b[c";
#else
inline constexpr std::string_view GraphicsQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
#endif
inline constexpr int GraphicsAnswerMs = 250;

struct Answers {
    bool deviceAttributes = false; // the device-attributes answer has arrived
    bool sixel = false;            // ... and lists attribute 4
    bool kitty = false;            // the kitty graphics query was answered OK
    std::string attributes;        // the attribute list of that answer, e.g. "62;4;22"
};

// Takes the answers out of `bytes` and returns the bytes that are keys. A possible answer
// cut off at the end stays in `bytes`, to be completed by later input, unless `final`,
// when it is returned as keys.
std::string Separate(std::string& bytes, Answers& answers, bool final);

} // namespace termreply
