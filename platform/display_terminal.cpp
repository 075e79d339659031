#include "display_kinds.h"

namespace terminal {

bool Open() { return false; }
void Show(const screen::Pixels&) {}
void Close() {}

} // namespace terminal
