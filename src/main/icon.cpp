// Placeholder until the icon lands.
#include "main/icon.hpp"

namespace kronvel {
std::vector<std::uint8_t> make_icon_rgba(std::uint32_t size) {
  return std::vector<std::uint8_t>(std::size_t(size) * size * 4, 255);
}
}  // namespace kronvel
