// The real fontdemo binary in broken surroundings: no crash, no hang, the documented exit
// status (or the signal's own), and the terminal's settings as they were.
#include "harness/pty.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace harness;

class Hostile : public OnPseudoTerminal {
  protected:
    // Waits (bounded) for the end of the run and returns "exit N" or "signal N".
    static std::string Outcome(DemoRun& run, Ms timeout = Ms(10000)) {
        auto status = run.Wait(timeout);
        return status ? Describe(*status) : "still running";
    }
    // A sixel terminal: answers the query, waits for the image.
    bool ShowOnSixelTerminal(DemoRun& run, LaunchOptions options = {}) {
        Launch(run, pty, options);
        return AnswerQuery(run, pty, SixelAnswer) && !WaitForImage(run, Ms(10000)).empty();
    }
    void TypeKey() { ASSERT_EQ(write(pty.master, "k", 1), 1); }
};

TEST_F(Hostile, DisplayVariableWithoutServer) {
    int number = 4242;
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
        ++number;
    DemoRun run;
    LaunchOptions options;
    options.display = ":" + std::to_string(number);
    Launch(run, pty, options);
    EXPECT_EQ(Outcome(run, Ms(5000)), "exit 1");
    EXPECT_EQ(run.Output(), Banner + Query + GraphicsError);
}

