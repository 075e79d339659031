// The real fontdemo binary under the Wayland compositors people use (desktop.h), one table
// of cases: the compositor, its outputs and the scale at which the screen must show. Each
// case checks that the output shows exactly `hatchtext --demo --state N --scale K` of the
// run's own generator state (from its FONTDEMO_DEBUG note), centred on black, that the note
// on how frames are drawn names that output's size and scale, that a key ends the demo
// with 0, Ctrl+Pause with "^C" and 255, and that killing the compositor ends it with 1.
#include "golden.h"
#include "harness/desktop.h"
#include "harness/pty.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using namespace harness;

// Sway 1.7 offers no wp_fractional_scale_v1: at 1.5 it announces scale 2 and a logical size
// of 1280 x 720 on 1920 x 1080, and only a buffer of the output's mode is sharp.
const DesktopCase Cases[] = {
    {"Sway_1920x1080_Scale1", Compositor::Sway, {{1920, 1080, 1}}, 2},
    {"Sway_1920x1080_Scale2", Compositor::Sway, {{1920, 1080, 2}}, 2},
    {"Sway_1920x1080_Scale1_5", Compositor::Sway, {{1920, 1080, 1.5}}, 2},
    {"Sway_1920x1080_Scale1_Then1_5", Compositor::Sway, {{1920, 1080, 1}}, 2, 0, 1.5, 2},
    {"Sway_1600x1200_Scale2", Compositor::Sway, {{1600, 1200, 2}}, 2},
    {"Sway_320x240", Compositor::Sway, {{320, 240, 1}}, 1},
    {"Sway_600x400", Compositor::Sway, {{600, 400, 1}}, 1},
    {"Sway_640x480", Compositor::Sway, {{640, 480, 1}}, 1},
    {"Sway_1080x1920", Compositor::Sway, {{1080, 1920, 1}}, 1},
    {"Sway_3440x1440", Compositor::Sway, {{3440, 1440, 1}}, 3},
    {"Sway_3840x2160", Compositor::Sway, {{3840, 2160, 1}}, 4},
    // Two outputs, the demo put on the first and then moved to the second.
    {"Sway_TwoOutputs_Scale1And2",
     Compositor::Sway,
     {{1920, 1080, 1}, {1600, 1200, 2}},
     2,
     0,
     0,
     0,
     1,
     2},
    {"Weston_1920x1080", Compositor::Weston, {{1920, 1080, 1}}, 2},
    {"Weston_1600x1200_Scale2", Compositor::Weston, {{1600, 1200, 2}}, 2},
    {"Weston_320x240", Compositor::Weston, {{320, 240, 1}}, 1},
    {"Weston_600x400", Compositor::Weston, {{600, 400, 1}}, 1},
    {"Weston_640x480", Compositor::Weston, {{640, 480, 1}}, 1},
    {"Weston_1080x1920", Compositor::Weston, {{1080, 1920, 1}}, 1},
    {"Weston_3440x1440", Compositor::Weston, {{3440, 1440, 1}}, 3},
    {"Weston_3840x2160", Compositor::Weston, {{3840, 2160, 1}}, 4},
    // Mutter 43 offers no wp_fractional_scale_v1: at 1.5 (GNOME's fractional setting on) it
    // announces scale 2 and a logical size of 1280 x 720, as sway does.
    {"Mutter_1920x1080_Scale1", Compositor::Mutter, {{1920, 1080, 1}}, 2},
    {"Mutter_1920x1080_Scale2", Compositor::Mutter, {{1920, 1080, 2}}, 2},
    {"Mutter_1920x1080_Scale1_5", Compositor::Mutter, {{1920, 1080, 1.5}}, 2},
    {"Mutter_1920x1080_Scale1_Then2", Compositor::Mutter, {{1920, 1080, 1}}, 2, 0, 2, 2},
    {"Mutter_1600x1200_Scale2", Compositor::Mutter, {{1600, 1200, 2}}, 2},
    {"Mutter_TwoOutputs_Scale1And2", Compositor::Mutter, {{1920, 1080, 1}, {1600, 1200, 2}}, 2},
    // KWin 5.27 offers wp_fractional_scale_v1: one buffer pixel per device pixel.
    {"Kwin_1920x1080_Scale1", Compositor::Kwin, {{1920, 1080, 1}}, 2},
    {"Kwin_1920x1080_Scale1_25", Compositor::Kwin, {{1920, 1080, 1.25}}, 2},
    {"Kwin_1920x1080_Scale1_5", Compositor::Kwin, {{1920, 1080, 1.5}}, 2},
    {"Kwin_3840x2160_Scale1_5", Compositor::Kwin, {{3840, 2160, 1.5}}, 4},
    {"Kwin_1600x1200_Scale2", Compositor::Kwin, {{1600, 1200, 2}}, 2},
    // KWin's virtual outputs share one mode and scale: the demo moved to the second.
    {"Kwin_TwoOutputs_Scale1_5",
     Compositor::Kwin,
     {{1920, 1080, 1.5}, {1920, 1080, 1.5}},
     2,
     0,
     0,
     0,
     1,
     2},
};

