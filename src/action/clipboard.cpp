// Placeholder until the clipboard write lands.
#include "action/clipboard.hpp"

namespace kronvel {
std::expected<void, std::string> set_clipboard_text(const std::string&) {
  return std::unexpected("Не удалось записать в буфер обмена: ");
}
}  // namespace kronvel
