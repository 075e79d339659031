// Whole runs of the real fontdemo under valgrind's memcheck: no invalid access anywhere,
// and no leak whose allocation stack passes through the program's own code.
#include "candidates.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace harness;

// Valgrind exits with this code in place of the program's own when it has found errors, so it must
// differ from the 0 of a good run.
constexpr int MemcheckError = 99;

// Supplies the valgrind command line that a run is launched with and afterwards reads the log
// which that run wrote. Invalid accesses show in the exit code, leaks only through OwnLeaks. The
// destructor deletes the log, so the object has to outlive the run and the checks; the process id
// in the name keeps test processes running side by side apart.
struct Memcheck {
    std::string log = std::string("/tmp/fontdemo-memcheck-") + std::to_string(getpid()) + ".log";
    std::vector<std::string> Wrapper() const {
        // Leaks are kept out of the error count, since those inside libraries would otherwise fail
        // the run. The empty --fullpath-after makes valgrind print full source paths, which
        // OwnLeaks compares with SOURCE_DIR.
        return {"valgrind",
                "--tool=memcheck",
                "--error-exitcode=" + std::to_string(MemcheckError),
                "--leak-check=full",
                "--errors-for-leak-kinds=none",
                "--fullpath-after=",
                "--log-file=" + log};
    }
    // The definitely-lost records that the program's own code allocated: those whose
    // first frame past the allocator and the standard library's inline templates lies in
    // a source file of the program (not in a library that the program calls).
    std::vector<std::string> OwnLeaks() const {
        std::ifstream in(log);
        std::vector<std::string> leaks;
        std::string line, record;
        // definite: inside a definitely-lost record; decided: its deciding frame has been found;
        // own: that frame lies in the program's sources.
        bool definite = false, decided = false, own = false;
        auto finish = [&] {
            if (definite && own) leaks.push_back(record);
            record.clear();
            definite = decided = own = false;
        };
        const std::string sources = std::string(SOURCE_DIR) + "/";
        while (std::getline(in, line)) {
            if (line.find("are definitely lost in loss record") != std::string::npos) {
                // Closes a record that runs straight into the next one.
                finish();
                definite = true;
                continue;
            }
            if (!definite) continue;
            record += line + "\n";
            if (line.find(" at 0x") == std::string::npos &&
                line.find(" by 0x") == std::string::npos) {
                finish(); // the blank line after the stack
                continue;
            }
            bool allocator = line.find("vgpreload_memcheck") != std::string::npos;
            bool inlineStd = line.find("/usr/include/c++/") != std::string::npos ||
                             line.find("libstdc++") != std::string::npos;
            // For malloc, then a header under /usr/include/c++/, then a program source, the third
            // frame decides and the leak counts. Had a library frame come third, it would not,
            // even with program frames below it. Later frames still go into the record text.
            if (decided || allocator || inlineStd) continue;
            decided = true;
            // Sources under tests/ belong to the harness, not to the program.
            own = line.find(sources) != std::string::npos &&
                  line.find(sources + "tests/") == std::string::npos;
        }
        // The log may end within a record.
        finish();
        return leaks;
    }
    std::string Summary() const {
        std::ifstream in(log);
        std::string line, summary;
        while (std::getline(in, line))
            if (line.find("ERROR SUMMARY") != std::string::npos ||
                line.find("definitely lost:") != std::string::npos)
                summary += line + "\n";
        return summary;
    }
    ~Memcheck() { unlink(log.c_str()); }
};

// A missing status ends the checks here, before it is dereferenced and before the log of an
// unfinished run is read.
void ExpectClean(const Memcheck& memcheck, std::optional<int> status) {
    ASSERT_TRUE(status.has_value()) << "no end";
    EXPECT_EQ(Describe(*status), "exit 0")
        << "exit " << MemcheckError << " means invalid accesses:\n"
        << memcheck.Summary();
    std::vector<std::string> leaks = memcheck.OwnLeaks();
    EXPECT_TRUE(leaks.empty()) << leaks.size() << " leaks through the program's code, the first:\n"
                               << (leaks.empty() ? "" : leaks.front());
    std::cout << memcheck.Summary();
}

TEST(Memcheck, WholeRunOnASixelTerminal) {
    Pty pty = OpenPty();
    Memcheck memcheck;
    // Declared after memcheck and so destroyed before it: the log is deleted last.
    DemoRun run;
    LaunchOptions options;
    options.wrapper = memcheck.Wrapper();
    Launch(run, pty, options);
    ASSERT_TRUE(AnswerQuery(run, pty, SixelAnswer));
    // The long limits allow for the slowdown under valgrind.
    ASSERT_FALSE(WaitForImage(run, Ms(60000)).empty());
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    ExpectClean(memcheck, run.Wait(Ms(60000)));
}

TEST(Memcheck, WholeRunInAWindow) {
    XServer x;
    ASSERT_TRUE(StartX(x, 1280, 1024, false));
    Pty pty = OpenPty();
    Memcheck memcheck;
    DemoRun run;
    LaunchOptions options;
    options.display = x.display;
    options.wrapper = memcheck.Wrapper();
    Launch(run, pty, options);
    // Valgrind is slow: the key goes once the screen is drawn.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // A window that is shown may still be blank, so the title must be lit as well.
            return DemoWindowShown(x) && TitleLit(GrabScreen(x), Placement{1280, 1024, 2});
        },
        Ms(60000)))
        << "no drawn window; terminal: " << run.Output();
    SendKey(x, "a");
    ExpectClean(memcheck, run.Wait(Ms(60000)));
}

} // namespace
