#include "main/config.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/base64.hpp"
#include "platform/text.hpp"

namespace kronvel {

namespace {

// The file's keys in the order they are written, which is also the order of
// the elements of the (never written) array form.
enum class Field { Host, Port, PasswordEnc, Key, Ctrl, Alt, Shift, Win, WithMs, CloseToTray, Autopaste, FieldId };
constexpr std::array<std::string_view, 12> KEYS = {
    "host", "port", "password_enc", "key", "ctrl", "alt", "shift", "win",
    "with_ms", "close_to_tray", "autopaste", "field_id"};

std::string* text_field(Config& c, Field f) {
  switch (f) {
    case Field::Host: return &c.host;
    case Field::PasswordEnc: return &c.password_enc;
    case Field::Key: return &c.key;
    case Field::FieldId: return &c.field_id;
    default: return nullptr;
  }
}

bool* switch_field(Config& c, Field f) {
  switch (f) {
    case Field::Ctrl: return &c.ctrl;
    case Field::Alt: return &c.alt;
    case Field::Shift: return &c.shift;
    case Field::Win: return &c.win;
    case Field::WithMs: return &c.with_ms;
    case Field::CloseToTray: return &c.close_to_tray;
    case Field::Autopaste: return &c.autopaste;
    default: return nullptr;
  }
}

// Strict reader: fills a Config from the events of the JSON parser and stops
// the parse at the first value of a wrong type, a repeated key or a value
// outside the object or array form.
class ConfigReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ConfigReader(Config& out) : out_(out) {}

  bool null() override { return scalar([](Field) { return false; }); }
  bool boolean(bool v) override {
    return scalar([&](Field f) {
      bool* b = switch_field(out_, f);
      if (b) *b = v;
      return b != nullptr;
    });
  }
  // The parser reports only negative integers (and "-0") here.
  bool number_integer(number_integer_t) override { return scalar([](Field) { return false; }); }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar([&](Field f) {
      if (f != Field::Port || v > 65535) return false;
      out_.port = static_cast<std::uint16_t>(v);
      return true;
    });
  }
  // Fractions, exponents and integers too large for 64 bits.
  bool number_float(number_float_t, const string_t&) override { return scalar([](Field) { return false; }); }
  bool string(string_t& v) override {
    return scalar([&](Field f) {
      std::string* s = text_field(out_, f);
      if (s) *s = std::move(v);
      return s != nullptr;
    });
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Form::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Form::Array); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;  // inside a skipped value
    current_ = KEYS.size();
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
      if (k == KEYS[i]) {
        if (seen_[i]) return false;
        seen_[i] = true;
        current_ = i;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Form { None, Object, Array };

  // A value directly inside the top-level object or array goes to its field;
  // deeper values belong to a skipped member; a top-level scalar is invalid.
  template <typename Assign>
  bool scalar(Assign assign) {
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    std::optional<Field> f = target();
    if (!f) return form_ == Form::Object;  // an unknown key's value, or an array too long
    return assign(*f);
  }

  bool open(Form form) {
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1) {
      // A container is never a field's value; it may only be an unknown key's.
      if (form_ == Form::Array || current_ < KEYS.size()) return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // Which field the next top-level value fills, if any.
  std::optional<Field> target() {
    std::size_t i = form_ == Form::Object ? current_ : next_element_++;
    if (i >= KEYS.size()) return std::nullopt;
    return static_cast<Field>(i);
  }

  Config& out_;
  Form form_ = Form::None;
  int depth_ = 0;
  std::size_t current_ = KEYS.size();  // index of the member's key; none when unknown
  std::array<bool, 12> seen_{};
  std::size_t next_element_ = 0;
};

// The file's text as a Config, or nothing when it is not a valid settings text.
std::optional<Config> parse_config(std::string_view text) {
  // The parser would skip a byte-order mark; to this file it is content.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Config parsed = default_config();
  ConfigReader reader(parsed);
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  return parsed;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string config_text(const Config& c, std::string_view password_enc) {
  std::string out = "{";
  auto member = [&](std::string_view key, auto write_value) {
    if (out.size() > 1) out += ',';
    out += "\n  \"";
    out += key;
    out += "\": ";
    write_value();
  };
  auto text = [&](std::string_view key, std::string_view v) { member(key, [&] { append_json_string(out, v); }); };
  auto flag = [&](std::string_view key, bool v) { member(key, [&] { out += v ? "true" : "false"; }); };
  text("host", c.host);
  member("port", [&] { out += std::to_string(c.port); });
  text("password_enc", password_enc);
  text("key", c.key);
  flag("ctrl", c.ctrl);
  flag("alt", c.alt);
  flag("shift", c.shift);
  flag("win", c.win);
  flag("with_ms", c.with_ms);
  flag("close_to_tray", c.close_to_tray);
  flag("autopaste", c.autopaste);
  text("field_id", c.field_id);
  out += "\n}";
  return out;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
};

// Output buffers of the data protection calls belong to LocalFree.
struct LocalBlob {
  DATA_BLOB blob{};
  LocalBlob() = default;
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  ~LocalBlob() {
    if (blob.pbData) LocalFree(blob.pbData);
  }
};

std::optional<std::string> read_file(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string data;
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.h, chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return data;
    data.append(chunk, got);
  }
}

std::string recover_password(std::string_view password_enc) {
  std::optional<std::vector<std::uint8_t>> blob = base64_decode(password_enc);
  if (!blob || blob->empty()) return {};
  DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob) ||
      !out.blob.pbData)
    return {};
  std::string plain(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  return is_valid_utf8(plain) ? plain : std::string();
}

// Empty when there is no password or the protection fails: the file then
// simply holds no password.
std::string protect_password(const std::string& password) {
  if (password.empty()) return {};
  DATA_BLOB in{static_cast<DWORD>(password.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
  LocalBlob out;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob) ||
      !out.blob.pbData)
    return {};
  return base64_encode(std::span<const std::uint8_t>(out.blob.pbData, out.blob.cbData));
}

bool is_directory(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring parent_of(const std::wstring& path) {
  std::size_t sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return {};
  std::wstring parent = path.substr(0, sep);
  // "C:" or "" is a root: there is nothing above it to create.
  if (parent.empty() || parent.back() == L':') return {};
  return parent;
}

// The folder and any missing folders above it; one that exists is fine.
std::expected<void, std::string> create_folders(const std::wstring& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) {
    std::wstring parent = parent_of(dir);
    if (parent.empty()) return std::unexpected(os_error_text(err));
    if (auto up = create_folders(parent); !up) return up;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
    err = GetLastError();
  }
  if (is_directory(dir)) return {};
  return std::unexpected(os_error_text(err));
}

std::expected<void, std::string> write_file(const std::wstring& path, std::string_view data) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(os_error_text(GetLastError()));
  while (!data.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(file.h, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr))
      return std::unexpected(os_error_text(GetLastError()));
    if (wrote == 0) return std::unexpected("не удалось записать файл целиком");
    data.remove_prefix(wrote);
  }
  // On disk before the rename: else a power loss can leave an empty or cut
  // config.json behind the new name.
  if (!FlushFileBuffers(file.h)) return std::unexpected(os_error_text(GetLastError()));
  return {};
}

}  // namespace

