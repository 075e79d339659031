// Which terminals count as a Linux virtual console, the only ones from which the kernel
// display may be lit.
#include "platform/vtconsole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the decision at two levels: first on bare major and minor numbers from a table, then on
// open descriptors, whose device has to be found before the numbers can be judged. The descriptor
// tests use a fresh pseudo-terminal pair, a child process that makes the slave its controlling
// terminal and reports back through a pipe, and finally /dev/null and an invalid descriptor.
TEST(VirtualConsole, ByDeviceNumber) {
    struct Case {
        unsigned major, minor;
        bool virtualConsole;
        const char* device;
    };
    // Minors 0 and 64 of major 4 sit just outside the accepted range of 1 to 63, so an off-by-one
    // at either end fails here.
    const Case cases[] = {
        {4, 1, true, "/dev/tty1"},
        {4, 2, true, "/dev/tty2"},
        {4, 63, true, "/dev/tty63, the last virtual console"},
        {4, 0, false, "/dev/tty0, whichever console is in front"},
        {4, 64, false, "/dev/ttyS0, a serial port"},
        {4, 255, false, "/dev/ttyS191"},
        {5, 0, false, "/dev/tty, the process's own terminal"},
        {5, 1, false, "/dev/console"},
        {136, 0, false, "/dev/pts/0, a pseudo-terminal (SSH, a terminal window)"},
        {3, 1, false, "/dev/ttyp1, an old-style pseudo-terminal"},
        {204, 64, false, "/dev/ttyAMA0, an ARM serial port"},
        {7, 1, false, "/dev/vcs1, a console's screen memory, not a terminal"},
        {0, 1, false, "no device"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtconsole::IsVirtualConsole(c.major, c.minor), c.virtualConsole) << c.device;
}

// The major number of a "major:minor" device name; 0 when there is none.
unsigned MajorOf(const std::string& name) { return static_cast<unsigned>(std::atoi(name.c_str())); }

TEST(VirtualConsole, APseudoTerminalIsNotEvenThroughDevTty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // The slave has to be granted and unlocked before it is opened; on Linux, opening a locked one
    // fails.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(slave));
    const std::string device = vtconsole::DeviceName(slave);
    // Linux gives majors 136 to 143 to the slaves of Unix 98 pseudo-terminals.
    EXPECT_TRUE(MajorOf(device) >= 136 && MajorOf(device) <= 143) << device;

    // As the controlling terminal, opened as /dev/tty (5:0) the way the console opens it:
    // the number is still the pseudo-terminal's own.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        // A process gains a controlling terminal by opening one without O_NOCTTY, and only as a
        // session leader that has none yet, so the new session must come first.
        setsid();
        int own = open(slaveName.c_str(), O_RDWR); // becomes the controlling terminal
        int tty = open("/dev/tty", O_RDWR);
        std::string seen = vtconsole::DeviceName(tty);
        seen += vtconsole::OnVirtualConsole(tty) ? " virtual" : " not";
        [[maybe_unused]] ssize_t n = write(report[1], seen.data(), seen.size());
        close(own);
        // _exit leaves without running the exit handlers and stdio buffers copied from the test
        // process.
        _exit(tty >= 0 ? 0 : 1);
    }
    // With the parent's write end closed, the read below meets end of file instead of blocking if
    // the child dies before reporting.
    close(report[1]);
    char buf[64] = {};
    ssize_t n = read(report[0], buf, sizeof buf - 1);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no /dev/tty in the child";
    // For a slave numbered 136:5 the child must report "136:5 not"; "5:0 not" would mean the alias
    // was taken for the terminal.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), device + " not");
    close(slave);
    close(master);
}

TEST(VirtualConsole, NonTerminalsAreNot) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(null));
    // /dev/null is a character device with a number of its own, yet it gets no device name because
    // it is no terminal.
    EXPECT_EQ(vtconsole::DeviceName(null), "unknown");
    close(null);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(-1));
}

} // namespace
