#include "ui/fonts.hpp"

#include <windows.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "platform/text.hpp"

extern "C" const unsigned char kronvel_default_font[];
extern "C" const unsigned char kronvel_default_font_end[];

namespace kronvel {

namespace {

constexpr const char* DEFAULT_FACE = "dejavu-sans";

// The characters of the program's own texts: ASCII, the Russian alphabet
// and the punctuation they use. They never wait for a build; every other
// character comes into a font when one of its texts needs it. A fixed range
// costs its glyphs at every size, and Dear ImGui's lookup tables of a font
// reach its highest code point.
constexpr ImWchar TEXT_RANGES[] = {0x0020, 0x007E, 0x00B7, 0x00B7,  // ASCII, ·
                                   0x0401, 0x0401, 0x0410, 0x044F,  // Ё, А–я
                                   0x0451, 0x0451, 0x2014, 0x2014,  // ё, —
                                   0x2026, 0x2026, 0};              // … (Dear ImGui's ellipsis too)
// The large timecode shows digits and separators only; this keeps the atlas small.
constexpr ImWchar ASCII_RANGES[] = {0x0020, 0x007E, 0};
// The password's font draws every character as its '*', which is the bullet;
// its hint is one of the program's texts.
constexpr ImWchar BULLET = 0x2022;
constexpr unsigned REPLACEMENT_CHARACTER = 0xFFFD;

constexpr FontSize FONT_SIZES[] = {
    {Family::Proportional, 14},   {Family::Proportional, 11.5f}, {Family::Proportional, 12},
    {Family::Proportional, 12.5f}, {Family::Proportional, 13},   {Family::Proportional, 13.5f},
    {Family::Proportional, 16},   {Family::Semibold, 15},       {Family::Semibold, 20},
    {Family::Semibold, 21},       {Family::Bold, 16},           {Family::Bold, 48},
};

// One (family, size) of the atlas. What it holds beyond the fixed ranges
// lasts from one build to the next; kept per font, as Dear ImGui's lookup
// tables of a font grow to its highest code point.
struct BuiltFont {
  Family family;
  float size;
  ImFont* font = nullptr;
  std::vector<ImWchar> extra;   // sorted code points that texts in this font needed
  std::vector<ImWchar> ranges;  // the fixed ranges and the extra ones, read by every build
};
std::vector<BuiltFont> g_fonts;  // in FONT_SIZES order
ImFont* g_password_font = nullptr;
std::unique_ptr<FontDefinitions> g_definitions;
float g_built_ppp = 0;

// Which families have a glyph for a character, asked of the faces once.
struct FaceLookup {
  const FontDefinitions* definitions = nullptr;
  std::vector<stbtt_fontinfo> faces[3];  // of each Family, in list order
  std::unordered_map<unsigned, std::uint8_t> families;  // character -> bit per Family
};
FaceLookup g_faces;
bool g_glyphs_wanted = false;  // a text needs a character the atlas lacks
std::weak_ptr<toolkit::Context> g_repaint;

const char* family_name(Family family) {
  switch (family) {
    case Family::Semibold: return FAMILY_SEMIBOLD;
    case Family::Bold: return FAMILY_BOLD;
    default: return FAMILY_PROPORTIONAL;
  }
}

// With asserts off, Dear ImGui hands stb_truetype the offset -1 of a face that
// is not a font, and stb_truetype trusts every table offset: either reads far
// past the data. Such data stays registered but is left out of the build.
bool usable_font(const std::vector<unsigned char>& data) {
  const std::size_t size = data.size();
  auto u16 = [&](std::size_t at) { return std::size_t{data[at]} << 8 | data[at + 1]; };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (size < 16) return false;  // a face header, or a collection's first entry
  int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  if (offset < 0) return false;
  const std::size_t start = static_cast<std::size_t>(offset);
  if (start > size - 12) return false;
  const std::size_t tables = u16(start + 4);
  if (tables * 16 > size - start - 12) return false;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = start + 12 + 16 * i;
    const std::size_t at = u32(record + 8), length = u32(record + 12);
    if (at > size || length > size - at) return false;
  }
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data.data(), offset) != 0;
}

