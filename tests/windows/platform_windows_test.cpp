// The Windows files behind the platform's seams, under Wine: the wait on events and pipes,
// the clock, whole-or-nothing file writes with UTF-8
// names, byte-exact descriptors, the console test and the system's error messages. The
// console's keys are tested end to end (tests/windows_e2e_test.cpp), on a pseudo-terminal
// that Wine makes the program's console.
#include "platform/atomicfile.h"
#include "platform/system.h"
#include "platform/termquery.h"
#include "platform/ttyio.h"
#include "platform/waiting.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder for the test, removed with it.
struct Folder {
    fs::path path;
    Folder() {
        // The process id keeps test processes running at once out of each other's folders; the
        // tick count tells apart folders made one after another by the same process.
        path = fs::temp_directory_path() / ("hatch-test-" + std::to_string(GetCurrentProcessId()) +
                                            "-" + std::to_string(GetTickCount64()));
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    // The full path of `name` as UTF-8 bytes in a plain string, the form in which these tests hand
    // names to atomicfile; the char8_t units are copied one for one, with no code page between.
    std::string Utf8(const std::u8string& name) const {
        const std::u8string full = (path / name).u8string();
        return std::string(full.begin(), full.end());
    }
    // Counts direct entries only, files and folders alike, so a leftover temporary file beside the
    // target shows as one too many.
    int Entries() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

// Binary mode keeps CR LF and Ctrl-Z as they are on disk. A file that cannot be opened reads as
// empty.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(WindowsWait, AWakeUpIsReadyFromSetUntilClear) {
    waiting::Wake wake;
    ASSERT_TRUE(waiting::Open(wake));
    // NoHandle comes first so that the wake-up's index is 1: a wait that numbered only the handles
    // it really waits on would answer 0.
    const waiting::Handle handles[] = {waiting::NoHandle, wake.waitOn};
    EXPECT_EQ(waiting::ForAny(handles, 0), -1);
    waiting::Set(wake);
    EXPECT_EQ(waiting::ForAny(handles, 1000), 1) << "the index in the list, NoHandle skipped";
    // A second wait on the same signal: an event that reset itself when a wait returned would give
    // -1 here.
    EXPECT_EQ(waiting::ForAny(handles, 0), 1) << "ready until cleared";
    waiting::Clear(wake);
    EXPECT_EQ(waiting::ForAny(handles, 20), -1);
    waiting::Close(wake);
    EXPECT_EQ(wake.waitOn, waiting::NoHandle);
}

TEST(WindowsWait, APipeIsReadWithoutBlockingUntilItsWriterCloses) {
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    std::string bytes;
    // True with no bytes means an open pipe that is empty; false is kept for the end, as the last
    // read of this test shows.
    EXPECT_TRUE(ttyio::ReadAvailable(reader, bytes)) << "nothing yet, and no block";
    EXPECT_EQ(bytes, "");
    // The length is given because the bytes hold a NUL: built from the literal alone, the string
    // would stop after four of the six.
    EXPECT_EQ(ttyio::WriteAll(writer, std::string("a\r\nb\0c", 6)), 0);
    EXPECT_TRUE(ttyio::ReadAvailable(reader, bytes));
    EXPECT_EQ(bytes, std::string("a\r\nb\0c", 6));
    CloseHandle(writer);
    EXPECT_FALSE(ttyio::ReadAvailable(reader, bytes)) << "the writer has gone";
    CloseHandle(reader);
}

// The seed packs second, hundredth, hour and minute from the top byte down: 13:45:30.27 gives
// 0x1E1B0D2D.
TEST(WindowsClock, SeedsFromTheLocalTimeOfDayToTheHundredth) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        SYSTEMTIME before{}, after{};
        GetLocalTime(&before);
        const std::uint32_t seed = TimeOfDayState();
        GetLocalTime(&after);
        // The fields can be compared only if the second did not turn between the two readings;
        // otherwise the seed may belong to either, so it is taken again.
        if (before.wSecond != after.wSecond) continue;
        EXPECT_EQ(seed & 0xFFFF, static_cast<std::uint32_t>(before.wHour * 256 + before.wMinute));
        EXPECT_EQ(seed >> 24, before.wSecond);
        const std::uint32_t hundredths = (seed >> 16) & 0xFF;
        // The clock may move on between the calls, so the hundredth is held between both readings,
        // not to one value.
        EXPECT_GE(hundredths, before.wMilliseconds / 10u);
        EXPECT_LE(hundredths, after.wMilliseconds / 10u);
        return;
    }
    FAIL() << "the clock kept changing second";
}

