/*
 * Tests how the settings record is built, where its file lives, and how it is saved and loaded. It
 * checks the exact JSON layout, string escaping, the password stored only in protected base64
 * form, NULs being dropped, and the fallback to defaults when a file is invalid. Each test creates
 * a TempAppData, so APPDATA points at a scratch folder. A save writes a ".tmp" file, flushes it
 * and then moves it over the real file. Two tests swap the FlushFileBuffers and MoveFileExW
 * imports to record those calls or make them fail.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "main/config.hpp"
#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "support/import_hook.hpp"
#include "support/temp_appdata.hpp"

namespace kronvel {

// Readable failures instead of a byte dump.
void PrintTo(const Config& c, std::ostream* os) {
  *os << "{host=\"" << c.host << "\" port=" << c.port << " password=\"" << c.password << "\" password_enc=\""
      << c.password_enc << "\" key=\"" << c.key << "\" ctrl=" << c.ctrl << " alt=" << c.alt << " shift=" << c.shift
      << " win=" << c.win << " with_ms=" << c.with_ms << " close_to_tray=" << c.close_to_tray
      << " autopaste=" << c.autopaste << " field_id=\"" << c.field_id << "\"}";
}

namespace {

namespace fs = std::filesystem;
using test::TempAppData;

// Parent folders are created first, so a test can plant a file before any save has made the
// settings folder. Truncation replaces whatever was there.
void write_bytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Binary mode and whole-stream iterators give the stored bytes unchanged, so line endings and
// UTF-8 compare exactly. A missing file reads as an empty string.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An invalid file loads as this record. Saving it writes an empty password_enc, which keeps the
// saved bytes predictable.
Config defaults_without_password() {
  Config c = default_config();
  c.password.clear();
  return c;
}

TEST(Config, DefaultsCarryTheBuiltInPassword) {
  Config c = default_config();
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 4455);
  EXPECT_EQ(c.key, "Insert");
  EXPECT_EQ(c.field_id, "evidenceDesc");
  EXPECT_TRUE(c.close_to_tray);
  EXPECT_TRUE(c.autopaste);
  EXPECT_FALSE(c.ctrl || c.alt || c.shift || c.win || c.with_ms);
  // The stored form is only made by a save, so the built-in record carries none.
  EXPECT_TRUE(c.password_enc.empty());
  // The ASSERT stops the test before the loop if the length is wrong.
  ASSERT_EQ(c.password.size(), 16u);
  for (char ch : c.password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << c.password;
}

TEST(Config, PathIsUnderAppData) {
  TempAppData appdata;
  // The path is APPDATA followed by the program's folder and config.json. The next case shows that
  // a trailing backslash in APPDATA does not give a doubled separator.
  EXPECT_EQ(config_path(), appdata.config_file().wstring());
  SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming\\");
  EXPECT_EQ(config_path(), L"C:\\Users\\u\\AppData\\Roaming\\Kronvel\\config.json");
  // With the variable removed, no path is given at all rather than a relative one.
  appdata.unset();
  EXPECT_EQ(config_path(), std::nullopt);
}

TEST(Config, FirstStartGivesDefaultsAndWritesNothing) {
  TempAppData appdata;
  // When no file exists, the full defaults come back, including the built-in password, and loading
  // creates no folder.
  EXPECT_EQ(load_config(), default_config());
  EXPECT_FALSE(fs::exists(appdata.dir() / L"Kronvel"));
}

TEST(Config, WithoutAppDataLoadGivesDefaultsAndSaveFails) {
  TempAppData appdata;
  appdata.unset();
  // Loading still works without APPDATA, but saving has nowhere to go and fails with a fixed
  // message.
  EXPECT_EQ(load_config(), default_config());
  auto saved = save_config(default_config());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "не найдена папка APPDATA");
}

TEST(Config, WritesTheDefaultsByteForByte) {
  TempAppData appdata;
  // The record has an empty password, so password_enc is written as "". The output has two-space
  // indentation, fields in declaration order, no plain password field and no final newline.
  ASSERT_TRUE(save_config(defaults_without_password()));
  EXPECT_EQ(read_bytes(appdata.config_file()),
            "{\n"
            "  \"host\": \"127.0.0.1\",\n"
            "  \"port\": 4455,\n"
            "  \"password_enc\": \"\",\n"
            "  \"key\": \"Insert\",\n"
            "  \"ctrl\": false,\n"
            "  \"alt\": false,\n"
            "  \"shift\": false,\n"
            "  \"win\": false,\n"
            "  \"with_ms\": false,\n"
            "  \"close_to_tray\": true,\n"
            "  \"autopaste\": true,\n"
            "  \"field_id\": \"evidenceDesc\"\n"
            "}");
  // A successful save moves the temporary file away, so no ".tmp" file remains.
  EXPECT_FALSE(fs::exists(appdata.config_file().wstring() + L".tmp"));
}

TEST(Config, EscapesStringsAsJsonRequires) {
  TempAppData appdata;
  Config c = defaults_without_password();
  c.host = "a\"b\\c\b\t\n\f\r\x01\x1f\x7f/Тест";
  ASSERT_TRUE(save_config(c));
  std::string text = read_bytes(appdata.config_file());
  EXPECT_NE(text.find("\n  \"host\": \"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/Тест\",\n"), std::string::npos)
      << text;
  // Loading undoes the escaping and gives back exactly the same bytes.
  EXPECT_EQ(load_config().host, c.host);
}

TEST(Config, SaveThenLoadGivesTheSameSettings) {
  TempAppData appdata;
  // The record starts from a value-initialised Config rather than the defaults, and every field is
  // changed.
  Config c;
  c.host = "obs.local";
  c.port = 65535;
  c.password = "пароль-Ω-😀";
  c.key = "F9";
  c.ctrl = c.alt = c.shift = c.win = c.with_ms = true;
  c.close_to_tray = c.autopaste = false;
  c.field_id = "поле";
  // This value is deliberately meaningless; the save must not write it back.
  c.password_enc = "left alone";
  ASSERT_TRUE(save_config(c));
  Config loaded = load_config();
  ASSERT_FALSE(loaded.password_enc.empty());
  // The stored form must be valid base64.
  EXPECT_TRUE(base64_decode(loaded.password_enc)) << loaded.password_enc;
  // The plain password must not appear anywhere in the file.
  EXPECT_EQ(read_bytes(appdata.config_file()).find("пароль"), std::string::npos) << "never stored in plain text";
  // The stored form is produced by the save, so it is copied in before the whole record is
  // compared.
  c.password_enc = loaded.password_enc;
  EXPECT_EQ(loaded, c);

  // The stored form is taken from the password, not from the record's own field.
  ASSERT_TRUE(save_config(loaded));
  // Saving the loaded record, whose password_enc came from the file, still decrypts to the same
  // password.
  EXPECT_EQ(load_config().password, c.password);
}

// A hand-edited "\u0000" (or one left by an older build) never reaches a setting.
TEST(Config, NulsInTheFileAreDropped) {
  TempAppData appdata;
  Config c = defaults_without_password();
  // A password with embedded NULs is stored through the normal save path.
  c.password = std::string("p\0w\0", 4);
  ASSERT_TRUE(save_config(c));
  // Its real protected form is taken from the file so it can be placed in the hand-written text
  // below.
  const std::string password_enc = load_config().password_enc;
  write_bytes(appdata.config_file(), "{\"host\": \"127.0.0.1\\u0000\", \"password_enc\": \"" + password_enc +
                                         "\", \"key\": \"In\\u0000sert\", \"field_id\": \"\\u0000evidence\\u0000Desc\"}");
  Config loaded = load_config();
  EXPECT_EQ(loaded.host, "127.0.0.1");
  // NULs are removed from the decrypted password as well: "p\0w\0" becomes "pw".
  EXPECT_EQ(loaded.password, "pw");
  EXPECT_EQ(loaded.key, "Insert");
  EXPECT_EQ(loaded.field_id, "evidenceDesc");
}

TEST(Config, FirstSaveCreatesMissingFolders) {
  TempAppData appdata;
  // Neither level of this path exists yet, and the Cyrillic name exercises wide-character paths.
  fs::path nested = appdata.dir() / L"Roaming" / L"Профиль";
  SetEnvironmentVariableW(L"APPDATA", nested.c_str());
  ASSERT_TRUE(save_config(default_config()));
  EXPECT_TRUE(fs::is_regular_file(nested / L"Kronvel" / L"config.json"));
  Config loaded = load_config();
  // The password survives the round trip through the newly created nested folders.
  EXPECT_EQ(loaded.password, default_config().password);
  EXPECT_EQ(loaded.host, default_config().host);
}

TEST(Config, FailedSaveReportsTheSystemErrorAndKeepsTheFile) {
  TempAppData appdata;
  // A real file must exist first, so the test can check that a failed save leaves it untouched.
  ASSERT_TRUE(save_config(defaults_without_password()));
  const std::string before = read_bytes(appdata.config_file());
  // A folder where the temporary file should go makes its creation fail.
  fs::create_directory(appdata.config_file().wstring() + L".tmp");
  Config changed = defaults_without_password();
  changed.host = "changed";
  auto saved = save_config(changed);
  ASSERT_FALSE(saved);
  // The error text ends with the system error code, in the form " (os error N)".
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  // The old file keeps its exact bytes after the failed save.
  EXPECT_EQ(read_bytes(appdata.config_file()), before);

  // APPDATA naming a file: the folder cannot be made.
  write_bytes(appdata.dir() / L"plain-file", "x");
  // Creating the settings folder inside a path that is a plain file fails, and that failure must
  // also carry the system code.
  SetEnvironmentVariableW(L"APPDATA", (appdata.dir() / L"plain-file").c_str());
  saved = save_config(changed);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
}

// What the save asked of the file system, in order, seen through the import table.
struct FileCall {
  // Records "flush" for FlushFileBuffers and "move" for MoveFileExW.
  std::string what;         // "flush" or "move"
  // The flushed file, or the source of the move.
  std::wstring file;        // flushed file, or the source of the move
  // The flushed file's size at the moment of the flush.
  std::uint64_t size = 0;   // flushed file's size at the flush
  // The flags passed to MoveFileExW; left at 0 for a flush.
  DWORD move_flags = 0;
};
// These are globals because the hooks are plain function pointers with no context. Each test that
// uses them clears or sets them first.
std::vector<FileCall> g_file_calls;
// When not 0, the flush fails with this code.
DWORD g_flush_error = 0;  // not 0: the flush fails with this code

// The real functions, past the hooked import table.
template <class F>
F kernel32(const char* name) {
  // Looks up the function by name in kernel32 itself instead of through the replaced import entry,
  // so a hook can call the real function without calling itself.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Records the file's final path and current size, then either fails with g_flush_error without
// flushing or passes the call to the real FlushFileBuffers.
BOOL WINAPI recording_flush(HANDLE file) {
  FileCall call;
  call.what = "flush";
  wchar_t name[MAX_PATH];
  // Flag 0 gives a DOS-style path with a "\\?\" prefix, which is why the checks only match the
  // ending. A return of MAX_PATH or more means the buffer was too small, so the name is left
  // empty.
  DWORD n = GetFinalPathNameByHandleW(file, name, MAX_PATH, 0);
  if (n > 0 && n < MAX_PATH) call.file.assign(name, n);
  LARGE_INTEGER size{};
  // The size is read at the moment of the flush, which proves all bytes were written before it.
  if (GetFileSizeEx(file, &size)) call.size = static_cast<std::uint64_t>(size.QuadPart);
  g_file_calls.push_back(call);
  if (g_flush_error != 0) {
    SetLastError(g_flush_error);
    return FALSE;
  }
  return kernel32<BOOL(WINAPI*)(HANDLE)>("FlushFileBuffers")(file);
}

BOOL WINAPI recording_move(const wchar_t* from, const wchar_t* to, DWORD flags) {
  // The call is recorded before the real move, so it is listed even if the move fails.
  g_file_calls.push_back(FileCall{"move", from, 0, flags});
  return kernel32<BOOL(WINAPI*)(const wchar_t*, const wchar_t*, DWORD)>("MoveFileExW")(from, to, flags);
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  // The size check comes first, so the offset subtraction cannot wrap around for a short text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Config, SaveIsOnDiskBeforeTheRenameAndTheRenameWritesThrough) {
  TempAppData appdata;
  g_file_calls.clear();
  g_flush_error = 0;
  // Each ImportHook replaces the named import for as long as it lives. It converts to false when
  // the program does not import that function.
  test::ImportHook flush("FlushFileBuffers", reinterpret_cast<void*>(recording_flush));
  test::ImportHook move("MoveFileExW", reinterpret_cast<void*>(recording_move));
  ASSERT_TRUE(flush) << "nothing in the program flushes a file";
  ASSERT_TRUE(move);
  Config c = defaults_without_password();
  c.host = "durable";
  ASSERT_TRUE(save_config(c));

  const std::string written = read_bytes(appdata.config_file());
  // Exactly two calls: one flush of the temporary file, then one move.
  ASSERT_EQ(g_file_calls.size(), 2u);
  EXPECT_EQ(g_file_calls[0].what, "flush");
  EXPECT_TRUE(ends_with(g_file_calls[0].file, L"\\Kronvel\\config.json.tmp")) << narrow(g_file_calls[0].file);
  // The flushed size equals the final file size.
  EXPECT_EQ(g_file_calls[0].size, written.size()) << "every byte is written before the flush";
  EXPECT_EQ(g_file_calls[1].what, "move");
  EXPECT_TRUE(ends_with(g_file_calls[1].file, L"config.json.tmp"));
  // WRITE_THROUGH makes the move return only once the rename is on disk.
  EXPECT_EQ(g_file_calls[1].move_flags, DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH});
  EXPECT_EQ(load_config(), c);
}

TEST(Config, FailedFlushReportsTheSystemErrorAndKeepsTheFile) {
  TempAppData appdata;
  ASSERT_TRUE(save_config(defaults_without_password()));
  const std::string before = read_bytes(appdata.config_file());
  g_file_calls.clear();
  // Every flush from here on reports a full disk.
  g_flush_error = ERROR_DISK_FULL;
  test::ImportHook flush("FlushFileBuffers", reinterpret_cast<void*>(recording_flush));
  Config changed = defaults_without_password();
  changed.host = "changed";
  auto saved = save_config(changed);
  // The flag is reset before any ASSERT can return early, so later tests see real flushes.
  g_flush_error = 0;
  ASSERT_FALSE(saved);
  // The error text is exactly the system text for the code that the flush reported.
  EXPECT_EQ(saved.error(), os_error_text(ERROR_DISK_FULL));
  EXPECT_EQ(read_bytes(appdata.config_file()), before) << "a file not on disk is never renamed over the old one";
}

TEST(Config, LeftoverTemporaryFileIsReplaced) {
  TempAppData appdata;
  // This leftover is longer than any new file. A save that did not truncate it would leave
  // trailing 'x' bytes and the load would fail.
  write_bytes(appdata.config_file().wstring() + L".tmp", std::string(10000, 'x'));
  Config c = defaults_without_password();
  c.host = "h";
  ASSERT_TRUE(save_config(c));
  EXPECT_EQ(load_config(), c);
  EXPECT_FALSE(fs::exists(appdata.config_file().wstring() + L".tmp"));
}

// Texts that are not a valid settings text; each sets a field before the
// fault, so a reader that keeps what it read so far shows up.
TEST(Config, InvalidFileGivesDefaultsWithEmptyPassword) {
  // The cases are: a BOM, a port above 65535, a fraction, an exponent, negative values, one past
  // the 64-bit range, a quoted port, a number as a bool, null, nested values, duplicate known
  // keys, an over-long or mistyped array, trailing text, a trailing comma, a comment, a lone
  // surrogate, a raw control byte, and texts that are not an object.
  const std::string_view cases[] = {
      "\xEF\xBB\xBF{\"host\": \"h\"}",
      "{\"host\": \"h\", \"port\": 70000}",
      "{\"host\": \"h\", \"port\": 4455.0}",
      "{\"host\": \"h\", \"port\": 4e3}",
      "{\"host\": \"h\", \"port\": -1}",
      "{\"host\": \"h\", \"port\": -0}",
      "{\"host\": \"h\", \"port\": 18446744073709551616}",
      "{\"host\": \"h\", \"port\": \"4455\"}",
      "{\"host\": \"h\", \"ctrl\": 1}",
      "{\"key\": \"F1\", \"host\": null}",
      "{\"host\": \"h\", \"field_id\": [\"x\"]}",
      "{\"host\": \"h\", \"key\": {\"name\": \"F1\"}}",
      "{\"host\": \"h\", \"host\": \"h\"}",
      "{\"host\": \"h\", \"autopaste\": true, \"autopaste\": true}",
      "[\"h\", 4455, \"\", \"Insert\", false, false, false, false, false, true, true, \"evidenceDesc\", 1]",
      "[\"h\", [4455]]",
      "[\"h\", null]",
      "{\"host\": \"h\"} {}",
      "{\"host\": \"h\",}",
      "{\"host\": \"h\" /* note */}",
      "{\"host\": \"h\\ud800\"}",
      "{\"host\": \"h\x01\"}",
      "\"h\"",
      "4455",
      "",
      "not json",
  };
  // Each case gets a fresh folder, so no file carries over from one case to the next.
  for (std::string_view text : cases) {
    TempAppData appdata;
    write_bytes(appdata.config_file(), text);
    // A file that was read but rejected gives an empty password, not the built-in one.
    EXPECT_EQ(load_config(), defaults_without_password()) << text;
  }
}

