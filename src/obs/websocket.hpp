// A blocking RFC 6455 client over a byte stream: the opening handshake,
// masked frames out, fragmented messages in, pings answered, the closing
// handshake. Error descriptions keep the wording the user may see quoted.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kronvel::ws {

// Caps on what a server may make us hold in memory. OBS's answers to our one
// request are a few hundred bytes; these leave room for far larger ones.
inline constexpr std::size_t MAX_FRAME_SIZE = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_MESSAGE_SIZE = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_HANDSHAKE_RESPONSE = 64 * 1024;

enum class ErrorKind { ConnectionClosed, AlreadyClosed, Io, Capacity, Protocol, Utf8, Http };

struct Error {
  ErrorKind kind;
  std::string description;  // the whole text, e.g. "WebSocket protocol error: ..."
  bool timed_out = false;   // an I/O error of the kind would-block or timed-out
};

Error io_error(std::uint32_t code);
Error protocol_error(std::string_view what);

// The byte stream under a connection: a TCP socket in the program.
class Transport {
 public:
  virtual ~Transport() = default;
  // Some bytes into out, at least one; 0 means the stream ended in order.
  virtual std::expected<std::size_t, Error> read_some(std::span<std::uint8_t> out) = 0;
  virtual std::expected<void, Error> write_all(std::span<const std::uint8_t> bytes) = 0;
};

enum class Opcode : std::uint8_t {
  Continue = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA
};

struct Message {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind;
  std::string payload;  // for a close: the close frame's payload, if any
};

// What the opening handshake asks for, made from a "ws://" URL.
struct ClientRequest {
  std::string authority;  // the "Host" header
  std::string path;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// Fails with "HTTP format error: {reason}" for a URL that cannot be asked for.
std::expected<ClientRequest, Error> make_client_request(std::string_view url);
std::string handshake_request_text(const ClientRequest& request, std::string_view key);
// Base64 of SHA-1 of the key and the protocol's GUID.
std::expected<std::string, Error> accept_value(std::string_view key);
// head: the response up to and including its blank line. The protocol, when
// asked for in the request, must come back exactly.
std::expected<void, Error> check_handshake_response(std::string_view head, std::string_view key,
                                                    std::optional<std::string_view> protocol);

// One final client frame: masked with mask.
std::string encode_client_frame(Opcode opcode, std::string_view payload,
                                std::array<std::uint8_t, 4> mask);

struct FrameHeader {
  bool fin = false;
  std::uint8_t rsv = 0;  // the three reserved bits
  std::uint8_t opcode = 0;
  bool masked = false;
  std::array<std::uint8_t, 4> mask{};
  std::uint64_t length = 0;
  std::size_t size = 0;  // bytes of the header itself
};
// Nothing while bytes holds less than a whole header.
std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t> bytes);

class Connection {
 public:
  // leftover: bytes that came after the handshake response, already frames.
  Connection(Transport& transport, std::string leftover);

  // Next message; a queued pong or close reply goes out first.
  std::expected<Message, Error> read();
  // Queues one message and flushes.
  std::expected<void, Error> send(Opcode opcode, std::string_view payload);
  std::expected<void, Error> flush();
  // Closing without a status code: queues an empty Close frame while open.
  void close();

 private:
  enum class State { Active, ClosedByUs, ClosedByPeer, CloseAcknowledged, Terminated };

  std::expected<std::optional<Message>, Error> read_frame_message();
  // Makes at least n unread bytes available; false at the end of the stream.
  std::expected<bool, Error> fill(std::size_t n);
  // Masks the frame with a key of its own and appends it to the output.
  std::expected<void, Error> queue_frame(Opcode opcode, std::string_view payload);
  // The pending pong or close reply, if any, ahead of everything else.
  std::expected<void, Error> queue_reply();

  Transport& transport_;
  std::string in_;
  std::string out_;  // frames queued but not yet on the wire
  // A pong or a close reply, written before anything else goes out.
  std::optional<std::pair<Opcode, std::string>> reply_;
  std::optional<Message::Kind> fragment_kind_;
  std::string fragments_;
  State state_ = State::Active;
};

// Writes the request, reads and checks the response. key: Base64 of 16 random bytes.
std::expected<Connection, Error> client_handshake(Transport& transport, const ClientRequest& request,
                                                  std::string_view key);

}  // namespace kronvel::ws
