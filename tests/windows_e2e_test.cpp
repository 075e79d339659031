// The Windows programs, cross-built (the windows preset), run under Wine: fontdemo.exe with
// a real X server (Xvfb with openbox) that Wine shows its window on, and on a pseudo-terminal
// that Wine makes its console; hatchtext.exe's files and standard output byte for byte
// against this build's hatchtext, a UTF-8 file name, text typed on the console, byte order
// marks and UTF-16 input, its help, and its start from Explorer. Run by scripts/test after the
// windows build, with one Wine prefix booted for the whole run (WINEPREFIX). Wine is looked
// up when the tests run, so the test binary is there whatever the build machine had.
#include "candidates.h"
#include "harness/pty.h"
#include "harness/xserver.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <termios.h>

namespace {

using namespace harness;
namespace fs = std::filesystem;

// Wine's programs: on PATH, or in Debian's Wine folder.
const std::vector<std::string> WineFolders = [] {
    std::vector<std::string> folders = PathFolders();
    folders.push_back("/usr/lib/wine");
    return folders;
}();
const std::string Wine = FindProgram({"wine64", "wine"}, WineFolders);
const std::string WineServer = FindProgram({"wineserver", "wineserver64"}, WineFolders);

// Without Wine every test fails at once, saying how to install it.
struct WineInstalled : testing::Environment {
    void SetUp() override {
        ASSERT_FALSE(Wine.empty() || WineServer.empty())
            << "Wine is not installed (wine64 or wine, and wineserver): run scripts/setup windows";
    }
};
const testing::Environment* const wineInstalled =
    testing::AddGlobalTestEnvironment(new WineInstalled);

const std::string FontDemoExe = std::string(WINDOWS_BUILD_DIR) + "/fontdemo/fontdemo.exe";
const std::string HatchtextExe = std::string(WINDOWS_BUILD_DIR) + "/tools/hatchtext.exe";

constexpr int ScreenW = 1920, ScreenH = 1080;
constexpr Placement Shown{ScreenW, ScreenH, 2}; // centred at (320, 60)

// A fresh folder for a test's files, removed with it.
struct Folder {
    fs::path path;
    Folder() {
        char pattern[] = "/tmp/windows-e2e-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
};

// Ends the Wine prefix's server and the desktop process it keeps, so that the next program
// starts them afresh on its own X display (the desktop process keeps the display it was
// started with while its server runs).
void EndWineServer() {
    RunToEnd({WineServer, "-k"}, {}, Ms(10000));
    RunToEnd({WineServer, "-w"}, {}, Ms(10000));
}

// fontdemo.exe under Wine, its standard output (there is no console: standard input is the
// null device) and its standard error collected in files.
struct WineDemo {
    Folder folder;
    Process process;
    std::chrono::system_clock::time_point launched;

    void Start(const std::string& display) {
        const std::string out = (folder.path / "stdout").string();
        const std::string err = (folder.path / "stderr").string();
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        SpawnOptions options;
        options.stdoutFd = fd;
        options.stderrFd = errFd; // also Wine's own messages, kept apart
        if (!display.empty()) options.env.push_back("DISPLAY=" + display);
        launched = std::chrono::system_clock::now();
        process = Spawn({Wine, FontDemoExe}, options);
        close(fd);
        close(errFd);
    }
    std::string Output() const { return ReadFile((folder.path / "stdout").string()); }
    std::string Errors() const { return ReadFile((folder.path / "stderr").string()); }
    bool Running() { return !process.Wait(Ms(0)).has_value(); }
};

class WindowsDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(FontDemoExe)) << FontDemoExe << ": build the windows preset first";
        EndWineServer();
        ASSERT_TRUE(StartX(x, ScreenW, ScreenH, true)) << "cannot start Xvfb/openbox";
    }
    void TearDown() override { StopX(x); }

    // Waits until the window shows the drawn screen; returns when that was.
    std::chrono::system_clock::time_point WaitForScreen(WineDemo& run) {
        const bool drawn = WaitUntil(
            [&] {
                return !run.Running() || (DemoWindowShown(x) && TitleLit(GrabScreen(x), Shown));
            },
            Ms(30000));
        const auto seen = std::chrono::system_clock::now();
        if (!drawn || !run.Running())
            ADD_FAILURE() << "no drawn window; output: " << run.Output()
                          << "\nerrors: " << run.Errors();
        return seen;
    }

    // Expects the run to end with exit code `code` within a few seconds.
    void ExpectEnds(WineDemo& run, int code) {
        const auto status = run.process.Wait(Ms(10000));
        ASSERT_TRUE(status.has_value()) << "the run did not end";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code));
    }

    XServer x;
};

