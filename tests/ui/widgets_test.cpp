// The widgets in a Dear ImGui context without a window: frames are driven by
// hand, the pointer is placed and pressed through the IO record.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <memory>

#include "action/hotkey.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"

namespace kronvel {
namespace {

class Widgets : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(460, 720);
    build_fonts(definitions, 1.0f);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    apply_style(ImGui::GetStyle());
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame in a window covering the display, content starting at (8, 8).
  void frame(const std::function<void()>& draw) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  // A press and a release at a point, in two frames, then one frame at rest.
  void click(ImVec2 at, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }

  // The atlas reads the faces from here; no Segoe UI: the default face alone.
  FontDefinitions definitions = program_font_definitions("Z:\\no-such-folder\\");
  std::shared_ptr<toolkit::Context> ctx = std::make_shared<toolkit::Context>();
};

TEST_F(Widgets, SwitchFlipsOnlyOnItsTrackAndAsksForFramesOnlyWhileMoving) {
  bool value = false;
  auto draw = [&] { toggle_row(*ctx, "Миллисекунды", "Копировать тайм-код в виде 01:23:45.678", value); };
  for (int i = 0; i < 5; ++i) frame(draw);
  EXPECT_EQ(ctx->repaint_requests(), 0u) << "a switch at rest asked for frames";

  // The row spans x 8..452; title and description make it 32 high.
  click(ImVec2(60, 24), draw);  // on the title
  EXPECT_FALSE(value);
  click(ImVec2(300, 24), draw);  // in the row, left of the switch
  EXPECT_FALSE(value);
  EXPECT_EQ(ctx->repaint_requests(), 0u);

  click(ImVec2(452 - 20, 24), draw);
  EXPECT_TRUE(value);
  const auto moving = ctx->repaint_requests();
  EXPECT_GT(moving, 0u);
  for (int i = 0; i < 30; ++i) frame(draw);  // 0.5 s: more than the 0.2 s run
  const auto settled = ctx->repaint_requests();
  EXPECT_LE(settled, moving + 13);
  for (int i = 0; i < 5; ++i) frame(draw);
  EXPECT_EQ(ctx->repaint_requests(), settled) << "a settled switch still asks for frames";
}

TEST_F(Widgets, ChipFlipsItsModifierOnEachClick) {
  bool ctrl = false;
  auto draw = [&] { modifier_chip(ctrl, "Ctrl"); };
  click(ImVec2(30, 20), draw);
  EXPECT_TRUE(ctrl);
  click(ImVec2(30, 20), draw);
  EXPECT_FALSE(ctrl);
}

TEST_F(Widgets, KeyListChoosesAnEntryAndLeavesTheSelectedOneAlone) {
  std::size_t f5 = 0;
  while (HOTKEY_KEYS[f5].name != "F5") ++f5;
  // Entries are 24 high at a pitch of 30 from y = 8.
  auto entry_y = [](std::size_t i) { return 8 + 30.0f * static_cast<float>(i) + 12; };
  std::string key = "Insert";
  auto draw = [&] { draw_key_picker(key); };
  click(ImVec2(60, entry_y(f5)), draw);
  EXPECT_EQ(key, "F5");
  click(ImVec2(60, entry_y(f5)), draw);
  EXPECT_EQ(key, "F5");
  // A stored name in another letter case is kept until an entry is chosen.
  key = "insert";
  frame(draw);
  EXPECT_EQ(key, "insert");
  click(ImVec2(60, entry_y(0)), draw);
  EXPECT_EQ(key, "Insert");
}

// Dear ImGui gives up on the whole atlas for one face that is not a font;
// such a face stays registered but the others still draw.
TEST(FontAtlas, AFaceThatIsNotAFontLeavesTheOthersDrawing) {
  ImGui::CreateContext();
  FontDefinitions defs = default_font_definitions();
  defs.font_data["segoe"] = std::vector<unsigned char>(4096, 0x5A);
  defs.families[FAMILY_PROPORTIONAL] = font_family_list(std::nullopt, true, {"dejavu-sans"});
  defs.families[FAMILY_SEMIBOLD] = defs.families[FAMILY_BOLD] = defs.families[FAMILY_PROPORTIONAL];
  build_fonts(defs, 2.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  EXPECT_NE(pixels, nullptr);
  ImFont* body = font(Family::Proportional, 14);
  EXPECT_FLOAT_EQ(body->FontSize, 28);  // rasterised for two pixels per point
  EXPECT_NE(body->FindGlyphNoFallback(u'Ж'), nullptr);
  EXPECT_NE(font(Family::Bold, 48)->FindGlyphNoFallback(u'7'), nullptr);
  // The masked password shows bullets in place of every character.
  const ImFontGlyph* star = password_font()->FindGlyph('*');
  EXPECT_EQ(star, password_font()->FindGlyph(0x2022));
  ImGui::DestroyContext();
}

// A cut-off file keeps a valid header whose tables lie past its end; stb_truetype
// would read them from beyond the data.
TEST(FontAtlas, ATruncatedFaceIsLeftOutAndTheRestDraws) {
  ImGui::CreateContext();
  FontDefinitions defs = default_font_definitions();
  const std::vector<unsigned char>& whole = defs.font_data.at("dejavu-sans");
  ASSERT_GT(whole.size(), 4096u);
  defs.font_data["segoe"].assign(whole.begin(), whole.begin() + 4096);
  defs.families[FAMILY_PROPORTIONAL] = font_family_list(std::nullopt, true, {"dejavu-sans"});
  defs.families[FAMILY_SEMIBOLD] = defs.families[FAMILY_BOLD] = defs.families[FAMILY_PROPORTIONAL];
  build_fonts(defs, 1.0f);
  ImFont* body = font(Family::Proportional, 14);
  EXPECT_EQ(body->ConfigDataCount, 1);  // the whole face alone
  EXPECT_STREQ(body->ConfigData->Name, "dejavu-sans 14.0");
  EXPECT_NE(body->FindGlyphNoFallback(u'Ж'), nullptr);
  EXPECT_NE(font(Family::Bold, 48)->FindGlyphNoFallback(u'7'), nullptr);
  ImGui::DestroyContext();
}

TEST(ConnTestLine, ShowsTheOutcomeWithMillisecondsAlwaysCut) {
  using conn_test::Finished;
  EXPECT_FALSE(conn_test_line(conn_test::Idle{}));
  EXPECT_FALSE(conn_test_line(conn_test::Running{}));
  struct Case {
    StatusResult result;
    const char* text;
    ImU32 color;
    bool is_error;
  };
  const Case cases[] = {
      {StreamStatus{false, std::nullopt}, "Подключено · стрим не идёт", COLOR_WARNING, false},
      {StreamStatus{true, "00:12:34.567"}, "Подключено · стрим идёт (00:12:34)", COLOR_SUCCESS, false},
      {StreamStatus{true, "01:02:03."}, "Подключено · стрим идёт (01:02:03.)", COLOR_SUCCESS, false},
      {StreamStatus{true, "01:02:03.4a"}, "Подключено · стрим идёт (01:02:03.4a)", COLOR_SUCCESS, false},
      {StreamStatus{true, std::nullopt}, "Подключено · стрим идёт (?)", COLOR_SUCCESS, false},
      {std::unexpected(std::string("не удалось подключиться")), "Не удалось подключиться", COLOR_ERROR, true},
  };
  for (const Case& c : cases) {
    auto line = conn_test_line(Finished{c.result});
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->color, c.color) << c.text;
    EXPECT_EQ(line->is_error, c.is_error) << c.text;
  }
}

}  // namespace
}  // namespace kronvel
