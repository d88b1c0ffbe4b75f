#pragma once
#include <expected>
#include <string>

namespace kronvel {

// CF_UNICODETEXT only, retried while another program holds the clipboard.
// Error: "Не удалось записать в буфер обмена: {}". Blocking; worker threads.
std::expected<void, std::string> set_clipboard_text(const std::string& text);

}  // namespace kronvel
