// The notes on a web page: a page has no environment to turn them on and no standard
// error to write them to, so there are none.
#include "platform/diagnostics.h"

namespace diagnostics {

bool On() { return false; }

void Note(std::string_view) {}

void Hold() {}

void Release() {}

} // namespace diagnostics
