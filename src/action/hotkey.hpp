// The hotkey's keys, id, label, registration and event handling.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/app_state.hpp"
#include "platform/hotkey_manager.hpp"

namespace kronvel {

struct HotkeyKey {
  std::string_view name;     // display name, also the stored Config.key
  std::uint8_t code;         // goes into the hotkey id
  std::uint16_t virtual_key; // registered (Pause: VK_CANCEL under Ctrl)
};
extern const std::array<HotkeyKey, 49> HOTKEY_KEYS;

inline constexpr std::uint32_t MOD_BIT_ALT = 0x1, MOD_BIT_CTRL = 0x8, MOD_BIT_WIN = 0x40,
                               MOD_BIT_SHIFT = 0x200;

const HotkeyKey* find_hotkey_key(std::string_view name);  // exact, case counts
std::uint32_t hotkey_modifier_bits(const Config& config);
std::uint32_t hotkey_id(std::uint32_t modifier_bits, std::uint8_t key_code);
std::uint32_t hotkey_registration_flags(const Config& config);  // with MOD_NOREPEAT
std::uint16_t hotkey_virtual_key(const HotkeyKey& key, const Config& config);
std::string hotkey_label(const Config& config);

void apply_hotkey(App& app);
// Pressed with the registered id: trigger_action. Releases are ignored.
void on_hotkey_event(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx,
                     std::uint32_t id, HotkeyState state);

}  // namespace kronvel