TEST(WindowsFiles, AUtf8NameIsWrittenWholeAndReplacedLeavingNoTemporaryFile) {
    Folder folder;
    const std::string path = folder.Utf8(u8"Grüße ☃.png");
    std::string error;
    ASSERT_TRUE(atomicfile::Write(path, std::string("one\n\0two", 8), error)) << error;
    // The same name through the wide API: had Write read its bytes in another code page, the file
    // would lie under a different name and this one would be missing.
    const fs::path wide = folder.path / u8"Grüße ☃.png";
    EXPECT_EQ(Contents(wide), std::string("one\n\0two", 8)) << "bytes as they are, no CR added";
    ASSERT_TRUE(atomicfile::Write(path, "second", error)) << error;
    EXPECT_EQ(Contents(wide), "second");
    EXPECT_EQ(folder.Entries(), 1) << "no temporary file is left beside it";
}

// A read-only file is kept as it is, with an error that says why; a file that is replaced
// keeps its attributes (here hidden, as Explorer or attrib +h sets it).
TEST(WindowsFiles, AReadOnlyFileIsKeptAndAReplacedFileKeepsItsAttributes) {
    Folder folder;
    const fs::path file = folder.path / u8"kept ☃.png";
    { std::ofstream(file, std::ios::binary) << "old"; }
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string error;
    EXPECT_FALSE(atomicfile::Write(folder.Utf8(u8"kept ☃.png"), "new", error));
    EXPECT_EQ(error, "the file is read-only");
    EXPECT_EQ(Contents(file), "old");
    EXPECT_EQ(folder.Entries(), 1) << "no temporary file is left beside it";
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);

    // This sets the whole attribute set, so it also clears read-only, without which the next write
    // would be refused like the first.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(atomicfile::Write(folder.Utf8(u8"kept ☃.png"), "new", error)) << error;
    EXPECT_EQ(Contents(file), "new");
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN)
        << "the replaced file's attributes are lost";
    EXPECT_EQ(folder.Entries(), 1);
}

TEST(WindowsFiles, AFailedWriteSaysWhyInTheSystemsWordsAndLeavesNothing) {
    Folder folder;
    std::string error;
    EXPECT_FALSE(atomicfile::Write(folder.Utf8(u8"missing/x.png"), "x", error));
    char expected[512] = {};
    // The expected words come from the system at run time, so the test holds in whatever language
    // it speaks; its messages end in a line break, which is trimmed below.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_PATH_NOT_FOUND, 0, expected, sizeof expected, nullptr);
    std::string words = expected;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    // Without this, an unavailable system message would let an empty error pass as equal.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(error, words);
    EXPECT_EQ(folder.Entries(), 0);
    // A folder in the file's place is not replaced.
    fs::create_directory(folder.path / "taken.png");
    EXPECT_FALSE(atomicfile::Write(folder.Utf8(u8"taken.png"), "x", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder.path / "taken.png"));
    EXPECT_EQ(folder.Entries(), 1);
}

TEST(WindowsFiles, TheNullDeviceIsWrittenInPlaceAndIsNoTerminal) {
    std::string error;
    EXPECT_TRUE(atomicfile::Write("NUL", "bytes", error)) << error;
    const int null = _open("NUL", _O_WRONLY);
    ASSERT_GE(null, 0);
    // The C runtime's _isatty is true for any character device, NUL included, so that answer alone
    // would not do here.
    EXPECT_FALSE(termquery::IsTerminal(null)) << "> NUL is no console";
    EXPECT_TRUE(atomicfile::WriteAll(null, "bytes", error)) << error;
    _close(null);
}

TEST(WindowsFiles, DescriptorsInTextModeAreReadAndWrittenByteForByte) {
    Folder folder;
    // The literal is split because \x1a followed directly by c would be read as one longer hex
    // escape.
    const std::string bytes("a\r\nb\n\x1a"
                            "c",
                            7); // CR LF, LF, and Ctrl-Z, text mode's end
    const fs::path file = folder.path / "bytes";
    // Text mode would put a CR before each of the two LFs, making nine bytes of the seven.
    const int out = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, 0600);
    ASSERT_GE(out, 0);
    std::string error;
    EXPECT_TRUE(atomicfile::WriteAll(out, bytes, error)) << error;
    _close(out);
    EXPECT_EQ(Contents(file), bytes);
    // Text mode would turn CR LF into LF and stop at Ctrl-Z, leaving four bytes of the seven.
    const int in = _wopen(file.c_str(), _O_RDONLY | _O_TEXT);
    ASSERT_GE(in, 0);
    std::string read;
    EXPECT_TRUE(atomicfile::ReadAll(in, read, error)) << error;
    _close(in);
    EXPECT_EQ(read, bytes);
}

} // namespace