struct StdoutCase {
    const char* name;
    bool closed;
    const char* device; // nullptr: a pipe
    int code;
    std::string expected;
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class NoTerminal : public Hostile, public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(NoTerminal, StandardOutput) {
    const StdoutCase& c = GetParam();
    int fds[2] = {-1, -1};
    LaunchOptions options;
    options.noControllingTty = true;
    options.stdoutClosed = c.closed;
    if (c.device != nullptr) {
        fds[1] = open(c.device, O_WRONLY | O_CLOEXEC);
    } else if (!c.closed) {
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    }
    options.stdoutFd = fds[1];
    DemoRun run;
    Launch(run, pty, options);
    if (fds[1] >= 0) close(fds[1]);
    EXPECT_EQ(Outcome(run, Ms(5000)), "exit " + std::to_string(c.code));
    if (fds[0] >= 0) {
        std::string out(512, '\0');
        out.resize(
            static_cast<std::size_t>(std::max<ssize_t>(0, read(fds[0], out.data(), out.size()))));
        close(fds[0]);
        EXPECT_EQ(out, c.expected);
    }
    if (c.code == 101) {
        EXPECT_NE(run.Output().find("Runtime error 101"), std::string::npos) << run.Output();
    }
}

INSTANTIATE_TEST_SUITE_P(NewSession, NoTerminal,
                         ::testing::Values(StdoutCase{"Pipe", false, nullptr, 1,
                                                      Banner + GraphicsError},
                                           StdoutCase{"Closed", true, nullptr, 101, ""},
                                           StdoutCase{"Full", false, "/dev/full", 101, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Surroundings in which the demo runs as on any sixel terminal: one key ends it with exit
// code 0, and the terminal is cleared with the cursor shown again.
struct SixelCase {
    const char* name;
    LaunchOptions options;
    unsigned short columns = 80, rows = 24;
};

void PrintTo(const SixelCase& c, std::ostream* os) { *os << c.name; }

class OddSurroundings : public Hostile, public ::testing::WithParamInterface<SixelCase> {};

TEST_P(OddSurroundings, ChangeNothing) {
    const SixelCase& c = GetParam();
    Open(c.columns, c.rows);
    DemoRun run;
    ASSERT_TRUE(ShowOnSixelTerminal(run, c.options)) << run.Output();
    TypeKey();
    EXPECT_EQ(Outcome(run), "exit 0");
    std::string out = run.Output();
    ASSERT_GE(out.size(), LeaveGraphics.size());
    EXPECT_EQ(out.substr(out.size() - LeaveGraphics.size()), LeaveGraphics);
}

LaunchOptions StdinClosed() {
    LaunchOptions options;
    options.stdinClosed = true;
    return options;
}

LaunchOptions Term(const char* value) {
    LaunchOptions options;
    options.unsetEnv = {"TERM"};
    if (value != nullptr) options.extraEnv = {std::string("TERM=") + value};
    return options;
}

INSTANTIATE_TEST_SUITE_P(Sixel, OddSurroundings,
                         ::testing::Values(SixelCase{"StandardInputClosed", StdinClosed()},
                                           SixelCase{"TermUnset", Term(nullptr)},
                                           SixelCase{"TermDumb", Term("dumb")},
                                           SixelCase{"TinyTerminal", {}, 20, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    const char* name;
    int signal;
    bool duringPause; // else during the key wait
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public Hostile, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, EndTheRunAndRestoreTheTerminal) {
    const SignalCase& c = GetParam();
    DemoRun run;
    Launch(run, pty, {});
    if (c.duringPause) {
        ASSERT_TRUE(run.WaitForOutput(Banner, Ms(5000)));
    } else {
        ASSERT_TRUE(AnswerQuery(run, pty, SixelAnswer));
        ASSERT_FALSE(WaitForImage(run, Ms(10000)).empty());
        ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
    }
    kill(run.pid, c.signal);
    EXPECT_EQ(Outcome(run, Ms(5000)), "signal " + std::to_string(c.signal));
    if (!c.duringPause) {
        std::string out = run.Output();
        EXPECT_EQ(out.substr(out.size() - ShowCursor.size()), ShowCursor)
            << "the cursor is shown again";
    }
}

INSTANTIATE_TEST_SUITE_P(Run, Signals,
                         ::testing::Values(SignalCase{"SigtermDuringPause", SIGTERM, true},
                                           SignalCase{"SighupDuringPause", SIGHUP, true},
                                           SignalCase{"SigtermDuringKeyWait", SIGTERM, false},
                                           SignalCase{"SighupDuringKeyWait", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started with a hang-up ignored (as under nohup), the demo leaves it ignored: a hang-up
// during the key wait does not end it, and a key then does, as usual.
TEST_F(Hostile, AHangUpIgnoredAtStartStaysIgnored) {
    DemoRun run;
    LaunchOptions options;
    options.wrapper = {"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""};
    ASSERT_TRUE(ShowOnSixelTerminal(run, options));
    ASSERT_TRUE(WaitForInputWait(run, Ms(5000))) << "no key wait";
    kill(run.pid, SIGHUP);
    EXPECT_FALSE(run.Wait(Ms(300)).has_value()) << "a hang-up ended it";
    TypeKey();
    EXPECT_EQ(Outcome(run), "exit 0");
}

TEST_F(Hostile, SigintDuringThePauseIsActedOnAtTheKeyWait) {
    DemoRun run;
    Launch(run, pty, {});
    ASSERT_TRUE(run.WaitForOutput(Banner, Ms(5000)));
    // Not before the pause: a Ctrl-Break that comes with the banner's line is acted on there.
    ASSERT_TRUE(WaitForPause(run, Ms(5000)));
    kill(run.pid, SIGINT);
    ASSERT_TRUE(AnswerQuery(run, pty, SixelAnswer)) << "the pause went on to graphics start-up";
    // The query comes after the whole pause, which began after the launch; measured from the
    // launch, a busy machine that sees the banner late cannot make the pause look short.
    EXPECT_GE(std::chrono::system_clock::now() - run.launched, Ms(100))
        << "the pause was not shortened";
    EXPECT_EQ(Outcome(run, Ms(5000)), "exit 255");
    std::string out = run.Output();
    std::string image = WaitForImage(run, Ms(0));
    ASSERT_FALSE(image.empty()) << "the screen is drawn before the key wait acts";
    EXPECT_EQ(out.substr(out.find(image) + image.size()), "^C\r\n" + ShowCursor)
        << "the image stays; ^C, and the cursor back";
}

} // namespace
