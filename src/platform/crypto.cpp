#include "platform/crypto.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace kronvel {

namespace {

std::string status_text(NTSTATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "CNG status 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// CNG's algorithm pseudo-handles (Windows 10 and later): nothing to open or
// close per call. MinGW's bcrypt.h does not define them.
const BCRYPT_ALG_HANDLE SHA1_ALGORITHM = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x31);
const BCRYPT_ALG_HANDLE SHA256_ALGORITHM = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41);

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> digest(BCRYPT_ALG_HANDLE algorithm, std::string_view bytes) {
  // BCryptHash takes a non-const pointer but does not write through it.
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  std::array<std::uint8_t, N> out{};
  const NTSTATUS st = BCryptHash(algorithm, nullptr, 0, data, static_cast<ULONG>(bytes.size()), out.data(),
                                 static_cast<ULONG>(out.size()));
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  return out;
}

}  // namespace

std::expected<Sha1Digest, std::string> sha1(std::string_view bytes) {
  return digest<20>(SHA1_ALGORITHM, bytes);
}

std::expected<Sha256Digest, std::string> sha256(std::string_view bytes) {
  return digest<32>(SHA256_ALGORITHM, bytes);
}

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  NTSTATUS st = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  return {};
}

}  // namespace kronvel