Config default_config() {
  Config c;
  c.password = KRONVEL_DEFAULT_PASSWORD;
  return c;
}

std::optional<std::wstring> config_path() {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n is the size needed, its NUL included
  }
  if (!value.empty() && value.back() != L'\\' && value.back() != L'/') value += L'\\';
  return value + L"Kronvel\\config.json";
}

Config load_config() {
  std::optional<std::wstring> path = config_path();
  if (!path) return default_config();
  std::optional<std::string> text = read_file(*path);
  if (!text || !is_valid_utf8(*text)) return default_config();
  // An invalid text falls back to the defaults, but with the (empty) stored
  // password, not the built-in one.
  Config config = parse_config(*text).value_or(default_config());
  config.password = recover_password(config.password_enc);
  // A NUL can be neither shown, typed nor sent: a field and every Windows
  // call would end the text there. The characters around it stay.
  for (std::string* s : {&config.host, &config.password, &config.key, &config.field_id}) std::erase(*s, '\0');
  return config;
}

std::expected<void, std::string> save_config(const Config& config) {
  std::optional<std::wstring> path = config_path();
  if (!path) return std::unexpected("не найдена папка APPDATA");
  std::string text = config_text(config, protect_password(config.password));
  if (std::wstring dir = parent_of(*path); !dir.empty()) {
    if (auto made = create_folders(dir); !made) return made;
  }
  std::wstring tmp = *path + L".tmp";
  if (auto written = write_file(tmp, text); !written) return written;
  if (!MoveFileExW(tmp.c_str(), path->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(os_error_text(GetLastError()));
  return {};
}

}  // namespace kronvel