TEST_F(WindowsDemo, ShowsExactlyTheScreenOfItsOwnSeedAndAKeyEndsIt) {
    WineDemo run;
    run.Start(x.display);
    const auto seen = WaitForScreen(run);
    ExpectShowsItsOwnScreen(GrabScreen(x), Shown, run.launched, seen);
    SendKey(x, "a");
    ExpectEnds(run, 0);
    EXPECT_EQ(run.Output(), Banner) << "the banner, with its CR LF, and nothing else";
}

TEST_F(WindowsDemo, CtrlCInTheWindowIsAnOrdinaryKey) {
    WineDemo run;
    run.Start(x.display);
    WaitForScreen(run);
    SendKey(x, "shift"); // a modifier alone is no key
    EXPECT_FALSE(run.process.Wait(Ms(500)).has_value()) << "shift alone ended the run";
    SendKey(x, "ctrl+c");
    ExpectEnds(run, 0);
    EXPECT_EQ(run.Output(), Banner);
}

TEST_F(WindowsDemo, ClosingTheWindowEndsTheRunLikeAKey) {
    WineDemo run;
    run.Start(x.display);
    WaitForScreen(run);
    CloseDemoWindow(x);
    ExpectEnds(run, 0);
    EXPECT_EQ(run.Output(), Banner);
}

TEST_F(WindowsDemo, CtrlPauseInTheWindowIsCtrlBreak) {
    WineDemo run;
    run.Start(x.display);
    WaitForScreen(run);
    SendKey(x, "ctrl+Pause");
    ExpectEnds(run, 255);
    EXPECT_EQ(run.Output(), Banner + "^C\r\n");
}

TEST_F(WindowsDemo, WithoutADisplayItIsTheGraphicsError) {
    WineDemo run;
    run.Start("");
    ExpectEnds(run, 1);
    EXPECT_EQ(run.Output(), Banner + GraphicsError);
}

// On a pseudo-terminal Wine gives the program a console: keys typed there end the run, and
// the terminal's settings are as before at the end. Wine keeps the terminal's signal keys
// on, so a Ctrl-C typed there reaches the program as the console's Ctrl-C event, which (as
// SIGINT on Linux) is Ctrl-Break; on Windows' own console, whose Ctrl-C processing the demo
// turns off, it would be an ordinary key, as it is in the window.
class WindowsDemoOnConsole : public OnPseudoTerminal {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(FontDemoExe)) << FontDemoExe << ": build the windows preset first";
        OnPseudoTerminal::SetUp();
        EndWineServer();
        ASSERT_TRUE(StartX(x, ScreenW, ScreenH, true)) << "cannot start Xvfb/openbox";
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        StopX(x);
    }
    XServer x;
};

