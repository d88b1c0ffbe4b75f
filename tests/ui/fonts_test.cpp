#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "platform/text.hpp"
#include "support/environment_value.hpp"
#include "support/temp_dir.hpp"
#include "ui/palette.hpp"
#include "ui/fonts.hpp"
#include "ui/logic.hpp"
#include "ui/style.hpp"
#include "ui/ui.hpp"
#include "ui/widgets.hpp"

namespace kronvel {
namespace {

using List = std::vector<std::string>;

// A fonts folder holding some of the three Segoe UI files.
class FontsFolder {
 public:
  explicit FontsFolder(std::initializer_list<const char*> files) {
    for (const char* f : files) std::ofstream(dir_.path() / f, std::ios::binary) << "face:" << f;
  }
  std::string folder() const { return narrow(dir_.path().wstring()) + "\\"; }

 private:
  test::TempDir dir_{L"kronvel-fonts-"};
};

TEST(FontFamilies, EachCombinationOfLoadedFacesGivesItsFallbackLists) {
  const List defaults = default_font_definitions().families.at(FAMILY_PROPORTIONAL);
  ASSERT_EQ(defaults, List{"dejavu-sans"});
  auto with_defaults = [&](List head) {
    head.insert(head.end(), defaults.begin(), defaults.end());
    return head;
  };
  struct Case {
    std::initializer_list<const char*> files;
    List proportional, semibold, bold;
  };
  const Case cases[] = {
      {{}, with_defaults({}), with_defaults({}), with_defaults({})},
      {{"segoeui.ttf"}, with_defaults({"segoe"}), with_defaults({"segoe"}), with_defaults({"segoe"})},
      {{"seguisb.ttf"}, with_defaults({}), with_defaults({"segoe-sb"}), with_defaults({})},
      {{"segoeuib.ttf"}, with_defaults({}), with_defaults({}), with_defaults({"segoe-b"})},
      {{"segoeui.ttf", "seguisb.ttf", "segoeuib.ttf"},
       with_defaults({"segoe"}),
       with_defaults({"segoe-sb", "segoe"}),
       with_defaults({"segoe-b", "segoe"})},
  };
  for (const Case& c : cases) {
    FontsFolder dir(c.files);
    FontDefinitions defs = program_font_definitions(dir.folder());
    SCOPED_TRACE(testing::Message() << c.files.size() << " files, first "
                                    << (c.files.size() ? *c.files.begin() : "-"));
    EXPECT_EQ(defs.families.at(FAMILY_PROPORTIONAL), c.proportional);
    EXPECT_EQ(defs.families.at(FAMILY_SEMIBOLD), c.semibold);
    EXPECT_EQ(defs.families.at(FAMILY_BOLD), c.bold);
    EXPECT_EQ(defs.font_data.size(), 1 + c.files.size());  // unreadable files leave no key
  }
}

TEST(FontFamilies, ListPutsTheFirstKeyThenSegoeThenACopyOfTheDefaults) {
  const List defaults{"a", "b"};
  EXPECT_EQ(font_family_list("segoe-b", true, defaults), (List{"segoe-b", "segoe", "a", "b"}));
  EXPECT_EQ(font_family_list(std::nullopt, true, defaults), (List{"segoe", "a", "b"}));
  EXPECT_EQ(font_family_list(std::nullopt, false, defaults), defaults);
}

TEST(SystemFonts, ReadWholeFileUnderItsKeyOrReportFalse) {
  FontsFolder dir({"segoeui.ttf"});
  FontDefinitions defs;
  ASSERT_TRUE(load_system_font(dir.folder(), defs, "segoe", "segoeui.ttf"));
  const std::string want = "face:segoeui.ttf";
  EXPECT_EQ(std::string(defs.font_data.at("segoe").begin(), defs.font_data.at("segoe").end()), want);
  EXPECT_FALSE(load_system_font(dir.folder(), defs, "segoe-b", "segoeuib.ttf"));
  EXPECT_EQ(defs.font_data.count("segoe-b"), 0u);
  // A folder ending in a backslash gets another one; the file system takes it.
  EXPECT_TRUE(load_system_font(dir.folder() + "\\", defs, "again", "segoeui.ttf"));
}

TEST(SystemFonts, FolderComesFromWindirOrTheDefault) {
  EXPECT_EQ(fonts_folder(std::wstring(L"D:\\Win")), "D:\\Win\\Fonts\\");
  EXPECT_EQ(fonts_folder(std::wstring(L"D:\\Win\\")), "D:\\Win\\\\Fonts\\");
  EXPECT_EQ(fonts_folder(std::nullopt), "C:\\Windows\\Fonts\\");
  EXPECT_EQ(fonts_folder(std::wstring(L"D:\\W\xD800x")), "C:\\Windows\\Fonts\\");  // not valid UTF-16
  EXPECT_EQ(fonts_folder(std::wstring(L"D:\\Папка")), "D:\\Папка\\Fonts\\");
}

// The program's font set-up in a Dear ImGui context without a window or a
// device, frames driven by hand; with a windir, the faces come from its Fonts folder.
class FontsInUse {
 public:
  explicit FontsInUse(const std::optional<std::wstring>& windir = std::nullopt) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(460, 720);
    {
      std::optional<test::EnvironmentValue> faces;
      if (windir) faces.emplace(L"WINDIR", windir->c_str());
      setup_fonts_and_style(*ctx);
    }
    fetch_pixels();
  }
  ~FontsInUse() { ImGui::DestroyContext(); }
  FontsInUse(const FontsInUse&) = delete;
  FontsInUse& operator=(const FontsInUse&) = delete;

