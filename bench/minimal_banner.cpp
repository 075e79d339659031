// The floor for launch to banner: a program that only writes the demo's banner line on
// its controlling terminal (standard output without one), as the demo's console does, and
// ends. Timed by window_timer, run_wayland_bench and console_timer beside the demo.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main() {
    constexpr char Banner[] = "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam\r\n";
    int out = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) out = STDOUT_FILENO;
    return write(out, Banner, std::strlen(Banner)) < 0 ? 1 : 0;
}
