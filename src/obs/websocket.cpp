#include "obs/websocket.hpp"

#include <algorithm>

#include "platform/base64.hpp"
#include "platform/crypto.hpp"
#include "platform/text.hpp"

namespace kronvel::ws {

namespace {

// Appended to the client key before hashing in accept_value, so the expected Sec-WebSocket-Accept
// depends on both the key and this constant.
constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

Error http_format_error(std::string_view reason) {
  return {ErrorKind::Http, "HTTP format error: " + std::string(reason)};
}

// Both sizes go into the text so it shows how far the cap was passed, e.g. "5000000 > 4194304" for
// an oversized frame.
Error capacity_error(std::size_t size, std::size_t max) {
  return {ErrorKind::Capacity, "Space limit exceeded: Message too long: " + std::to_string(size) +
                                   " > " + std::to_string(max)};
}

// ASCII-only case folding; unlike tolower it does not depend on the current locale, and bytes
// outside A to Z pass through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Strips spaces and tabs from both ends of a header value, so "\t websocket " becomes "websocket";
// an all-blank value becomes empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Letters, digits and the listed punctuation only; a space, a control byte or any non-ASCII byte
// makes make_client_request reject the whole URL.
bool is_uri_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Empty input gives false, so an empty port as in "host:" is rejected.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits the authority into a host and an optional port and checks only their form, never whether
// the host resolves. Unbracketed hosts may hold at most one ':' and no '[', ']' or '@', so
// userinfo and bare IPv6 literals are refused.
std::expected<void, Error> check_authority(std::string_view authority) {
  std::string_view host = authority, port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(http_format_error("invalid authority"));
    // The text between the brackets, so "[::1]:4455" gives host "::1"; "[]" yields an empty host,
    // caught below.
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (host.find('[') != std::string_view::npos) return std::unexpected(http_format_error("invalid authority"));
    if (!rest.empty()) {
      // Anything after ']' must begin with ':', so "[::1]x" fails.
      if (rest.front() != ':') return std::unexpected(http_format_error("invalid authority"));
      has_port = true;
      port = rest.substr(1);
    }
  } else {
    if (authority.find_first_of("[]@") != std::string_view::npos)
      return std::unexpected(http_format_error("invalid authority"));
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      // A second colon means an unbracketed IPv6 literal or junk; either is refused.
      if (authority.find(':', colon + 1) != std::string_view::npos)
        return std::unexpected(http_format_error("invalid authority"));
      host = authority.substr(0, colon);
      has_port = true;
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return std::unexpected(http_format_error("invalid authority"));
  if (has_port) {
    if (!all_digits(port)) return std::unexpected(http_format_error("invalid authority"));
    // The length test runs first, so stoul never sees more than five digits and cannot overflow;
    // "65536" fails on its value, "000080" on its length.
    if (port.size() > 5 || std::stoul(std::string(port)) > 65535)
      return std::unexpected(http_format_error("invalid port"));
  }
  return {};
}

// Names a data opcode for the interleaving error; opcodes 3 to 7 appear as RESERVED_DATA_n.
std::string describe_data_opcode(std::uint8_t opcode) {
  switch (opcode) {
    case 0x0: return "CONTINUE";
    case 0x1: return "TEXT";
    case 0x2: return "BINARY";
    default: return "RESERVED_DATA_" + std::to_string(opcode);
  }
}

// Codes the client echoes back unchanged; any other, e.g. 1005 or 2000, is answered with 1002 in
// read_frame_message.
bool close_code_allowed(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

Error io_error(std::uint32_t code) {
  // 10035 WSAEWOULDBLOCK, 10060 WSAETIMEDOUT: what a passed SO_RCVTIMEO gives.
  return {ErrorKind::Io, "IO error: " + os_error_text(code), code == 10035 || code == 10060};
}

Error protocol_error(std::string_view what) {
  return {ErrorKind::Protocol, "WebSocket protocol error: " + std::string(what)};
}

std::expected<ClientRequest, Error> make_client_request(std::string_view url) {
  // Runs over the whole URL before parsing, so a bad byte anywhere, even in the fragment, fails at
  // once.
  if (!std::all_of(url.begin(), url.end(), is_uri_char)) return std::unexpected(http_format_error("invalid uri character"));
  constexpr std::string_view scheme = "ws://";
  if (url.size() < scheme.size() || !equals_ignore_case(url.substr(0, scheme.size()), scheme))
    return std::unexpected(http_format_error("invalid scheme"));
  std::string_view rest = url.substr(scheme.size());
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The fragment is never sent; it is cut here because a '#' may follow the '?' or '/' found
  // first.
  path = path.substr(0, path.find('#'));
  if (auto ok = check_authority(authority); !ok) return std::unexpected(ok.error());
  ClientRequest request;
  request.authority = std::string(authority);
  if (path.starts_with('/')) request.path.assign(path);
  else request.path.assign("/").append(path);
  return request;
}

// The fixed headers come first, then the extra headers in their stored order, then the blank line
// that ends the request head; names and values are copied exactly as given.
std::string handshake_request_text(const ClientRequest& request, std::string_view key) {
  std::string text = "GET " + request.path + " HTTP/1.1\r\n";
  text += "Host: " + request.authority + "\r\n";
  text += "Connection: Upgrade\r\n";
  text += "Upgrade: websocket\r\n";
  text += "Sec-WebSocket-Version: 13\r\n";
  text += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  for (const auto& [name, value] : request.extra_headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  return text;
}

// Fails only when the sha1 call fails, keeping its message behind "HTTP error: ";
// check_handshake_response compares the result byte for byte.
std::expected<std::string, Error> accept_value(std::string_view key) {
  auto digest = sha1(std::string(key) + std::string(ACCEPT_GUID));
  if (!digest) return std::unexpected(Error{ErrorKind::Http, "HTTP error: " + digest.error()});
  return base64_encode(std::span<const std::uint8_t>(*digest));
}

// Checks the status line, then header lines up to the first blank one; nothing after the head is
// looked at here.
std::expected<void, Error> check_handshake_response(std::string_view head, std::string_view key,
                                                    std::optional<std::string_view> protocol) {
  auto fail = [](std::string what) { return std::unexpected(Error{ErrorKind::Http, "HTTP error: " + what}); };
  std::size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return fail("malformed response");
  std::string_view status_line = head.substr(0, line_end);
  // Needs exactly "HTTP/1.1 " and three digits, with a space before any reason phrase: "HTTP/1.1
  // 101" and "HTTP/1.1 101 Switching Protocols" pass, "HTTP/1.1 1010" fails.
  if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12 || !all_digits(status_line.substr(9, 3)) ||
      (status_line.size() > 12 && status_line[12] != ' '))
    return fail("malformed status line");
  // Any other status fails with just its three digits as the reason, e.g. "HTTP error: 404".
  if (status_line.substr(9, 3) != "101") return fail(std::string(status_line.substr(9, 3)));

  std::optional<std::string_view> upgrade, connection, accept, echoed_protocol;
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    // A line without CRLF means the head did not end in a blank line, and it is refused.
    if (end == std::string_view::npos) return fail("malformed header");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    // The blank line ends the headers.
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    // Rejects a missing name and folded lines, where a leading space or tab would continue the
    // previous header.
    if (colon == 0 || colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
      return fail("malformed header");
    std::string_view name = line.substr(0, colon);
    // Whitespace between a header name and its colon is refused.
    if (name.find_first_of(" \t") != std::string_view::npos) return fail("malformed header");
    std::string_view value = trim_ows(line.substr(colon + 1));
    // The first of repeated headers counts.
    if (equals_ignore_case(name, "Upgrade") && !upgrade) upgrade = value;
    else if (equals_ignore_case(name, "Connection") && !connection) connection = value;
    else if (equals_ignore_case(name, "Sec-WebSocket-Accept") && !accept) accept = value;
    else if (equals_ignore_case(name, "Sec-WebSocket-Protocol") && !echoed_protocol) echoed_protocol = value;
  }

  // The value must be exactly "websocket" apart from case, so a list such as "websocket, h2c"
  // fails.
  if (!upgrade || !equals_ignore_case(*upgrade, "websocket")) return fail("no \"Upgrade: websocket\" in the reply");
  bool upgrade_token = false;
  if (connection) {
    std::string_view tokens = *connection;
    // Splits on spaces and commas, and empty pieces match nothing: "keep-alive, Upgrade" yields
    // "keep-alive", "" and "Upgrade", and the third sets the flag.
    while (!tokens.empty()) {
      std::size_t cut = tokens.find_first_of(" ,");
      if (equals_ignore_case(tokens.substr(0, cut), "Upgrade")) upgrade_token = true;
      if (cut == std::string_view::npos) break;
      tokens.remove_prefix(cut + 1);
    }
  }
  if (!upgrade_token) return fail("no \"Connection: Upgrade\" in the reply");
  auto expected_accept = accept_value(key);
  if (!expected_accept) return std::unexpected(expected_accept.error());
  // An exact, case-sensitive comparison, since Base64 is case-sensitive.
  if (!accept || *accept != *expected_accept) return fail("\"Sec-WebSocket-Accept\" does not match the key");
  // An absent echo differs from any protocol that was asked for, and so does a different protocol;
  // both fail.
  if (protocol && echoed_protocol != *protocol) return fail("subprotocol not echoed");
  // A protocol the request did not ask for is refused.
  if (!protocol && echoed_protocol) return fail("subprotocol not asked for");
  return {};
}

// FIN and the mask bit are always set, and the shortest length form is chosen: under 126 in the
// second byte, up to 65535 as 126 plus two big-endian bytes, else 127 plus eight. A 300-byte text
// payload starts 0x81 0xFE 0x01 0x2C, then the key, then each byte i XORed with key byte i % 4.
std::string encode_client_frame(Opcode opcode, std::string_view payload, std::array<std::uint8_t, 4> mask) {
  std::string frame;
  // 14 is the largest possible header: two base bytes, eight of length and four of key.
  frame.reserve(payload.size() + 14);
  frame += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  for (std::uint8_t m : mask) frame += static_cast<char>(m);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
  return frame;
}

// Reads only the header, so the payload need not be present yet. size counts the two base bytes,
// any extended length and any key, e.g. 8 for a masked frame with a 16-bit length. The 64-bit
// length is taken as sent; callers check it against their limits.
std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  FrameHeader h;
  h.fin = (bytes[0] & 0x80) != 0;
  h.rsv = (bytes[0] >> 4) & 0x7;
  h.opcode = bytes[0] & 0x0F;
  h.masked = (bytes[1] & 0x80) != 0;
  const std::uint8_t len7 = bytes[1] & 0x7F;
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  h.size = 2 + ext + (h.masked ? 4 : 0);
  if (bytes.size() < h.size) return std::nullopt;
  if (ext == 0) {
    h.length = len7;
  } else {
    // Big-endian, so bytes 0x01 0x2C after a 126 marker give 300.
    for (std::size_t i = 0; i < ext; ++i) h.length = (h.length << 8) | bytes[2 + i];
  }
  if (h.masked) std::copy_n(bytes.begin() + 2 + ext, 4, h.mask.begin());
  return h;
}

// leftover starts the input buffer, so frames that arrived together with the handshake response
// are decoded before the transport is read.
Connection::Connection(Transport& transport, std::string leftover)
    : transport_(transport), in_(std::move(leftover)) {}

std::expected<void, Error> Connection::queue_frame(Opcode opcode, std::string_view payload) {
  // RFC 6455 wants every key unpredictable from the ones before it: fresh
  // bytes from the system's generator for each frame, never a seeded sequence.
  std::array<std::uint8_t, 4> mask{};
  // If the draw fails, the frame is not queued, so no frame goes out with an unfilled key.
  if (auto drawn = random_bytes(mask); !drawn)
    return std::unexpected(Error{ErrorKind::Io, "IO error: no masking key (" + drawn.error() + ")"});
  out_ += encode_client_frame(opcode, payload, mask);
  return {};
}

// The reply is dropped even when queueing it fails, so a later flush or send does not try it
// again.
std::expected<void, Error> Connection::queue_reply() {
  if (!reply_) return {};
  auto queued = queue_frame(reply_->first, reply_->second);
  reply_.reset();
  return queued;
}

std::expected<void, Error> Connection::flush() {
  if (auto queued = queue_reply(); !queued) return queued;
  if (out_.empty()) return {};
  // The batch leaves out_ before writing, so a failed write is not repeated by the next flush;
  // clear is needed because a moved-from string is valid but not guaranteed empty.
  std::string bytes = std::move(out_);
  out_.clear();
  return transport_.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Refused once closing has begun on either side; the pending reply is queued first, so a pong or
// close answer precedes the new frame on the wire.
std::expected<void, Error> Connection::send(Opcode opcode, std::string_view payload) {
  if (state_ == State::Terminated) return std::unexpected(Error{ErrorKind::AlreadyClosed, "Trying to work with closed connection"});
  if (state_ != State::Active) return std::unexpected(protocol_error("Sending after closing is not allowed"));
  if (auto queued = queue_reply(); !queued) return queued;
  if (auto queued = queue_frame(opcode, payload); !queued) return queued;
  return flush();
}

// Only queues the frame; the Close reaches the peer at the next flush or read. A second call, or a
// call after the peer closed, does nothing.
void Connection::close() {
  if (state_ != State::Active) return;
  state_ = State::ClosedByUs;
  // Closing goes on whatever happens; a frame without a key is simply not sent.
  (void)queue_reply();
  (void)queue_frame(Opcode::Close, {});
}

// Reads in 16 KiB chunks until in_ holds n bytes. Surplus bytes stay in in_ for the next frame,
// and false is returned at an orderly end even when part of a frame has arrived.
std::expected<bool, Error> Connection::fill(std::size_t n) {
  std::array<std::uint8_t, 16384> chunk;
  while (in_.size() < n) {
    auto got = transport_.read_some(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return false;
    in_.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
  return true;
}

// Loops because a non-final data fragment returns an empty optional instead of a message. Pending
// output is flushed before each frame, so a pong goes out before the read blocks.
std::expected<Message, Error> Connection::read() {
  if (state_ == State::Terminated) return std::unexpected(Error{ErrorKind::AlreadyClosed, "Trying to work with closed connection"});
  for (;;) {
    if (reply_ || !out_.empty()) {
      if (auto sent = flush(); !sent) return std::unexpected(sent.error());
    }
    auto message = read_frame_message();
    if (!message) return std::unexpected(message.error());
    if (*message) return std::move(**message);
  }
}

std::expected<std::optional<Message>, Error> Connection::read_frame_message() {
  // An orderly end of stream counts as a normal close only after the peer's Close has been seen;
  // otherwise, even after our own unanswered Close, it is reported as a reset. Either way the
  // connection becomes Terminated.
  auto at_end = [this]() -> std::unexpected<Error> {
    const State was = state_;
    state_ = State::Terminated;
    if (was == State::ClosedByPeer || was == State::CloseAcknowledged)
      return std::unexpected(Error{ErrorKind::ConnectionClosed, "Connection closed normally"});
    return std::unexpected(protocol_error("Connection reset without closing handshake"));
  };

  // The header first: its second byte tells how long the header is.
  auto more = fill(2);
  if (!more) return std::unexpected(more.error());
  if (!*more) return at_end();
  const auto b1 = static_cast<std::uint8_t>(in_[1]);
  // Same rule as parse_frame_header: a 7-bit length of 126 adds 2 bytes, 127 adds 8, and a set
  // mask bit adds 4, so a second byte of 0x7E needs 4 header bytes and 0xFE needs 8.
  const std::size_t header_size = 2 + ((b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0) + ((b1 & 0x80) ? 4 : 0);
  more = fill(header_size);
  if (!more) return std::unexpected(more.error());
  if (!*more) return at_end();
  // fill(header_size) has made the whole header present, so the optional is always engaged here.
  const auto h = *parse_frame_header(
      std::span(reinterpret_cast<const std::uint8_t*>(in_.data()), in_.size()));

  // Checked before the payload is waited for, so a bad frame fails at once.
  if (h.length > MAX_FRAME_SIZE)
    return std::unexpected(capacity_error(h.length > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(h.length), MAX_FRAME_SIZE));
  // Any frame after the peer's Close is an error, a ping included.
  if (state_ == State::ClosedByPeer || state_ == State::CloseAcknowledged)
    return std::unexpected(protocol_error("Remote sent after having closed"));
  if (h.rsv != 0) return std::unexpected(protocol_error("Reserved bits are non-zero"));
  // Server frames must be unmasked, and the client never unmasks.
  if (h.masked) return std::unexpected(protocol_error("Received a masked frame from server"));
  // Opcodes 8 to 15 are control frames.
  const bool control = (h.opcode & 0x8) != 0;
  if (control && !h.fin) return std::unexpected(protocol_error("Fragmented control frame"));
  if (control && h.length > 125)
    return std::unexpected(protocol_error("Control frame too big (payload must be 125 bytes or less)"));

  // h.length is at most MAX_FRAME_SIZE here, so this wait grows in_ by a bounded amount.
  more = fill(h.size + h.length);
  if (!more) return std::unexpected(more.error());
  if (!*more) return at_end();
  std::string payload = in_.substr(h.size, h.length);
  // Only this frame is consumed; bytes of the next one stay at the front of in_.
  in_.erase(0, h.size + h.length);

  if (control) {
    switch (static_cast<Opcode>(h.opcode)) {
      case Opcode::Close: {
        // One byte cannot hold a code. An empty body is a close without a status, answered with an
        // empty Close.
        if (payload.size() == 1) return std::unexpected(protocol_error("Invalid close sequence"));
        std::string reply;
        if (payload.size() >= 2) {
          // Only the reason text after the two-byte code must be valid UTF-8.
          if (!is_valid_utf8(std::string_view(payload).substr(2)))
            return std::unexpected(Error{ErrorKind::Utf8, "UTF-8 encoding error: invalid utf-8 sequence"});
          const unsigned code = static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]);
          // An allowed code is echoed, so 4000 comes back as 4000 and 1005 gets 1002; the reason
          // text is never echoed.
          reply = close_code_allowed(code) ? payload.substr(0, 2) : std::string("\x03\xEA", 2);  // 1002
        }
        // An answer is queued only when the peer closes first; a Close that follows ours completes
        // the handshake and needs none.
        if (state_ == State::Active) {
          state_ = State::ClosedByPeer;
          reply_ = {Opcode::Close, reply};
        } else {
          state_ = State::CloseAcknowledged;
        }
        return Message{Message::Kind::Close, std::move(payload)};
      }
      case Opcode::Ping:
        // The pong carries the ping's payload. reply_ holds one reply, so a newer ping replaces an
        // unsent pong, and pings after closing has begun are not answered.
        if (state_ == State::Active) reply_ = {Opcode::Pong, payload};
        return Message{Message::Kind::Ping, std::move(payload)};
      case Opcode::Pong:
        return Message{Message::Kind::Pong, std::move(payload)};
      default:
        return std::unexpected(protocol_error("Unknown control frame type: " + std::to_string(h.opcode)));
    }
  }

  // Text is checked for UTF-8 only when whole, since a character may be split across fragments.
  auto complete = [](Message::Kind kind, std::string data) -> std::expected<std::optional<Message>, Error> {
    if (kind == Message::Kind::Text && !is_valid_utf8(data))
      return std::unexpected(Error{ErrorKind::Utf8, "UTF-8 encoding error: invalid utf-8 sequence"});
    return Message{kind, std::move(data)};
  };
  if (h.opcode == 0x0) {
    if (!fragment_kind_) return std::unexpected(protocol_error("Continue frame but nothing to continue"));
    // The cap applies to the joined message: two 3 MiB fragments each pass the frame check, but
    // the second fails here.
    if (fragments_.size() + payload.size() > MAX_MESSAGE_SIZE)
      return std::unexpected(capacity_error(fragments_.size() + payload.size(), MAX_MESSAGE_SIZE));
    fragments_ += payload;
    // A non-final continuation yields no message, and read goes on to the next frame.
    if (!h.fin) return std::optional<Message>();
    const Message::Kind kind = *fragment_kind_;
    fragment_kind_.reset();
    return complete(kind, std::exchange(fragments_, {}));
  }
  // A new data frame may not start while a fragmented message is open; control frames, handled
  // above, may still come in between.
  if (fragment_kind_)
    return std::unexpected(protocol_error("While waiting for more fragments received: " + describe_data_opcode(h.opcode)));
  // Data opcodes 3 to 7 are reserved.
  if (h.opcode != 0x1 && h.opcode != 0x2)
    return std::unexpected(protocol_error("Unknown data frame type: " + std::to_string(h.opcode)));
  const Message::Kind kind = h.opcode == 0x1 ? Message::Kind::Text : Message::Kind::Binary;
  if (h.fin) return complete(kind, std::move(payload));
  // The first fragment fixes the kind that later continuations inherit.
  fragment_kind_ = kind;
  fragments_ = std::move(payload);
  return std::optional<Message>();
}

std::expected<Connection, Error> client_handshake(Transport& transport, const ClientRequest& request,
                                                  std::string_view key) {
  // The whole request is written before any reading. The reply is then read at most 4096 bytes at
  // a time until its blank line appears or MAX_HANDSHAKE_RESPONSE bytes are held.
  const std::string text = handshake_request_text(request, key);
  if (auto sent = transport.write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); !sent)
    return std::unexpected(sent.error());

  std::string buffer;
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    if (buffer.size() >= MAX_HANDSHAKE_RESPONSE) return std::unexpected(Error{ErrorKind::Capacity, "Space limit exceeded: handshake response too long"});
    const std::size_t old = buffer.size();
    // Reads never go past the cap, so the buffer never grows beyond it.
    buffer.resize(std::min(old + 4096, MAX_HANDSHAKE_RESPONSE));
    auto got = transport.read_some(std::span(reinterpret_cast<std::uint8_t*>(buffer.data() + old), buffer.size() - old));
    if (!got) return std::unexpected(got.error());
    buffer.resize(old + *got);
    // The stream ending before the blank line is a protocol error, even when the head so far looks
    // valid.
    if (*got == 0) return std::unexpected(protocol_error("Handshake not finished"));
    // The search starts three bytes before the new data, so a terminator split across reads, such
    // as "\r\n\r" followed by "\n", is still found.
    std::size_t found = buffer.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
    if (found != std::string::npos) head_end = found + 4;
  }

  std::optional<std::string_view> protocol;
  // The last Sec-WebSocket-Protocol header on the request, matched by name without regard to case,
  // is the one the reply must echo.
  for (const auto& [name, value] : request.extra_headers)
    if (equals_ignore_case(name, "Sec-WebSocket-Protocol")) protocol = value;
  if (auto ok = check_handshake_response(std::string_view(buffer).substr(0, head_end), key, protocol); !ok)
    return std::unexpected(ok.error());
  // Bytes past the head already belong to frames and go to the Connection as leftover.
  return Connection(transport, buffer.substr(head_end));
}

}  // namespace kronvel::ws
