// The floor for the demo's Linux console display: the least a program needs to show the
// demonstration screen on a virtual console through DRM and wait for a key, with plain
// libdrm. It draws the screen of generator state 0 with the font library into a buffer of
// palette indices, takes the first /dev/dri/card* with a connected connector, that
// connector's preferred mode and a CRTC, puts the picture (largest whole-number scale,
// centred on black) into an XRGB8888 dumb buffer and sets it on the CRTC, the console in
// graphics mode. Then it reads one byte from the terminal (non-canonical, no echo, the
// console's own keyboard mode), puts the CRTC, the console's mode and the terminal back
// and exits 0. No pause, no banner, no signal handling. Exits 1 without a DRM device.
#include "fontdemo/demorequests.h"
#include "hatchfont/hatchfont.h"
#include "platform/screen.h"

#include <xf86drm.h>
#include <xf86drmMode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

int main() {
    std::vector<std::uint8_t> indices(screen::PixelCount, 0);
    std::uint32_t state = 0;
    for (const DrawRequest& r : DemoRequests)
        state = hatchfont::DrawText({indices.data(), screen::Width, screen::Height, screen::Width},
                                    r.text, r.x, r.y, static_cast<std::uint8_t>(r.color), r.spacing,
                                    state);

    for (int n = 0; n < 16; ++n) {
        const std::string path = "/dev/dri/card" + std::to_string(n);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        drmModeRes* res = drmModeGetResources(fd);
        for (int i = 0; res != nullptr && i < res->count_connectors; ++i) {
            drmModeConnector* c = drmModeGetConnector(fd, res->connectors[i]);
            if (c == nullptr || c->connection != DRM_MODE_CONNECTED || c->count_modes == 0) {
                drmModeFreeConnector(c);
                continue;
            }
            drmModeModeInfo mode = c->modes[0];
            for (int m = 0; m < c->count_modes; ++m)
                if (c->modes[m].type & DRM_MODE_TYPE_PREFERRED) mode = c->modes[m];
            std::uint32_t crtc = 0;
            for (int e = 0; e < c->count_encoders && crtc == 0; ++e) {
                drmModeEncoder* enc = drmModeGetEncoder(fd, c->encoders[e]);
                for (int k = 0; enc != nullptr && k < res->count_crtcs && crtc == 0; ++k)
                    if (enc->possible_crtcs & (1u << k)) crtc = res->crtcs[k];
                drmModeFreeEncoder(enc);
            }
            drm_mode_create_dumb create{};
            create.width = mode.hdisplay;
            create.height = mode.vdisplay;
            create.bpp = 32;
            std::uint32_t fb = 0;
            drm_mode_map_dumb map{};
            if (crtc == 0 || drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0 ||
                drmModeAddFB(fd, mode.hdisplay, mode.vdisplay, 24, 32, create.pitch, create.handle,
                             &fb) != 0 ||
                (map.handle = create.handle, drmIoctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0))
                return 1;
            auto* pixels =
                static_cast<std::uint8_t*>(mmap(nullptr, create.size, PROT_READ | PROT_WRITE,
                                                MAP_SHARED, fd, static_cast<off_t>(map.offset)));
            if (pixels == MAP_FAILED) return 1;
            std::memset(pixels, 0, create.size);
            const int w = mode.hdisplay, h = mode.vdisplay;
            const int scale = std::max(1, std::min(w / screen::Width, h / screen::Height));
            const int left = (w - screen::Width * scale) / 2,
                      top = (h - screen::Height * scale) / 2;
            for (int y = 0; y < screen::Height * scale && top + y < h; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(pixels + (top + y) * create.pitch);
                for (int x = 0; x < screen::Width * scale && left + x < w; ++x) {
                    const screen::Rgb c =
                        screen::Palette[indices[(y / scale) * screen::Width + x / scale] & 15];
                    row[left + x] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
                }
            }
            drmModeCrtc* before = drmModeGetCrtc(fd, crtc);
            std::uint32_t connector = c->connector_id;
            ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS);
            drmModeSetCrtc(fd, crtc, fb, 0, 0, &connector, 1, &mode);
            drmModeDirtyFB(fd, fb, nullptr, 0);

            termios saved{}, raw{};
            tcgetattr(STDIN_FILENO, &saved);
            raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            char key = 0;
            [[maybe_unused]] ssize_t got = read(STDIN_FILENO, &key, 1);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);

            if (before != nullptr && before->mode_valid)
                drmModeSetCrtc(fd, crtc, before->buffer_id, before->x, before->y, &connector, 1,
                               &before->mode);
            ioctl(STDIN_FILENO, KDSETMODE, KD_TEXT);
            return 0;
        }
        drmModeFreeResources(res);
        close(fd);
    }
    std::fprintf(stderr, "minimal_drm: no DRM device with a connected connector\n");
    return 1;
}