// `picture` centred on black in `width` x `height`, cut equally on each side where it is
// larger (as screen::Fit places it: margins halved toward zero).
golden::Rgba Centred(const golden::Rgba& picture, int width, int height) {
    golden::Rgba out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 255;
    const int left = (width - picture.width) / 2, top = (height - picture.height) / 2;
    for (int y = 0; y < height; ++y) {
        const int py = y - top;
        if (py < 0 || py >= picture.height) continue;
        for (int x = 0; x < width; ++x) {
            const int px = x - left;
            if (px < 0 || px >= picture.width) continue;
            const std::size_t from = (static_cast<std::size_t>(py) * picture.width + px) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * width + x) * 4;
            std::copy_n(picture.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        out.rgba.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

golden::Rgba FromImage(const Image& image) {
    golden::Rgba out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.reserve(image.rgb.size() / 3 * 4);
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        out.rgba.insert(out.rgba.end(), {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2], 255});
    return out;
}

// How many pixels differ; the whole picture when the sizes differ.
long Differing(const golden::Rgba& a, const golden::Rgba& b) {
    if (a.width != b.width || a.height != b.height)
        return static_cast<long>(std::max(a.rgba.size(), b.rgba.size()) / 4);
    long differ = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        differ += !std::equal(a.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                              a.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3),
                              b.rgba.begin() + static_cast<std::ptrdiff_t>(i));
    return differ;
}

class Desktops : public OnPseudoTerminal, public ::testing::WithParamInterface<DesktopCase> {
  protected:
    void SetUp() override {
        OnPseudoTerminal::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        desktop = StartDesktop(GetParam().compositor, GetParam().outputs, why);
        ASSERT_NE(desktop, nullptr)
            << "cannot start " << NameOf(GetParam().compositor) << ": " << why;
    }
    void TearDown() override {
        OnPseudoTerminal::TearDown();
        desktop.reset();
    }

    // Launches the demo with its notes in a file, once the desktop is ready for it.
    void LaunchDemo(DemoRun& run) {
        ASSERT_TRUE(desktop->BeforeLaunch()) << "the desktop is not ready:\n" << desktop->Log();
        LaunchOptions options = desktop->Launch();
        options.stderrToFile = true;
        options.extraEnv.push_back("FONTDEMO_DEBUG=1");
        Launch(run, pty, options);
    }

    // The generator state that the run's note gives, once it has written it.
    std::optional<std::uint32_t> StateOf(DemoRun& run) {
        const std::string note = "random generator state ";
        std::string log;
        WaitUntil(
            [&] {
                log = ReadFile(run.stderrPath);
                return log.find(note) != std::string::npos || !run.Running();
            },
            StartLimit);
        const std::size_t at = log.find(note);
        if (at == std::string::npos) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(log.substr(at + note.size())));
    }

    // What output `output` must show for state `state` at `zoom`.
    golden::Rgba Expected(std::uint32_t state, int zoom, int output) {
        const std::string path = std::filesystem::absolute(Name() + ".hatchtext.png").string();
        SpawnOptions quiet;
        Ran made = RunToEnd({HATCHTEXT_TOOL, "--demo", "--state", std::to_string(state), "--scale",
                             std::to_string(zoom), "-o", path},
                            quiet, Ms(30000));
        golden::Rgba picture;
        std::string why;
        EXPECT_TRUE(made.status && *made.status == 0 && golden::ReadPngFile(path, picture, why))
            << "hatchtext made no picture: " << why;
        std::filesystem::remove(path);
        const DesktopOutput& o = GetParam().outputs.at(static_cast<std::size_t>(output));
        return Centred(picture, o.width, o.height);
    }

    std::string Name() const {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return "desktops-" + name;
    }

    // Expects output `output` to come to show exactly the screen of `run` at `zoom`;
    // otherwise writes the last picture and a diff (differing pixels in magenta) under
    // the golden images' output folder.
    void ExpectShows(DemoRun& run, int output, int zoom, const std::string& when) {
        SCOPED_TRACE(when);
        const std::optional<std::uint32_t> state = StateOf(run);
        ASSERT_TRUE(state) << "no generator state in the notes:\n" << ReadFile(run.stderrPath);
        const golden::Rgba expected = Expected(*state, zoom, output);
        golden::Rgba actual;
        const bool same = WaitUntil(
            [&] {
                const std::optional<Image> grabbed = desktop->Grab(output);
                if (grabbed) actual = FromImage(*grabbed);
                return actual == expected || !run.Running();
            },
            StartLimit);
        if (same && actual == expected) return;
        std::filesystem::create_directories(GOLDEN_OUTPUT_DIR);
        const std::string base =
            std::string(GOLDEN_OUTPUT_DIR) + "/" + Name() + "-" + std::to_string(output);
        std::string error;
        golden::WritePngFile(base + ".actual.png", actual, error);
        golden::WritePngFile(base + ".expected.png", expected, error);
        if (actual.width == expected.width && actual.height == expected.height) {
            golden::Rgba diff = expected;
            for (std::size_t i = 0; i < diff.rgba.size(); i += 4) {
                const bool differs =
                    !std::equal(actual.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                actual.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3),
                                expected.rgba.begin() + static_cast<std::ptrdiff_t>(i));
                for (std::size_t c = 0; c < 3; ++c)
                    diff.rgba[i + c] = differs ? (c == 1 ? 0 : 255) : diff.rgba[i + c] / 3;
            }
            golden::WritePngFile(base + ".diff.png", diff, error);
        }
        ADD_FAILURE() << "output " << output << " (" << actual.width << " x " << actual.height
                      << ") is not the screen at " << zoom << "x: " << Differing(actual, expected)
                      << " pixels differ; pictures in " << base
                      << ".*.png\nterminal: " << run.Output() << "\nnotes:\n"
                      << ReadFile(run.stderrPath) << "\n"
                      << desktop->Log();
    }

    // Expects the notes' last word on where the picture is shown to name the device size of
    // output `output` and the picture at `zoom`, and the line after it, for an output smaller
    // than the screen, to say how the picture is cut.
    void ExpectNoteOf(DemoRun& run, int output, int zoom) {
        const DesktopOutput& o = GetParam().outputs.at(static_cast<std::size_t>(output));
        const std::string log = ReadFile(run.stderrPath);
        const std::size_t at = log.rfind("display wayland: on output ");
        ASSERT_NE(at, std::string::npos) << "no note on how frames are drawn:\n" << log;
        const std::size_t end = log.find('\n', at);
        const std::string note = log.substr(at, end - at);
        const std::string next =
            end == std::string::npos ? "" : log.substr(end + 1, log.find('\n', end + 1) - end - 1);
        EXPECT_NE(note.find(", " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                            " pixels, "),
                  std::string::npos)
            << note;
        EXPECT_NE(note.find("the picture at " + std::to_string(zoom) + "x"), std::string::npos)
            << note;
        const bool small = o.width < 640 || o.height < 480;
        EXPECT_EQ(next.find("display wayland: " + std::to_string(o.width) + " x " +
                            std::to_string(o.height) +
                            " is smaller than 640 x 480: the picture at 1x, centred, cut ") !=
                      std::string::npos,
                  small)
            << note << "\n"
            << next;
    }

    // Presses `key`, then expects the run to end with `code` and the terminal to hold the
    // banner and then `after`.
    void ExpectKeyEnds(DemoRun& run, const std::string& key, int code, const std::string& after) {
        // A key reaches the window only once the compositor has given it the keyboard, which
        // may come after its first picture: the display notes it.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !run.Running() || ReadFile(run.stderrPath)
                                                 .find("display wayland: the window has the "
                                                       "keyboard") != std::string::npos;
            },
            StartLimit))
            << "the window never had the keyboard";
        ASSERT_TRUE(desktop->Key(key)) << key;
        const auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << key << " did not end the wait";
        EXPECT_EQ(Describe(*status), "exit " + std::to_string(code)) << key;
        EXPECT_EQ(run.Output(), Banner + after) << key;
    }

    std::unique_ptr<Desktop> desktop;
};