  // As the renderer takes the atlas; a build lets them go.
  void fetch_pixels() {
    unsigned char* pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  bool rebuilt() const { return ImGui::GetIO().Fonts->TexPixelsRGBA32 == nullptr; }
  void frame(const std::function<void()>& draw) {
    ImGui::NewFrame();
    ImGui::Begin("test");
    draw();
    ImGui::End();
    ImGui::Render();
  }

  std::shared_ptr<toolkit::Context> ctx = std::make_shared<toolkit::Context>();
};

TEST(Glyphs, ACharacterSomeFaceHasIsBuiltInForTheNextFrameAndOthersNever) {
  constexpr bool wide = IM_UNICODE_CODEPOINT_MAX > 0xFFFF;  // ImWchar of 32 bits
  // A real face stands in for a Segoe UI file: as on Windows, Segoe UI
  // first, which lacks the emoji DejaVu Sans has; or Segoe UI Semibold, the
  // first face of that family alone, which has the APL quad DejaVu Sans lacks.
  constexpr ImWchar QUAD = 0x2395;
  test::TempDir windirs{L"kronvel-windirs-"};
  auto windir_with = [&](const char* file) {  // a Windows folder whose Fonts hold the stand-in as this file
    const std::filesystem::path windir = windirs.path() / file;
    if (std::filesystem::create_directories(windir / "Fonts"))
      std::filesystem::copy_file(KRONVEL_FACE_WITHOUT_EMOJI, windir / "Fonts" / file);
    return windir.wstring();
  };
  {
    FontDefinitions defaults = default_font_definitions();
    std::vector<unsigned char>& dejavu = defaults.font_data.at(defaults.families.at(FAMILY_PROPORTIONAL).front());
    auto has = [&](const char* face, ImWchar c) {
      ImFontAtlas alone;
      const ImWchar range[] = {c, c, 0};
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      ImFont* f = face != nullptr ? alone.AddFontFromFileTTF(face, 14, nullptr, range)
                                  : alone.AddFontFromMemoryTTF(dejavu.data(), static_cast<int>(dejavu.size()), 14, &cfg, range);
      alone.Build();
      return f != nullptr && f->FindGlyphNoFallback(c) != nullptr;
    };
    ASSERT_FALSE(has(KRONVEL_FACE_WITHOUT_EMOJI, 0x1F600)) << "the stand-in must lack the emoji";
    ASSERT_TRUE(has(KRONVEL_FACE_WITHOUT_EMOJI, QUAD)) << "the stand-in must have the quad";
    ASSERT_FALSE(has(nullptr, QUAD)) << "the default face must lack the quad";
  }
  struct Case {
    const char* text;
    float size;
    std::vector<unsigned> characters;
    bool built;  // a face of the family has them: built in; else the replacement character is, for Dear ImGui to draw
    const char* stand_in = nullptr;  // the Segoe UI file the stand-in is
    Family family = Family::Proportional;
    int family_faces = 1;  // the stand-in, when in the family's list, then DejaVu Sans
  };
  const Case cases[] = {
      {"ł ő Ω €", 14, {0x142, 0x151, 0x3A9, 0x20AC}, true},  // body text
      {"ł ő Ω €", 13, {0x142, 0x151, 0x3A9, 0x20AC}, true},  // error lines
      {"αβγδ", 14, {0x3B1, 0x3B2, 0x3B3, 0x3B4}, true},      // one run of code points
      {"中", 14, {0x4E2D}, false},                           // in no face
      {"中 and 日", 48, {0x4E2D, 0x65E5}, false, nullptr, Family::Bold},  // the large timecode's font
      {"😀", 14, {0x1F600}, wide},                           // beyond a 16-bit ImWchar: U+FFFD
      {"😀", 14, {0x1F600}, wide, "segoeui.ttf", Family::Proportional, 2},  // in the second face only
      // Only the semibold family has the quad: its titles draw it, body text never.
      {"⎕", 15, {QUAD}, true, "seguisb.ttf", Family::Semibold, 2},
      {"⎕", 14, {QUAD}, false, "seguisb.ttf", Family::Proportional, 1},
  };
  for (const Case& c : cases)
    for (bool in_field : {false, true}) {  // the user's text shows in both: host field, error line
      SCOPED_TRACE(testing::Message() << c.text << " at " << c.size << (in_field ? " in a field" : " in a label")
                                      << (c.stand_in ? ", a stand-in for " : "") << (c.stand_in ? c.stand_in : ""));
      FontsInUse fonts(c.stand_in ? std::optional(windir_with(c.stand_in)) : std::nullopt);
      const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
      auto faces = [&](const ImFont* f) {
        return std::count_if(atlas.ConfigData.begin(), atlas.ConfigData.end(),
                             [&](const ImFontConfig& cfg) { return cfg.DstFont == f; });
      };
      ASSERT_EQ(faces(font(c.family, c.size)), c.family_faces) << "faces of the family";
      // Every font reads its faces where the definitions hold them: no copy per font.
      auto face_copies = [&] {
        std::set<const void*> data;
        for (const ImFontConfig& cfg : atlas.ConfigData) data.insert(cfg.FontData);
        return data.size();
      };
      std::string text = c.text;
      auto draw = [&] {
        if (!in_field) {
          label(c.text, c.family, c.size, COLOR_TEXT);
          return;
        }
        ImGui::PushFont(font(c.family, c.size));
        text_field(*fonts.ctx, "##field", text, {.width = 300});
        ImGui::PopFont();
      };
      ImFont* f = font(c.family, c.size);
      ASSERT_EQ(f->FindGlyphNoFallback(0xFFFD), nullptr) << "the replacement character before a text needs it";
      const auto asked = fonts.ctx->repaint_requests();
      fonts.frame(draw);
      EXPECT_GT(fonts.ctx->repaint_requests(), asked) << "a frame to show the glyphs";
      fonts.frame([] {});
      EXPECT_TRUE(fonts.rebuilt());
      EXPECT_EQ(face_copies(), c.stand_in ? 2u : 1u) << "face data in the atlas";
      f = font(c.family, c.size);
      for (unsigned ch : c.characters) {
        if (ch > IM_UNICODE_CODEPOINT_MAX) continue;
        EXPECT_EQ(f->FindGlyphNoFallback(static_cast<ImWchar>(ch)) != nullptr, c.built) << std::hex << ch;
      }
      // Only a font that drew a character no face has holds the replacement character, and draws it for that.
      EXPECT_EQ(f->FindGlyphNoFallback(0xFFFD) != nullptr, !c.built);
      if (!c.built) {
        EXPECT_EQ(f->FallbackChar, 0xFFFD) << "drawn as U+" << std::hex << f->FallbackChar;
      }

      // Built once: drawn again, nothing more.
      fonts.fetch_pixels();
      const auto settled = fonts.ctx->repaint_requests();
      fonts.frame(draw);
      fonts.frame(draw);
      EXPECT_EQ(fonts.ctx->repaint_requests(), settled);
      EXPECT_FALSE(fonts.rebuilt());
    }
}

// The string literals of a C++ source as they are written (escapes stay
// escapes): what the program itself can show.
std::vector<std::string> string_literals(const std::string& src) {
  std::vector<std::string> found;
  auto word_char = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  for (std::size_t i = 0; i < src.size();) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else if (src[i] == '"' && i > 0 && src[i - 1] == 'R') {  // R"delimiter( ... )delimiter"
      const std::size_t open = src.find('(', i);
      const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
      const std::size_t end = src.find(close, open);
      found.push_back(src.substr(open + 1, end - open - 1));
      i = end == std::string::npos ? end : end + close.size();
    } else if (src[i] == '"' || src[i] == '\'') {
      std::size_t token = i;
      while (token > 0 && word_char(src[token - 1])) --token;
      if (src[i] == '\'' && token < i && std::isdigit(static_cast<unsigned char>(src[token]))) {
        ++i;  // a digit separator: 1'000'000
        continue;
      }
      const char quote = src[i];
      std::size_t end = i + 1;
      while (end < src.size() && src[end] != quote) end += src[end] == '\\' ? 2 : 1;
      if (quote == '"') found.push_back(src.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      ++i;
    }
  }
  return found;
}

TEST(FixedGlyphs, EveryCharacterOfTheProgramsOwnTextsIsBuiltFromTheStart) {
  EXPECT_EQ(string_literals("a = \"x\\\"y\"; // \"no\"\n/* \"no\" */ c = '\"'; n = 1'000; s = u8\"é\" R\"(r\"aw)\";"),
            (std::vector<std::string>{"x\\\"y", "é", "r\"aw"}));
  FontsInUse fonts;
  using Texts = std::vector<std::pair<std::string, std::string>>;  // where, text
  Texts texts;
  int sources = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KRONVEL_SOURCE_DIR)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++sources;
    for (const std::string& text : string_literals(source)) texts.emplace_back(narrow(entry.path().wstring()), text);
  }
  EXPECT_GT(sources, 20) << "the program's sources under " << KRONVEL_SOURCE_DIR;
  EXPECT_GT(texts.size(), 100u);
  Texts timecode;
  for (bool with_ms : {false, true}) timecode.emplace_back("timecode_placeholder", timecode_placeholder(with_ms));

