#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "support/environment_value.hpp"
#include "support/temp_dir.hpp"
#include "ui/palette.hpp"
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
  // As on Windows, Segoe UI first: a real face that lacks the emoji DejaVu Sans has.
  test::TempDir windir{L"kronvel-windir-"};
  std::filesystem::create_directory(windir.path() / "Fonts");
  std::filesystem::copy_file(KRONVEL_FACE_WITHOUT_EMOJI, windir.path() / "Fonts" / "segoeui.ttf");
  {
    ImFontAtlas alone;
    static const ImWchar emoji[] = {0x1F600, 0x1F600, 0};
    ASSERT_NE(alone.AddFontFromFileTTF(KRONVEL_FACE_WITHOUT_EMOJI, 14, nullptr, emoji), nullptr);
    alone.Build();
    ASSERT_EQ(alone.Fonts[0]->FindGlyphNoFallback(0x1F600), nullptr) << "the stand-in must lack the emoji";
  }
  struct Case {
    const char* text;
    float size;
    std::vector<unsigned> characters;
    bool built;  // a face has them: built in, else the fallback stays with no new build
    bool segoe;  // the family is the stand-in, then DejaVu Sans
  };
  const Case cases[] = {
      {"ł ő Ω €", 14, {0x142, 0x151, 0x3A9, 0x20AC}, true, false},  // body text
      {"ł ő Ω €", 13, {0x142, 0x151, 0x3A9, 0x20AC}, true, false},  // error lines
      {"αβγδ", 14, {0x3B1, 0x3B2, 0x3B3, 0x3B4}, true, false},      // one run of code points
      {"中", 14, {0x4E2D}, false, false},                           // in no face
      {"😀", 14, {0x1F600}, wide, false},                           // beyond a 16-bit ImWchar: U+FFFD
      {"😀", 14, {0x1F600}, wide, true},                            // in the second face only
  };
  for (const Case& c : cases)
    for (bool in_field : {false, true}) {  // the user's text shows in both: host field, error line
      SCOPED_TRACE(testing::Message() << c.text << " at " << c.size << (in_field ? " in a field" : " in a label")
                                      << (c.segoe ? ", Segoe UI first" : ""));
      FontsInUse fonts(c.segoe ? std::optional(windir.path().wstring()) : std::nullopt);
      ASSERT_EQ(font(Family::Proportional, c.size)->ConfigDataCount, c.segoe ? 2 : 1) << "faces of the family";
      std::string text = c.text;
      auto draw = [&] {
        if (!in_field) {
          label(c.text, Family::Proportional, c.size, COLOR_TEXT);
          return;
        }
        ImGui::PushFont(font(Family::Proportional, c.size));
        text_field(*fonts.ctx, "##field", text, {.width = 300});
        ImGui::PopFont();
      };
      const auto asked = fonts.ctx->repaint_requests();
      fonts.frame(draw);
      EXPECT_EQ(fonts.ctx->repaint_requests() > asked, c.built) << "a frame to show the glyphs";
      fonts.frame([] {});
      EXPECT_EQ(fonts.rebuilt(), c.built);
      ImFont* f = font(Family::Proportional, c.size);
      for (unsigned ch : c.characters) {
        if (ch > IM_UNICODE_CODEPOINT_MAX) continue;
        EXPECT_EQ(f->FindGlyphNoFallback(static_cast<ImWchar>(ch)) != nullptr, c.built) << std::hex << ch;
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
