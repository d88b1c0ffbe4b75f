// The toast near the pointer, on a thread of its own.
#pragma once
#include <cstdint>
#include <string>

namespace kronvel {

enum class ToastKind : std::uint8_t { Success = 0, Warning = 1, Error = 2 };

// Returns at once; a new toast closes the one before.
void show_toast(ToastKind kind, std::string title, std::string text);

}  // namespace kronvel
