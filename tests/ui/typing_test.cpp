// Characters beyond U+FFFF through the real fields of a real window: loaded
// from the settings file, typed as Windows sends them, pasted; every byte
// reaches the field's text and the saved file unchanged.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "main/config.hpp"
#include "platform/toolkit.hpp"
#include "support/clipboard_text.hpp"
#include "support/run_in_front.hpp"
#include "support/temp_appdata.hpp"
#include "support/wait.hpp"
#include "support/watchdog.hpp"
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

// The three text settings in fields, each edit saved as the frame's commit does.
class FieldsApp : public toolkit::Application {
 public:
  std::atomic<int> focus{-1};   // the field to give the keyboard focus
  std::atomic<int> active{-1};  // the field being edited
  std::atomic<int> saves{0};
  std::atomic<int> frames{0};

  FieldsApp(const toolkit::ContextRef& ctx, Config& config) : config_(config) { setup_fonts_and_style(*ctx); }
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
      changed |= text_field(ctx, fields[i].first, *fields[i].second, {.width = 300, .password = i == PASSWORD});
      if (ImGui::IsItemActive()) now_active = i;
    }
    ImGui::End();
    active = now_active;
    if (changed && save_config(config_)) ++saves;
    ++frames;
  }

 private:
  Config& config_;
};

TEST(TypedText, CharactersBeyondTheBasicPlaneKeepEveryByteUpToTheFile) {
  enum class Input { EndThenC, SurrogatePair, EndThenPaste };
  struct Case {
    const char* what;
    Field field;
    Input input;
    const char* expected;
  };
  // U+1F600 is F0 9F 98 80 in UTF-8, D83D DE00 in UTF-16.
  const Case cases[] = {
      {"loaded from the file, then typed after", HOST, Input::EndThenC, "a\xF0\x9F\x98\x80" "bc"},
      // A low half alone, as a broken sender may post it, is no character.
      {"typed as a surrogate pair, then a low half alone, masked", PASSWORD, Input::SurrogatePair,
       "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"pasted", FIELD_ID, Input::EndThenPaste, "evidenceDesc\xF0\x9F\x98\x80!"},
  };
  test::TempAppData appdata;
  {
    std::filesystem::create_directories(appdata.config_file().parent_path());
    std::ofstream(appdata.config_file(), std::ios::binary) << "{\"host\": \"a\xF0\x9F\x98\x80" "b\"}";
  }

  test::Watchdog watchdog(std::chrono::seconds(60), "the typing test's run did not end");
  std::atomic<FieldsApp*> app{nullptr};
  std::atomic<HWND> window{nullptr};
  std::string failed;
  std::thread watcher([&] {
    using test::wait_for;
    if (!wait_for([&] { return app.load() != nullptr; })) failed = "the window";
    for (const Case& c : cases) {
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
          if (!test::put_on_clipboard(w, L"\U0001F600!")) failed = "the clipboard";
          if (GetForegroundWindow() != w) failed = "the window in front for Ctrl+V";
          press_end();
          for (auto [vk, down] : {std::pair{VK_CONTROL, true}, {'V', true}, {'V', false}, {VK_CONTROL, false}})
            in_a_frame([&] { send_key(vk, down); });
          break;
      }
      if (failed.empty() && !wait_for([&] { return a.saves.load() > saves; }))
        failed = std::string(c.what) + ": a saved edit";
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
  for (const Case& c : cases) {
    const std::string& edited = c.field == HOST ? config.host : c.field == PASSWORD ? config.password : config.field_id;
    const std::string& saved = c.field == HOST ? loaded.host : c.field == PASSWORD ? loaded.password : loaded.field_id;
    EXPECT_EQ(hex(edited), hex(c.expected)) << c.what << ": the field's text";
    EXPECT_EQ(hex(saved), hex(c.expected)) << c.what << ": the saved setting";
    if (c.field != PASSWORD) {  // the password is stored protected
      EXPECT_TRUE(file.contains(std::string("\": \"") + c.expected + "\"")) << c.what << ": not so in the file";
    }
  }
  if (HasFailure()) std::fprintf(stderr, "config.json:\n%s\n", file.c_str());
}

}  // namespace
}  // namespace kronvel
