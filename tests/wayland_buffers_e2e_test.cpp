// The buffers that the real fontdemo binary commits to a compositor of the tests' own
// (tests/wayland/scripted_compositor), read by the compositor from the buffers themselves,
// not from a capture: every pixel of every buffer opaque (its top byte 0xFF, which XRGB
// leaves unused but some compositors read as alpha), also in the buffers made anew for
// another window size or output scale; and the window drawn again at the scale of the
// output it stays on when it leaves one of another scale.
#include "wayland/scripted.h"

#include <filesystem>
#include <sstream>

namespace {

using namespace harness;

struct BufferCase {
    const char* what;
    int width, height;  // each output's mode
    const char* scales; // the outputs' scales (see scripted_compositor.cpp)
    std::vector<std::string> change;
    std::string first, last; // the first buffer that shows the picture, and the last one
};

// After the change, the compositor waits for the buffer that answers it, then a key (A on
// a US keymap) ends the run.
const BufferCase Cases[] = {
    {"a new window size",
     1000,
     700,
     "1",
     {"configure:800x600"},
     "1000 x 700, buffer scale 1, destination -1 x -1",
     "800 x 600, buffer scale 1, destination -1 x -1"},
    {"a new output scale",
     1000,
     700,
     "1",
     {"scale:2"},
     "1000 x 700, buffer scale 1, destination -1 x -1",
     "2000 x 1400, buffer scale 2, destination -1 x -1"},
    {"a new size and scale at once",
     1000,
     700,
     "2",
     {"configure:700x500", "scale:1"},
     "1000 x 700, buffer scale 2, destination -1 x -1",
     "700 x 500, buffer scale 1, destination -1 x -1"},
    {"leaving the output of scale 2 for the one of scale 1",
     640,
     480,
     "1,2",
     {"leave:1"},
     "1280 x 960, buffer scale 2, destination -1 x -1",
     "640 x 480, buffer scale 1, destination -1 x -1"},
    {"leaving the output of scale 1 for the one of scale 2",
     1280,
     960,
     "2,1",
     {"leave:1"},
     "640 x 480, buffer scale 1, destination -1 x -1",
     "1280 x 960, buffer scale 2, destination -1 x -1"},
};

class ScriptedBuffers : public scripted::OnScriptedCompositor {};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(ScriptedBuffers, EveryBufferIsOpaqueAndFollowsTheWindowsSizeAndScale) {
    for (const BufferCase& c : Cases) {
        SCOPED_TRACE(c.what);
        const std::string picture = runtime + "/picture.ppm";
        std::filesystem::remove(picture + ".commits");
        std::vector<std::string> args = {std::to_string(c.width) + "x" + std::to_string(c.height),
                                         c.scales, "1", picture};
        args.insert(args.end(), c.change.begin(), c.change.end());
        for (const char* step : {"await", "0/keymap:us", "0/key:30"})
            args.push_back(step);
        Process compositor;
        const std::string socket = Start(args, compositor);
        ASSERT_FALSE(socket.empty()) << "the compositor did not start";

        DemoRun run;
        LaunchClient(run, socket);
        auto status = run.Wait(Ms(15000));
        ASSERT_TRUE(status.has_value()) << "the key did not end the run";
        EXPECT_EQ(Describe(*status), "exit 0");
        EXPECT_EQ(run.Output(), Banner);
        auto ended = compositor.Wait(Ms(5000));
        EXPECT_TRUE(ended && *ended == 0) << "the compositor did not see its steps through";

        const std::string log = ReadFile(picture + ".commits");
        const std::vector<std::string> commits = Lines(log);
        ASSERT_FALSE(commits.empty()) << "no buffer committed";
        EXPECT_EQ(log.find("not opaque"), std::string::npos)
            << "a buffer with pixels whose top byte is not 0xFF:\n"
            << log;
        EXPECT_EQ(log.find("no buffer within"), std::string::npos) << "the change was not drawn:\n"
                                                                   << log;
        // The window mapped with a placeholder (1 x 1), then its picture, then the buffer
        // drawn for the change.
        std::size_t first = 0;
        while (first < commits.size() && commits[first].starts_with("1 x 1,"))
            ++first;
        ASSERT_LT(first, commits.size()) << log;
        EXPECT_EQ(commits[first], c.first) << log;
        EXPECT_EQ(commits.back(), c.last) << log;
    }
}

} // namespace
