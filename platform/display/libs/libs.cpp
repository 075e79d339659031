/*
 * Opens a shared library and looks up each function its table lists, keeping the result only when
 * all are found. Function reaches the same Load when a table is first used unloaded. The handle is
 * set last, so a non-null handle means a full table.
 */
#include "libs.h"

#include "driver.h"

#include <dlfcn.h>

namespace libs {

bool Load(Library& lib, std::string& why) {
    if (lib.handle != nullptr) return true;
    void* handle = dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = std::string(lib.soname) + " cannot be loaded" +
              (error ? std::string(": ") + error : "");
        return false;
    }
    for (int i = 0; i < lib.count; ++i) {
        lib.slots[i] = dlsym(handle, lib.names[i]);
        if (lib.slots[i] == nullptr) {
            why = std::string(lib.soname) + " has no " + lib.names[i];
            // Clears the failed slot and those filled before it, since dlclose may unmap the code
            // they point to.
            for (int k = 0; k <= i; ++k)
                lib.slots[k] = nullptr;
            dlclose(handle);
            return false;
        }
    }
    lib.handle = handle;
    return true;
}

void* Function(Library& lib, int index) {
    std::string why;
    if (lib.handle == nullptr && !Load(lib, why)) display::Fault(why);
    return lib.slots[index];
}

} // namespace libs
