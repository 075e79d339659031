/*
 * Opens the terminal anew by name, sends the graphics query in raw mode and sorts what comes back
 * into answers and typed keys. The normal path and the signal handler both restore the settings
 * through ttyio::LeaveRaw.
 */
#include "platform/termquery.h"

#include "platform/endsignals.h"
#include "platform/ttyio.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace termquery {
namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Gives the terminal its settings back, then lets the signal end the process as usual.
void OnEndSignal(int sig) {
    ttyio::LeaveRaw();
    endsignals::EndAsUsual(sig);
}

} // namespace

termreply::Answers Ask(int fd) {
    termreply::Answers answers;
    if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) return answers;
    const char* name = ttyname(fd);
    if (name == nullptr) return answers;
    const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return answers;
    // Caught before raw mode begins and released after it ends, so that an end signal in between
    // still restores the terminal.
    endsignals::Catch(EndSignals, OnEndSignal);
    std::string keys;
    if (ttyio::EnterRaw(terminal)) {
        std::string pending;
        if (ttyio::WriteAll(terminal, termreply::GraphicsQuery) == 0 &&
            ttyio::AwaitAnswers(terminal, termreply::GraphicsAnswerMs, pending, answers, keys))
            keys += termreply::Separate(pending, answers, true);
        ttyio::LeaveRaw();
    }
    endsignals::Release(EndSignals);
    close(terminal);
    // Raised only after Release, so a typed Ctrl-C meets the process's own action for SIGINT, not
    // OnEndSignal.
    for (char key : keys)
        if (int sig = ttyio::SignalOfKey(key)) raise(sig);
    return answers;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool TakesEscapes(int fd) { return isatty(fd) != 0; }

} // namespace termquery
