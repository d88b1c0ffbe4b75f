// A byte stream in memory under a WebSocket connection: what the server
// "sent" is read back, what the client writes is kept.
#pragma once
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "obs/websocket.hpp"

namespace kronvel::test {

class MemoryTransport final : public ws::Transport {
 public:
  explicit MemoryTransport(std::string input = {}) : input_(std::move(input)) {}

  // What a read gives once the input is used up: nothing is the end of the stream.
  std::optional<ws::Error> error_at_end;
  std::optional<ws::Error> write_error;
  std::string written;

  std::expected<std::size_t, ws::Error> read_some(std::span<std::uint8_t> out) override {
    if (pos_ >= input_.size()) {
      if (error_at_end) return std::unexpected(*error_at_end);
      return 0;
    }
    // A few bytes at a time, so frames arrive split as on a real stream.
    const std::size_t n = std::min({out.size(), input_.size() - pos_, std::size_t{7}});
    std::memcpy(out.data(), input_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<void, ws::Error> write_all(std::span<const std::uint8_t> bytes) override {
    if (write_error) return std::unexpected(*write_error);
    written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

 private:
  std::string input_;
  std::size_t pos_ = 0;
};

}  // namespace kronvel::test