using Face = decltype(FontDefinitions::font_data)::value_type;  // key and raw face

// The faces of a family that go into the build, in list order.
std::vector<const Face*> family_faces(const FontDefinitions& definitions, Family family) {
  std::vector<const Face*> faces;
  auto list = definitions.families.find(family_name(family));
  if (list == definitions.families.end()) return faces;
  for (const std::string& key : list->second) {
    auto face = definitions.font_data.find(key);
    if (face != definitions.font_data.end() && usable_font(face->second)) faces.push_back(&*face);
  }
  return faces;
}

ImFont* add_family_font(ImFontAtlas& atlas, const FontDefinitions& definitions, Family family,
                        float size, float ppp, const ImWchar* ranges) {
  ImFont* result = nullptr;
  const bool large = size >= 24;
  for (const Face* face : family_faces(definitions, family)) {
    const std::vector<unsigned char>& data = face->second;
    ImFontConfig cfg;
    // Dear ImGui copies a face that it is told it does not own, once for every
    // font: a copy of each face at every size. It takes the definitions' bytes
    // as they are and learns afterwards that they are not its own to free.
    cfg.FontDataOwnedByAtlas = true;
    cfg.MergeMode = result != nullptr;
    cfg.OversampleH = large ? 1 : 2;
    cfg.OversampleV = 1;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", face->first.c_str(), size);
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()),
                                              static_cast<int>(data.size()), size * ppp, &cfg, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    if (result == nullptr) result = font;
  }
  return result;
}

// The fixed ranges, then each run of extra code points as one range.
std::vector<ImWchar> font_ranges(const ImWchar* fixed, const std::vector<ImWchar>& extra) {
  std::vector<ImWchar> ranges;
  for (; *fixed != 0; ++fixed) ranges.push_back(*fixed);
  for (std::size_t i = 0; i < extra.size();) {
    std::size_t last = i;
    while (last + 1 < extra.size() && extra[last + 1] == extra[last] + 1) ++last;
    ranges.push_back(extra[i]);
    ranges.push_back(extra[last]);
    i = last + 1;
  }
  ranges.push_back(0);
  return ranges;
}

const ImWchar* fixed_ranges(float size) { return size >= 24 ? ASCII_RANGES : TEXT_RANGES; }

bool in_ranges(const ImWchar* ranges, unsigned c) {
  for (; ranges[0] != 0; ranges += 2)
    if (c >= ranges[0] && c <= ranges[1]) return true;
  return false;
}

// The stb_truetype views point into the definitions' data; what was learnt
// about other faces goes with them.
void look_up_faces(const FontDefinitions& definitions) {
  if (g_faces.definitions != &definitions) {
    g_faces.families.clear();
    g_fonts.clear();
  }
  g_faces.definitions = &definitions;
  for (int f = 0; f < 3; ++f) {
    g_faces.faces[f].clear();
    for (const Face* face : family_faces(definitions, static_cast<Family>(f))) {
      const unsigned char* data = face->second.data();
      stbtt_fontinfo info;
      if (stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) g_faces.faces[f].push_back(info);
    }
  }
}

std::uint8_t families_having(unsigned c) {
  auto [at, added] = g_faces.families.try_emplace(c, 0);
  if (added)
    for (int f = 0; f < 3; ++f)
      for (const stbtt_fontinfo& face : g_faces.faces[f])
        if (stbtt_FindGlyphIndex(&face, static_cast<int>(c)) != 0) {
          at->second |= 1 << f;
          break;
        }
  return at->second;
}

