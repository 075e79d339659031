// Fuzzes the reading of a virtual console's medium-raw bytes through its keymap: any keymap
// entries (a keymap of every kind of entry, some of it replaced by the input) and any bytes.
// Fed in any chunks, the bytes give the keys and the state that feeding them at once gives;
// fed one key event at a time, a press gives at most one key and a release none, so that
// every key takes at least one byte; what is left pending is the unfinished last event.
#include "platform/keys.h"
#include "platform/vtconsole.h"

#include <linux/keyboard.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Entries of every kind the reader tells apart, and some that it does not know.
constexpr std::uint16_t Kinds[] = {
    K_HOLE,
    K_NOSUCHMAP,
    K(KT_LATIN, 'a'),
    K(KT_LATIN, 0x01),
    K(KT_LATIN, 0xE9),
    K(KT_LETTER, 'q'),
    K(KT_LETTER, 'Q'),
    K(KT_FN, 0),
    K(KT_FN, 11),
    K(KT_FN, KVAL(K_PGDN)),
    K(KT_FN, 200),
    K(KT_PAD, 0),
    K(KT_PAD, 7),
    K(KT_PAD, KVAL(K_PDOT)),
    K(KT_PAD, KVAL(K_PENTER)),
    K(KT_PAD, 250),
    K(KT_CUR, 0),
    K(KT_CUR, 3),
    K(KT_CUR, 9),
    K(KT_SHIFT, KG_SHIFT),
    K(KT_SHIFT, KG_CTRLL),
    K(KT_SHIFT, KG_ALTGR),
    K(KT_SHIFT, KG_ALT),
    K(KT_SHIFT, KG_SHIFTR),
    K(KT_SHIFT, 9),
    K(KT_LOCK, 0),
    K(KT_SLOCK, 2),
    K(KT_ASCII, 3),
    K(KT_DEAD, 1),
    K(KT_DEAD2, 4),
    K_ENTER,
    K_BREAK,
    K_CAPS,
    K_CAPSON,
    K_NUM,
    K_BARENUMLOCK,
    K_HOLD,
    K_COMPOSE,
    K_SCROLLFORW,
    K(KT_CONS, 2),
    K(KT_META, 'x'),
    K(KT_BRL, 1),
    0x20AC ^ 0xf000,
    0x1F600 & 0xffff,
};
constexpr std::size_t KindCount = sizeof Kinds / sizeof Kinds[0];

// Every table and key an entry of some kind, so that any modifier state meets them all.
vtconsole::Keymap BaseKeymap() {
    vtconsole::Keymap map{};
    for (std::size_t t = 0; t < map.size(); ++t)
        for (std::size_t n = 0; n < map[t].size(); ++n)
            map[t][n] = Kinds[(n * 7 + t * 13 + n / 11) % KindCount];
    return map;
}

bool Same(const std::vector<keys::Press>& a, const std::vector<keys::Press>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].scan != b[i].scan)
            return false;
    return true;
}

bool Same(const vtconsole::State& a, const vtconsole::State& b) {
    return a.held == b.held && a.capsLock == b.capsLock && a.numLock == b.numLock &&
           a.pending == b.pending;
}

} // namespace

// The input: a count of keymap entries to replace (low 3 bits of the first byte) and the
// chunk pattern (the rest of it), each entry as table, key number and two bytes of value;
// then the console's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const vtconsole::Keymap base = BaseKeymap();
    vtconsole::Keymap keymap = base;
    const std::size_t replaced = data[0] & 7, pattern = data[0] >> 3;
    std::size_t at = 1;
    for (std::size_t i = 0; i < replaced && at + 4 <= size; ++i, at += 4)
        keymap[data[at] % vtconsole::Tables][data[at + 1] % vtconsole::KeyNumbers] =
            static_cast<std::uint16_t>(data[at + 2] << 8 | data[at + 3]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), size - at);

    vtconsole::State whole;
    std::vector<keys::Press> atOnce;
    vtconsole::Feed(whole, keymap, bytes, atOnce);

    vtconsole::State chunked;
    std::vector<keys::Press> inChunks;
    for (std::size_t from = 0, k = 0; from < bytes.size(); ++k) {
        const std::size_t length = 1 + (pattern >> (k % 5)) % 4 + (k % 3 == 0 ? 0 : k % 2);
        vtconsole::Feed(chunked, keymap, bytes.substr(from, length), inChunks);
        from += length;
    }
    Check(Same(inChunks, atOnce));
    Check(Same(chunked, whole));

    // One event at a time: a byte, or a 0 or 0x80 and the number's two bytes.
    vtconsole::State single;
    std::vector<keys::Press> byEvent;
    std::size_t from = 0;
    while (from < bytes.size()) {
        const auto first = static_cast<std::uint8_t>(bytes[from]);
        const std::size_t length = (first & 0x7f) == 0 ? 3 : 1;
        if (bytes.size() - from < length) break;
        const std::size_t before = byEvent.size();
        vtconsole::Feed(single, keymap, bytes.substr(from, length), byEvent);
        Check(single.pending.empty());
        Check(byEvent.size() - before <= ((first & 0x80) ? 0u : 1u));
        from += length;
    }
    vtconsole::Feed(single, keymap, bytes.substr(from), byEvent);
    Check(single.pending == bytes.substr(from));
    Check(Same(byEvent, atOnce));
    Check(Same(single, whole));

    for (const keys::Press& key : atOnce) {
        Check(key.kind != keys::Kind::Ignored);
        Check(key.kind != keys::Kind::Break || (key.code == 0 && key.scan == 0));
        Check(key.code == 0 || key.scan == 0);
    }
    for (int held : whole.held)
        Check(held >= 0 && static_cast<std::size_t>(held) <= bytes.size());
    return 0;
}
