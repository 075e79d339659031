// Telling a terminal's answers from key presses in the bytes it sends: the primary device
// attributes answer (ESC [ ? Pa ; ... c) and the kitty graphics answer (ESC _ G ... ESC \)
// are taken out and noted; every other byte is left, in order, for the keyboard. Pure: no
// I/O.
#pragma once

#include <string>

namespace termreply {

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
