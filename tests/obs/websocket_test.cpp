/*
 * Exercises the client WebSocket pieces both on their own and through a Connection over an
 * in-memory transport. The pieces are URL parsing into a request, the opening handshake text and
 * the check of the server's answer, client frame encoding, and the read, send and close behaviour
 * of a connection. server_frame supplies the frames the connection reads. Frames the client writes
 * are parsed back with parse_frame_header and unmasked by the helpers here, so each test can
 * compare exactly what went out.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "obs/websocket.hpp"
#include "support/fake_obs_server.hpp"
#include "memory_transport.hpp"

namespace kronvel::ws {
namespace {

using test::MemoryTransport;
using test::server_frame;

// Bracketed IPv6 hosts keep their brackets in the authority, and the path is "/" for every
// accepted URL. A space, a non-ASCII byte, nested or unclosed brackets, a second colon, an empty
// host and a port above 65535 are each refused with the description shown.
TEST(WebSocketUrl, MakesRequestsOrNamesTheFault) {
  struct Case {
    std::string url;
    std::string authority_or_error;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:4455/", "127.0.0.1:4455"},
      {"ws://[::1]:4455/", "[::1]:4455"},
      {"ws://obs.local:80/", "obs.local:80"},
      {"ws://a b:4455/", "HTTP format error: invalid uri character"},
      {"ws://h\xC3\xA9:4455/", "HTTP format error: invalid uri character"},
      {"ws://[[::1]]:4455/", "HTTP format error: invalid authority"},
      {"ws://[::1:4455/", "HTTP format error: invalid authority"},
      {"ws://host:1:4455/", "HTTP format error: invalid authority"},
      {"ws://:4455/", "HTTP format error: invalid authority"},
      {"ws://host:99999/", "HTTP format error: invalid port"},
  };
  for (const auto& c : cases) {
    auto r = make_client_request(c.url);
    if (r) {
      EXPECT_EQ(r->authority, c.authority_or_error) << c.url;
      EXPECT_EQ(r->path, "/") << c.url;
    } else {
      EXPECT_EQ(r.error().description, c.authority_or_error) << c.url;
    }
  }
}

// The five standard lines come first in a fixed order, then extra_headers in the order they were
// added, and the head ends with an empty line.
TEST(WebSocketHandshake, RequestCarriesTheStandardHeadersThenOurs) {
  ClientRequest request = *make_client_request("ws://[::1]:4455/");
  request.extra_headers.emplace_back("Sec-WebSocket-Protocol", "obswebsocket.json");
  EXPECT_EQ(handshake_request_text(request, "dGhlIHNhbXBsZSBub25jZQ=="),
            "GET / HTTP/1.1\r\n"
            "Host: [::1]:4455\r\n"
            "Connection: Upgrade\r\n"
            "Upgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Protocol: obswebsocket.json\r\n"
            "\r\n");
}

TEST(WebSocketHandshake, AcceptValueMatchesTheStandardsExample) {
  EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ==").value(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Header names and the Upgrade value are matched without regard to case, and Connection may list
// several tokens. The subprotocol, however, must equal the requested one exactly, and the status
// must be 101 under HTTP/1.1. A header line without a colon rejects the whole answer.
TEST(WebSocketHandshake, ResponseChecks) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  const std::string protocol = "Sec-WebSocket-Protocol: obswebsocket.json\r\n";
  const std::string ok_head = "HTTP/1.1 101 Switching Protocols\r\n";
  const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  struct Case {
    std::string name;
    std::string head;
    bool accepted;
  };
  const Case cases[] = {
      {"complete", ok_head + upgrade + accept + protocol + "\r\n", true},
      {"header case and token list",
       ok_head + "upgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n" + accept + protocol + "\r\n", true},
      {"status 200", "HTTP/1.1 200 OK\r\n" + upgrade + accept + protocol + "\r\n", false},
      {"HTTP/1.0", "HTTP/1.0 101 Switching Protocols\r\n" + upgrade + accept + protocol + "\r\n", false},
      {"no Upgrade", ok_head + "Connection: Upgrade\r\n" + accept + protocol + "\r\n", false},
      {"Upgrade other", ok_head + "Upgrade: h2c\r\nConnection: Upgrade\r\n" + accept + protocol + "\r\n", false},
      {"no Connection", ok_head + "Upgrade: websocket\r\n" + accept + protocol + "\r\n", false},
      {"wrong accept", ok_head + upgrade + "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n" + protocol + "\r\n", false},
      {"no accept", ok_head + upgrade + protocol + "\r\n", false},
      {"no subprotocol", ok_head + upgrade + accept + "\r\n", false},
      {"other subprotocol", ok_head + upgrade + accept + "Sec-WebSocket-Protocol: obswebsocket.msgpack\r\n\r\n", false},
      {"subprotocol case", ok_head + upgrade + accept + "Sec-WebSocket-Protocol: OBSwebsocket.json\r\n\r\n", false},
      {"malformed header", ok_head + upgrade + "garbage\r\n" + accept + protocol + "\r\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_handshake_response(c.head, key, "obswebsocket.json").has_value(), c.accepted) << c.name;
}

// For each size the header must be final, text and masked with the given key. Its size is 2 bytes,
// plus 0, 2 or 8 length bytes, plus the 4-byte key: 125 gives 6, 126 and 65535 give 8, and 65536
// gives 14.
TEST(WebSocketFrames, ClientFramesAreFinalMaskedAndSizedByTheStandard) {
  const std::array<std::uint8_t, 4> mask{0xA1, 0x02, 0xF3, 0x44};
  for (std::size_t n : {0u, 5u, 125u, 126u, 65535u, 65536u}) {
    const std::string payload(n, 'x');
    const std::string frame = encode_client_frame(Opcode::Text, payload, mask);
    auto h = parse_frame_header(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
    ASSERT_TRUE(h) << n;
    EXPECT_TRUE(h->fin);
    EXPECT_EQ(h->rsv, 0);
    EXPECT_EQ(h->opcode, 0x1);
    EXPECT_TRUE(h->masked);
    EXPECT_EQ(h->mask, mask);
    EXPECT_EQ(h->length, n);
    EXPECT_EQ(h->size, 2 + (n < 126 ? 0 : n <= 0xFFFF ? 2 : 8) + 4) << n;
    ASSERT_EQ(frame.size(), h->size + n);
    // Each payload byte XORed with the key byte at its index modulo 4 must give back 'x'.
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(static_cast<std::uint8_t>(frame[h->size + i]) ^ mask[i % 4], 'x') << n << " at " << i;
  }
  // One byte is too short for any header. 0xFE announces a masked frame with a 2-byte length, but
  // only one of those bytes is present, so neither call yields a header.
  EXPECT_FALSE(parse_frame_header(std::vector<std::uint8_t>{0x81}));
  EXPECT_FALSE(parse_frame_header(std::vector<std::uint8_t>{0x81, 0xFE, 0x00}));
}

// Unmasks the frames the client wrote.
std::vector<test::ClientFrame> written_frames(const std::string& bytes) {
  std::vector<test::ClientFrame> out;
  std::size_t pos = 0;
  // Walks the buffer frame by frame, each step moving past a header and its payload, and stops at
  // the first position where no whole header can be read.
  while (pos < bytes.size()) {
    auto h = parse_frame_header(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos), bytes.size() - pos));
    if (!h) break;
    test::ClientFrame f;
    f.fin = h->fin;
    f.opcode = h->opcode;
    f.masked = h->masked;
    for (std::size_t i = 0; i < h->length; ++i)
      f.payload += static_cast<char>(bytes[pos + h->size + i] ^ h->mask[i % 4]);
    out.push_back(f);
    pos += h->size + h->length;
  }
  return out;
}

// The masking keys of the frames the client wrote, in order.
std::vector<std::array<std::uint8_t, 4>> written_masks(const std::string& bytes) {
  std::vector<std::array<std::uint8_t, 4>> out;
  std::size_t pos = 0;
  // Same walk as written_frames, but only the keys are kept, one per frame in the order written.
  while (pos < bytes.size()) {
    auto h = parse_frame_header(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos), bytes.size() - pos));
    if (!h) break;
    out.push_back(h->mask);
    pos += h->size + h->length;
  }
  return out;
}

// Undoes the Mersenne Twister's output tempering: the state word behind an output.
std::uint32_t untemper(std::uint32_t y) {
  // Undoes v = x ^ (x >> shift) by fixed-point iteration. Each pass fixes at least shift more of
  // the top bits, so 32 passes settle every bit of a 32-bit word.
  auto undo_right = [](std::uint32_t v, int shift) {
    std::uint32_t x = v;
    for (int i = 0; i < 32; ++i) x = v ^ (x >> shift);
    return x;
  };
  auto undo_left = [](std::uint32_t v, int shift, std::uint32_t mask) {
    std::uint32_t x = v;
    for (int i = 0; i < 32; ++i) x = v ^ ((x << shift) & mask);
    return x;
  };
  // The four tempering steps of std::mt19937 are undone in reverse order, with its shift amounts
  // and masks.
  y = undo_right(y, 18);
  y = undo_left(y, 15, 0xEFC60000u);
  y = undo_left(y, 7, 0x9D2C5680u);
  return undo_right(y, 11);
}

TEST(WebSocketConnection, NoMaskingKeyFollowsFromTheOnesBefore) {
  // 624 keys in a row give away a std::mt19937 whole; then the next one is known.
  constexpr std::size_t N = 624;
  MemoryTransport t;
  Connection c(t, "");
  // 625 sends give 624 keys to rebuild a state from, plus one more key to predict.
  for (std::size_t i = 0; i <= N; ++i) ASSERT_TRUE(c.send(Opcode::Text, "{}"));
  const auto masks = written_masks(t.written);
  ASSERT_EQ(masks.size(), N + 1);
  // The order in which a random word would be packed into the four key bytes is not known, so both
  // byte orders are tried. Neither may let the clone predict the next key.
  for (const bool little_endian : {true, false}) {
    auto word = [&](const std::array<std::uint8_t, 4>& m) {
      return little_endian ? std::uint32_t(m[0]) | std::uint32_t(m[1]) << 8 | std::uint32_t(m[2]) << 16 | std::uint32_t(m[3]) << 24
                           : std::uint32_t(m[3]) | std::uint32_t(m[2]) << 8 | std::uint32_t(m[1]) << 16 | std::uint32_t(m[0]) << 24;
    };
    std::stringstream state;
    for (std::size_t i = 0; i < N; ++i) state << untemper(word(masks[i])) << ' ';
    std::mt19937 clone;
    // Reading the 624 untempered words into a generator makes it continue where the source would,
    // if the keys came from one. Its next output is then compared with the 625th key.
    state >> clone;
    EXPECT_NE(clone(), word(masks[N])) << "the keys are a Mersenne Twister's sequence";
  }
  // And they are not all alike.
  std::set<std::array<std::uint8_t, 4>> distinct(masks.begin(), masks.end());
  // With 625 keys, more than 312 must differ.
  EXPECT_GT(distinct.size(), N / 2);
}

TEST(WebSocketConnection, FragmentsJoinAroundAPingWhoseAnswerGoesOutOnTheNextRead) {
  // A text message split over three frames with a ping between its first two parts, followed by a
  // binary message. Only the first text frame and the middle continuation have FIN clear.
  MemoryTransport t(server_frame(0x1, "{\"a\":", false) + server_frame(0x9, "p1") + server_frame(0x0, "1", false) +
                    server_frame(0x0, "}") + server_frame(0x2, std::string("\0\xFF", 2)));
  Connection c(t, "");
  // The ping is handed out on the first read even though the text message is still unfinished.
  auto ping = c.read();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->kind, Message::Kind::Ping);
  EXPECT_EQ(t.written, "");  // queued, not yet sent
  auto text = c.read();
  ASSERT_TRUE(text) << text.error().description;
  EXPECT_EQ(text->kind, Message::Kind::Text);
  EXPECT_EQ(text->payload, "{\"a\":1}");
  // The pong is written during the second read and echoes the ping's payload.
  auto frames = written_frames(t.written);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, 0xA);
  EXPECT_EQ(frames[0].payload, "p1");
  auto binary = c.read();
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->kind, Message::Kind::Binary);
  EXPECT_EQ(binary->payload, std::string("\0\xFF", 2));
}

TEST(WebSocketConnection, ClosingHandshakeFromThePeer) {
  MemoryTransport t(server_frame(0x8, std::string("\x0F\xA1", 2) + "bye"));  // 4001
  Connection c(t, "");
  auto close = c.read();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, Message::Kind::Close);
  // Once the peer's close has been read, sending is refused.
  auto sent = c.send(Opcode::Text, "{}");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().description, "WebSocket protocol error: Sending after closing is not allowed");

  auto end = c.read();  // writes the close reply, then meets the end of the stream
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, ErrorKind::ConnectionClosed);
  EXPECT_EQ(end.error().description, "Connection closed normally");
  auto frames = written_frames(t.written);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, 0x8);
  // The reply echoes only the two-byte code; the reason text is not sent back.
  EXPECT_EQ(frames[0].payload, std::string("\x0F\xA1", 2));

  // After the end of the stream, every further read reports the connection as already closed.
  auto again = c.read();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::AlreadyClosed);
  EXPECT_EQ(again.error().description, "Trying to work with closed connection");
}

// A second close() queues nothing and a second flush writes nothing. The 6 bytes are 2 header
// bytes plus a 4-byte key.
TEST(WebSocketConnection, OurCloseIsOneEmptyMaskedFrameAndOnlyOnce) {
  MemoryTransport t;
  Connection c(t, "");
  c.close();
  c.close();
  ASSERT_TRUE(c.flush());
  ASSERT_TRUE(c.flush());
  ASSERT_EQ(t.written.size(), 6u);
  // 0x88 is FIN with the close opcode. 0x80 is the mask bit with a zero length, so no status code
  // is sent.
  EXPECT_EQ(static_cast<std::uint8_t>(t.written[0]), 0x88);
  EXPECT_EQ(static_cast<std::uint8_t>(t.written[1]), 0x80);
  auto sent = c.send(Opcode::Text, "{}");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().description, "WebSocket protocol error: Sending after closing is not allowed");
}

// Bytes that arrived past the end of the handshake answer are given to the constructor and are
// read before anything from the transport.
TEST(WebSocketConnection, LeftoverBytesFromTheHandshakeAreTheFirstFrames) {
  MemoryTransport t(server_frame(0x1, "second"));
  Connection c(t, server_frame(0x1, "first"));
  EXPECT_EQ(c.read()->payload, "first");
  EXPECT_EQ(c.read()->payload, "second");
}

}  // namespace
}  // namespace kronvel::ws
