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

class AlgorithmHandle {
 public:
  AlgorithmHandle() = default;
  ~AlgorithmHandle() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  AlgorithmHandle(const AlgorithmHandle&) = delete;
  AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
  BCRYPT_ALG_HANDLE* out() { return &handle_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class HashHandle {
 public:
  HashHandle() = default;
  ~HashHandle() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;
  BCRYPT_HASH_HANDLE* out() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> digest(const wchar_t* algorithm,
                                                               std::string_view bytes) {
  AlgorithmHandle alg;
  NTSTATUS st = BCryptOpenAlgorithmProvider(alg.out(), algorithm, nullptr, 0);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  HashHandle hash;
  st = BCryptCreateHash(alg.get(), hash.out(), nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  // BCryptHashData takes a non-const pointer but does not write through it.
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  st = BCryptHashData(hash.get(), data, static_cast<ULONG>(bytes.size()), 0);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  std::array<std::uint8_t, N> out{};
  st = BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  return out;
}

}  // namespace

std::expected<Sha1Digest, std::string> sha1(std::string_view bytes) {
  return digest<20>(BCRYPT_SHA1_ALGORITHM, bytes);
}

std::expected<Sha256Digest, std::string> sha256(std::string_view bytes) {
  return digest<32>(BCRYPT_SHA256_ALGORITHM, bytes);
}

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  NTSTATUS st = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(st)) return std::unexpected(status_text(st));
  return {};
}

}  // namespace kronvel
