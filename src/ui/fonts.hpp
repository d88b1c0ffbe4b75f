// The window's faces, font families and the atlas of the sizes it draws.
#pragma once
#include <imgui.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit.hpp"

namespace kronvel {

// Raw faces under their keys, and the families as ordered lists of keys: a
// glyph comes from the first face of the list that has it.
struct FontDefinitions {
  std::map<std::string, std::vector<unsigned char>> font_data;
  std::map<std::string, std::vector<std::string>> families;
};

inline constexpr const char* FAMILY_PROPORTIONAL = "proportional";
inline constexpr const char* FAMILY_SEMIBOLD = "semibold";
inline constexpr const char* FAMILY_BOLD = "bold";

// What the toolkit starts with: the embedded DejaVu Sans as the proportional list.
FontDefinitions default_font_definitions();

// first (when given), "segoe" (when loaded), then every default entry.
std::vector<std::string> font_family_list(std::optional<std::string_view> first, bool segoe_loaded,
                                          const std::vector<std::string>& defaults);

// Reads folder + file whole and registers it under key; false when unreadable.
bool load_system_font(const std::string& folder, FontDefinitions& definitions,
                      std::string_view key, std::string_view file);

// WINDIR (when set and valid UTF-16) or "C:\Windows", then "\Fonts\".
std::string fonts_folder(const std::optional<std::wstring>& windir);

// The default definitions plus the Segoe UI faces of the folder and the three families.
FontDefinitions program_font_definitions(const std::string& folder);

enum class Family { Proportional, Semibold, Bold };

struct FontSize {
  Family family;
  float size;
};
// Every (family, size) that the window draws; body text first, as the default.
std::span<const FontSize> font_sizes();

// The font of one family at one size in points, built for the window's DPI.
ImFont* font(Family family, float size);
// Body text whose '*' glyph is the bullet, for masked password fields.
ImFont* password_font();

// Whether every font of this size holds the character from its first build
// on: those of the program's own texts (ASCII alone for the large timecode).
bool in_fixed_set(float size, unsigned c);

// Builds every (family, size) the window uses, rasterised at size * pixels_per_point:
// fixed ranges, and the characters noted for each.
void build_fonts(const FontDefinitions& definitions, float pixels_per_point);

// A text drawn in one of the built fonts: a character that the atlas lacks and
// a face of the font's family has is built in before the next frame, which
// is asked for; one that no face has brings in the replacement character
// that Dear ImGui then draws for it. Texts are noted where they are drawn or
// measured.
void note_text(ImFont* font, std::string_view text);

// The program's faces and families, built for the context's DPI and built
// again before a frame whenever the DPI or the noted texts need it.
void setup_fonts(toolkit::Context& ctx);

}  // namespace kronvel
