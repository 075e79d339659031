// The Windows programs as built, read through the Windows API under Wine: what their
// manifests declare (per-monitor DPI awareness, long paths, UTF-8), their version
// information and icon, and hatchtext.exe's arguments when the manifest is not obeyed (a
// copy without it, as Windows before 10 version 1903 would run the program).
#include "run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace harness;

struct Program {
    const char* path;
    const char* name;
};
const Program Programs[] = {{FONTDEMO_EXE, "fontdemo"}, {HATCHTEXT_EXE, "hatchtext"}};

const LPCWSTR ManifestType = MAKEINTRESOURCEW(24); // RT_MANIFEST

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The module of `path` loaded for its resources only, freed with it.
struct Resources {
    HMODULE module;
    explicit Resources(const std::string& path)
        : module(LoadLibraryExW(Wide(path).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Resources() {
        if (module != nullptr) FreeLibrary(module);
    }
    // The bytes of resource `id` of `type`; empty when there is none.
    std::string Bytes(LPCWSTR type, LPCWSTR id) const {
        HRSRC found = FindResourceW(module, id, type);
        if (found == nullptr) return "";
        const void* data = LockResource(LoadResource(module, found));
        return std::string(static_cast<const char*>(data), SizeofResource(module, found));
    }
};

// The text of the element `name` (any namespace prefix, any attributes) in `xml`, or
// "(none)".
std::string Element(const std::string& xml, const std::string& name) {
    std::smatch m;
    const std::regex element("<(\\w+:)?" + name + "\\b[^>]*>([^<]*)</(\\w+:)?" + name + ">");
    return std::regex_search(xml, m, element) ? m[2].str() : "(none)";
}

// The value of attribute `attribute` of the first element `name` in `xml`, or "(none)".
std::string Attribute(const std::string& xml, const std::string& name,
                      const std::string& attribute) {
    std::smatch m;
    const std::regex element("<(\\w+:)?" + name + "\\b[^>]*\\b" + attribute + "=\"([^\"]*)\"");
    return std::regex_search(xml, m, element) ? m[2].str() : "(none)";
}

TEST(Programs, ManifestsDeclarePerMonitorAwarenessLongPathsUtf8AndTheCallersRights) {
    for (const Program& p : Programs) {
        SCOPED_TRACE(p.name);
        const Resources exe(p.path);
        ASSERT_NE(exe.module, nullptr) << p.path;
        const std::string manifest = exe.Bytes(ManifestType, MAKEINTRESOURCEW(1));
        ASSERT_FALSE(manifest.empty()) << "no manifest";
        // Windows 10 1703 and later read dpiAwareness (its first known value); older ones
        // read dpiAware, where true/pm is per-monitor.
        EXPECT_EQ(Element(manifest, "dpiAwareness").rfind("PerMonitorV2", 0), 0u)
            << Element(manifest, "dpiAwareness");
        EXPECT_EQ(Element(manifest, "dpiAware"), "true/pm");
        EXPECT_EQ(Element(manifest, "longPathAware"), "true");
        EXPECT_EQ(Element(manifest, "activeCodePage"), "UTF-8");
        // Run with the caller's rights: no elevation prompt, no installer detection, no
        // file and registry virtualisation.
        EXPECT_EQ(Attribute(manifest, "requestedExecutionLevel", "level"), "asInvoker");
        EXPECT_EQ(Attribute(manifest, "requestedExecutionLevel", "uiAccess"), "false");
    }
}

// One string of the version information's U.S. English, Unicode table.
std::string VersionString(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return "";
    const std::wstring text(static_cast<const wchar_t*>(value), length - 1);
    return std::string(text.begin(), text.end()); // ASCII
}

TEST(Programs, CarryTheirVersionDescriptionAndIcon) {
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(HATCH_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    for (const Program& p : Programs) {
        SCOPED_TRACE(p.name);
        const std::wstring path = Wide(p.path);
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        ASSERT_GT(size, 0u) << "no version information";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(major << 16 | minor));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(patch << 16));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(VersionString(info, L"ProductVersion"), HATCH_VERSION);
        EXPECT_EQ(VersionString(info, L"FileVersion"), HATCH_VERSION);
        EXPECT_EQ(VersionString(info, L"ProductName"), "Hatch font demo");
        EXPECT_EQ(VersionString(info, L"OriginalFilename"), std::string(p.name) + ".exe");
        EXPECT_GT(VersionString(info, L"FileDescription").size(), 8u);
        // Who makes it, as packaging/copyright says.
        EXPECT_EQ(VersionString(info, L"CompanyName"), HATCH_VENDOR);
        EXPECT_EQ(VersionString(info, L"LegalCopyright"), HATCH_COPYRIGHT);
        EXPECT_EQ(std::string(HATCH_COPYRIGHT).find(HATCH_VENDOR), 15u) << "Copyright YYYY NAME";

        // The icon at every size Windows shows (the largest a PNG inside), each in the glyph's
        // own two colours, yellow on blue, none of them scaled or averaged by Windows.
        const Resources exe(p.path);
        for (int side : {16, 24, 32, 48, 64, 256}) {
            SCOPED_TRACE(side);
            HICON icon = static_cast<HICON>(
                LoadImageW(exe.module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
            ASSERT_NE(icon, nullptr) << "no icon of " << side << " pixels";
            ICONINFO parts{};
            ASSERT_TRUE(GetIconInfo(icon, &parts));
            BITMAP bitmap{};
            GetObjectW(parts.hbmColor, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, side);
            BITMAPINFO format{};
            format.bmiHeader = {
                sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
            HDC screen = GetDC(nullptr);
            EXPECT_EQ(
                GetDIBits(screen, parts.hbmColor, 0, side, pixels.data(), &format, DIB_RGB_COLORS),
                side);
            ReleaseDC(nullptr, screen);
            constexpr std::uint32_t Yellow = 0xFFFF55, Blue = 0x0000AA; // palette 14 and 1
            std::size_t yellow = 0, blue = 0, other = 0;
            for (const std::uint32_t pixel : pixels) {
                const std::uint32_t rgb = pixel & 0xFFFFFF;
                (rgb == Yellow ? yellow : rgb == Blue ? blue : other) += 1;
            }
            // Wine decodes the PNG of the largest with red and blue swapped: that one's
            // colours are the PNG encoder's, whose bytes the golden tests check.
            if (side < 256) {
                EXPECT_EQ(other, 0u)
                    << "pixels of neither colour, such as " << std::hex << pixels[0];
                EXPECT_GT(yellow, pixels.size() / 20) << "the glyph";
                EXPECT_GT(blue, pixels.size() / 2) << "the square";
            }
            DeleteObject(parts.hbmColor);
            DeleteObject(parts.hbmMask);
            DestroyIcon(icon);
        }
    }
}

// hatchtext.exe copied without its manifest: the process's code page is then the system's
// (Windows-1252 under Wine here, as on a Western Windows before 10 version 1903), which
// holds none of the Greek letters or the snowman; the arguments must still arrive whole.
TEST(Programs, HatchtextsArgumentsAreUnicodeWithoutItsManifest) {
    const fs::path folder =
        fs::temp_directory_path() / ("hatch-programs-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path copy = folder / "hatchtext.exe";
    fs::copy_file(HATCHTEXT_EXE, copy, fs::copy_options::overwrite_existing);
    {
        // Every resource of the copy deleted, its manifest with them.
        HANDLE update = BeginUpdateResourceW(copy.c_str(), TRUE);
        ASSERT_NE(update, nullptr);
        ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
        ASSERT_TRUE(Resources(copy.string()).Bytes(ManifestType, MAKEINTRESOURCEW(1)).empty())
            << "the copy still has its manifest";
    }
    const std::u8string name = u8"\u03a9\u03bc\u03ad\u03b3\u03b1 \u2603.png";
    const std::u8string text = u8"\u03a9\u03bc\u03ad\u03b3\u03b1 \u2603";
    const std::u8string out = (folder / name).u8string();
    const auto utf8 = [](const std::u8string& s) { return std::string(s.begin(), s.end()); };
    for (const std::string& program : {std::string(HATCHTEXT_EXE), copy.string()}) {
        SCOPED_TRACE(program);
        fs::remove(folder / name);
        const Ran ran = RunToEnd({program, utf8(text), "-o", utf8(out)}, {true}, Ms(30000));
        ASSERT_EQ(ran.status, std::optional<int>(0)) << ran.out;
        EXPECT_TRUE(fs::exists(folder / name)) << "not written under its own name";
    }
    fs::remove_all(folder);
}

} // namespace
