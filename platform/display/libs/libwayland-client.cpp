// libwayland-client.so.0, loaded when the Wayland display (wayland/) is tried: the
// functions it and the protocols' generated code call, under their own names, each
// forwarded to the library's through the table that Load fills. The generated code's
// requests go through the variadic wl_proxy_marshal_flags, which is forwarded to
// wl_proxy_marshal_array_flags with its arguments read by the request's signature.
#include "libs.h"

#include "driver.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

#define FUNCTIONS(F)                                                                               \
    F(wl_display_cancel_read)                                                                      \
    F(wl_display_connect)                                                                          \
    F(wl_display_disconnect)                                                                       \
    F(wl_display_dispatch_pending)                                                                 \
    F(wl_display_flush)                                                                            \
    F(wl_display_get_error)                                                                        \
    F(wl_display_get_fd)                                                                           \
    F(wl_display_prepare_read)                                                                     \
    F(wl_display_read_events)                                                                      \
    F(wl_display_roundtrip)                                                                        \
    F(wl_log_set_handler_client)                                                                   \
    F(wl_proxy_add_listener)                                                                       \
    F(wl_proxy_destroy)                                                                            \
    F(wl_proxy_get_version)                                                                        \
    F(wl_proxy_get_class)                                                                          \
    F(wl_proxy_marshal_array_flags)

LIBS_TABLE("libwayland-client.so.0")

constexpr int MaxArguments = 20; // of a request, as the library allows

// The interfaces whose requests the display makes: the core protocol's and those of the
// protocols it speaks. The library tells a proxy's interface only by its name.
const wl_interface* const Interfaces[] = {
    &wl_display_interface,
    &wl_registry_interface,
    &wl_callback_interface,
    &wl_compositor_interface,
    &wl_shm_pool_interface,
    &wl_shm_interface,
    &wl_buffer_interface,
    &wl_data_offer_interface,
    &wl_data_source_interface,
    &wl_data_device_interface,
    &wl_data_device_manager_interface,
    &wl_shell_interface,
    &wl_shell_surface_interface,
    &wl_surface_interface,
    &wl_seat_interface,
    &wl_pointer_interface,
    &wl_keyboard_interface,
    &wl_touch_interface,
    &wl_output_interface,
    &wl_region_interface,
    &wl_subcompositor_interface,
    &wl_subsurface_interface,
    &xdg_wm_base_interface,
    &xdg_positioner_interface,
    &xdg_surface_interface,
    &xdg_toplevel_interface,
    &xdg_popup_interface,
    &wp_viewporter_interface,
    &wp_viewport_interface,
    &wp_fractional_scale_manager_v1_interface,
    &wp_fractional_scale_v1_interface,
};

// The request `opcode` of `proxy`'s interface. A proxy of an interface not listed above, or
// an opcode it does not have, is a fault of the program: it ends with exit code 1.
const wl_message& RequestOf(wl_proxy* proxy, std::uint32_t opcode) {
    const char* name = wl_proxy_get_class(proxy);
    for (const wl_interface* i : Interfaces) {
        if (std::strcmp(i->name, name) == 0 && opcode < static_cast<std::uint32_t>(i->method_count))
            return i->methods[opcode];
    }
    display::Fault("no request " + std::to_string(opcode) + " of " + name + " is known");
}

} // namespace

bool libs::LoadWayland(std::string& why) { return Load(library, why); }

extern "C" {

void wl_display_cancel_read(struct wl_display* display) {
    return At<wl_display_cancel_read>(wl_display_cancel_readAt)(display);
}

struct wl_display* wl_display_connect(const char* name) {
    return At<wl_display_connect>(wl_display_connectAt)(name);
}

void wl_display_disconnect(struct wl_display* display) {
    return At<wl_display_disconnect>(wl_display_disconnectAt)(display);
}

int wl_display_dispatch_pending(struct wl_display* display) {
    return At<wl_display_dispatch_pending>(wl_display_dispatch_pendingAt)(display);
}

int wl_display_flush(struct wl_display* display) {
    return At<wl_display_flush>(wl_display_flushAt)(display);
}

int wl_display_get_error(struct wl_display* display) {
    return At<wl_display_get_error>(wl_display_get_errorAt)(display);
}

int wl_display_get_fd(struct wl_display* display) {
    return At<wl_display_get_fd>(wl_display_get_fdAt)(display);
}

int wl_display_prepare_read(struct wl_display* display) {
    return At<wl_display_prepare_read>(wl_display_prepare_readAt)(display);
}

int wl_display_read_events(struct wl_display* display) {
    return At<wl_display_read_events>(wl_display_read_eventsAt)(display);
}

int wl_display_roundtrip(struct wl_display* display) {
    return At<wl_display_roundtrip>(wl_display_roundtripAt)(display);
}

void wl_log_set_handler_client(wl_log_func_t handler) {
    return At<wl_log_set_handler_client>(wl_log_set_handler_clientAt)(handler);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
    return At<wl_proxy_add_listener>(wl_proxy_add_listenerAt)(proxy, implementation, data);
}

void wl_proxy_destroy(struct wl_proxy* proxy) {
    return At<wl_proxy_destroy>(wl_proxy_destroyAt)(proxy);
}

uint32_t wl_proxy_get_version(struct wl_proxy* proxy) {
    return At<wl_proxy_get_version>(wl_proxy_get_versionAt)(proxy);
}

const char* wl_proxy_get_class(struct wl_proxy* proxy) {
    return At<wl_proxy_get_class>(wl_proxy_get_classAt)(proxy);
}

struct wl_proxy* wl_proxy_marshal_array_flags(struct wl_proxy* proxy, uint32_t opcode,
                                              const struct wl_interface* interface,
                                              uint32_t version, uint32_t flags,
                                              union wl_argument* args) {
    return At<wl_proxy_marshal_array_flags>(wl_proxy_marshal_array_flagsAt)(
        proxy, opcode, interface, version, flags, args);
}

struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode,
                                        const struct wl_interface* interface, uint32_t version,
                                        uint32_t flags, ...) {
    const wl_message& request = RequestOf(proxy, opcode);
    wl_argument args[MaxArguments] = {};
    va_list list;
    va_start(list, flags);
    int n = 0;
    // As the library reads them: the signature's letters, after its version and the
    // nullable marks.
    for (const char* c = request.signature; *c != '\0' && n < MaxArguments; ++c) {
        switch (*c) {
        case 'i': args[n++].i = va_arg(list, int32_t); break;
        case 'u': args[n++].u = va_arg(list, uint32_t); break;
        case 'f': args[n++].f = va_arg(list, wl_fixed_t); break;
        case 's': args[n++].s = va_arg(list, const char*); break;
        case 'o':
        case 'n': args[n++].o = va_arg(list, struct wl_object*); break;
        case 'a': args[n++].a = va_arg(list, struct wl_array*); break;
        case 'h': args[n++].h = va_arg(list, int32_t); break;
        default: break; // a version digit or '?'
        }
    }
    va_end(list);
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

} // extern "C"