bool is_valid_utf16(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::optional<std::wstring> windir_value() {
  DWORD size = GetEnvironmentVariableW(L"WINDIR", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(L"WINDIR", value.data(), size);
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return value;
}

// A DPI change needs glyphs rasterised for the new scale, a text characters
// the atlas lacks; the atlas can only change before the frame begins.
void rebuild_fonts_before_frame(ImGuiContext* imgui, ImGuiContextHook* hook) {
  auto* ctx = static_cast<toolkit::Context*>(hook->UserData);
  float ppp = ctx->pixels_per_point();
  if (g_definitions == nullptr || ppp <= 0 || (ppp == g_built_ppp && !g_glyphs_wanted)) return;
  build_fonts(*g_definitions, ppp);
  ctx->upload_fonts();
  // Dear ImGui scrolls a field to its caret only in a frame the caret moved,
  // by that frame's widths: a glyph not built yet had the fallback's, and a
  // new DPI changes them all.
  ImGuiInputTextState& field = imgui->InputTextState;
  if (field.ID != 0 && field.ID == imgui->ActiveId) field.CursorFollow = true;
}

}  // namespace

FontDefinitions default_font_definitions() {
  FontDefinitions definitions;
  definitions.font_data[DEFAULT_FACE].assign(kronvel_default_font, kronvel_default_font_end);
  definitions.families[FAMILY_PROPORTIONAL] = {DEFAULT_FACE};
  return definitions;
}

std::vector<std::string> font_family_list(std::optional<std::string_view> first, bool segoe_loaded,
                                          const std::vector<std::string>& defaults) {
  std::vector<std::string> list;
  if (first) list.emplace_back(*first);
  if (segoe_loaded) list.emplace_back("segoe");
  list.insert(list.end(), defaults.begin(), defaults.end());
  return list;
}

bool load_system_font(const std::string& folder, FontDefinitions& definitions, std::string_view key,
                      std::string_view file) {
  std::wstring path = widen(folder + std::string(file));
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::vector<unsigned char> bytes;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(handle, &size) && size.QuadPart < (1LL << 30);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      DWORD got = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
      ok = ReadFile(handle, bytes.data() + done, want, &got, nullptr) && got > 0;
      done += got;
    }
  }
  CloseHandle(handle);
  if (!ok) return false;
  definitions.font_data[std::string(key)] = std::move(bytes);
  return true;
}

std::string fonts_folder(const std::optional<std::wstring>& windir) {
  std::string base = windir && is_valid_utf16(*windir) ? narrow(*windir) : "C:\\Windows";
  return base + "\\Fonts\\";
}

FontDefinitions program_font_definitions(const std::string& folder) {
  FontDefinitions definitions = default_font_definitions();
  bool segoe = load_system_font(folder, definitions, "segoe", "segoeui.ttf");
  bool semibold = load_system_font(folder, definitions, "segoe-sb", "seguisb.ttf");
  bool bold = load_system_font(folder, definitions, "segoe-b", "segoeuib.ttf");
  const std::vector<std::string> defaults = definitions.families[FAMILY_PROPORTIONAL];
  auto first = [](bool loaded, std::string_view key) {
    return loaded ? std::optional<std::string_view>(key) : std::nullopt;
  };
  definitions.families[FAMILY_PROPORTIONAL] = font_family_list(std::nullopt, segoe, defaults);
  definitions.families[FAMILY_SEMIBOLD] = font_family_list(first(semibold, "segoe-sb"), segoe, defaults);
  definitions.families[FAMILY_BOLD] = font_family_list(first(bold, "segoe-b"), segoe, defaults);
  return definitions;
}

std::span<const FontSize> font_sizes() { return FONT_SIZES; }

bool in_fixed_set(float size, unsigned c) { return in_ranges(fixed_ranges(size), c); }

