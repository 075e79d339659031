// The font file as the field's own renderers draw it: HarfBuzz shapes a text with the font
// (the `calt` feature off, or on as shapers have it by default) and FreeType renders each
// glyph at the font's pixel size (LinePitch pixels per em) or a whole multiple of it,
// antialiased: unhinted, at light hinting (what fontconfig's default "slight" asks, the
// desktop's default), and through the autohinter, light and full. Every pixel must be fully lit or
// fully blank, and lit exactly where the font library draws the same characters in the same forms,
// each pixel made k x k at k times the size: each character alone from its form's generator state
// (fontforms.h), the first form with `calt` off, the forms in turn with it on.
#include "fontforms.h"
#include "golden.h"
#include "hatchfont/hatchfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Margin = 8;                         // pixels around the line
constexpr int GridTop = Margin + 4;               // eleven-row glyphs reach 4 rows above it
constexpr int Height = GridTop + 38 + 1 + Margin; // down to cell row 0's lower stroke

struct Drawing {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // 0 blank, 255 lit; anything else is a partial pixel
};

// A blank drawing for `text` at `scale` times the font's pixel size.
Drawing Blank(std::string_view text, int scale = 1) {
    Drawing d;
    d.width = (static_cast<int>(text.size()) * hatchfont::Advance + 2 * Margin) * scale;
    d.height = Height * scale;
    d.pixels.assign(static_cast<std::size_t>(d.width) * d.height, 0);
    return d;
}

// What the font library draws: character i (ASCII) alone at its pen x, in the form that it
// takes, every pixel made `scale` x `scale`. A character the table lacks, for which the
// library draws nothing, shows the font file's box (fontforms.h) and starts the cycle of
// forms anew.
Drawing LibraryDrawing(std::string_view text, bool calt, int scale = 1) {
    Drawing d = Blank(text);
    const hatchfont::Image image{d.pixels.data(), d.width, d.height, d.width};
    std::size_t inRun = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hatchfont::GetGlyph(static_cast<unsigned char>(text[i])).empty()) {
            const int pen = Margin + static_cast<int>(i) * hatchfont::Advance;
            fontforms::ForEachMissingBoxStroke(fontforms::FormStates[0], [&](hatchfont::Stroke s) {
                for (auto x = s.left; x <= s.right; ++x)
                    d.pixels[static_cast<std::size_t>(GridTop + s.row) * d.width + pen + x] = 255;
            });
            inRun = 0;
            continue;
        }
        const int form = calt ? fontforms::CycledForm(inRun) : 0;
        ++inRun;
        hatchfont::DrawText(image, text.substr(i, 1),
                            Margin + static_cast<int>(i) * hatchfont::Advance, GridTop, 255, 0,
                            fontforms::FormStates[static_cast<std::size_t>(form)]);
    }
    Drawing scaled = Blank(text, scale);
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x)
            scaled.pixels[static_cast<std::size_t>(y) * scaled.width + x] =
                d.pixels[static_cast<std::size_t>(y / scale) * d.width + x / scale];
    return scaled;
}

// The font's baseline: the pixel row below the baseline row's lower stroke.
constexpr int BaselineY =
    GridTop + hatchfont::GridBottom - fontforms::BaselineRow * hatchfont::CellHeight + 1;

// How FreeType is asked to hint the glyphs, as FT_Load_Glyph's flags.
struct Hinting {
    const char* name;
    FT_Int32 flags;
};

constexpr Hinting Hintings[] = {
    {"unhinted", FT_LOAD_NO_HINTING},
    {"light", FT_LOAD_TARGET_LIGHT},
    {"autohinter_light", FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT},
    {"autohinter", FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL},
};

// HarfBuzz's shaping and FreeType's rendering of `text` with the font file at `scale`
// times its pixel size, the first pen at x = Margin on the baseline (in pixels of that
// size), glyphs loaded with `hinting`; a failure when a glyph's place is not on whole pixels.
Drawing FontDrawing(std::string_view text, bool calt, int scale = 1,
                    FT_Int32 hinting = FT_LOAD_NO_HINTING) {
    Drawing d = Blank(text, scale);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, HATCH_FONT_PATH, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(hatchfont::LinePitch * scale)) != 0) {
        ADD_FAILURE() << "FreeType cannot open " << HATCH_FONT_PATH;
        if (library != nullptr) FT_Done_FreeType(library);
        return d;
    }
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, hinting);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t feature;
    hb_feature_from_string(calt ? "calt" : "-calt", -1, &feature);
    hb_shape(font, buffer, &feature, 1);

    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* places = hb_buffer_get_glyph_positions(buffer, &count);
    hb_position_t pen = Margin * scale * 64; // 26.6 fixed point, as FreeType's sizes are
    for (unsigned g = 0; g < count; ++g) {
        const hb_position_t x = pen + places[g].x_offset;
        pen += places[g].x_advance;
        EXPECT_EQ(x % 64, 0) << "glyph " << g << " stands at x " << x / 64.0;
        EXPECT_EQ(places[g].y_offset, 0) << "glyph " << g;
        EXPECT_EQ(places[g].x_advance, hatchfont::Advance * scale * 64) << "glyph " << g;
        if (FT_Load_Glyph(face, glyphs[g].codepoint, hinting | FT_LOAD_RENDER) != 0) {
            ADD_FAILURE() << "FreeType cannot render glyph " << g;
            continue;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.rows != 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            ADD_FAILURE() << "glyph " << g << " is not rendered in grey levels";
            continue;
        }
        const int left = x / 64 + face->glyph->bitmap_left;
        const int top = BaselineY * scale - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int px = left + static_cast<int>(column), py = top + static_cast<int>(row);
                if (px < 0 || px >= d.width || py < 0 || py >= d.height) {
                    ADD_FAILURE() << "glyph " << g << " reaches (" << px << ", " << py << ")";
                    continue;
                }
                std::uint8_t& at = d.pixels[static_cast<std::size_t>(py) * d.width + px];
                at = std::max(at, bitmap.buffer[row * bitmap.pitch + column]);
            }
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font); // and with it the face
    FT_Done_FreeType(library);
    return d;
}

