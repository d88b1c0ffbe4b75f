// The widgets in a Dear ImGui context without a window: frames are driven by
// hand, the pointer is placed and pressed through the IO record.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "action/action.hpp"
#include "action/hotkey.hpp"
#include "obs/obs_exchange.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"
#include "ui/ui.hpp"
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

// A glyph drawn this frame: the character it shows and its quad.
struct Glyph {
  unsigned int c;
  ImVec2 min, max;
};

// The glyphs of this frame in the order drawn, each known by its place in the
// font atlas. A space draws none.
std::vector<Glyph> drawn_glyphs() {
  std::map<std::pair<float, float>, const ImFontGlyph*> at_uv;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible) at_uv.emplace(std::pair(g.U0, g.V0), &g);
  std::vector<Glyph> glyphs;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImVector<ImDrawVert>& v = data->CmdLists[n]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      // A glyph is four vertices: its top left corner first, its bottom right third.
      auto it = at_uv.find(std::pair(v[i].uv.x, v[i].uv.y));
      if (it == at_uv.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
      glyphs.push_back({it->second->Codepoint, v[i].pos, v[i + 2].pos});
      i += 3;
    }
  }
  return glyphs;
}

// A text as drawn this frame: its lines, as parts of the text, and the box
// around its glyphs. No lines when its characters are not drawn in a row.
struct DrawnText {
  std::vector<std::string> lines;
  ImRect box;
};
DrawnText drawn_text(std::string_view text, const std::vector<Glyph>& glyphs) {
  // The text's characters but spaces, with where each lies in it.
  struct Char {
    unsigned int c;
    std::size_t begin, end;
  };
  std::vector<Char> chars;
  for (std::size_t i = 0; i < text.size();) {
    unsigned int c = 0;
    const std::size_t end = i + ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
    if (c != ' ') chars.push_back({c, i, end});
    i = end;
  }
  const auto found = std::ranges::search(glyphs, chars, {}, &Glyph::c, &Char::c);
  if (found.empty()) return {};
  const Glyph* drawn_glyph = &found.front();  // one for each of chars
  DrawnText drawn{{}, ImRect(drawn_glyph->min, drawn_glyph->max)};
  std::size_t first = 0;  // of the line being read, in chars
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Glyph& g = drawn_glyph[i];
    drawn.box.Add(ImRect(g.min, g.max));
    // A line ends where the next glyph goes back to the left.
    if (i + 1 == chars.size() || drawn_glyph[i + 1].min.x < g.min.x) {
      drawn.lines.emplace_back(text.substr(chars[first].begin, chars[i].end - chars[first].begin));
      first = i + 1;
    }
  }
  return drawn;
}

// The cards of this frame: each fill is one run of vertices in the card's colour
// (its smoothed edge has the colour at another alpha, half a point outside).
std::vector<ImRect> drawn_cards() {
  constexpr ImU32 rgb = ~IM_COL32_A_MASK;
  std::vector<ImRect> cards;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    bool in_card = false;
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
      const bool card = (v.col & rgb) == (COLOR_CARD & rgb);
      if (card && !in_card) cards.emplace_back(v.pos, v.pos);
      if (card) cards.back().Add(v.pos);
      in_card = card;
    }
  }
  return cards;
}

