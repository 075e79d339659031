// libz.so.1, loaded when the terminal display speaks kitty graphics, whose images are
// compressed (termimage.h): the functions that calls, under their own names, each forwarded
// to the library's through the table that Load fills.
#include "libs.h"

#include <zlib.h>

namespace {

#define FUNCTIONS(F)                                                                               \
    F(compress2)                                                                                   \
    F(compressBound)

LIBS_TABLE("libz.so.1")

} // namespace

bool libs::LoadZlib(std::string& why) { return Load(library, why); }

extern "C" {

int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
    return At<compress2>(compress2At)(dest, destLen, source, sourceLen, level);
}

uLong compressBound(uLong sourceLen) { return At<compressBound>(compressBoundAt)(sourceLen); }

} // extern "C"
