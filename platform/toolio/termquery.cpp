#include "platform/termquery.h"

#include "endsignals.h"
#include "platform/atomicfile.h"

#include <chrono>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace termquery {
namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int terminal = -1;
termios saved{};
struct sigaction previous[std::size(EndSignals)];

// Gives the terminal its settings back, then lets the signal end the process as usual.
void OnEndSignal(int sig) {
    tcsetattr(terminal, TCSANOW, &saved);
    endsignals::EndAsUsual(sig);
}

// Reads the answers until the device-attributes answer or the deadline. Returns the keys.
std::string Await(termreply::Answers& answers) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(termreply::GraphicsAnswerMs);
    std::string pending, keys;
    while (!answers.deviceAttributes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{terminal, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        keys += termreply::Separate(pending, answers, false);
    }
    return keys + termreply::Separate(pending, answers, true);
}

// The signal that a key typed during the round trip stands for under the saved settings.
int SignalOf(char key) {
    if (!(saved.c_lflag & ISIG) || key == '\0') return 0;
    if (key == static_cast<char>(saved.c_cc[VINTR])) return SIGINT;
    if (key == static_cast<char>(saved.c_cc[VQUIT])) return SIGQUIT;
    if (key == static_cast<char>(saved.c_cc[VSUSP])) return SIGTSTP;
    return 0;
}

} // namespace

termreply::Answers Ask(int fd) {
    termreply::Answers answers;
    if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) return answers;
    const char* name = ttyname(fd);
    if (name == nullptr) return answers;
    terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return answers;
    if (tcgetattr(terminal, &saved) != 0) {
        close(terminal);
        terminal = -1;
        return answers;
    }
    endsignals::Catch(EndSignals, OnEndSignal, previous);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::string keys;
    std::string error;
    if (tcsetattr(terminal, TCSANOW, &raw) == 0 &&
        atomicfile::WriteAll(terminal, termreply::GraphicsQuery, error))
        keys = Await(answers);
    tcsetattr(terminal, TCSANOW, &saved);
    endsignals::Release(EndSignals, previous);
    close(terminal);
    terminal = -1;
    for (char key : keys)
        if (int sig = SignalOf(key)) raise(sig);
    return answers;
}

} // namespace termquery
