// libdrm.so.2, loaded when the Linux console display (kmsdrm/dumbbuffer.cpp) is tried: the
// functions it calls, under their own names, each forwarded to the library's through the table that
// Load fills.
#include "libs.h"

#include <xf86drm.h>
#include <xf86drmMode.h>

namespace {

// Each name here gives an index, a name string and a slot at the same position, so the order is
// free: drmIoctl gives drmIoctlAt 0 and Names[0], drmModeSetCrtc gives 15, and Count is 16. A new
// entry also needs its forwarding function below, and a library that lacks it no longer loads at
// all.
#define FUNCTIONS(F)                                                                               \
    F(drmIoctl)                                                                                    \
    F(drmIsMaster)                                                                                 \
    F(drmModeAddFB)                                                                                \
    F(drmModeDirtyFB)                                                                              \
    F(drmModeFreeConnector)                                                                        \
    F(drmModeFreeCrtc)                                                                             \
    F(drmModeFreeEncoder)                                                                          \
    F(drmModeFreeResources)                                                                        \
    F(drmModeGetConnector)                                                                         \
    F(drmModeGetConnectorCurrent)                                                                  \
    F(drmModeGetConnectorTypeName)                                                                 \
    F(drmModeGetCrtc)                                                                              \
    F(drmModeGetEncoder)                                                                           \
    F(drmModeGetResources)                                                                         \
    F(drmModeRmFB)                                                                                 \
    F(drmModeSetCrtc)

// Expands FUNCTIONS, so it has to come after the list. The unnamed namespace keeps library, slots
// and At apart from the same names in the other libraries' files.
LIBS_TABLE("libdrm.so.2")

} // namespace

bool libs::LoadDrm(std::string& why) { return Load(library, why); }

extern "C" {

// The header's declaration of the same name gives At its pointer type, so the signature here has
// to match it. Nothing runs after the library's call, so the errno it sets reaches the caller.
int drmIoctl(int fd, unsigned long request, void* arg) {
    return At<drmIoctl>(drmIoctlAt)(fd, request, arg);
}

int drmIsMaster(int fd) { return At<drmIsMaster>(drmIsMasterAt)(fd); }

// pitch is the bytes from one row to the next, so at least width * bpp / 8: 1920 pixels at 32 bpp
// need 7680. The id written through buf_id is what drmModeSetCrtc, drmModeDirtyFB and drmModeRmFB
// take as bufferId.
int drmModeAddFB(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp,
                 uint32_t pitch, uint32_t bo_handle, uint32_t* buf_id) {
    return At<drmModeAddFB>(drmModeAddFBAt)(fd, width, height, depth, bpp, pitch, bo_handle,
                                            buf_id);
}

int drmModeDirtyFB(int fd, uint32_t bufferId, drmModeClipPtr clips, uint32_t num_clips) {
    return At<drmModeDirtyFB>(drmModeDirtyFBAt)(fd, bufferId, clips, num_clips);
}

// Takes what either connector getter returned. The memory is the library's own allocation, so it
// goes back through the library and not through free or delete.
void drmModeFreeConnector(drmModeConnectorPtr ptr) {
    return At<drmModeFreeConnector>(drmModeFreeConnectorAt)(ptr);
}

void drmModeFreeCrtc(drmModeCrtcPtr ptr) { return At<drmModeFreeCrtc>(drmModeFreeCrtcAt)(ptr); }

void drmModeFreeEncoder(drmModeEncoderPtr ptr) {
    return At<drmModeFreeEncoder>(drmModeFreeEncoderAt)(ptr);
}

void drmModeFreeResources(drmModeResPtr ptr) {
    return At<drmModeFreeResources>(drmModeFreeResourcesAt)(ptr);
}

drmModeConnectorPtr drmModeGetConnector(int fd, uint32_t connectorId) {
    return At<drmModeGetConnector>(drmModeGetConnectorAt)(fd, connectorId);
}

// Unlike drmModeGetConnector, reports what the kernel already knows without forcing a probe, so it
// is quicker but can miss a recent change of monitor.
drmModeConnectorPtr drmModeGetConnectorCurrent(int fd, uint32_t connector_id) {
    return At<drmModeGetConnectorCurrent>(drmModeGetConnectorCurrentAt)(fd, connector_id);
}

// The string belongs to the library and must not be freed; it is null for a type the library does
// not know.
const char* drmModeGetConnectorTypeName(uint32_t connector_type) {
    return At<drmModeGetConnectorTypeName>(drmModeGetConnectorTypeNameAt)(connector_type);
}

drmModeCrtcPtr drmModeGetCrtc(int fd, uint32_t crtcId) {
    return At<drmModeGetCrtc>(drmModeGetCrtcAt)(fd, crtcId);
}

drmModeEncoderPtr drmModeGetEncoder(int fd, uint32_t encoder_id) {
    return At<drmModeGetEncoder>(drmModeGetEncoderAt)(fd, encoder_id);
}

drmModeResPtr drmModeGetResources(int fd) {
    return At<drmModeGetResources>(drmModeGetResourcesAt)(fd);
}

int drmModeRmFB(int fd, uint32_t bufferId) { return At<drmModeRmFB>(drmModeRmFBAt)(fd, bufferId); }

// connectors points to count connector ids, all driven with the one mode.
int drmModeSetCrtc(int fd, uint32_t crtcId, uint32_t bufferId, uint32_t x, uint32_t y,
                   uint32_t* connectors, int count, drmModeModeInfoPtr mode) {
    return At<drmModeSetCrtc>(drmModeSetCrtcAt)(fd, crtcId, bufferId, x, y, connectors, count,
                                                mode);
}

} // extern "C"