TEST_F(WindowsDemoOnConsole, AKeyTypedOnTheConsoleEndsTheRunAndItsInterruptIsCtrlBreak) {
    for (const std::string key : {"x", "\x1b[A", "\x03"}) {
        SCOPED_TRACE(key == "\x03" ? "Ctrl-C" : key);
        EndWineServer();
        DemoRun run;
        LaunchOptions options;
        options.display = x.display;
        options.wrapper = {Wine};
        options.program = FontDemoExe;
        Launch(run, pty, options);
        ASSERT_TRUE(WaitUntil([&] { return !run.Running() || DemoWindowShown(x); }, Ms(30000)))
            << run.Output();
        ASSERT_TRUE(run.Running()) << run.Output();
        ASSERT_EQ(write(pty.master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
        const auto status = run.Wait(Ms(10000));
        ASSERT_TRUE(status.has_value()) << "the typed key did not end the run";
        EXPECT_EQ(Describe(*status), key == "\x03" ? "exit 255" : "exit 0");
        if (key == "\x03") {
            EXPECT_NE(run.Output().find("^C"), std::string::npos) << run.Output();
        }
    }
}

// The braille characters of a terminal's output, in order (U+2800 to U+28FF, in UTF-8).
std::string BrailleOf(const std::string& out) {
    std::string braille;
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(out[i + k]); };
        if (b(0) == 0xE2 && b(1) >= 0xA0 && b(1) <= 0xA3) {
            braille.append(out, i, 3);
            i += 2;
        }
    }
    return braille;
}

// On a console that shows no images (Wine's, on a pseudo-terminal that answers nothing),
// hatchtext.exe draws the same braille characters in the same colours as hatchtext on the
// terminal itself: UTF-8 reaches the console whatever its code page, and its escape
// sequences are obeyed.
TEST_F(WindowsDemoOnConsole, HatchtextDrawsTheSameBrailleOnTheConsole) {
    std::vector<std::string> outputs;
    for (const bool windows : {false, true}) {
        DemoRun run;
        LaunchOptions options;
        if (windows) options.wrapper = {Wine};
        options.program = windows ? HatchtextExe : std::string(HATCHTEXT_TOOL);
        options.args = {"--color", "12", "Hi, ($)"};
        Launch(run, pty, options);
        const auto status = run.Wait(Ms(30000));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(Describe(*status), "exit 0") << run.Output();
        outputs.push_back(run.Output());
    }
    const std::string braille = BrailleOf(outputs[0]);
    ASSERT_GT(braille.size(), 30u) << outputs[0];
    EXPECT_EQ(BrailleOf(outputs[1]), braille) << outputs[1];
    EXPECT_NE(outputs[1].find("\x1b[91m"), std::string::npos) << "the colour, as an escape";
}

// hatchtext.exe on Wine's console, with `args`; its exit and what the console showed.
std::pair<std::string, std::string> HatchtextOnConsole(Pty& pty, std::vector<std::string> args) {
    DemoRun run;
    LaunchOptions options;
    options.wrapper = {Wine};
    options.program = HatchtextExe;
    options.args = std::move(args);
    Launch(run, pty, options);
    const auto status = run.Wait(Ms(30000));
    return {status ? Describe(*status) : "no end", run.Output()};
}

// A console in code page 437 (Wine's, as a Western Windows console) gets hatchtext.exe's
// messages as its own text (UTF-16), so that a file name and the characters the font lacks
// read as given, not as their UTF-8 bytes in that code page ("GrÃ¼Ãe").
TEST_F(WindowsDemoOnConsole, HatchtextsMessagesReachTheConsoleAsUnicode) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"x", "-o",
          "missing-Gr\xc3\xbc\xc3\x9f"
          "e/x.png"},
         "hatchtext: cannot write 'missing-Gr\xc3\xbc\xc3\x9f"
         "e/x.png': "},
        {{"Gr\xc3\xbc\xc3\x9f"
          "e"},
         "hatchtext: the font has no \"\xc3\xbc\" (U+00FC), \"\xc3\x9f\" (U+00DF): left blank"},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(args[0]);
        const auto [status, shown] = HatchtextOnConsole(pty, args);
        EXPECT_EQ(status, args.size() == 1 ? "exit 0" : "exit 1") << shown;
        EXPECT_NE(shown.find(said), std::string::npos) << shown;
    }
}

