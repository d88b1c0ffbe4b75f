/*
 * Checks the table of keys offered for a global hotkey, and the helpers that turn a saved Config
 * into modifier bits, a registration id, registration flags, a virtual key and a label. The first
 * test rebuilds the whole table in order, the second pins exact name lookup, and the third traces
 * every helper over the same Config cases.
 */
#include <gtest/gtest.h>

#include <set>

#include "action/hotkey.hpp"

namespace kronvel {
namespace {

TEST(HotkeyKeys, RowsInPickerOrder) {
  // One expected table row: the shown name, the one-byte code and the virtual key registered for
  // it.
  struct Row { const char* name; std::uint8_t code; std::uint16_t vk; };
  const Row named[] = {
      {"Insert", 76, 0x2D},      {"Home", 75, 0x24},         {"End", 73, 0x23},
      {"Page Up", 78, 0x21},     {"Page Down", 77, 0x22},    {"Delete", 72, 0x2E},
      {"Pause", 119, 0x13},      {"Scroll Lock", 118, 0x91}, {"Print Screen", 117, 0x2C},
  };
  const Row num_ops[] = {
      {"Num +", 94, 0x6B}, {"Num -", 113, 0x6D}, {"Num *", 109, 0x6A},
      {"Num /", 100, 0x6F}, {"Num .", 99, 0x6E}, {"`", 0, 0xC0},
  };
  std::vector<Row> expected(std::begin(named), std::end(named));
  std::vector<std::string> names;  // keeps the built names alive
  // 34 is the 24 function keys plus the 10 number-pad digits.
  names.reserve(34);
  for (int i = 1; i <= 24; ++i) names.push_back(std::string("F").append(std::to_string(i)));
  for (int i = 0; i <= 9; ++i) names.push_back(std::string("Num ").append(std::to_string(i)));
  // F1..F24 take codes from 160 and virtual keys from 0x70: F5 is i = 4, so code 164 and virtual
  // key 0x74, the values the F5 cases below expect.
  for (int i = 0; i < 24; ++i)
    expected.push_back({names[i].c_str(), std::uint8_t(160 + i), std::uint16_t(0x70 + i)});
  // Num 0..Num 9 take codes 84..93 and virtual keys 0x60..0x69.
  for (int i = 0; i < 10; ++i)
    expected.push_back({names[24 + i].c_str(), std::uint8_t(84 + i), std::uint16_t(0x60 + i)});
  expected.insert(expected.end(), std::begin(num_ops), std::end(num_ops));

  ASSERT_EQ(expected.size(), HOTKEY_KEYS.size());
  std::set<std::uint8_t> codes;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(HOTKEY_KEYS[i].name, expected[i].name) << "row " << i + 1;
    EXPECT_EQ(HOTKEY_KEYS[i].code, expected[i].code) << expected[i].name;
    EXPECT_EQ(HOTKEY_KEYS[i].virtual_key, expected[i].vk) << expected[i].name;
    codes.insert(HOTKEY_KEYS[i].code);
  }
  // The id packs the code into its low 16 bits, so two rows with one code would give one id for
  // the same modifiers.
  EXPECT_EQ(codes.size(), HOTKEY_KEYS.size()) << "two keys would share an id";
}

TEST(HotkeyKeys, LookupIsExactAndCaseCounts) {
  ASSERT_NE(find_hotkey_key("Page Down"), nullptr);
  EXPECT_EQ(find_hotkey_key("Page Down")->code, 77);
  EXPECT_EQ(find_hotkey_key("`")->virtual_key, VK_OEM_3);
  // Lookup neither folds case nor trims, and neither a prefix nor an F number past the table
  // matches.
  for (const char* name : {"insert", "INSERT", "Insert ", " Insert", "", "PageDown", "F25", "Num"})
    EXPECT_EQ(find_hotkey_key(name), nullptr) << '"' << name << '"';
}

Config with(std::string key, bool ctrl, bool alt, bool shift, bool win) {
  Config config;
  config.key = std::move(key);
  config.ctrl = ctrl, config.alt = alt, config.shift = shift, config.win = win;
  return config;
}

TEST(HotkeyId, BitsIdFlagsVirtualKeyAndLabel) {
  struct Case {
    Config config;
    std::uint32_t bits, id, flags;
    std::uint16_t vk;
    const char* label;
  };
  // The id is the modifier bits shifted left 16, ORed with the key code: Ctrl + Shift + F5 gives
  // (0x208 << 16) | 164. By these rows Ctrl alone is 0x8, Shift 0x200, Win 0x40 and Alt 0x1. Pause
  // registers VK_CANCEL only when Ctrl is held. The backquote has code 0, so with no modifiers its
  // id is 0.
  const Case cases[] = {
      {with("Insert", false, false, false, false), 0, 76, 0x4000, VK_INSERT, "Insert"},
      {with("F5", true, false, true, false), 0x208, (0x208u << 16) | 164, 0x4006, VK_F5,
       "Ctrl + Shift + F5"},
      {with("F5", true, true, true, true), 0x249, (0x249u << 16) | 164, 0x400F, VK_F5,
       "Ctrl + Alt + Shift + Win + F5"},
      {with("`", false, false, false, false), 0, 0, 0x4000, VK_OEM_3, "`"},
      {with("Pause", true, false, false, false), 0x8, (0x8u << 16) | 119, 0x4002, VK_CANCEL,
       "Ctrl + Pause"},
      {with("Pause", false, true, true, true), 0x241, (0x241u << 16) | 119, 0x400D, VK_PAUSE,
       "Alt + Shift + Win + Pause"},
      {with("Num .", false, false, false, true), 0x40, (0x40u << 16) | 99, 0x4008, VK_DECIMAL,
       "Win + Num ."},
  };
  for (const auto& c : cases) {
    const HotkeyKey* key = find_hotkey_key(c.config.key);
    // ASSERT ends the test here, so key is never dereferenced when null.
    ASSERT_NE(key, nullptr) << c.label;
    EXPECT_EQ(hotkey_modifier_bits(c.config), c.bits) << c.label;
    EXPECT_EQ(hotkey_id(hotkey_modifier_bits(c.config), key->code), c.id) << c.label;
    EXPECT_EQ(hotkey_registration_flags(c.config), c.flags) << c.label;
    EXPECT_EQ(hotkey_virtual_key(*key, c.config), c.vk) << c.label;
    EXPECT_EQ(hotkey_label(c.config), c.label);
  }
  // The label names the stored key as it is, even one that is not in the table.
  EXPECT_EQ(hotkey_label(with("insert", false, true, false, false)), "Alt + insert");
  EXPECT_EQ(hotkey_label(with("", false, false, false, false)), "");
}

}  // namespace
}  // namespace kronvel
