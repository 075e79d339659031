#include "dumbbuffer.h"

#include "platform/waiting.h"

#include <xf86drm.h>
#include <xf86drmMode.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <linux/netlink.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dumbbuffer {
namespace {

// The open device and its buffer on view: the module's whole state, reset by Close.
struct Device {
    int fd = -1;
    std::uint32_t crtcId = 0, connectorId = 0;
    drmModeCrtc* previous = nullptr; // what the CRTC showed before: put back on Close
    std::uint32_t handle = 0, fbId = 0, pitch = 0, width = 0, height = 0;
    std::uint8_t* mapped = nullptr;
    std::size_t mappedSize = 0;
    int uevents = -1; // the kernel's device announcements: a removed card says nothing on its fd
    drmModeModeInfo mode{}; // the mode Light sets
    bool black = false;     // all of the buffer is black: nothing drawn since it was made
    std::string name;       // the card's, for the notes
    std::string where;      // the card, the connector and the mode, for the notes
};
Device device;

// A socket for the kernel's device events (no udev needed), or -1.
int WatchDevices() {
    const int s =
        socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (s < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The connector's preferred mode, else its first (the kernel lists the best first).
const drmModeModeInfo* PreferredMode(const drmModeConnector* c) {
    for (int i = 0; i < c->count_modes; ++i)
        if (c->modes[i].type & DRM_MODE_TYPE_PREFERRED) return &c->modes[i];
    return c->count_modes > 0 ? &c->modes[0] : nullptr;
}

// A CRTC that can drive `c`: the one its encoder drives now, else the first free one
// that one of its encoders can use; 0 when none.
std::uint32_t CrtcFor(int card, const drmModeRes* res, const drmModeConnector* c) {
    if (drmModeEncoder* e = drmModeGetEncoder(card, c->encoder_id)) {
        std::uint32_t id = e->crtc_id;
        drmModeFreeEncoder(e);
        if (id != 0) return id;
    }
    for (int i = 0; i < c->count_encoders; ++i) {
        drmModeEncoder* e = drmModeGetEncoder(card, c->encoders[i]);
        if (e == nullptr) continue;
        const std::uint32_t possible = e->possible_crtcs;
        drmModeFreeEncoder(e);
        for (int k = 0; k < res->count_crtcs && k < 32; ++k)
            if (possible & (1u << k)) return res->crtcs[k];
    }
    return 0;
}

void FreeBuffer(int card) {
    if (device.mapped != nullptr) munmap(device.mapped, device.mappedSize);
    device.mapped = nullptr;
    if (device.fbId != 0) drmModeRmFB(card, device.fbId);
    device.fbId = 0;
    if (device.handle != 0) {
        drm_mode_destroy_dumb destroy{};
        destroy.handle = device.handle;
        drmIoctl(card, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
    }
    device.handle = 0;
}

// A black XRGB8888 dumb buffer of `w` x `h`, mapped; false (nothing left) when it fails.
bool MakeBuffer(int card, std::uint32_t w, std::uint32_t h, std::string& why) {
    drm_mode_create_dumb create{};
    create.width = w;
    create.height = h;
    create.bpp = 32;
    if (drmIoctl(card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) {
        why = std::string("no dumb buffer: ") + std::strerror(errno);
        return false;
    }
    device.handle = create.handle;
    device.pitch = create.pitch;
    device.mappedSize = create.size;
    if (drmModeAddFB(card, w, h, 24, 32, device.pitch, device.handle, &device.fbId) != 0) {
        device.fbId = 0;
        why = std::string("no frame buffer: ") + std::strerror(errno);
        FreeBuffer(card);
        return false;
    }
    drm_mode_map_dumb map{};
    map.handle = device.handle;
    void* p = MAP_FAILED;
    if (drmIoctl(card, DRM_IOCTL_MODE_MAP_DUMB, &map) == 0)
        p = mmap(nullptr, device.mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, card,
                 static_cast<off_t>(map.offset));
    if (p == MAP_FAILED) {
        why = std::string("the dumb buffer cannot be mapped: ") + std::strerror(errno);
        FreeBuffer(card);
        return false;
    }
    device.mapped = static_cast<std::uint8_t*>(p);
    // Opaque black (XRGB), as the copy's margins are.
    std::fill_n(reinterpret_cast<std::uint32_t*>(device.mapped), device.mappedSize / 4,
                screen::PaletteXrgb[0]);
    device.black = true;
    return true;
}

// Makes a buffer for the first connected connector of `card` with a mode and a CRTC;
// false, with `why` and nothing left behind, when it cannot. Nothing is on view yet.
bool Prepare(int card, const std::string& name, std::string& details, std::string& why) {
    drmModeRes* res = drmModeGetResources(card);
    if (res == nullptr) {
        why = name + " has no mode setting";
        return false;
    }
    bool made = false;
    why = name + " has no connected connector";
    for (int i = 0; i < res->count_connectors && !made; ++i) {
        // What the kernel knows already (the console probed it at boot), else a probe.
        drmModeConnector* c = drmModeGetConnectorCurrent(card, res->connectors[i]);
        if (c != nullptr && (c->connection != DRM_MODE_CONNECTED || c->count_modes == 0)) {
            drmModeFreeConnector(c);
            c = drmModeGetConnector(card, res->connectors[i]);
        }
        if (c == nullptr) continue;
        const drmModeModeInfo* mode = PreferredMode(c);
        const std::uint32_t crtc =
            c->connection == DRM_MODE_CONNECTED && mode != nullptr ? CrtcFor(card, res, c) : 0;
        if (c->connection == DRM_MODE_CONNECTED && mode != nullptr && crtc == 0)
            why = name + ": no CRTC for the connected connector";
        if (crtc != 0 && MakeBuffer(card, mode->hdisplay, mode->vdisplay, why)) {
            made = true;
            device.mode = *mode;
            device.crtcId = crtc;
            device.connectorId = c->connector_id;
            device.width = mode->hdisplay;
            device.height = mode->vdisplay;
            const char* type = drmModeGetConnectorTypeName(c->connector_type);
            device.name = name;
            device.where = name + ", " + (type ? type : "connector") + "-" +
                           std::to_string(c->connector_type_id) + ", " +
                           std::to_string(device.width) + " x " + std::to_string(device.height);
            details = device.where;
        }
        drmModeFreeConnector(c);
    }
    drmModeFreeResources(res);
    return made;
}

} // namespace

bool Open(std::string& details, std::string& why) {
    Close();
    glob_t cards{};
    why = "no DRM device (/dev/dri/card*)";
    if (glob("/dev/dri/card[0-9]*", 0, nullptr, &cards) == 0) {
        for (std::size_t i = 0; i < cards.gl_pathc && device.fd < 0; ++i) {
            const std::string path = cards.gl_pathv[i];
            const int card = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (card < 0) {
                why = path + ": " + std::strerror(errno);
                continue;
            }
            if (Prepare(card, path.substr(path.rfind('/') + 1), details, why)) {
                device.fd = card;
            } else {
                close(card);
            }
        }
    }
    globfree(&cards);
    if (device.fd >= 0) device.uevents = WatchDevices();
    return device.fd >= 0;
}

bool CanLight(std::string& why) {
    if (device.fd >= 0 && drmIsMaster(device.fd)) return true;
    why = device.name + ": another program has the display (not the DRM master)";
    return false;
}

bool Light(std::string& why) {
    if (device.fd < 0) return false;
    drmModeCrtc* before = drmModeGetCrtc(device.fd, device.crtcId);
    std::uint32_t conn = device.connectorId;
    if (drmModeSetCrtc(device.fd, device.crtcId, device.fbId, 0, 0, &conn, 1, &device.mode) != 0) {
        why = device.name + ": the mode cannot be set: " + std::strerror(errno);
        if (before != nullptr) drmModeFreeCrtc(before);
        Close();
        return false;
    }
    device.previous = before;
    return true;
}

bool Target(display::Target& t) {
    if (device.mapped == nullptr) return false;
    t.pixels = reinterpret_cast<std::byte*>(device.mapped);
    t.width = static_cast<int>(device.width);
    t.height = static_cast<int>(device.height);
    t.pitch = device.pitch;
    t.black = device.black;
    t.where = device.where;
    device.black = false;
    return true;
}

void Changed(screen::Placement at) {
    if (device.mapped == nullptr) return;
    const int w = static_cast<int>(device.width), h = static_cast<int>(device.height);
    // Devices that copy the buffer to the screen (virtio-gpu) want to be told.
    const auto edge = [](int v, int size) {
        return static_cast<std::uint16_t>(std::clamp(v, 0, size));
    };
    drmModeClip clip{edge(at.left, w), edge(at.top, h), edge(at.left + screen::Width * at.scale, w),
                     edge(at.top + screen::Height * at.scale, h)};
    drmModeDirtyFB(device.fd, device.fbId, &clip, 1);
}

void Close() {
    if (device.fd < 0) return;
    if (device.previous != nullptr) {
        std::uint32_t conn = device.connectorId;
        if (device.previous->mode_valid)
            drmModeSetCrtc(device.fd, device.crtcId, device.previous->buffer_id, device.previous->x,
                           device.previous->y, &conn, 1, &device.previous->mode);
        drmModeFreeCrtc(device.previous);
    }
    FreeBuffer(device.fd);
    close(device.fd);
    if (device.uevents >= 0) close(device.uevents);
    device = Device{};
}

int Fd() { return device.fd; }

int DeviceEventsFd() { return device.uevents; }

bool ReadEvents() {
    if (device.fd < 0) return false;
    char buffer[4096];
    bool announced = false;
    while (device.uevents >= 0 && recv(device.uevents, buffer, sizeof buffer, 0) > 0)
        announced = true;
    if (announced) { // some device came or went: this one, if it answers no more
        drm_mode_card_res res{};
        if (drmIoctl(device.fd, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0 && errno == ENODEV)
            return false;
    }
    waiting::Watched card{device.fd};
    if (waiting::ForAnyOf({&card, 1}, {}, 0).failed) return false;
    if (card.hungUp) return false;
    if (!card.readable) return true;
    char events[1024];
    const ssize_t n = read(device.fd, events, sizeof events);
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

} // namespace dumbbuffer
