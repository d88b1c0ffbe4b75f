// Characters beyond U+FFFF and beyond the fonts' fixed set through the real
// fields of a real window: loaded from the settings file, typed as Windows
// sends them, pasted; every byte reaches the field's text and the saved file
// unchanged, and the caret shows in the field as End would show it.
#include <gtest/gtest.h>

#include <windows.h>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/config.hpp"
#include "platform/text.hpp"
#include "platform/toolkit.hpp"
#include "support/clipboard_text.hpp"
#include "support/run_in_front.hpp"
#include "support/temp_appdata.hpp"
#include "support/wait.hpp"
#include "support/watchdog.hpp"
#include "ui/palette.hpp"
#include "ui/ui.hpp"
#include "ui/widgets.hpp"

namespace kronvel {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Through the system's input, so that the key state knows Ctrl.
void send_key(int vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<WORD>(vk);
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

enum Field { HOST, PASSWORD, FIELD_ID, FIELDS };

// The left edge of the caret that text_field drew among these vertices: a
// filled bar of the light accent, 2 wide and as tall as the font.
std::optional<float> caret_drawn(const ImDrawList* list, int first_vertex) {
  const ImU32 color = ImGui::GetColorU32(COLOR_ACCENT_LIGHT);
  auto same = [](float a, float b) { return std::abs(a - b) < 0.01f; };
  for (int i = first_vertex; i + 3 < list->VtxBuffer.Size; ++i) {
    const ImDrawVert* v = &list->VtxBuffer[i];
    if (v[0].col == color && v[1].col == color && v[2].col == color && v[3].col == color &&
        same(v[1].pos.x - v[0].pos.x, 2) && same(v[1].pos.y, v[0].pos.y) && same(v[2].pos.x, v[1].pos.x) &&
        same(v[2].pos.y - v[1].pos.y, ImGui::GetFontSize()) && same(v[3].pos.x, v[0].pos.x))
      return v[0].pos.x;
  }
  return std::nullopt;
}

// What the field being edited shows.
struct View {
  std::string text;
  float scroll_x = 0;  // Dear ImGui's, of the text in the field
  int cursor = -1;     // the caret's place, in characters
  float caret_x = 0;   // where the caret was drawn last, from the field's left edge
  int caret_frame = -1;
  float width = 0;  // the field's
};

// The three text settings in fields, each edit saved as the frame's commit does.
class FieldsApp : public toolkit::Application {
 public:
  std::atomic<int> focus{-1};   // the field to give the keyboard focus
  std::atomic<int> active{-1};  // the field being edited
  std::atomic<int> saves{0};
  std::atomic<int> frames{0};

  FieldsApp(const toolkit::ContextRef& ctx, Config& config) : config_(config) { setup_fonts_and_style(*ctx); }
  View view() const {
    std::lock_guard lock(mutex_);
    return view_;
  }
  void update(toolkit::Context& ctx) override {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    const std::array<std::pair<const char*, std::string*>, FIELDS> fields = {
        {{"##host", &config_.host}, {"##password", &config_.password}, {"##field_id", &config_.field_id}}};
    bool changed = false;
    int now_active = -1;
    for (int i = 0; i < FIELDS; ++i) {
      if (focus == i) {
        ImGui::SetKeyboardFocusHere();
        focus = -1;
      }
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int first_vertex = list->VtxBuffer.Size;
      const ImGuiID id = ImGui::GetID(fields[i].first);
      changed |= text_field(ctx, fields[i].first, *fields[i].second, {.width = 300, .password = i == PASSWORD});
      if (!ImGui::IsItemActive()) continue;
      now_active = i;
      std::lock_guard lock(mutex_);
      view_.text = *fields[i].second;
      if (const ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        view_.scroll_x = state->ScrollX;
        view_.cursor = state->Stb.cursor;
      }
      view_.width = ImGui::GetItemRectSize().x;
      if (std::optional<float> x = caret_drawn(list, first_vertex)) {
        view_.caret_x = *x - ImGui::GetItemRectMin().x;
        view_.caret_frame = frames;
      }
    }
    ImGui::End();
    active = now_active;
    if (changed && save_config(config_)) ++saves;
    ++frames;
  }

 private:
  Config& config_;
  mutable std::mutex mutex_;
  View view_;
};

TEST(TypedText, EveryByteReachesTheFileAndTheCaretShowsWhereEndPutsIt) {
  enum class Input { EndThenC, SurrogatePair, EndThenPaste, Paste, Type, PasteThenDpi };
  // Runs of characters outside the fonts' fixed set, far wider than a field:
  // the frame that takes them in measures them at the fallback's width.
  auto run = [](wchar_t first, wchar_t last) {
    std::wstring text;
    for (wchar_t c = first; c <= last; ++c) text += c;
    return text;
  };
  const std::wstring arrows = run(0x2190, 0x21FF), operators = run(0x2200, 0x226F);
  struct Case {
    const char* what;
    Field field;
    Input input;
    std::string expected;
    std::wstring input_text = {};  // pasted or typed
  };
  // U+1F600 is F0 9F 98 80 in UTF-8, D83D DE00 in UTF-16. A field that gets
  // the focus has its whole text selected: what comes in takes its place.
  const Case cases[] = {
      {"loaded from the file, then typed after", HOST, Input::EndThenC, "a\xF0\x9F\x98\x80" "bc"},
      // A low half alone, as a broken sender may post it, is no character.
      {"typed as a surrogate pair, then a low half alone, masked", PASSWORD, Input::SurrogatePair,
       "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"pasted", FIELD_ID, Input::EndThenPaste, "evidenceDesc\xF0\x9F\x98\x80!", L"\U0001F600!"},
      {"112 arrows pasted", HOST, Input::Paste, narrow(arrows), arrows},
      {"112 mathematical operators typed in one frame", FIELD_ID, Input::Type, narrow(operators), operators},
      {"112 arrows pasted, masked", PASSWORD, Input::Paste, narrow(arrows), arrows},
      // Their glyphs built already: the DPI's build alone.
      {"the arrows and a dot pasted, then the window moved to 144 DPI", HOST, Input::PasteThenDpi,
       narrow(arrows) + ".", arrows + L"."},
  };
  test::TempAppData appdata;
  {
    std::filesystem::create_directories(appdata.config_file().parent_path());
    std::ofstream(appdata.config_file(), std::ios::binary) << "{\"host\": \"a\xF0\x9F\x98\x80" "b\"}";
  }

  test::Watchdog watchdog(std::chrono::seconds(90), "the typing test's run did not end");
  std::atomic<FieldsApp*> app{nullptr};
  std::atomic<HWND> window{nullptr};
  std::string failed;
  struct Seen {
    View settled, after_end;  // once the input's frames are done; then after End
  };
  std::vector<Seen> seen(std::size(cases));
  std::thread watcher([&] {
    using test::wait_for;
    if (!wait_for([&] { return app.load() != nullptr; })) failed = "the window";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      if (!failed.empty()) break;
      FieldsApp& a = *app.load();
      HWND w = window.load();
      a.focus = c.field;
      PostMessageW(w, toolkit::WM_KRONVEL_REPAINT, 0, 0);
      if (!wait_for([&] { return a.active.load() == c.field; })) {
        failed = std::string(c.what) + ": the field active";
        break;
      }
      // Each key change in a frame of its own, as a hand makes them: the
      // frame under way may have begun before it, the next one has it.
      auto in_a_frame = [&](auto send) {
        const int frames = a.frames.load();
        send();
        if (!wait_for([&] { return a.frames.load() > frames + 1; })) failed = std::string(c.what) + ": a frame";
      };
      auto press_end = [&] {
        in_a_frame([&] { PostMessageW(w, WM_KEYDOWN, VK_END, 1); });
        in_a_frame([&] { PostMessageW(w, WM_KEYUP, VK_END, 0xC0000001); });
      };
      auto paste = [&] {
        if (!test::put_on_clipboard(w, c.input_text)) failed = "the clipboard";
        if (GetForegroundWindow() != w) failed = "the window in front for Ctrl+V";
        for (auto [vk, down] : {std::pair{VK_CONTROL, true}, {'V', true}, {'V', false}, {VK_CONTROL, false}})
          in_a_frame([&] { send_key(vk, down); });
      };
      const int saves = a.saves.load();
      switch (c.input) {
        case Input::EndThenC:
          press_end();
          PostMessageW(w, WM_CHAR, 'c', 1);
          break;
        case Input::SurrogatePair:  // what TranslateMessage posts for one such character
          in_a_frame([&] {
            PostMessageW(w, WM_CHAR, 0xD83D, 1);
            PostMessageW(w, WM_CHAR, 0xDE00, 1);
          });
          // Sent: Wine drops a posted low half that has no high one before it.
          SendMessageW(w, WM_CHAR, 0xDE00, 1);
          break;
        case Input::EndThenPaste:
          press_end();
          paste();
          break;
        case Input::Paste:
          paste();
          break;
        case Input::Type:
          in_a_frame([&] {
            for (wchar_t ch : c.input_text) PostMessageW(w, WM_CHAR, ch, 1);
          });
          break;
        case Input::PasteThenDpi: {
          paste();
          if (failed.empty() && !wait_for([&] { return a.saves.load() > saves; })) failed = "the paste saved";
          RECT r;
          GetWindowRect(w, &r);
          r.right = r.left + MulDiv(r.right - r.left, 144, 96);
          r.bottom = r.top + MulDiv(r.bottom - r.top, 144, 96);
          // Sent from another thread, as Windows sends it: between frames.
          in_a_frame([&] { SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r)); });
          break;
        }
      }
      if (failed.empty() && !wait_for([&] { return a.saves.load() > saves; }))
        failed = std::string(c.what) + ": a saved edit";
      // The view of a frame that begins after the input's frames, glyph
      // builds included: with the caret drawn, which blinks.
      auto settled_view = [&] {
        const int frames = a.frames.load();
        View v;
        if (failed.empty() && !wait_for([&] { return (v = a.view()).caret_frame > frames; }))
          failed = std::string(c.what) + ": a frame that drew the caret";
        return v;
      };
      seen[i].settled = settled_view();
      press_end();
      seen[i].after_end = settled_view();
    }
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  Config config = load_config();
  auto result = test::run_in_front(app, window, [&](const toolkit::ContextRef& ctx) {
    return std::make_unique<FieldsApp>(ctx, config);
  });
  watcher.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(failed, "") << "waited in vain for this";

  const Config loaded = load_config();
  const std::string file = read_bytes(appdata.config_file());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const View& v = seen[i].settled;
    EXPECT_EQ(hex(v.text), hex(c.expected)) << "the field's text";
    // The caret ends at the text's end: in the field, where End puts it.
    EXPECT_TRUE(v.caret_x >= 0 && v.caret_x + 2 <= v.width)
        << "caret drawn at " << v.caret_x << " of a field " << v.width << " wide, the text scrolled by " << v.scroll_x;
    const View& end = seen[i].after_end;
    EXPECT_EQ(v.cursor, end.cursor) << "the caret's place, then after End";
    EXPECT_EQ(v.scroll_x, end.scroll_x) << "the scroll, then after End";
    EXPECT_EQ(v.caret_x, end.caret_x) << "the caret drawn, then after End";
    // The file holds each field's last text.
    if (std::any_of(std::begin(cases) + i + 1, std::end(cases), [&](const Case& l) { return l.field == c.field; }))
      continue;
    const std::string& edited = c.field == HOST ? config.host : c.field == PASSWORD ? config.password : config.field_id;
    const std::string& saved = c.field == HOST ? loaded.host : c.field == PASSWORD ? loaded.password : loaded.field_id;
    EXPECT_EQ(hex(edited), hex(c.expected)) << "the field's text at the end";
    EXPECT_EQ(hex(saved), hex(c.expected)) << "the saved setting";
    if (c.field != PASSWORD) {  // the password is stored protected
      EXPECT_TRUE(file.contains("\": \"" + c.expected + "\"")) << "not so in the file";
    }
  }
  if (HasFailure()) std::fprintf(stderr, "config.json:\n%s\n", file.c_str());
}

}  // namespace
}  // namespace kronvel
