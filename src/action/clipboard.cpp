/*
 * Puts UTF-8 text on the Windows clipboard as UTF-16 CF_UNICODETEXT. set_clipboard_text makes up
 * to ATTEMPTS calls to place_text with a pause between them; if all of them fail, it reports only
 * the last attempt's error. Each attempt fills fresh movable memory, opens the clipboard with its
 * own short retries, empties it and hands the memory over. The two holders close the clipboard and
 * free the memory on every early return.
 */
#include "action/clipboard.hpp"

#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/text.hpp"

namespace kronvel {

namespace {

constexpr char HELD_BY_ANOTHER[] =
    "The native clipboard is not accessible due to being held by another party.";
constexpr char COULD_NOT_PLACE[] =
    "Unknown error while interacting with the clipboard: Could not place the specified text to "
    "the clipboard";

// Sleeping alone can total about 975 ms: 20 attempts × 25 ms of open pauses (5 × 5 ms each), plus
// 19 × 25 ms between attempts.
constexpr int ATTEMPTS = 20;
constexpr DWORD ATTEMPT_PAUSE_MS = 25;
constexpr int OPEN_TRIES = 6;
constexpr DWORD OPEN_PAUSE_MS = 5;

// Closes the clipboard opened by this thread.
struct OpenClipboardHolder {
  OpenClipboardHolder() = default;
  OpenClipboardHolder(const OpenClipboardHolder&) = delete;
  OpenClipboardHolder& operator=(const OpenClipboardHolder&) = delete;
  ~OpenClipboardHolder() {
    if (open) CloseClipboard();
  }
  bool open = false;
};

// Frees the memory unless the clipboard took it over.
struct GlobalHolder {
  explicit GlobalHolder(HGLOBAL h) : handle(h) {}
  GlobalHolder(const GlobalHolder&) = delete;
  GlobalHolder& operator=(const GlobalHolder&) = delete;
  ~GlobalHolder() {
    if (handle != nullptr) GlobalFree(handle);
  }
  HGLOBAL release() { return std::exchange(handle, nullptr); }
  HGLOBAL handle;
};

bool open_clipboard(OpenClipboardHolder& holder) {
  for (int i = 0; i < OPEN_TRIES; ++i) {
    if (i > 0) Sleep(OPEN_PAUSE_MS);
    if (OpenClipboard(nullptr)) {
      holder.open = true;
      return true;
    }
  }
  return false;
}

// One attempt: open, empty, place the text as CF_UNICODETEXT alone, close.
std::expected<void, std::string> place_text(const std::wstring& text) {
  // The count includes the terminating NUL that c_str guarantees, so "abc" needs 4 ×
  // sizeof(wchar_t) bytes.
  std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // The memory is filled before the clipboard is opened, so the clipboard is held only for the
  // empty and set calls.
  GlobalHolder memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (memory.handle == nullptr) return std::unexpected(COULD_NOT_PLACE);
  void* data = GlobalLock(memory.handle);
  if (data == nullptr) return std::unexpected(COULD_NOT_PLACE);
  std::memcpy(data, text.c_str(), bytes);
  GlobalUnlock(memory.handle);

  OpenClipboardHolder clipboard;
  if (!open_clipboard(clipboard)) return std::unexpected(HELD_BY_ANOTHER);
  if (!EmptyClipboard()) return std::unexpected(COULD_NOT_PLACE);
  if (SetClipboardData(CF_UNICODETEXT, memory.handle) == nullptr)
    return std::unexpected(COULD_NOT_PLACE);
  memory.release();  // the clipboard owns it now
  return {};
}

}  // namespace

std::expected<void, std::string> set_clipboard_text(const std::string& text) {
  std::wstring utf16 = widen(text);
  std::string last_error;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (attempt > 0) Sleep(ATTEMPT_PAUSE_MS);
    auto placed = place_text(utf16);
    if (placed) return {};
    last_error = std::move(placed.error());
  }
  return std::unexpected("Не удалось записать в буфер обмена: " + last_error);
}

}  // namespace kronvel