TEST(Config, ReaderAcceptsWhatTheFormatAllows) {
  struct Case {
    std::string_view text;
    std::function<void(Config&)> expect;
  };
  // Accepted texts: unknown or differently cased keys, which are ignored (including a plain
  // "password"); repeated unknown keys; port 0; escapes; and the positional array form of up to
  // twelve values in field order.
  const Case cases[] = {
      {"{}", [](Config&) {}},
      {" \t\r\n{ } \n", [](Config&) {}},
      {"{\"Host\": \"x\", \"password\": \"p\", \"extra\": {\"a\": [1, {\"b\": null}], \"c\": {}}, \"more\": [[], 1.5]}",
       [](Config&) {}},
      {"{\"x\": 1, \"x\": 2, \"port\": 0}", [](Config& c) { c.port = 0; }},
      {"{\"field_id\": \"f\", \"port\": 65535, \"win\": true, \"close_to_tray\": false}",
       [](Config& c) { c.field_id = "f"; c.port = 65535; c.win = true; c.close_to_tray = false; }},
      {"{\"host\": \"Хост \\\"1\\\" \\u00e9\\n\"}", [](Config& c) { c.host = "Хост \"1\" é\n"; }},
      {"[]", [](Config&) {}},
      {"[\"h\", 1234]", [](Config& c) { c.host = "h"; c.port = 1234; }},
      {"[\"h\", 1, \"\", \"F2\", true, true, true, true, true, false, false, \"id\"]",
       [](Config& c) {
         c.host = "h"; c.port = 1; c.key = "F2";
         c.ctrl = c.alt = c.shift = c.win = c.with_ms = true;
         c.close_to_tray = c.autopaste = false;
         c.field_id = "id";
       }},
  };
  for (const auto& c : cases) {
    TempAppData appdata;
    write_bytes(appdata.config_file(), c.text);
    // Any file that parses leaves the password empty unless it carries password_enc, even "{}".
    Config expected = defaults_without_password();
    c.expect(expected);
    EXPECT_EQ(load_config(), expected) << c.text;
  }
}

