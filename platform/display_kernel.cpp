#include "display_kinds.h"

namespace kernel {

bool Open() { return false; }
void Show(const screen::Pixels&) {}
void Close() {}
void WaitInput(const int*, int) {}

} // namespace kernel
