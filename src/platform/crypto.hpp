// SHA-1, SHA-256 and random bytes through Windows CNG.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kronvel {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Errors name the CNG status; they never reach the user on their own.
std::expected<Sha1Digest, std::string> sha1(std::string_view bytes);
std::expected<Sha256Digest, std::string> sha256(std::string_view bytes);
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

}  // namespace kronvel
