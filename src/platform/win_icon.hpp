#pragma once
#include <windows.h>

#include <cstdint>
#include <span>

namespace kronvel {

// A Win32 icon from square straight-alpha RGBA; null on failure.
HICON make_hicon(std::span<const std::uint8_t> rgba, int size);

}  // namespace kronvel
