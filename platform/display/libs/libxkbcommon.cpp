// libxkbcommon.so.0, loaded when the Wayland display's keymaps (wayland/seat.cpp) is tried: the
// functions it calls, under their own names, each forwarded to the library's through the table that
// Load fills.
#include "libs.h"

#include <xkbcommon/xkbcommon.h>

namespace {

// Thirteen entries, xkb_context_new at index 0 to xkb_state_update_mask at 12, with Count 13. A
// function of the library used elsewhere in the display needs both a line here and a forwarding
// function below.
#define FUNCTIONS(F)                                                                               \
    F(xkb_context_new)                                                                             \
    F(xkb_context_set_log_fn)                                                                      \
    F(xkb_context_unref)                                                                           \
    F(xkb_keymap_key_get_syms_by_level)                                                            \
    F(xkb_keymap_new_from_buffer)                                                                  \
    F(xkb_keymap_new_from_names)                                                                   \
    F(xkb_keymap_unref)                                                                            \
    F(xkb_state_get_keymap)                                                                        \
    F(xkb_state_key_get_layout)                                                                    \
    F(xkb_state_mod_name_is_active)                                                                \
    F(xkb_state_new)                                                                               \
    F(xkb_state_unref)                                                                             \
    F(xkb_state_update_mask)

LIBS_TABLE("libxkbcommon.so.0")

} // namespace

// Fills the whole table at once, so a library found but lacking one function is reported through
// why here, before any keymap is made.
bool libs::LoadXkbcommon(std::string& why) { return Load(library, why); }

extern "C" {

struct xkb_context* xkb_context_new(enum xkb_context_flags flags) {
    return At<xkb_context_new>(xkb_context_newAt)(flags);
}

// The handler receives its arguments as a va_list, so it formats them with the v forms of printf.
// A null log_fn restores the library's own logging to standard error.
void xkb_context_set_log_fn(struct xkb_context* context,
                            void (*log_fn)(struct xkb_context* context, enum xkb_log_level level,
                                           const char* format, va_list args)) {
    return At<xkb_context_set_log_fn>(xkb_context_set_log_fnAt)(context, log_fn);
}

void xkb_context_unref(struct xkb_context* context) {
    return At<xkb_context_unref>(xkb_context_unrefAt)(context);
}

// Returns the number of symbols, 0 if the level has none. The array stored through syms_out
// belongs to the keymap: it must not be freed and must not be used after the keymap is gone.
int xkb_keymap_key_get_syms_by_level(struct xkb_keymap* keymap, xkb_keycode_t key,
                                     xkb_layout_index_t layout, xkb_level_index_t level,
                                     const xkb_keysym_t** syms_out) {
    return At<xkb_keymap_key_get_syms_by_level>(xkb_keymap_key_get_syms_by_levelAt)(
        keymap, key, layout, level, syms_out);
}

// Reads exactly length bytes, so buffer needs no terminating zero. Null is returned when the text
// does not compile.
struct xkb_keymap* xkb_keymap_new_from_buffer(struct xkb_context* context, const char* buffer,
                                              size_t length, enum xkb_keymap_format format,
                                              enum xkb_keymap_compile_flags flags) {
    return At<xkb_keymap_new_from_buffer>(xkb_keymap_new_from_bufferAt)(context, buffer, length,
                                                                        format, flags);
}

// Null names, or null fields in it, select the library's defaults.
struct xkb_keymap* xkb_keymap_new_from_names(struct xkb_context* context,
                                             const struct xkb_rule_names* names,
                                             enum xkb_keymap_compile_flags flags) {
    return At<xkb_keymap_new_from_names>(xkb_keymap_new_from_namesAt)(context, names, flags);
}

void xkb_keymap_unref(struct xkb_keymap* keymap) {
    return At<xkb_keymap_unref>(xkb_keymap_unrefAt)(keymap);
}

// Adds no reference, so the result is not to be unreferenced and lasts only as long as something
// else holds the keymap.
struct xkb_keymap* xkb_state_get_keymap(struct xkb_state* state) {
    return At<xkb_state_get_keymap>(xkb_state_get_keymapAt)(state);
}

// With Wayland's xkb_v1 keymaps the keycode is the evdev code plus 8: key 30 is looked up as 38. A
// key without layouts gives XKB_LAYOUT_INVALID.
xkb_layout_index_t xkb_state_key_get_layout(struct xkb_state* state, xkb_keycode_t key) {
    return At<xkb_state_key_get_layout>(xkb_state_key_get_layoutAt)(state, key);
}

// Returns 1 or 0, but -1 when the keymap has no such modifier, so callers compare with 1 or test
// for more than 0; a plain truth test would count -1 as active.
int xkb_state_mod_name_is_active(struct xkb_state* state, const char* name,
                                 enum xkb_state_component type) {
    return At<xkb_state_mod_name_is_active>(xkb_state_mod_name_is_activeAt)(state, name, type);
}

// The state holds its own reference to the keymap, so the caller may drop its own afterwards.
struct xkb_state* xkb_state_new(struct xkb_keymap* keymap) {
    return At<xkb_state_new>(xkb_state_newAt)(keymap);
}

void xkb_state_unref(struct xkb_state* state) {
    return At<xkb_state_unref>(xkb_state_unrefAt)(state);
}

// The masks and layouts replace the previous ones instead of adding to them, so each call needs
// the full set the compositor reported. The result names the components that changed, 0 if none
// did.
enum xkb_state_component
xkb_state_update_mask(struct xkb_state* state, xkb_mod_mask_t depressed_mods,
                      xkb_mod_mask_t latched_mods, xkb_mod_mask_t locked_mods,
                      xkb_layout_index_t depressed_layout, xkb_layout_index_t latched_layout,
                      xkb_layout_index_t locked_layout) {
    return At<xkb_state_update_mask>(xkb_state_update_maskAt)(state, depressed_mods, latched_mods,
                                                              locked_mods, depressed_layout,
                                                              latched_layout, locked_layout);
}

} // extern "C"
