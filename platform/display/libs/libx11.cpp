// libX11.so.6, loaded when the X11 display (x11/) is tried: the functions it calls, under
// their own names, each forwarded to the library's through the table that Load fills.
#include "libs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The list makes 49 entries, XAllocSizeHints at index 0 to XkbLookupKeySym at 48. The functions
// below stand in a slightly different order, which does no harm because each finds its slot by
// name through its own index. An entry and its function have to be added or removed together:
// without the entry the index does not exist and the function does not compile.
#define FUNCTIONS(F)                                                                               \
    F(XAllocSizeHints)                                                                             \
    F(XChangeProperty)                                                                             \
    F(XCheckIfEvent)                                                                               \
    F(XCloseDisplay)                                                                               \
    F(XCreateBitmapFromData)                                                                       \
    F(XCreateColormap)                                                                             \
    F(XCreateGC)                                                                                   \
    F(XCreateImage)                                                                                \
    F(XCreatePixmapCursor)                                                                         \
    F(XCreateWindow)                                                                               \
    F(XDefineCursor)                                                                               \
    F(XDeleteProperty)                                                                             \
    F(XDestroyWindow)                                                                              \
    F(XFillRectangles)                                                                             \
    F(XFlush)                                                                                      \
    F(XFree)                                                                                       \
    F(XFreeColormap)                                                                               \
    F(XFreeCursor)                                                                                 \
    F(XFreeGC)                                                                                     \
    F(XFreePixmap)                                                                                 \
    F(XGetAtomName)                                                                                \
    F(XGetErrorText)                                                                               \
    F(XGetWindowAttributes)                                                                        \
    F(XGetWindowProperty)                                                                          \
    F(XIfEvent)                                                                                    \
    F(XInternAtoms)                                                                                \
    F(XMapWindow)                                                                                  \
    F(XMatchVisualInfo)                                                                            \
    F(XMoveResizeWindow)                                                                           \
    F(XNextEvent)                                                                                  \
    F(XOpenDisplay)                                                                                \
    F(XPending)                                                                                    \
    F(XPutImage)                                                                                   \
    F(XQueryPointer)                                                                               \
    F(XSelectInput)                                                                                \
    F(XSendEvent)                                                                                  \
    F(XSetClassHint)                                                                               \
    F(XSetErrorHandler)                                                                            \
    F(XSetForeground)                                                                              \
    F(XSetIOErrorHandler)                                                                          \
    F(XSetInputFocus)                                                                              \
    F(XSetWMHints)                                                                                 \
    F(XSetWMNormalHints)                                                                           \
    F(XSetWMProtocols)                                                                             \
    F(XStoreName)                                                                                  \
    F(XSync)                                                                                       \
    F(XTranslateCoordinates)                                                                       \
    F(XUnmapWindow)                                                                                \
    F(XkbLookupKeySym)

// One missing function fails the whole load, so LoadX11 returns false even if the display would
// seldom call it.
LIBS_TABLE("libX11.so.6")

} // namespace

bool libs::LoadX11(std::string& why) { return Load(library, why); }

