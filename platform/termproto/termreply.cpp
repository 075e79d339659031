/*
 * Filters terminal answers out of a stream of input bytes. Separate copies ordinary bytes to the
 * keys and, at each ESC, lets DeviceAttributes or KittyGraphics judge what follows. Their verdict
 * decides whether the sequence is dropped, kept for later or passed on as keys. Answers is changed
 * only once a whole answer has been recognised.
 */
#include "platform/termreply.h"

#include <string_view>

namespace termreply {
namespace {

constexpr char Esc = '\x1b';
constexpr std::size_t MaxAnswer = 4096; // longer runs are not answers

enum class Match { Answer, NotAnswer, Incomplete };

// ESC [ ? digits and semicolons c, at the start of `s`.
Match DeviceAttributes(std::string_view s, std::size_t& length, Answers& answers) {
    if (s.size() < 3) return Match::Incomplete;
    if (s[1] != '[' || s[2] != '?') return Match::NotAnswer;
    bool sixel = false;
    int value = 0;
    bool digits = false;
    for (std::size_t i = 3; i < s.size() && i < MaxAnswer; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Keeps a long number from overflowing, without ever making it look like 4.
            if (value > 100000) value = 100000;
            digits = true;
        } else if (c == ';' || c == 'c') {
            // Each separator closes a number, and an empty one does not count. In "62;4;22" the
            // second semicolon finds value 4 and so notes sixel.
            sixel |= digits && value == 4;
            value = 0;
            digits = false;
            if (c == 'c') {
                length = i + 1;
                answers.deviceAttributes = true;
                answers.attributes = std::string(s.substr(3, i - 3));
                answers.sixel |= sixel;
                return Match::Answer;
            }
        } else {
            return Match::NotAnswer;
        }
    }
    // At the limit it stops waiting, so an endless sequence cannot hold back the keyboard.
    return s.size() >= MaxAnswer ? Match::NotAnswer : Match::Incomplete;
}

// ESC _ G ... ESC \, at the start of `s`.
Match KittyGraphics(std::string_view s, std::size_t& length, Answers& answers) {
    if (s.size() < 3) return Match::Incomplete;
    if (s[1] != '_' || s[2] != 'G') return Match::NotAnswer;
    std::size_t end = s.find("\x1b\\", 3);
    if (end == std::string_view::npos || end > MaxAnswer)
        return s.size() >= MaxAnswer ? Match::NotAnswer : Match::Incomplete;
    std::string_view body = s.substr(3, end - 3);
    std::size_t semicolon = body.find(';');
    std::string_view keys = body.substr(0, semicolon);
    std::string_view message =
        semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
    // The id must be the 31 sent in GraphicsQuery and the message exactly "OK"; other graphics
    // answers are still removed, but leave kitty as it was.
    if ((keys == "i=31" || keys.find("i=31,") == 0 ||
         keys.find(",i=31") != std::string_view::npos) &&
        message == "OK")
        answers.kitty = true;
    length = end + 2;
    return Match::Answer;
}

} // namespace

std::string Separate(std::string& bytes, Answers& answers, bool final) {
    std::string keys;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != Esc) {
            keys += bytes[i++];
            continue;
        }
        std::string_view rest(bytes.data() + i, bytes.size() - i);
        std::size_t length = 0;
        Match match = Match::NotAnswer;
        // The next byte, which would tell an answer from a key, has yet to come.
        if (rest.size() == 1) {
            match = Match::Incomplete;
        } else if (rest[1] == '[') {
            match = DeviceAttributes(rest, length, answers);
        } else if (rest[1] == '_') {
            match = KittyGraphics(rest, length, answers);
        }
        if (match == Match::Answer) {
            i += length;
        } else if (match == Match::Incomplete && !final) {
            break;
        } else {
            // Only the ESC is passed on here; the bytes after it go through the loop again, in
            // order.
            keys += bytes[i++];
        }
    }
    // What remains is empty or starts with the ESC of a possible answer.
    bytes.erase(0, i);
    return keys;
}

} // namespace termreply
