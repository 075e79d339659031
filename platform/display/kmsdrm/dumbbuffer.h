// Inside the platform: the screen on a Linux DRM device through a dumb buffer, without GL.
// Open takes the first /dev/dri/card* with a connected connector, that connector's
// preferred mode and a CRTC for it, and makes a 32-bit XRGB dumb buffer for it, black;
// Light sets it on the CRTC, once the first picture is in it. The seam draws the picture
// into the buffer (Target). Close puts back whatever the CRTC showed before. This module
// neither reads keys nor touches the virtual console.
#pragma once

#include "driver.h"

#include <string>

namespace dumbbuffer {

// Opens the first card that has a connected connector with a mode and makes its buffer,
// with nothing on view yet; on success `details` says what was taken ("card0, Virtual-1,
// 1280 x 800"), on failure `why` says what was missing and nothing is left open.
bool Open(std::string& details, std::string& why);

// True when this process may set the mode (it is the device's master); else false, with
// `why`.
bool CanLight(std::string& why);

// Sets the buffer made by Open on its CRTC, in its mode, keeping what the CRTC showed; on
// failure `why` says why and the device is closed.
bool Light(std::string& why);

// The buffer, for the seam to draw into (black when nothing was drawn since it was made);
// false when none is open.
bool Target(display::Target& target);

// Tells the device that the picture at `at` in the buffer changed.
void Changed(screen::Placement at);

// Restores the CRTC as it was before Open, frees the buffer and closes the device; does
// nothing when none is open.
void Close();

// The open device's descriptor (readable when it has events to read), or -1.
int Fd();

// A socket that is readable when the kernel announces that a device came or went (a card
// taken away says nothing on its own descriptor), or -1.
int DeviceEventsFd();

// Reads the device's pending events and announcements; false once the device has gone.
bool ReadEvents();

} // namespace dumbbuffer