extern "C" {

// Null when memory runs out. The caller owns the structure and releases it with XFree.
XSizeHints* XAllocSizeHints() { return At<XAllocSizeHints>(XAllocSizeHintsAt)(); }

// a4 is the format, 8, 16 or 32 bits an element, and a7 counts elements, not bytes. For format 32
// Xlib reads an array of long, so two atoms take 16 bytes at a6 where long has 8 bytes, though
// only 8 bytes of data are sent.
int XChangeProperty(Display* a0, Window a1, Atom a2, Atom a3, int a4, int a5,
                    const unsigned char* a6, int a7) {
    return At<XChangeProperty>(XChangePropertyAt)(a0, a1, a2, a3, a4, a5, a6, a7);
}

// Does not wait: returns False when no queued event satisfies a2. The predicate runs inside Xlib,
// so it must not call Xlib functions itself; a3 is passed on to it.
Bool XCheckIfEvent(Display* a0, XEvent* a1, Bool (*a2)(Display*, XEvent*, XPointer), XPointer a3) {
    return At<XCheckIfEvent>(XCheckIfEventAt)(a0, a1, a2, a3);
}

int XCloseDisplay(Display* a0) { return At<XCloseDisplay>(XCloseDisplayAt)(a0); }

// The pixmap has a depth of 1, as XCreatePixmapCursor requires of its source and mask.
Pixmap XCreateBitmapFromData(Display* a0, Drawable a1, const char* a2, unsigned int a3,
                             unsigned int a4) {
    return At<XCreateBitmapFromData>(XCreateBitmapFromDataAt)(a0, a1, a2, a3, a4);
}

Colormap XCreateColormap(Display* a0, Window a1, Visual* a2, int a3) {
    return At<XCreateColormap>(XCreateColormapAt)(a0, a1, a2, a3);
}

// a2 is a mask naming which fields of a3 are read; the others keep the server's defaults.
GC XCreateGC(Display* a0, Drawable a1, unsigned long a2, XGCValues* a3) {
    return At<XCreateGC>(XCreateGCAt)(a0, a1, a2, a3);
}

// The image refers to the pixels at a5 without copying them, so they must outlive it.
// XDestroyImage is absent from the list because Xutil.h makes it a macro that calls through a
// pointer inside the XImage; it also frees the pixels with free, so memory obtained otherwise has
// to be detached from the image first.
XImage* XCreateImage(Display* a0, Visual* a1, unsigned int a2, int a3, int a4, char* a5,
                     unsigned int a6, unsigned int a7, int a8, int a9) {
    return At<XCreateImage>(XCreateImageAt)(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// The pixmaps can be freed once the cursor is made. a5 and a6 are the hotspot and must lie within
// the source pixmap.
Cursor XCreatePixmapCursor(Display* a0, Pixmap a1, Pixmap a2, XColor* a3, XColor* a4,
                           unsigned int a5, unsigned int a6) {
    return At<XCreatePixmapCursor>(XCreatePixmapCursorAt)(a0, a1, a2, a3, a4, a5, a6);
}

// a10 selects the fields of a11 that count. With a visual or depth other than the parent's, the
// colormap and a border pixel have to be among them, or the server answers with BadMatch.
Window XCreateWindow(Display* a0, Window a1, int a2, int a3, unsigned int a4, unsigned int a5,
                     unsigned int a6, int a7, unsigned int a8, Visual* a9, unsigned long a10,
                     XSetWindowAttributes* a11) {
    return At<XCreateWindow>(XCreateWindowAt)(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

int XDefineCursor(Display* a0, Window a1, Cursor a2) {
    return At<XDefineCursor>(XDefineCursorAt)(a0, a1, a2);
}

int XDestroyWindow(Display* a0, Window a1) { return At<XDestroyWindow>(XDestroyWindowAt)(a0, a1); }

int XFillRectangles(Display* a0, Drawable a1, GC a2, XRectangle* a3, int a4) {
    return At<XFillRectangles>(XFillRectanglesAt)(a0, a1, a2, a3, a4);
}

int XFlush(Display* a0) { return At<XFlush>(XFlushAt)(a0); }

// For memory that Xlib itself handed out, such as the results of XAllocSizeHints, XGetAtomName and
// XGetWindowProperty.
int XFree(void* a0) { return At<XFree>(XFreeAt)(a0); }

int XFreeColormap(Display* a0, Colormap a1) { return At<XFreeColormap>(XFreeColormapAt)(a0, a1); }

int XFreeCursor(Display* a0, Cursor a1) { return At<XFreeCursor>(XFreeCursorAt)(a0, a1); }

int XFreeGC(Display* a0, GC a1) { return At<XFreeGC>(XFreeGCAt)(a0, a1); }

int XFreePixmap(Display* a0, Pixmap a1) { return At<XFreePixmap>(XFreePixmapAt)(a0, a1); }

char* XGetAtomName(Display* a0, Atom a1) { return At<XGetAtomName>(XGetAtomNameAt)(a0, a1); }

int XGetErrorText(Display* a0, int a1, char* a2, int a3) {
    return At<XGetErrorText>(XGetErrorTextAt)(a0, a1, a2, a3);
}

// Returns Success, which is 0, when it works, the reverse of XGetWindowAttributes. a3 and a4 count
// 32-bit units whatever the format: an offset of 1 skips 4 bytes. Items of format 32 come back as
// an array of long. What remains unread is reported through a10, and the buffer stored through a11
// is released with XFree.
int XGetWindowProperty(Display* a0, Window a1, Atom a2, long a3, long a4, int a5, Atom a6, Atom* a7,
                       int* a8, unsigned long* a9, unsigned long* a10, unsigned char** a11) {
    return At<XGetWindowProperty>(XGetWindowPropertyAt)(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10,
                                                        a11);
}

// Resolves a2 names in one exchange with the server instead of one each. With a3 true, names the
// server does not have yet give None instead of being created.
int XInternAtoms(Display* a0, char** a1, int a2, int a3, Atom* a4) {
    return At<XInternAtoms>(XInternAtomsAt)(a0, a1, a2, a3, a4);
}

int XMapWindow(Display* a0, Window a1) { return At<XMapWindow>(XMapWindowAt)(a0, a1); }

// Returns zero when the screen has no visual of that depth and class, and a4 is then not to be
// used.
int XMatchVisualInfo(Display* a0, int a1, int a2, int a3, XVisualInfo* a4) {
    return At<XMatchVisualInfo>(XMatchVisualInfoAt)(a0, a1, a2, a3, a4);
}

int XMoveResizeWindow(Display* a0, Window a1, int a2, int a3, unsigned int a4, unsigned int a5) {
    return At<XMoveResizeWindow>(XMoveResizeWindowAt)(a0, a1, a2, a3, a4, a5);
}

// Blocks while the queue is empty, so a loop that must not wait asks XPending first.
int XNextEvent(Display* a0, XEvent* a1) { return At<XNextEvent>(XNextEventAt)(a0, a1); }

// A null a0 means the display named by the DISPLAY environment variable. Null is returned when no
// connection can be made.
Display* XOpenDisplay(const char* a0) { return At<XOpenDisplay>(XOpenDisplayAt)(a0); }

// The waiting form of XCheckIfEvent: it blocks until an event satisfies a2, and the same ban on
// Xlib calls in the predicate applies.
int XIfEvent(Display* a0, XEvent* a1, Bool (*a2)(Display*, XEvent*, XPointer), XPointer a3) {
    return At<XIfEvent>(XIfEventAt)(a0, a1, a2, a3);
}

// Counts events that can be read without blocking, sending buffered requests first if none is
// queued.
int XPending(Display* a0) { return At<XPending>(XPendingAt)(a0); }

int XDeleteProperty(Display* a0, Window a1, Atom a2) {
    return At<XDeleteProperty>(XDeletePropertyAt)(a0, a1, a2);
}

Status XGetWindowAttributes(Display* a0, Window a1, XWindowAttributes* a2) {
    return At<XGetWindowAttributes>(XGetWindowAttributesAt)(a0, a1, a2);
}

// a4 and a5 are the corner within the image, a6 and a7 the corner within the drawable, so a part
// of a frame can be sent alone.
int XPutImage(Display* a0, Drawable a1, GC a2, XImage* a3, int a4, int a5, int a6, int a7,
              unsigned int a8, unsigned int a9) {
    return At<XPutImage>(XPutImageAt)(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// Returns False when the pointer is on another screen than a1; the position relative to the window
// is then not meaningful.
int XQueryPointer(Display* a0, Window a1, Window* a2, Window* a3, int* a4, int* a5, int* a6,
                  int* a7, unsigned int* a8) {
    return At<XQueryPointer>(XQueryPointerAt)(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

Bool XTranslateCoordinates(Display* a0, Window a1, Window a2, int a3, int a4, int* a5, int* a6,
                           Window* a7) {
    return At<XTranslateCoordinates>(XTranslateCoordinatesAt)(a0, a1, a2, a3, a4, a5, a6, a7);
}

// Replaces this client's earlier mask for the window, so a2 has to hold all the events wanted, not
// just new ones.
int XSelectInput(Display* a0, Window a1, long a2) {
    return At<XSelectInput>(XSelectInputAt)(a0, a1, a2);
}

int XSendEvent(Display* a0, Window a1, int a2, long a3, XEvent* a4) {
    return At<XSendEvent>(XSendEventAt)(a0, a1, a2, a3, a4);
}

int XSetClassHint(Display* a0, Window a1, XClassHint* a2) {
    return At<XSetClassHint>(XSetClassHintAt)(a0, a1, a2);
}

// The handler serves the whole process, not one connection. The previous one is returned so that
// it can be put back. Errors arrive later than the request that caused them, so XSync belongs
// before a handler is swapped.
XErrorHandler XSetErrorHandler(XErrorHandler a0) {
    return At<XSetErrorHandler>(XSetErrorHandlerAt)(a0);
}

int XSetForeground(Display* a0, GC a1, unsigned long a2) {
    return At<XSetForeground>(XSetForegroundAt)(a0, a1, a2);
}

// Called when the connection is lost. Xlib ends the process if the handler returns.
XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler a0) {
    return At<XSetIOErrorHandler>(XSetIOErrorHandlerAt)(a0);
}

// The server answers with BadMatch if the window is not viewable at that moment, so a window just
// mapped may be too early.
int XSetInputFocus(Display* a0, Window a1, int a2, Time a3) {
    return At<XSetInputFocus>(XSetInputFocusAt)(a0, a1, a2, a3);
}

int XSetWMHints(Display* a0, Window a1, XWMHints* a2) {
    return At<XSetWMHints>(XSetWMHintsAt)(a0, a1, a2);
}

void XSetWMNormalHints(Display* a0, Window a1, XSizeHints* a2) {
    return At<XSetWMNormalHints>(XSetWMNormalHintsAt)(a0, a1, a2);
}

int XSetWMProtocols(Display* a0, Window a1, Atom* a2, int a3) {
    return At<XSetWMProtocols>(XSetWMProtocolsAt)(a0, a1, a2, a3);
}

int XStoreName(Display* a0, Window a1, const char* a2) {
    return At<XStoreName>(XStoreNameAt)(a0, a1, a2);
}

// Unlike XFlush, waits until the server has handled the requests sent so far. A non-zero a1 also
// throws away the queued events.
int XSync(Display* a0, int a1) { return At<XSync>(XSyncAt)(a0, a1); }

int XUnmapWindow(Display* a0, Window a1) { return At<XUnmapWindow>(XUnmapWindowAt)(a0, a1); }

// Returns False when the key has no symbol in the state a2. The modifiers used up in finding the
// symbol are reported through a3.
int XkbLookupKeySym(Display* a0, KeyCode a1, unsigned int a2, unsigned int* a3, KeySym* a4) {
    return At<XkbLookupKeySym>(XkbLookupKeySymAt)(a0, a1, a2, a3, a4);
}

} // extern "C"