  // Each character that a font lacks, with the first text that has it: one
  // failure per font, however many texts it spoils.
  using Missing = std::map<unsigned, std::string>;
  auto report = [](const Missing& missing) {
    std::ostringstream out;
    for (const auto& [c, of] : missing) out << "\n  U+" << std::hex << std::uppercase << c << " of " << of;
    return out.str();
  };
  auto check = [&](const ImFont* f, std::optional<float> size, const Texts& drawn, const std::string& name) {
    Missing fixed, glyphs;
    for (const auto& [where, text] : drawn)
      for (const char *s = text.data(), *end = s + text.size(); s < end;) {
        unsigned c = 0;
        s += ImTextCharFromUtf8(&c, s, end);
        if (c < 0x80) continue;
        if (size && !in_fixed_set(*size, c)) fixed.try_emplace(c, where + ": \"" + text + "\"");
        if (f->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) glyphs.try_emplace(c, where + ": \"" + text + "\"");
      }
    EXPECT_TRUE(fixed.empty()) << name << ": not in the fixed set" << report(fixed);
    EXPECT_TRUE(glyphs.empty()) << name << ": no glyph from the start" << report(glyphs);
  };
  auto family_name = [](Family family) {
    return family == Family::Bold ? FAMILY_BOLD : family == Family::Semibold ? FAMILY_SEMIBOLD : FAMILY_PROPORTIONAL;
  };
  // Titles, captions and body text draw any of the program's texts; the large
  // timecode's font, of ASCII alone, draws only its own.
  for (const FontSize& fs : font_sizes()) {
    const bool large_timecode = fs.family == Family::Bold && fs.size == 48;
    check(font(fs.family, fs.size), fs.size, large_timecode ? timecode : texts,
          std::string(family_name(fs.family)) + " at " + testing::PrintToString(fs.size) + " points");
  }
  check(password_font(), std::nullopt, texts, "the password's font (its hint)");
}

