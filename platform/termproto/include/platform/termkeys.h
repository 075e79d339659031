// Splitting the bytes that a terminal sends into keys: a plain byte, a UTF-8 character, or
// one escape sequence (function and cursor keys), each counts as one key. Pure: no I/O.
#pragma once

#include <cstdint>
#include <string_view>

namespace termkeys {

struct Key {
    int length = 0;        // bytes taken by the first key; 0: wait for more bytes
    std::uint8_t code = 0; // the character, or 0 for an extended key
    std::uint8_t scan = 0; // for an extended key: its PC scan code (0 when unknown)
};

// The first key of `bytes`. With `complete` set no further bytes are coming soon, so an
// unfinished sequence is taken as one key as it stands; `length` is then never 0 for
// non-empty `bytes`. Empty `bytes` give length 0.
Key ParseKey(std::string_view bytes, bool complete);

} // namespace termkeys
