// The FONTDEMO_DEBUG notes: one line each on standard error when asked for, nothing else.
#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// What `diagnostics::Note(line)` writes on standard error with FONTDEMO_DEBUG as given
// (nullptr: unset).
std::string NoteWith(const char* debug, const std::string& line) {
    if (debug != nullptr) {
        setenv("FONTDEMO_DEBUG", debug, 1);
    } else {
        unsetenv("FONTDEMO_DEBUG");
    }
    int pipeFds[2];
    // Nothing drains the pipe until Note has returned; since it is non-blocking, a write to a full
    // pipe would fail instead of hanging the test.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return "pipe failed";
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    diagnostics::Note(line);
    // Putting the saved descriptor back also drops the write end held as standard error; with
    // pipeFds[1] closed too, the loop below reads what is buffered and then gets 0.
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(pipeFds[1]);
    std::string written;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        written.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    unsetenv("FONTDEMO_DEBUG");
    return written;
}

TEST(Diagnostics, OneLineOnStandardErrorOnlyWhenAskedFor) {
    struct Case {
        const char* debug;
        std::string written;
    };
    // An empty value and "0" must be as silent as an unset variable, while "yes" shows that the
    // value need not be 1.
    const Case cases[] = {
        {"1", "fontdemo: display x11: taken\n"},
        {"yes", "fontdemo: display x11: taken\n"},
        {nullptr, ""},
        {"", ""},
        {"0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteWith(c.debug, "display x11: taken"), c.written)
            << "FONTDEMO_DEBUG=" << (c.debug ? c.debug : "(unset)");
}

} // namespace