// The console is asked only for its device attributes: no kitty graphics query, which a
// console that knows no APC string would show as text.
TEST_F(WindowsDemoOnConsole, HatchtextAsksTheConsoleOnlyForItsDeviceAttributes) {
    const auto [status, shown] = HatchtextOnConsole(pty, {"Hi"});
    EXPECT_EQ(status, "exit 0") << shown;
    EXPECT_NE(shown.find("\x1b[c"), std::string::npos) << "no device-attributes query: " << shown;
    EXPECT_EQ(shown.find("\x1b_"), std::string::npos) << "an APC string: " << shown;
    EXPECT_EQ(shown.find("Gi=31"), std::string::npos) << shown;
}

// Text typed on the console is read as the console's own (UTF-16), whatever its code page
// (437 in Wine's, as in a Western Windows console): the same picture as the same text
// through a pipe on Linux. Ctrl+Z and Enter end it, as in Windows' own programs; the
// terminal's suspend key is off, so that Ctrl+Z reaches Wine's console.
TEST_F(WindowsDemoOnConsole, HatchtextReadsTheConsolesOwnTextWhateverItsCodePage) {
    termios settings = SettingsOf(pty);
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &settings), 0);
    before = SettingsOf(pty);
    Folder folder;
    const std::string typed = (folder.path / "typed.png").string();
    DemoRun run;
    LaunchOptions options;
    options.wrapper = {Wine};
    options.program = HatchtextExe;
    options.args = {"-", "-o", typed};
    Launch(run, pty, options);
    // Typed once Wine's console has taken the terminal (its line mode off), so that it reads
    // the keys.
    ASSERT_TRUE(WaitUntil([&] { return !(SettingsOf(pty).c_lflag & ICANON); }, Ms(30000)))
        << "Wine's console did not take the terminal";
    const std::string keys = "Gr\xc3\xbc\xc3\x9f"
                             "e\r\x1a\r";
    ASSERT_EQ(write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const auto status = run.Wait(Ms(30000));
    ASSERT_TRUE(status.has_value()) << "Ctrl+Z did not end the text: " << run.Output();
    EXPECT_EQ(Describe(*status), "exit 0") << run.Output();
    const std::string linux = (folder.path / "linux.png").string();
    const Ran mine =
        RunToEnd({"/bin/sh", "-c", "printf 'Gr\\303\\274\\303\\237e\\n' | \"$0\" - -o \"$1\"",
                  HATCHTEXT_TOOL, linux},
                 {}, Ms(30000));
    ASSERT_EQ(mine.status, std::optional<int>(0));
    EXPECT_TRUE(ReadFile(typed) == ReadFile(linux)) << "not the picture of the typed text";
}

// hatchtext.exe against this build's hatchtext, run with the same arguments.
// With `errors`, standard error is collected with standard output.
Ran RunHatchtext(bool windows, std::vector<std::string> args, const fs::path& folder,
                 bool errors = false) {
    std::vector<std::string> command;
    if (windows)
        command = {Wine, HatchtextExe};
    else
        command = {HATCHTEXT_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    SpawnOptions options;
    options.stderrToStdout = errors;
    const std::string cwd = fs::current_path();
    fs::current_path(folder); // relative file names land in the folder
    Ran ran = RunToEnd(command, options, Ms(30000));
    fs::current_path(cwd);
    return ran;
}

class WindowsHatchtext : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(HatchtextExe)) << HatchtextExe << ": build the windows preset first";
    }
};

TEST_F(WindowsHatchtext, WritesTheSameFilesByteForByte) {
    const std::vector<std::vector<std::string>> cases = {
        {"--scale", "2", "Hello, World!", "-o", "out.png"},
        {"--color", "12", "--background", "none", "--scale", "3", "Hatch", "-o", "out.png"},
        {"--demo", "--state", "12345", "-o", "out.png"},
        {"--color", "14", "--background", "1", "--spacing", "2", "SVG: sharp\nat any zoom", "-o",
         "out.svg"},
        {"Grüße, 1 + 1 = 2", "-o", "out.png"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[args.size() - 3]);
        Folder linux, windows;
        const Ran mine = RunHatchtext(false, args, linux.path);
        const Ran theirs = RunHatchtext(true, args, windows.path);
        ASSERT_EQ(mine.status, std::optional<int>(0)) << mine.out;
        ASSERT_EQ(theirs.status, std::optional<int>(0)) << theirs.out;
        const std::string file = args.back();
        const std::string expected = ReadFile((linux.path / file).string());
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(ReadFile((windows.path / file).string()) == expected) << "not the same bytes";
        EXPECT_EQ(std::distance(fs::directory_iterator(windows.path), fs::directory_iterator()), 1)
            << "no temporary file is left";
    }
}

