// The widgets in a Dear ImGui context without a window: frames are driven by
// hand, the pointer is placed and pressed through the IO record.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "action/action.hpp"
#include "action/hotkey.hpp"
#include "obs/obs_exchange.hpp"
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
  void frame(const std::function<void()>& draw, float dt = 1.0f / 60) {
    ImGui::GetIO().DeltaTime = dt;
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

TEST_F(Widgets, SwitchRunTakesAFifthOfASecondAtAnyFrameRate) {
  for (float fps : {60.0f, 20.0f, 10.0f, 4.0f}) {
    const float dt = 1.0f / fps;
    bool value = false;
    auto draw = [&] {
      ImGui::PushID(static_cast<int>(fps));  // a switch of its own for each rate
      toggle_row(*ctx, "Сворачивать в трей", "Крестик скрывает окно", value);
      ImGui::PopID();
    };
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(452 - 20, 24);
    frame(draw, dt);
    io.MouseDown[0] = true;
    frame(draw, dt);
    io.MouseDown[0] = false;
    // The release comes after an idle pause: its frame's delta is long.
    auto asked = ctx->repaint_requests();
    frame(draw, 5.0f);
    ASSERT_TRUE(value);
    ASSERT_GT(ctx->repaint_requests(), asked) << "the switch jumped over its run after a pause";
    int moving_frames = 1;
    for (int i = 0; i < 100; ++i) {
      asked = ctx->repaint_requests();
      frame(draw, dt);
      if (ctx->repaint_requests() == asked) break;
      ++moving_frames;
    }
    EXPECT_NEAR(moving_frames * dt, 0.2f, dt * 1.01f) << fps << " frames per second";
  }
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

// The x range of the vertices of this frame whose colour is near one of ours.
struct Span {
  float min = FLT_MAX, max = -FLT_MAX;
};
Span drawn_span(ImU32 color) {
  auto close_to = [](ImU32 a, ImU32 b) {
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    return true;
  };
  Span span;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer)
      if (close_to(v.col, color)) {
        span.min = std::min(span.min, v.pos.x);
        span.max = std::max(span.max, v.pos.x);
      }
  return span;
}

TEST_F(Widgets, HeaderTextsEndBeforeThePillAtEveryWidth) {
  App app;  // no hotkey registered: the wide red pill
  const float scrollbar = ImGui::GetStyle().ScrollbarSize;
  // 1.15: a face wider than the default one, as Segoe UI may be for some glyphs.
  for (float face_scale : {1.0f, 1.15f}) {
    for (float window_width : {420.0f, 430.0f, 440.0f, 460.0f, 520.0f}) {
      ImGui::GetIO().FontGlobalScale = face_scale;
      // The panel's 20-point margins and its scroll bar, in a test window with 8-point ones.
      ImGui::GetIO().DisplaySize.x = window_width - 2 * 20 - scrollbar + 2 * 8;
      frame([&] { draw_header(app); });
      const Span pill = drawn_span(COLOR_ERROR);
      const Span title = drawn_span(COLOR_TEXT), subtitle = drawn_span(COLOR_TEXT_MUTED);
      ASSERT_LT(pill.min, pill.max);
      ASSERT_LT(subtitle.min, subtitle.max);
      EXPECT_NEAR(pill.max, ImGui::GetIO().DisplaySize.x - 8, 1.0f) << "the pill left the row's end";
      EXPECT_LT(title.max, pill.min) << window_width << " points, face x" << face_scale;
      EXPECT_LT(subtitle.max, pill.min) << window_width << " points, face x" << face_scale;
    }
  }
}

TEST_F(Widgets, ConnectionTestRowKeepsItsHeightWhenAResultShows) {
  App app;
  const ConnTest states[] = {
      conn_test::Idle{},
      conn_test::Running{},
      conn_test::Finished{StreamStatus{false, std::nullopt}},
      conn_test::Finished{StreamStatus{true, "00:12:34.567"}},
      conn_test::Finished{std::unexpected(std::string("не удалось подключиться"))},
  };
  std::vector<float> bottoms;
  for (const ConnTest& state : states) {
    app.conn_test = state;
    float bottom = 0;
    frame([&] {  // in a group, as the card holds it
      ImGui::BeginGroup();
      draw_connection_test(app, *ctx);
      ImGui::EndGroup();
      bottom = ImGui::GetItemRectMax().y;
    });
    bottoms.push_back(bottom);
  }
  for (std::size_t i = 1; i < bottoms.size(); ++i)
    EXPECT_FLOAT_EQ(bottoms[i], bottoms[0]) << "state " << i;
}

// The lines of a text as drawn in one colour this frame: its glyphs, in the
// order drawn, a new line wherever they go back to the left, mapped onto the
// text's characters other than spaces.
std::vector<std::string> drawn_lines(std::string_view text, ImU32 color) {
  std::vector<int> glyphs_per_line;
  float last_x = FLT_MAX;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImVector<ImDrawVert>& vertices = data->CmdLists[n]->VtxBuffer;
    for (int i = 0; i + 3 < vertices.Size; ++i) {
      if (vertices[i].col != color) continue;
      if (vertices[i].pos.x < last_x) glyphs_per_line.push_back(0);
      ++glyphs_per_line.back();
      last_x = vertices[i].pos.x;
      i += 3;  // one quad a glyph
    }
  }
  // Where each character but a space starts and ends in the text.
  std::vector<std::pair<std::size_t, std::size_t>> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (text[i] != ' ') chars.emplace_back(i, end);
    i = end;
  }
  std::vector<std::string> lines;
  std::size_t next = 0;
  for (int glyphs : glyphs_per_line) {
    if (next + glyphs > chars.size()) return {};  // not this text
    const std::size_t first = chars[next].first, last = chars[next + glyphs - 1].second;
    lines.emplace_back(text.substr(first, last - first));
    next += glyphs;
  }
  if (next != chars.size()) return {};
  return lines;
}

// Dear ImGui's own wrapping breaks after a point too: at the default width
// the line read "Нет связи с OBS (127.0.0." and "1:4561). OBS запущен…".
TEST_F(Widgets, ConnectionErrorBreaksOnlyBetweenWords) {
  App app;
  const std::string text = capitalize_first(connection_error("127.0.0.1", 4561));
  app.conn_test = conn_test::Finished{std::unexpected(connection_error("127.0.0.1", 4561))};
  // The default 460-point window: the panel's 20-point margins and its scroll bar, in a test window with 8-point ones.
  ImGui::GetIO().DisplaySize.x = 460 - 2 * 20 - ImGui::GetStyle().ScrollbarSize + 2 * 8;
  frame([&] { draw_card("Подключение к OBS", [&] { draw_connection_test(app, *ctx); }); });
  const std::vector<std::string> lines = drawn_lines(text, COLOR_ERROR);
  std::string shown;
  for (const std::string& line : lines) shown += "\n  " + line;
  ASSERT_GE(lines.size(), 2u) << "not the text, or no wrap at this width:" << shown;
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line, at) + line.size();
    EXPECT_TRUE(at == text.size() || text[at] == ' ') << "a line ends inside a word:" << shown;
  }
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) { return l.contains("(127.0.0.1:4561)."); }))
      << shown;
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
