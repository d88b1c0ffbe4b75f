#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "action/hotkey.hpp"
#include "support/ports.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;

// An App with the real facility; `other` stands for another program's window.
struct HotkeyApp : ::testing::Test {
  void SetUp() override {
    auto [tx, rx] = WorkerChannel::make();
    app.worker_rx.emplace(std::move(rx));
    app.shared = std::make_shared<Shared>(std::move(tx), Config{});
    auto manager = HotkeyManager::create();
    ASSERT_TRUE(manager) << manager.error();
    app.hotkey_manager.emplace(std::move(*manager));
    auto second = HotkeyManager::create();
    ASSERT_TRUE(second) << second.error();
    other.emplace(std::move(*second));
  }
  void TearDown() override { HotkeyManager::set_event_handler({}); }

  void apply(std::string key, bool ctrl = false, bool alt = false, bool shift = false,
             bool win = false) {
    app.saved_config.key = std::move(key);
    app.saved_config.ctrl = ctrl, app.saved_config.alt = alt;
    app.saved_config.shift = shift, app.saved_config.win = win;
    apply_hotkey(app);
  }

  // Whether some window holds these keys: the other window tries to take them.
  bool taken(std::uint32_t flags, std::uint32_t vk) {
    constexpr std::uint32_t PROBE_ID = 0xB000;
    if (!other->register_hotkey(PROBE_ID, flags | MOD_NOREPEAT, vk)) return true;
    (void)other->unregister_hotkey(PROBE_ID);
    return false;
  }

  App app;
  std::optional<HotkeyManager> other;
};

TEST_F(HotkeyApp, RegistersTheSavedCombination) {
  struct Case {
    const char* key;
    bool ctrl, alt, shift, win;
    std::uint32_t bits, id;
    std::uint8_t code;
    std::uint32_t flags, vk;  // what must now be held
  };
  const Case cases[] = {
      {"Insert", false, false, false, false, 0, 76, 76, 0, VK_INSERT},
      {"F5", true, true, true, true, 0x249, (0x249u << 16) | 164, 164,
       MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_WIN, VK_F5},
      {"Pause", true, false, false, false, 0x8, (0x8u << 16) | 119, 119, MOD_CONTROL, VK_CANCEL},
      {"Pause", false, false, true, false, 0x200, (0x200u << 16) | 119, 119, MOD_SHIFT, VK_PAUSE},
      // Id 0, the value that also means "none": still registered.
      {"`", false, false, false, false, 0, 0, 0, 0, VK_OEM_3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hotkey_label(app.saved_config));
    apply(c.key, c.ctrl, c.alt, c.shift, c.win);
    EXPECT_FALSE(app.hotkey_error) << *app.hotkey_error;
    EXPECT_EQ(app.hotkey.modifiers, c.bits);
    EXPECT_EQ(app.hotkey.id, c.id);
    EXPECT_EQ(app.hotkey.key_code, c.code);
    EXPECT_EQ(app.shared->hotkey_id.load(), c.id);
    EXPECT_TRUE(taken(c.flags, c.vk));
  }
  // Ctrl with Pause takes VK_CANCEL, not VK_PAUSE.
  apply("Pause", true);
  EXPECT_FALSE(taken(MOD_CONTROL, VK_PAUSE));
}

TEST_F(HotkeyApp, EachCallRemovesThePreviousRegistration) {
  apply("Insert");
  apply("Insert", true);
  EXPECT_TRUE(taken(MOD_CONTROL, VK_INSERT));
  EXPECT_FALSE(taken(0, VK_INSERT));
  apply("Insert");  // the modifier off again: back to the first combination
  EXPECT_TRUE(taken(0, VK_INSERT));
  EXPECT_FALSE(taken(MOD_CONTROL, VK_INSERT));
  EXPECT_EQ(app.shared->hotkey_id.load(), 76u);
}

TEST_F(HotkeyApp, UnknownKeyRegistersNothing) {
  apply("F6");
  for (const char* key : {"insert", "F25", ""}) {
    apply(key);
    EXPECT_EQ(app.hotkey_error, "Неизвестная клавиша") << key;
    EXPECT_EQ(app.hotkey.key_code, NO_HOTKEY);
    EXPECT_EQ(app.shared->hotkey_id.load(), 0u);
  }
  EXPECT_FALSE(taken(0, VK_F6)) << "the old hotkey is gone too";
}

TEST_F(HotkeyApp, CombinationHeldByAnotherWindow) {
  ASSERT_TRUE(other->register_hotkey(0xB001, MOD_CONTROL | MOD_NOREPEAT, VK_INSERT));
  apply("F7");
  apply("Insert", true);
  EXPECT_EQ(app.hotkey_error, "Не удалось назначить Ctrl + Insert — сочетание занято другой программой");
  EXPECT_EQ(app.hotkey.key_code, NO_HOTKEY);
  EXPECT_EQ(app.shared->hotkey_id.load(), 0u);
  EXPECT_FALSE(taken(0, VK_F7)) << "the previous hotkey is no longer registered";

  // Once the other program lets go, the next apply succeeds and clears the line.
  ASSERT_TRUE(other->unregister_hotkey(0xB001));
  apply_hotkey(app);
  EXPECT_FALSE(app.hotkey_error);
  EXPECT_EQ(app.shared->hotkey_id.load(), (0x8u << 16) | 76);
}

TEST_F(HotkeyApp, WithoutTheFacilityNothingChanges) {
  app.hotkey_manager.reset();
  app.hotkey_error = "Глобальные горячие клавиши недоступны: x";
  apply("Insert");
  EXPECT_EQ(app.hotkey_error, "Глобальные горячие клавиши недоступны: x");
  EXPECT_EQ(app.hotkey.key_code, NO_HOTKEY);
  EXPECT_EQ(app.shared->hotkey_id.load(), 0u);
}

TEST_F(HotkeyApp, OnlyAPressOfTheRegisteredIdStartsTheAction) {
  // The action fails fast here: the port is held closed by the test.
  test::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  app.shared->config.port = closed.port();
  auto ctx = std::make_shared<toolkit::Context>();
  auto shared = app.shared;
  HotkeyManager::set_event_handler([shared, ctx](std::uint32_t id, HotkeyState state) {
    on_hotkey_event(shared, ctx, id, state);
  });
  apply("Insert", false, false, true);
  std::uint32_t id = app.hotkey.id;
  HWND window = app.hotkey_manager->window();

  on_hotkey_event(shared, ctx, id, HotkeyState::Released);
  SendMessageW(window, WM_HOTKEY, 76, 0);  // Insert without Shift: not ours
  EXPECT_FALSE(shared->busy) << "nothing started";

  // A refused connect is quick: on a busy machine the worker may be done
  // before SendMessageW returns here, so its message, not the busy flag,
  // shows that the press reached trigger_action.
  SendMessageW(window, WM_HOTKEY, id, 0);
  std::optional<WorkerMsg> msg;
  for (int i = 0; i < 1000 && !msg; ++i) {
    msg = app.worker_rx->try_recv();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(msg) << "the press reached trigger_action";
  auto* failed = std::get_if<worker_msg::Failed>(&*msg);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind, ToastKind::Error);
  EXPECT_EQ(failed->message,
            "Нет связи с OBS (127.0.0.1:" + std::to_string(closed.port()) + "). OBS запущен, WebSocket-сервер включён?");
  for (int i = 0; i < 100 && shared->busy; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(shared->busy);
  EXPECT_FALSE(app.worker_rx->try_recv()) << "one press, one action";
  EXPECT_GE(ctx->repaint_requests(), 1u);
}

}  // namespace
}  // namespace kronvel