TEST_F(WindowsHatchtext, WritesTheSamePngToStandardOutputAndReadsStandardInputAsBytes) {
    Folder folder;
    const std::string input = (folder.path / "text").string();
    {
        std::ofstream text(input, std::ios::binary);
        text << "Line\r\nfeeds, Gr\xc3\xbc\xc3\x9f"
                "e\n";
    }
    for (const bool fromInput : {false, true}) {
        SCOPED_TRACE(fromInput ? "text from standard input" : "text as an argument");
        std::vector<Ran> ran;
        for (const std::string& program : {std::string(HATCHTEXT_TOOL), HatchtextExe}) {
            std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" -o - < \"$0\"",
                                                input};
            if (program == HatchtextExe) command.push_back(Wine);
            command.insert(command.end(),
                           {program, "--scale", "2", fromInput ? "-" : "Line\nfeeds"});
            ran.push_back(RunToEnd(command, {}, Ms(30000)));
        }
        ASSERT_EQ(ran[0].status, std::optional<int>(0));
        ASSERT_EQ(ran[1].status, std::optional<int>(0));
        ASSERT_FALSE(ran[0].out.empty());
        EXPECT_TRUE(ran[1].out == ran[0].out)
            << "not byte for byte: " << ran[1].out.size() << " bytes, not " << ran[0].out.size();
    }
}

// Runs hatchtext (this build's, or hatchtext.exe under Wine) with `input` on standard input
// and `args` after it, standard error with standard output.
Ran RunWithInput(bool windows, const std::string& input, std::vector<std::string> args,
                 const fs::path& folder) {
    const std::string file = (folder / "input").string();
    { std::ofstream(file, std::ios::binary) << input; }
    std::vector<std::string> command = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>&1 < \"$f\"",
                                        "sh", file};
    if (windows) command.push_back(Wine);
    command.push_back(windows ? HatchtextExe : std::string(HATCHTEXT_TOOL));
    command.insert(command.end(), args.begin(), args.end());
    return RunToEnd(command, {}, Ms(30000));
}

// What Notepad and PowerShell 5.1 save: UTF-8 with a byte order mark, UTF-16 in either byte
// order with one; each is the text itself, on Windows as on Linux.
TEST_F(WindowsHatchtext, AByteOrderMarkIsSkippedAndUtf16IsReadAsText) {
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x98\x83\r\nzwei\r\n";
    const auto utf16 = [&](bool big) {
        std::string out = big ? "\xfe\xff" : "\xff\xfe";
        for (const char16_t c : std::u16string(u"Gr\u00fc\u00dfe \u2603\r\nzwei\r\n")) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            out += big ? high : low;
            out += big ? low : high;
        }
        return out;
    };
    Folder folder;
    // The picture, and what is said of the characters that the font lacks (with Windows'
    // line ends as Linux's).
    const auto draw = [&](bool windows, const std::string& input) {
        const std::string png = (folder.path / "out.png").string();
        Ran ran = RunWithInput(windows, input, {"-", "-o", png}, folder.path);
        for (std::size_t cr; (cr = ran.out.find("\r\n")) != std::string::npos;)
            ran.out.erase(cr, 1);
        return std::make_pair(ran, ReadFile(png));
    };
    const auto [plain, picture] = draw(false, text);
    ASSERT_EQ(plain.status, std::optional<int>(0)) << plain.out;
    ASSERT_NE(plain.out.find("(U+2603)"), std::string::npos) << plain.out;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UTF-8 with a byte order mark", "\xef\xbb\xbf" + text},
        {"UTF-16, little-endian", utf16(false)},
        {"UTF-16, big-endian", utf16(true)},
    };
    for (const auto& [name, input] : cases) {
        for (const bool windows : {false, true}) {
            SCOPED_TRACE(name + (windows ? ", Windows" : ", Linux"));
            const auto [ran, drawn] = draw(windows, input);
            ASSERT_EQ(ran.status, std::optional<int>(0)) << ran.out;
            EXPECT_TRUE(drawn == picture) << "not the text's picture";
            EXPECT_EQ(ran.out, plain.out) << "not the text's characters";
        }
    }
    // UTF-16 that breaks off is named as such.
    const Ran broken = RunWithInput(true, utf16(false) + "x", {"-", "-o", "-"}, folder.path);
    ASSERT_TRUE(broken.status.has_value());
    EXPECT_EQ(Describe(*broken.status), "exit 2");
    EXPECT_NE(broken.out.find("UTF-16 (little-endian"), std::string::npos) << broken.out;
}