TEST_P(Desktops, ExactAtItsScaleAndEndsOnAKeyCtrlPauseOrTheCompositorGone) {
    const DesktopCase& c = GetParam();
    {
        DemoRun run;
        LaunchDemo(run);
        ASSERT_FALSE(HasFatalFailure());
        ExpectShows(run, c.expectedOutput, c.expectedScale, "as launched");
        ExpectNoteOf(run, c.expectedOutput, c.expectedScale);
        if (c.newScale > 0) {
            ASSERT_TRUE(desktop->SetScale(c.expectedOutput, c.newScale));
            ExpectShows(run, c.expectedOutput, c.thenScale, "after the scale changed");
        }
        if (c.moveTo >= 0) {
            // Drawn for the output it was put on, and only for that, before the move.
            const std::string log = ReadFile(run.stderrPath);
            std::size_t notes = 0;
            for (std::size_t at = 0;
                 (at = log.find("display wayland: on output ", at)) != std::string::npos; ++at)
                ++notes;
            EXPECT_EQ(notes, 1u) << "frames drawn for other outputs first:\n" << log;
            ASSERT_TRUE(desktop->MoveTo(run.pid, c.moveTo));
            ExpectShows(run, c.moveTo, c.movedScale, "moved to another output");
            ExpectNoteOf(run, c.moveTo, c.movedScale);
        }
        ExpectKeyEnds(run, "a", 0, "");
    }
    // Later runs go where the compositor now puts new windows: after a move, where the
    // moved window took the focus.
    const int output = c.moveTo >= 0 ? c.moveTo : c.expectedOutput;
    const int zoom = c.moveTo >= 0 ? c.movedScale : c.newScale > 0 ? c.thenScale : c.expectedScale;
    {
        DemoRun run;
        LaunchDemo(run);
        ASSERT_FALSE(HasFatalFailure());
        ExpectShows(run, output, zoom, "the second run");
        ExpectKeyEnds(run, "ctrl+Pause", 255, "^C\r\n");
    }
    {
        DemoRun run;
        LaunchDemo(run);
        ASSERT_FALSE(HasFatalFailure());
        ExpectShows(run, output, zoom, "the third run");
        desktop->Kill();
        const auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << "the compositor's end did not end the demo";
        EXPECT_EQ(Describe(*status), "exit 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, Desktops, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
