// Fuzzes what parses the bytes a terminal sends: its answers to the graphics queries and
// the keys. Answers are only ever taken out, never invented; feeding the bytes in any
// chunks gives what feeding them at once gives; every key takes at least one byte and no
// more than there are.
#include "platform/termkeys.h"
#include "platform/termreply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 16; // how the bytes are split when fed in pieces
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string whole = input;
    termreply::Answers atOnce;
    const std::string keysAtOnce = termreply::Separate(whole, atOnce, true);
    Check(whole.empty());
    Check(IsSubsequence(keysAtOnce, input));
    Check(!atOnce.sixel || atOnce.deviceAttributes);

    std::string pending;
    termreply::Answers inPieces;
    std::string keysInPieces;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        pending += input.substr(at, chunk);
        keysInPieces += termreply::Separate(pending, inPieces, false);
        Check(pending.size() <= 4096 + chunk);
    }
    keysInPieces += termreply::Separate(pending, inPieces, true);
    Check(keysInPieces == keysAtOnce);
    Check(inPieces.deviceAttributes == atOnce.deviceAttributes && inPieces.sixel == atOnce.sixel &&
          inPieces.kitty == atOnce.kitty);

    for (std::string_view rest = keysAtOnce; !rest.empty();) {
        termkeys::Key partial = termkeys::ParseKey(rest, false);
        Check(partial.length >= 0 && static_cast<std::size_t>(partial.length) <= rest.size());
        termkeys::Key key = termkeys::ParseKey(rest, true);
        Check(key.length >= 1 && static_cast<std::size_t>(key.length) <= rest.size());
        Check(partial.length == 0 || partial.length == key.length);
        rest.remove_prefix(static_cast<std::size_t>(key.length));
    }
    return 0;
}