void build_fonts(const FontDefinitions& definitions, float ppp) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  look_up_faces(definitions);
  if (g_fonts.empty())
    for (const FontSize& fs : FONT_SIZES) g_fonts.push_back({fs.family, fs.size, nullptr, {}, {}});
  ImFont* first = nullptr;
  for (BuiltFont& built : g_fonts) {
    built.ranges = font_ranges(fixed_ranges(built.size), built.extra);
    built.font = add_family_font(atlas, definitions, built.family, built.size, ppp, built.ranges.data());
    if (first == nullptr) first = built.font;
  }
  static const std::vector<ImWchar> password_ranges = font_ranges(TEXT_RANGES, {BULLET});
  g_password_font = add_family_font(atlas, definitions, Family::Proportional, 14, ppp, password_ranges.data());
  if (first == nullptr) first = g_fonts.front().font = atlas.AddFontDefault();
  atlas.Build();
  if (g_password_font != nullptr) g_password_font->AddRemapChar('*', BULLET);
  ImGui::GetIO().FontDefault = first;
  g_built_ppp = ppp;
  g_glyphs_wanted = false;
}

ImFont* font(Family family, float size) {
  for (const BuiltFont& built : g_fonts)
    if (built.family == family && built.size == size && built.font != nullptr) return built.font;
  IM_ASSERT(false && "font size not built");
  return ImGui::GetIO().FontDefault != nullptr ? ImGui::GetIO().FontDefault : ImGui::GetFont();
}

ImFont* password_font() { return g_password_font != nullptr ? g_password_font : font(Family::Proportional, 14); }

void note_text(ImFont* font, std::string_view text) {
  auto built = std::find_if(g_fonts.begin(), g_fonts.end(),
                            [&](const BuiltFont& b) { return b.font != nullptr && b.font == font; });
  if (built == g_fonts.end()) return;  // the password font shows bullets only
  const std::uint8_t family_bit = 1 << static_cast<int>(built->family);
  auto held = [&](unsigned c) {
    return in_fixed_set(built->size, c) || std::binary_search(built->extra.begin(), built->extra.end(), c);
  };
  auto add = [&](unsigned c) {
    built->extra.insert(std::lower_bound(built->extra.begin(), built->extra.end(), c), static_cast<ImWchar>(c));
  };
  bool added = false;
  for (const char *s = text.data(), *end = s + text.size(); s < end;) {
    unsigned c = static_cast<unsigned char>(*s);
    if (c >= 0x20 && c < 0x7F) {
      ++s;
      continue;
    }
    s += c < 0x80 ? 1 : ImTextCharFromUtf8(&c, s, end);  // as Dear ImGui reads it: beyond its ImWchar, U+FFFD
    if (c == '\n' || c == '\r' || c == '\t' || held(c)) continue;  // line breaks and tabs draw nothing
    if ((families_having(c) & family_bit) == 0) {
      // No face has it: Dear ImGui draws the font's fallback, "�" once the font has it.
      c = REPLACEMENT_CHARACTER;
      if (held(c) || (families_having(c) & family_bit) == 0) continue;
    }
    add(c);
    added = true;
  }
  if (!added) return;
  g_glyphs_wanted = true;
  if (auto ctx = g_repaint.lock()) ctx->request_repaint();  // built at its start, shown in it
}

void setup_fonts(toolkit::Context& ctx) {
  // New definitions may land where the old ones were: what was learnt of those goes.
  g_fonts.clear();
  g_faces = {};
  g_definitions = std::make_unique<FontDefinitions>(program_font_definitions(fonts_folder(windir_value())));
  build_fonts(*g_definitions, ctx.pixels_per_point());
  ctx.fonts_changed();
  // A new device builds the atlas again through this, bullets included.
  ctx.set_font_builder([&ctx] { build_fonts(*g_definitions, ctx.pixels_per_point()); });
  g_repaint = ctx.weak_from_this();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Callback = rebuild_fonts_before_frame;
  hook.UserData = &ctx;
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
}

}  // namespace kronvel
