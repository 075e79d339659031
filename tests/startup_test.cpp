// The font start-up in a child process without a controlling terminal, so that console
// output goes to the standard output, which the test reads.
#include "fontdemo/hatchdraw.h"
#include "platform/crt.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test forks a child that runs the start-up or console code, and judges it by its exit status
// and the bytes it wrote. InNewSession calls setsid in the child, so that there is no controlling
// terminal, points the standard output at a pipe or the given descriptor, reads until end of file
// and only then reaps the child. Checks made inside a child come back as exit codes, since a gtest
// failure there would stay in the child's copy of the test state.
struct ChildRun {
    int status = -1;
    std::string output;
};

// Runs `body` in a new session with the standard output `outFd` (or a pipe when -1).
template <typename Body>
ChildRun InNewSession(Body body, int outFd = -1) {
    int pipeFds[2] = {-1, -1};
    // On a failed pipe the status stays -1, which WIFEXITED rejects, so the caller's ASSERT_TRUE
    // fails.
    if (outFd < 0 && pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(outFd < 0 ? pipeFds[1] : outFd, 1);
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        body();
        // Skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(0);
    }
    ChildRun run;
    if (pipeFds[0] >= 0) {
        // While the parent holds a write end, read never reports end of file and the loop below
        // would hang.
        close(pipeFds[1]);
        char buf[256];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
            run.output.append(buf, static_cast<std::size_t>(n));
        close(pipeFds[0]);
    }
    // Reaped only after the reading: a child blocked on a full pipe could not exit.
    waitpid(pid, &run.status, 0);
    return run;
}

TEST(InitHatchFont, WritesTheBannerAsOneCrLfLineThenPauses) {
    ChildRun run = InNewSession([] {
        CrtInit();
        auto start = std::chrono::steady_clock::now();
        InitHatchFont();
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed < std::chrono::milliseconds(100)) _exit(3);
        if (GetRandSeed() == 0) _exit(4); // seeded (00:00:00.00 aside)
        Halt(0);
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output, "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam\r\n");
}

TEST(InitHatchFont, AFailedBannerWriteIsReportedAndEndsTheRun) {
    // Every write to this device fails with ENOSPC.
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ChildRun run = InNewSession(
        [] {
            CrtInit();
            InitHatchFont();
            // Reached only if InitHatchFont returns; status 0 then fails the check for 101.
            _exit(0);
        },
        full);
    close(full);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 101);
}

TEST(ConsoleOutput, EveryByteReachesANonBlockingOutputThatReadsSlowly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The 100,002 bytes are many times the requested 4096, so the writer meets a full pipe
    // repeatedly.
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    fcntl(fds[1], F_SETFL, O_NONBLOCK); // a full buffer makes write return EAGAIN
    const std::string line(100'000, 'h');
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(fds[1], 1);
        close(fds[0]);
        CrtInit();
        WriteText(line);
        WriteLineEnd();
        CheckOutput();
        Halt(0);
    }
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    usleep(100'000); // let the writer fill the pipe first
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        usleep(200);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, line + "\r\n");
}

TEST(Delay, SleepsThroughSignals) {
    ChildRun run = InNewSession([] {
        CrtInit(); // SIGINT only sets the Ctrl-Break flag
        pid_t self = getpid();
        // The signal lands about 20 ms into the 150 ms delay; waking early gives exit code 3.
        if (fork() == 0) {
            usleep(20'000);
            kill(self, SIGINT);
            _exit(0);
        }
        auto start = std::chrono::steady_clock::now();
        Delay(150);
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) _exit(3);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(CtrlBreak, PendingBeforeTheBannerLineEndIsActedOnAfterIt) {
    ChildRun run = InNewSession([] {
        CrtInit();
        raise(SIGINT);
        InitHatchFont();
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 255);
    EXPECT_EQ(run.output, "VELDIX01 - Font by Quolm Vantrisk - Yarrow Gleam\r\n^C\r\n");
}

} // namespace