// Command Prompt's echo and type write the console's code page into a pipe: the error says
// how to get UTF-8 instead.
TEST_F(WindowsHatchtext, APipeInAnotherCodePageIsToldToUseUtf8) {
    Folder folder;
    const Ran ran = RunWithInput(true,
                                 "Gr\x81\xe1"
                                 "e\r\n",
                                 {"-", "-o", "x.png"}, folder.path);
    ASSERT_TRUE(ran.status.has_value());
    EXPECT_EQ(Describe(*ran.status), "exit 2");
    EXPECT_NE(ran.out.find("the text is not UTF-8: byte 3"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("chcp 65001"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("a file saved as UTF-8"), std::string::npos) << ran.out;
}

// "/?" is help, as for Windows' own commands, and the examples are Command Prompt's.
TEST_F(WindowsHatchtext, SlashQuestionMarkIsHelpWithCommandPromptExamples) {
    Folder folder;
    const Ran help = RunHatchtext(true, {"--help"}, folder.path);
    const Ran asked = RunHatchtext(true, {"/?"}, folder.path);
    ASSERT_EQ(help.status, std::optional<int>(0));
    ASSERT_EQ(asked.status, std::optional<int>(0)) << asked.out;
    EXPECT_EQ(asked.out, help.out);
    EXPECT_NE(help.out.find("  hatchtext \"Hello, World!\"\r\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("type "), std::string::npos) << "a Command Prompt pipe";
    EXPECT_EQ(help.out.find("printf"), std::string::npos) << "no POSIX shell examples";
    EXPECT_EQ(help.out.find("hatchtext '"), std::string::npos) << "no POSIX shell quoting";
    // The examples' texts are drawn whole: every character is one the font has.
    const std::string examples = help.out.substr(help.out.find("Examples:"));
    int texts = 0;
    for (std::size_t open = examples.find('"'); open != std::string::npos;
         open = examples.find('"', open + 1)) {
        const std::size_t close = examples.find('"', open + 1);
        ASSERT_NE(close, std::string::npos) << examples;
        const std::string text = examples.substr(open + 1, close - open - 1);
        const Ran drawn = RunHatchtext(false, {"-o", "out.png", "--", text}, folder.path, true);
        EXPECT_EQ(drawn.out, "") << text;
        ++texts;
        open = close;
    }
    EXPECT_GT(texts, 1);
}

// Started with a console of its own (a double-click in Explorer), hatchtext.exe says in a
// message box how to use it from Command Prompt, instead of flashing a console that closes:
// the box is in front, owned by the console, which is hidden rather than left standing empty.
TEST_F(WindowsHatchtext, StartedFromExplorerItSaysHowToUseIt) {
    const std::string launcher = std::string(WINDOWS_BUILD_DIR) + "/tests/windows/newconsole.exe";
    ASSERT_TRUE(fs::exists(launcher)) << launcher << ": build the windows preset first";
    EndWineServer();
    XServer x;
    ASSERT_TRUE(StartX(x, 1024, 768, true)) << "cannot start Xvfb/openbox";
    std::string windowsPath = "Z:" + HatchtextExe;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    SpawnOptions options;
    options.env.push_back("DISPLAY=" + x.display);
    const Ran ran = RunToEnd({Wine, launcher, windowsPath}, options, Ms(60000));
    EndWineServer();
    StopX(x);
    ASSERT_EQ(ran.status, std::optional<int>(0)) << ran.out;
    EXPECT_EQ(ran.out.rfind("box: hatchtext\r\n", 0), 0u) << ran.out;
    EXPECT_NE(ran.out.find("Command Prompt"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("hatchtext --help"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("exit 2"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\r\nowner: console\r\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\r\nconsole: hidden\r\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\r\nfront: yes\r\n"), std::string::npos) << ran.out;
}

TEST_F(WindowsHatchtext, AUtf8FileNameIsWrittenAsItIs) {
    Folder folder;
    const Ran ran = RunHatchtext(true, {"Grüße", "-o", "Grüße ☃.png"}, folder.path);
    ASSERT_EQ(ran.status, std::optional<int>(0));
    EXPECT_TRUE(fs::exists(folder.path / "Grüße ☃.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST_F(WindowsHatchtext, ThroughASymbolicLinkTheFileItNamesIsReplaced) {
    Folder folder;
    { std::ofstream(folder.path / "real.png") << "old"; }
    fs::create_symlink("real.png", folder.path / "link.png");
    const Ran ran = RunHatchtext(true, {"x", "-o", "link.png"}, folder.path);
    ASSERT_EQ(ran.status, std::optional<int>(0));
    EXPECT_TRUE(fs::is_symlink(folder.path / "link.png")) << "the link stays";
    EXPECT_EQ(ReadFile((folder.path / "real.png").string()).rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2);
}

// A read-only file (to Wine, one without write permission) is not written over: the error
// says why, and the file stays as it was.
TEST_F(WindowsHatchtext, AReadOnlyFileIsKeptWithAnErrorThatSaysSo) {
    Folder folder;
    const fs::path file = folder.path / "kept.png";
    { std::ofstream(file) << "old"; }
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Ran ran = RunHatchtext(true, {"x", "-o", "kept.png"}, folder.path, true);
    ASSERT_TRUE(ran.status.has_value());
    EXPECT_EQ(Describe(*ran.status), "exit 1");
    EXPECT_EQ(ran.out, "hatchtext: cannot write 'kept.png': the file is read-only\r\n");
    EXPECT_EQ(ReadFile(file.string()), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST_F(WindowsHatchtext, TheNullDeviceIsNoTerminalAndErrorsAreTheSystemsWords) {
    Folder folder;
    // Spawn's standard output is the null device, as with "> NUL".
    const std::string devnull = (folder.path / "err").string();
    const int err = open(devnull.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SpawnOptions options;
    options.stderrFd = err;
    Process p = Spawn({Wine, HatchtextExe, "x"}, options);
    const auto status = p.Wait(Ms(30000));
    close(err);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 2");
    EXPECT_NE(ReadFile(devnull).find("standard output is not a terminal"), std::string::npos)
        << ReadFile(devnull);
    // A folder that does not exist: the system's message (a sentence, from FormatMessageW),
    // not the C library's.
    const Ran ran = RunHatchtext(true, {"x", "-o", "missing/x.png"}, folder.path, true);
    ASSERT_TRUE(ran.status.has_value());
    EXPECT_EQ(Describe(*ran.status), "exit 1");
    const std::string lead = "hatchtext: cannot write 'missing/x.png': ";
    ASSERT_EQ(ran.out.rfind(lead, 0), 0u) << ran.out;
    const std::string words = ran.out.substr(lead.size());
    EXPECT_EQ(words.find(std::strerror(ENOENT)), std::string::npos) << words;
    EXPECT_GT(words.size(), 3u);
    EXPECT_EQ(words.substr(words.size() - 3), ".\r\n") << "a sentence on a Windows text line";
}

} // namespace