// Dear ImGui's own wrapping breaks after a point too: at the default width
// the connection error read "Нет связи с OBS (127.0.0." and "1:4561). OBS
// запущен…"; a break after a hyphen left "WebSocket-" at a line's end. A
// text that wraps at the area's right edge takes its width from where it
// starts, or it runs past the card's margin.
TEST_F(Widgets, WrappedTextsBreakOnlyBetweenWordsAndStayInsideTheirCards) {
  constexpr float card_margin = 18;  // draw_card's
  const std::string no_obs = connection_error("127.0.0.1", 4561);
  const std::string no_named_obs = connection_error("stream-pc.local", 4455);
  // Each case sets up the application to show one text and gives that text.
  struct Case {
    const char* what;
    std::function<std::string(App&)> show;
    bool in_card = true;
  };
  auto shown = [](const char* text) { return [text](App&) { return std::string(text); }; };
  const Case cases[] = {
      {"connection test error",
       [&](App& app) {
         app.conn_test = conn_test::Finished{std::unexpected(no_obs)};
         return capitalize_first(no_obs);
       }},
      {"connection test error, host name",
       [&](App& app) {
         app.conn_test = conn_test::Finished{std::unexpected(no_named_obs)};
         return capitalize_first(no_named_obs);
       }},
      {"last result status",
       [&](App& app) {
         app.last_result = last_result::Failed{ToastKind::Error, capitalize_first(no_obs)};
         app.last_time = "14:05:09";
         return last_result_status(app.last_result, app.last_time, hotkey_label(app.saved_config)).text;
       }},
      {"autopaste description", shown("Если в активном окне браузера есть поле — тайм-код сразу вставится в "
                                      "него, иначе просто скопируется")},
      {"milliseconds description", shown("Копировать тайм-код в виде 01:23:45.678")},
      {"tray description", shown("Крестик скрывает окно, хоткей продолжает работать")},
      {"autostart description", shown("Стартует свёрнутым в трей при включении ПК")},
      {"hotkey error",
       [](App& app) {
         return *(app.hotkey_error = "Не удалось назначить " + hotkey_label(app.saved_config) +
                                     " — сочетание занято другой программой");
       }},
      {"autostart error",
       [](App& app) { return *(app.autostart_error = "Не удалось изменить автозагрузку: Отказано в доступе."); }},
      {"save error",
       [](App& app) { return *(app.save_error = "Настройки не сохранены: не удалось записать файл целиком"); }},
      {"empty history", shown("Здесь появятся скопированные тайм-коды")},
      // No card: HeaderTextsEndBeforeThePillAtEveryWidth checks where its column ends.
      {"header subtitle", shown("Тайм-код стрима в буфер обмена"), false},
  };
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(COLOR_PANEL);  // as the panel's
  ImGui::GetIO().DisplaySize.y = 1600;  // the whole panel, none of it clipped
  const float scrollbar = ImGui::GetStyle().ScrollbarSize;
  for (const Case& c : cases) {
    for (float window_width = 520; window_width >= 420; window_width -= 10) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << window_width << " points");
      auto [tx, rx] = WorkerChannel::make();
      App app;
      app.shared = std::make_shared<Shared>(std::move(tx), Config{});
      app.port_text = std::to_string(app.saved_config.port);
      const std::string text = c.show(app);
      // The panel's 20-point margins and its scroll bar, in a test window with 8-point ones.
      ImGui::GetIO().DisplaySize.x = window_width - 2 * 20 - scrollbar + 2 * 8;
      frame([&] { draw_main_panel(app, *ctx); });

      const DrawnText drawn = drawn_text(text, drawn_glyphs());
      if (drawn.lines.empty()) {
        ADD_FAILURE() << "not drawn whole: " << text;
        continue;
      }
      std::string lines;
      for (const std::string& line : drawn.lines) lines += "\n  " + line;
      std::size_t at = 0;
      for (const std::string& line : drawn.lines) {
        at = text.find(line, at) + line.size();
        EXPECT_TRUE(at == text.size() || text[at] == ' ') << "a line ends inside a word:" << lines;
      }
      if (!c.in_card) continue;
      const std::vector<ImRect> cards = drawn_cards();
      const auto card = std::ranges::find_if(cards, [&](const ImRect& r) { return r.Contains(drawn.box.Min); });
      if (card == cards.end()) {
        ADD_FAILURE() << "not in a card:" << lines;
        continue;
      }
      // Across only: a glyph may reach below its line, and the card grows with what it holds.
      EXPECT_GE(drawn.box.Min.x, card->Min.x + card_margin) << "the text starts in its card's margin:" << lines;
      EXPECT_LE(drawn.box.Max.x, card->Max.x - card_margin) << "the text runs into its card's margin:" << lines;
    }
  }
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
