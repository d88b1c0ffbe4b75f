/*
 * Maps the saved hotkey choice onto a system hotkey registration and routes its presses to
 * trigger_action. apply_hotkey unregisters the previous hotkey, looks the key name up in
 * HOTKEY_KEYS, builds an id from the modifier bits and the key's code, and registers it. Only on
 * success is the id published in Shared.hotkey_id, which on_hotkey_event compares against.
 * Failures leave an error text in App.hotkey_error.
 */
#include "action/hotkey.hpp"

#include <utility>

#include "action/action.hpp"

namespace kronvel {

// find_hotkey_key matches these names exactly against the stored Config.key, so renaming an entry
// stops configs that hold the old name from matching.
const std::array<HotkeyKey, 49> HOTKEY_KEYS{{
    {"Insert", 76, VK_INSERT},
    {"Home", 75, VK_HOME},
    {"End", 73, VK_END},
    {"Page Up", 78, VK_PRIOR},
    {"Page Down", 77, VK_NEXT},
    {"Delete", 72, VK_DELETE},
    {"Pause", 119, VK_PAUSE},
    {"Scroll Lock", 118, VK_SCROLL},
    {"Print Screen", 117, VK_SNAPSHOT},
    {"F1", 160, VK_F1},
    {"F2", 161, VK_F2},
    {"F3", 162, VK_F3},
    {"F4", 163, VK_F4},
    {"F5", 164, VK_F5},
    {"F6", 165, VK_F6},
    {"F7", 166, VK_F7},
    {"F8", 167, VK_F8},
    {"F9", 168, VK_F9},
    {"F10", 169, VK_F10},
    {"F11", 170, VK_F11},
    {"F12", 171, VK_F12},
    {"F13", 172, VK_F13},
    {"F14", 173, VK_F14},
    {"F15", 174, VK_F15},
    {"F16", 175, VK_F16},
    {"F17", 176, VK_F17},
    {"F18", 177, VK_F18},
    {"F19", 178, VK_F19},
    {"F20", 179, VK_F20},
    {"F21", 180, VK_F21},
    {"F22", 181, VK_F22},
    {"F23", 182, VK_F23},
    {"F24", 183, VK_F24},
    {"Num 0", 84, VK_NUMPAD0},
    {"Num 1", 85, VK_NUMPAD1},
    {"Num 2", 86, VK_NUMPAD2},
    {"Num 3", 87, VK_NUMPAD3},
    {"Num 4", 88, VK_NUMPAD4},
    {"Num 5", 89, VK_NUMPAD5},
    {"Num 6", 90, VK_NUMPAD6},
    {"Num 7", 91, VK_NUMPAD7},
    {"Num 8", 92, VK_NUMPAD8},
    {"Num 9", 93, VK_NUMPAD9},
    {"Num +", 94, VK_ADD},
    {"Num -", 113, VK_SUBTRACT},
    {"Num *", 109, VK_MULTIPLY},
    {"Num /", 100, VK_DIVIDE},
    {"Num .", 99, VK_DECIMAL},
    {"`", 0, VK_OEM_3},
}};

const HotkeyKey* find_hotkey_key(std::string_view name) {
  for (const HotkeyKey& key : HOTKEY_KEYS)
    if (key.name == name) return &key;
  return nullptr;
}

std::uint32_t hotkey_modifier_bits(const Config& config) {
  std::uint32_t bits = 0;
  if (config.alt) bits |= MOD_BIT_ALT;
  if (config.ctrl) bits |= MOD_BIT_CTRL;
  if (config.win) bits |= MOD_BIT_WIN;
  if (config.shift) bits |= MOD_BIT_SHIFT;
  return bits;
}

// Modifier bits sit above bit 15 and the key code in the low byte, so each combination gets its
// own id. For example, Ctrl+Shift (0x8 | 0x200 = 0x208) with Insert (76 = 0x4C) gives 0x0208004C.
std::uint32_t hotkey_id(std::uint32_t modifier_bits, std::uint8_t key_code) {
  return (modifier_bits << 16) | key_code;
}

std::uint32_t hotkey_registration_flags(const Config& config) {
  // Holding the keys down must give one press, not a stream of them.
  std::uint32_t flags = MOD_NOREPEAT;
  if (config.alt) flags |= MOD_ALT;
  if (config.ctrl) flags |= MOD_CONTROL;
  if (config.shift) flags |= MOD_SHIFT;
  if (config.win) flags |= MOD_WIN;
  return flags;
}

std::uint16_t hotkey_virtual_key(const HotkeyKey& key, const Config& config) {
  // With Ctrl held, the Pause key arrives as VK_CANCEL.
  if (key.virtual_key == VK_PAUSE && config.ctrl) return VK_CANCEL;
  return key.virtual_key;
}

// Modifiers always come in Ctrl, Alt, Shift, Win order: Ctrl and Alt with F5 give "Ctrl + Alt +
// F5".
std::string hotkey_label(const Config& config) {
  std::string label;
  auto add = [&label](std::string_view part) {
    if (!label.empty()) label += " + ";
    label += part;
  };
  if (config.ctrl) add("Ctrl");
  if (config.alt) add("Alt");
  if (config.shift) add("Shift");
  if (config.win) add("Win");
  add(config.key);
  return label;
}

void apply_hotkey(App& app) {
  if (!app.hotkey_manager) return;  // the creator's error line stays

  // The old registration is taken out first, so App.hotkey stays empty if any later step fails.
  RegisteredHotkey old = std::exchange(app.hotkey, RegisteredHotkey{});
  if (old.key_code != NO_HOTKEY) (void)app.hotkey_manager->unregister_hotkey(old.id);
  // Zeroed before the new registration, so a press of the old combination that arrives meanwhile
  // matches nothing; it stays zero if registration fails.
  app.shared->hotkey_id.store(0);

  const Config& config = app.saved_config;
  const HotkeyKey* key = find_hotkey_key(config.key);
  if (key == nullptr) {
    app.hotkey_error = "Неизвестная клавиша";
    return;
  }
  std::uint32_t bits = hotkey_modifier_bits(config);
  std::uint32_t id = hotkey_id(bits, key->code);
  auto registered = app.hotkey_manager->register_hotkey(id, hotkey_registration_flags(config),
                                                        hotkey_virtual_key(*key, config));
  if (!registered) {
    app.hotkey_error =
        "Не удалось назначить " + hotkey_label(config) + " — сочетание занято другой программой";
    return;
  }
  app.shared->hotkey_id.store(id);
  app.hotkey = RegisteredHotkey{bits, id, key->code};
  app.hotkey_error.reset();
}

void on_hotkey_event(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx,
                     std::uint32_t id, HotkeyState state) {
  // Releases come from the facility's own thread: leave Shared alone for them.
  if (state != HotkeyState::Pressed) return;
  // Only the id published by apply_hotkey triggers the action; any other id is ignored.
  if (id == shared->hotkey_id.load()) trigger_action(shared, ctx);
}

}  // namespace kronvel
