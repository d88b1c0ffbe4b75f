// Standard Base64 (RFC 4648, "+" "/", "=" padding), strict on reading.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kronvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Nothing unless the text is canonical: padded to a multiple of four, no
// white space, and the unused low bits of the last symbol zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kronvel