TEST(Style, OneDarkRecordWithTheWindowsPalette) {
  ImGuiStyle style;
  ImGui::StyleColorsLight(&style);
  apply_style(style);
  auto u32 = [&](ImGuiCol c) { return ImGui::ColorConvertFloat4ToU32(style.Colors[c]); };
  EXPECT_EQ(u32(ImGuiCol_Text), IM_COL32(236, 237, 243, 255));
  EXPECT_EQ(u32(ImGuiCol_PopupBg), IM_COL32(27, 28, 38, 255));
  EXPECT_EQ(u32(ImGuiCol_FrameBg), IM_COL32(35, 37, 51, 255));
  EXPECT_EQ(u32(ImGuiCol_TextSelectedBg), IM_COL32(124, 92, 255, 140));
  EXPECT_EQ(u32(ImGuiCol_Header), IM_COL32(124, 92, 255, 140));
  EXPECT_EQ(u32(ImGuiCol_TextDisabled), IM_COL32(236, 237, 243, 153));
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, 8);
  EXPECT_FLOAT_EQ(style.ItemSpacing.y, 6);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 12);
  EXPECT_FLOAT_EQ(style.PopupRounding, 10);
  // A light start ends the same as a dark one.
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  apply_style(dark);
  for (int c = 0; c < ImGuiCol_COUNT; ++c) EXPECT_EQ(u32(c), ImGui::ColorConvertFloat4ToU32(dark.Colors[c])) << c;
}

}  // namespace
}  // namespace kronvel
