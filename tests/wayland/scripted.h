// The scripted compositor (scripted_compositor.cpp) in an end-to-end test: the test's own
// runtime folder, the compositor started there with its arguments, and the demo launched
// as its client. For test programs that define SCRIPTED_COMPOSITOR_PATH.
#pragma once

#include "harness/process.h"
#include "harness/pty.h"

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace scripted {

// A test on a fresh pseudo-terminal with a runtime folder of its own (XDG_RUNTIME_DIR of
// compositor and demo), removed at its end.
class OnScriptedCompositor : public harness::OnPseudoTerminal {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        if (HasFatalFailure()) return;
        char dir[] = "/tmp/fontdemo-scripted-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime = dir;
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        std::filesystem::remove_all(runtime);
    }

    // Starts the compositor with `args` (see scripted_compositor.cpp) into `compositor`
    // and returns its socket's name once it listens; empty when it did not within 10 s.
    std::string Start(const std::vector<std::string>& args, harness::Process& compositor) {
        std::vector<std::string> command = {SCRIPTED_COMPOSITOR_PATH};
        command.insert(command.end(), args.begin(), args.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return "";
        harness::SpawnOptions options;
        options.env = {"XDG_RUNTIME_DIR=" + runtime};
        options.stdoutFd = out[1];
        compositor = harness::Spawn(command, options);
        close(out[1]);
        std::string socket;
        pollfd p{out[0], POLLIN, 0};
        char ch;
        while (poll(&p, 1, 10000) > 0 && read(out[0], &ch, 1) == 1 && ch != '\n')
            socket += ch;
        close(out[0]);
        return socket;
    }

    // Launches the demo on the pseudo-terminal as a client of the compositor at `socket`.
    void LaunchClient(harness::DemoRun& run, const std::string& socket) {
        harness::LaunchOptions launch;
        launch.extraEnv = {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket};
        harness::Launch(run, pty, launch);
    }

    std::string runtime;
};

} // namespace scripted