// Writes a drawing as a grey PNG for a look on a mismatch; returns its path.
std::string Keep(const Drawing& d, const std::string& name) {
    golden::Rgba picture{d.width, d.height, {}};
    for (std::uint8_t v : d.pixels)
        picture.rgba.insert(picture.rgba.end(), {v, v, v, 255});
    std::filesystem::create_directories(FONT_OUTPUT_DIR);
    const std::string path = std::string(FONT_OUTPUT_DIR) + "/" + name + ".png";
    std::string error;
    if (!golden::WritePngFile(path, picture, error)) return error;
    return path;
}

struct Text {
    const char* name;
    std::string_view text;
};

const Text Texts[] = {
    {"hello", "Hello, World!"},
    {"lowercase", "abcdefghijklmnopqrstuvwxyz"},
    {"capitals", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"digits_and_signs", "0123456789!?.,:;+-=*()$&%"},
    {"quotes_and_six", "\"6\" (say) $6"},
    {"repeats", "aaaaaaaaa MMMMM ......"},
    {"spaces_in_the_cycle", "a b  c   d"},
    {"lacking_characters_restart_the_cycle", "xx#yyyyy~~zzzzz"},
};

// Test output names the text, not its bytes.
void PrintTo(const Text& t, std::ostream* os) { *os << t.name; }

// The font's pixel size, and whole multiples of it.
constexpr int Scales[] = {1, 2, 3};

void PrintTo(const Hinting& h, std::ostream* os) { *os << h.name; }

class FontRendering : public ::testing::TestWithParam<std::tuple<Text, bool, int, Hinting>> {};

TEST_P(FontRendering, IsTheFontLibrarysDrawingPixelForPixel) {
    const auto& [text, calt, scale, hinting] = GetParam();
    const Drawing expected = LibraryDrawing(text.text, calt, scale);
    const Drawing actual = FontDrawing(text.text, calt, scale, hinting.flags);
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
    int partial = 0, wrong = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        if (actual.pixels[i] != 0 && actual.pixels[i] != 255) ++partial;
        if (actual.pixels[i] != expected.pixels[i]) ++wrong;
    }
    if (wrong != 0) {
        const std::string name = std::string(text.name) + (calt ? "-calt" : "-plain") + "-x" +
                                 std::to_string(scale) + "-" + hinting.name;
        ADD_FAILURE() << wrong << " pixels differ, " << partial
                      << " of them partly lit: " << Keep(actual, name + "-font")
                      << " (HarfBuzz and FreeType), " << Keep(expected, name + "-library")
                      << " (the font library)";
    }
}

// With `calt` the repeated letters differ; without it every "a" is the same.
TEST(FontCycle, CaltChangesRepeatedLetters) {
    const Drawing plain = FontDrawing("aaaa", false), cycled = FontDrawing("aaaa", true);
    EXPECT_NE(plain.pixels, cycled.pixels);
    const auto column = [](const Drawing& d, int character) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < hatchfont::Advance; ++x)
                out.push_back(d.pixels[static_cast<std::size_t>(y) * d.width + Margin +
                                       character * hatchfont::Advance + x]);
        return out;
    };
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(column(plain, c), column(plain, 0)) << "character " << c;
        EXPECT_NE(column(cycled, c), column(cycled, 0)) << "character " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, FontRendering,
                         ::testing::Combine(::testing::ValuesIn(Texts), ::testing::Bool(),
                                            ::testing::ValuesIn(Scales),
                                            ::testing::ValuesIn(Hintings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_calt" : "_plain") + "_x" +
                                    std::to_string(std::get<2>(info.param)) + "_" +
                                    std::get<3>(info.param).name;
                         });

} // namespace
