// The runtime's system side on Windows: the local time of day and the standard handles.
#include "platform/system.h"

#include "platform/console.h"

#include <windows.h>

std::uint32_t TimeOfDayState() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return TimeOfDaySeed(local.wHour, local.wMinute, local.wSecond > 59 ? 59u : local.wSecond,
                         static_cast<unsigned>(local.wMilliseconds / 10));
}

void SystemInit() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) console::NoteStandardOutputClosed();
}
