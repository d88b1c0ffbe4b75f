// A text made of one piece over and over: the long texts of the tests.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kronvel::test {

inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace kronvel::test
