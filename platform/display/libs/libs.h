// Inside the display layer: the display libraries, loaded with dlopen when their display
// is tried instead of linked, so that the program starts with none of them and loads only
// those of the display it takes. Each library is one file here that defines, under the
// library's own names, just the functions the displays call, each forwarding through a
// table of pointers that Load fills with dlsym: the displays call them as usual. A
// library is loaded once and kept until the program ends. Another library is one more
// file like libx11.cpp, its Load below, and its line in CMakeLists.txt.
#pragma once

#include <string>

namespace libs {

// One library: its soname, the functions it must have, and their addresses once loaded.
struct Library {
    const char* soname;
    const char* const* names; // the functions, in the order of `slots`
    void** slots;
    int count;
    void* handle = nullptr; // set once the library and all its functions are loaded
};

// Loads `lib` and every function it names (at once when it is loaded already); false,
// with `why` naming the library or function missing, when it cannot (nothing is kept).
bool Load(Library& lib, std::string& why);

// The function at `index` of `lib`, loaded first if need be. A library that cannot be
// loaded here is a fault of the program (display::Fault: a line saying why on standard
// error, exit code 1): each display loads its libraries before it calls them.
void* Function(Library& lib, int index);

// The libraries of the displays: true when loaded, else false with `why`.
bool LoadX11(std::string& why);       // libX11.so.6: the X11 display
bool LoadXrandr(std::string& why);    // libXrandr.so.2: the X11 display's monitors
bool LoadXinerama(std::string& why);  // libXinerama.so.1: the X11 display's monitors
bool LoadWayland(std::string& why);   // libwayland-client.so.0: the Wayland display
bool LoadXkbcommon(std::string& why); // libxkbcommon.so.0: the Wayland display's keymaps
bool LoadDrm(std::string& why);       // libdrm.so.2: the Linux console display
bool LoadZlib(std::string& why);      // libz.so.1: the terminal display's kitty images

} // namespace libs

// A library's table, in an unnamed namespace of its file, from the list FUNCTIONS(F) of
// the functions it must have: their indices (nameAt, and Count), their names, their slots,
// the Library `library` with `soname`, and At<function>(index), the library's function at
// `index` as the type of the declared `function`.
#define LIBS_TABLE(soname)                                                                         \
    enum : int { FUNCTIONS(LIBS_INDEX) Count };                                                    \
    constexpr const char* Names[Count] = {FUNCTIONS(LIBS_NAME)};                                   \
    void* slots[Count] = {};                                                                       \
    libs::Library library{soname, Names, slots, Count};                                            \
    template <auto& Declared>                                                                      \
    auto At(int index) {                                                                           \
        return reinterpret_cast<decltype(&Declared)>(libs::Function(library, index));              \
    }
#define LIBS_INDEX(name) name##At,
#define LIBS_NAME(name) #name,