// Bytes that are not UTF-8 are treated like a missing file, so the built-in password stays, unlike
// for invalid JSON.
TEST(Config, FileThatIsNotUtf8GivesTheBuiltInPassword) {
  TempAppData appdata;
  write_bytes(appdata.config_file(), "{\"host\": \"\xFF\"}");
  EXPECT_EQ(load_config(), default_config());
}

// Protects the text with CryptProtectData and no UI, then base64-encodes the blob. It frees the
// system's output buffer and returns an empty string if protection fails.
std::string protect(std::string_view plain) {
  // DATA_BLOB holds a non-const pointer, hence the const_cast on the input.
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string enc = base64_encode(std::span<const std::uint8_t>(out.pbData, out.cbData));
  LocalFree(out.pbData);
  return enc;
}

TEST(Config, UnusablePasswordBecomesEmptyAndTheRestCounts) {
  const std::string good = protect("secret");
  ASSERT_FALSE(good.empty());
  const std::string cases[] = {
      "QQ",                                                     // padding missing
      good.substr(0, 8) + "\\n" + good.substr(8),               // line break inside
      good.substr(0, good.size() - 4),                          // damaged blob
      "QUJD",                                                   // not a protected blob
      protect("\xFF\xFE"),                                      // not UTF-8 once decrypted
  };
  for (const auto& enc : cases) {
    TempAppData appdata;
    write_bytes(appdata.config_file(), "{\"host\": \"h\", \"password_enc\": \"" + enc + "\"}");
    Config loaded = load_config();
    EXPECT_EQ(loaded.password, "") << enc;
    // A password that cannot be used only empties the password; the other fields still load.
    EXPECT_EQ(loaded.host, "h") << enc;
  }
  TempAppData appdata;
  write_bytes(appdata.config_file(), "{\"password_enc\": \"" + good + "\"}");
  // A blob made the same way decrypts to the original text.
  EXPECT_EQ(load_config().password, "secret");
}

}  // namespace
}  // namespace kronvel
