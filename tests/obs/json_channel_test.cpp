/*
 * Tests the JSON layer on top of a WebSocket connection. parse_json_payload accepts exactly one
 * JSON value and reports faults as a description with line and column, compact_json writes keys in
 * byte order, and read_json_message and send_json_message turn frames into JSON or into the
 * client's error texts. The reading tests run over a MemoryTransport that replays server bytes a
 * few at a time and can end in a chosen error, so framing faults, control frames and stream ends
 * can be set up without a socket. The sending tests parse what the client wrote back into a frame
 * header and unmasked text.
 */
#include <gtest/gtest.h>

#include "memory_transport.hpp"
#include "obs/json_channel.hpp"
#include "support/fake_obs_server.hpp"

namespace kronvel {
namespace {

using namespace std::string_literals;
using test::MemoryTransport;
using test::server_frame;

TEST(JsonPayload, AcceptsOneValueBetweenWhiteSpace) {
  // Space, tab, CR and LF may surround the single value.
  auto v = parse_json_payload(" \t\r\n{\"b\":[1,2.5,\"x\"],\"a\":null} \r\n\t");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)["b"][1], 2.5);
  EXPECT_TRUE((*v)["a"].is_null());
  // A duplicate key is accepted and its later value kept.
  EXPECT_EQ(parse_json_payload("{\"k\":1,\"k\":2}").value()["k"], 2);  // the last one wins
}

TEST(JsonPayload, DescribesFaultsWithLineAndColumn) {
  struct Case {
    std::string payload;
    std::string error;
  };
  const Case cases[] = {
      {"{}x", "trailing characters at line 1 column 3"},
      {"{} \n 1", "trailing characters at line 2 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"\n\n  }", "expected value at line 3 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      // A raw NUL is never JSON, wherever it stands, and never ends the input.
      {"{}\0x"s, "trailing characters at line 1 column 3"},
      {"{} \0"s, "trailing characters at line 1 column 4"},
      {"1\0"s, "trailing characters at line 1 column 2"},
      {"\0"s, "expected value at line 1 column 1"},
      {" \0{}"s, "expected value at line 1 column 2"},
      {"[\0]"s, "expected value at line 1 column 2"},
      {"[1,\0]"s, "expected value at line 1 column 4"},
      {"[1\0]"s, "expected `,` or `]` at line 1 column 3"},
      {"{\0}"s, "key must be a string at line 1 column 2"},
      {"{\"a\"\0:1}"s, "expected `:` at line 1 column 5"},
      {"{\"a\":\0}"s, "expected value at line 1 column 6"},
      {"{\"a\":1\0}"s, "expected `,` or `}` at line 1 column 7"},
      {"\"a\0b\""s, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\"a\0\":1}"s, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"\"\\u00\0\""s, "invalid escape at line 1 column 6"},
      {"tr\0e"s, "expected ident at line 1 column 3"},
      {"-\0"s, "invalid number at line 1 column 2"},
      // Other bytes where only punctuation may follow, and input that looks like the reader's own words.
      {"[1x]", "expected `,` or `]` at line 1 column 3"},
      {"{x}", "key must be a string at line 1 column 2"},
      {"[\"missing closing quote\" x]", "expected `,` or `]` at line 1 column 26"},
      // A whole token where it may not stand is named by its first byte, a broken one by the failing byte.
      {"[1true]", "expected `,` or `]` at line 1 column 3"},
      {"[truefalse]", "expected `,` or `]` at line 1 column 6"},
      {"{true}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,null}", "key must be a string at line 1 column 8"},
      {"{\"a\" true}", "expected `:` at line 1 column 6"},
      {"[1 tx]", "expected `,` or `]` at line 1 column 5"},
      {"{\"a\":true nul}", "expected `,` or `}` at line 1 column 14"},
  };
  // Each payload must fail, with exactly the expected text.
  for (const auto& c : cases) {
    auto v = parse_json_payload(c.payload);
    ASSERT_FALSE(v) << c.payload;
    EXPECT_EQ(v.error(), c.error) << c.payload;
  }
}

// For every pair of values at every nesting position, the error points at the first byte of the
// second value.
TEST(JsonPayload, PointsAtTheStartOfAValueThatFollowsAValue) {
  const std::string values[] = {"true", "false", "null", "\"a b\"", "-1.5", "[]", "{}", "[{\"k\":[null]}]"};
  struct Place {
    std::string before, after, description;
  };
  const Place places[] = {
      {"", "", "trailing characters"},
      {"[", "]", "expected `,` or `]`"},
      {"{\"k\":", "}", "expected `,` or `}`"},
      {"[0,{\"k\":[[", "]]}]", "expected `,` or `]`"},
      {"{\"k\":[{\"j\":", "}]}", "expected `,` or `}`"},
  };
  const auto error_of = [](const std::string& payload) {
    auto v = parse_json_payload(payload);
    return v ? "parsed" : v.error();
  };
  for (const auto& place : places)
    for (const auto& first : values)
      for (const auto& second : values) {
        // The column is before + first + one space + 1; for example "[" then "true" gives 1 + 4 +
        // 1 + 1 = 7, where the second value starts.
        const std::string column = std::to_string(place.before.size() + first.size() + 2);
        const std::string spaced = place.before + first + " " + second + place.after;
        EXPECT_EQ(error_of(spaced), place.description + " at line 1 column " + column) << spaced;
        const std::string next_line = place.before + first + "\n\t" + second + place.after;
        EXPECT_EQ(error_of(next_line), place.description + " at line 2 column 2") << next_line;
      }
}

// Arrays and objects both count toward the depth limit of 127.
TEST(JsonPayload, NestsAtMost127Levels) {
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_json_payload(nested(127)));
  // The error points at the 128th opening bracket.
  EXPECT_EQ(parse_json_payload(nested(128)).error(), "recursion limit exceeded at line 1 column 128");
  // Brackets inside strings do not count; objects do.
  EXPECT_TRUE(parse_json_payload("[\"[[[[\"," + nested(126) + "]"));
  std::string deep;
  // Each 6-byte piece opens two levels, so 64 pieces make 128, and the 128th opener, the last '[',
  // sits at column 64 × 6 = 384.
  for (int i = 0; i < 64; ++i) deep += "{\"k\":[";
  EXPECT_EQ(parse_json_payload(deep).error(), "recursion limit exceeded at line 1 column 384");
}

TEST(JsonPayload, CompactTextWithKeysInByteOrder) {
  nlohmann::json v = {{"op", 1}, {"d", {{"rpcVersion", 1}, {"eventSubscriptions", 0}, {"Z", "é\"\n"}}}};
  // Keys sort by byte, so uppercase "Z" precedes lowercase keys; there are no spaces, the quote
  // and newline are escaped, and é stays as raw UTF-8.
  EXPECT_EQ(compact_json(v), "{\"d\":{\"Z\":\"é\\\"\\n\",\"eventSubscriptions\":0,\"rpcVersion\":1},\"op\":1}");
}

// error_at_end is what the transport returns once its input runs out; without it the stream simply
// ends.
struct ReadCase {
  std::string name;
  std::string server_bytes;
  std::optional<ws::Error> error_at_end;
  std::string result;  // the JSON compact, or the error text
};

// Each case sets up the bytes a server sends and expects either the compact JSON of the first data
// message or the client's error text.
TEST(JsonChannel, ReadsTheNextDataMessageOrSaysWhatWentWrong) {
  const std::string hello = server_frame(0x1, "{\"op\":0}");
  // Ending the stream, whether between frames or partway through one, gives this reset text.
  const std::string reset = "ошибка приёма (WebSocket protocol error: Connection reset without closing handshake)";
  // Frame rule violations are wrapped in the receive error, using the WebSocket layer's own words.
  auto protocol = [](std::string what) { return "ошибка приёма (WebSocket protocol error: " + what + ")"; };
  // The 10-byte header is FIN with the text opcode and a 64-bit length of 0x01000000 = 16777216,
  // and the fragmented message is 3 MiB + 2 MiB = 5242880; both exceed 4194304. A time-out and a
  // would-block read both mean no answer, and invalid UTF-8 is a receive error in a text frame but
  // a JSON parse fault in a binary one.
  const ReadCase cases[] = {
      {"text", hello, {}, "{\"op\":0}"},
      {"binary", server_frame(0x2, " {\"op\":0}\r\n"), {}, "{\"op\":0}"},
      {"pong skipped", server_frame(0xA, "x") + hello, {}, "{\"op\":0}"},
      {"ping skipped", server_frame(0x9, "x") + hello, {}, "{\"op\":0}"},
      {"trailing garbage", server_frame(0x1, "{\"op\":0} x"), {},
       "некорректный ответ OBS (trailing characters at line 1 column 10)"},
      {"empty", server_frame(0x1, ""), {}, "некорректный ответ OBS (EOF while parsing a value at line 1 column 0)"},
      {"binary not UTF-8", server_frame(0x2, "\"\xC3\""), {},
       "некорректный ответ OBS (invalid unicode code point at line 1 column 3)"},
      {"close", server_frame(0x8, std::string("\x03\xE8", 2)), {}, "OBS закрыл соединение (неверный пароль?)"},
      {"empty close", server_frame(0x8, ""), {}, "OBS закрыл соединение (неверный пароль?)"},
      {"time-out", "", ws::io_error(10060), "OBS не ответил вовремя"},
      {"would block", "", ws::io_error(10035), "OBS не ответил вовремя"},
      {"reset by peer", "", ws::io_error(10054), "ошибка приёма (" + ws::io_error(10054).description + ")"},
      {"stream ends", "", {}, reset},
      {"stream ends inside a frame", hello.substr(0, 4), {}, reset},
      {"reserved bits", server_frame(0x1, "{}", true, 4), {}, protocol("Reserved bits are non-zero")},
      {"masked", server_frame(0x1, "{}", true, 0, true), {}, protocol("Received a masked frame from server")},
      {"fragmented ping", server_frame(0x9, "", false), {}, protocol("Fragmented control frame")},
      {"big ping", server_frame(0x9, std::string(126, 'p')), {},
       protocol("Control frame too big (payload must be 125 bytes or less)")},
      {"control 11", server_frame(0xB, ""), {}, protocol("Unknown control frame type: 11")},
      {"data 3", server_frame(0x3, "{}"), {}, protocol("Unknown data frame type: 3")},
      {"lone continuation", server_frame(0x0, "{}"), {}, protocol("Continue frame but nothing to continue")},
      {"text inside fragments", server_frame(0x1, "{", false) + server_frame(0x1, "}"), {},
       protocol("While waiting for more fragments received: TEXT")},
      {"one-byte close", server_frame(0x8, "x"), {}, protocol("Invalid close sequence")},
      {"text not UTF-8", server_frame(0x1, "\"\xFF\""), {}, "ошибка приёма (UTF-8 encoding error: invalid utf-8 sequence)"},
      {"frame too long", std::string("\x81\x7F\x00\x00\x00\x00\x01\x00\x00\x00", 10), {},
       "ошибка приёма (Space limit exceeded: Message too long: 16777216 > 4194304)"},
      {"message too long",
       server_frame(0x1, std::string(3 << 20, ' '), false) + server_frame(0x0, std::string(2 << 20, ' ')), {},
       "ошибка приёма (Space limit exceeded: Message too long: 5242880 > 4194304)"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh transport and connection, so no state carries over between cases.
    MemoryTransport t(c.server_bytes);
    t.error_at_end = c.error_at_end;
    ws::Connection connection(t, "");
    auto v = read_json_message(connection);
    // Results are compared as compact JSON, so spacing in the payload does not matter.
    EXPECT_EQ(v ? compact_json(*v) : v.error(), c.result) << c.name;
  }
}

TEST(JsonChannel, ReadAfterTheClosingHasFinishedSaysOBSClosed) {
  MemoryTransport t(server_frame(0x8, ""));
  ws::Connection connection(t, "");
  // Once the closing has finished, every later read keeps giving CLOSED instead of another error.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_json_message(connection).error(), "OBS закрыл соединение (неверный пароль?)");
}

TEST(JsonChannel, SendsOneCompactTextFrame) {
  MemoryTransport t;
  ws::Connection connection(t, "");
  ASSERT_TRUE(send_json_message(connection, {{"op", 6}, {"d", {{"requestType", "GetStreamStatus"}}}}));
  // h->size is the header length, which is where the masked payload starts.
  auto h = ws::parse_frame_header(std::span(reinterpret_cast<const std::uint8_t*>(t.written.data()), t.written.size()));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->fin);
  EXPECT_TRUE(h->masked);
  EXPECT_EQ(h->opcode, 0x1);
  std::string text;
  // Each payload byte is unmasked by XOR with the four-byte mask, cycling by index.
  for (std::size_t i = 0; i < h->length; ++i) text += static_cast<char>(t.written[h->size + i] ^ h->mask[i % 4]);
  // Keys come out sorted and without spaces.
  EXPECT_EQ(text, "{\"d\":{\"requestType\":\"GetStreamStatus\"},\"op\":6}");
}

TEST(JsonChannel, SendFailuresQuoteTheClient) {
  {
    MemoryTransport t(server_frame(0x8, ""));
    ws::Connection connection(t, "");
    // Reading the server's Close first puts the connection into its closed state.
    ASSERT_FALSE(read_json_message(connection));
    // The send then fails with the WebSocket layer's refusal wrapped in the send error.
    EXPECT_EQ(send_json_message(connection, {{"op", 1}}).error(),
              "ошибка отправки (WebSocket protocol error: Sending after closing is not allowed)");
  }
  {
    MemoryTransport t;
    // A transport write error keeps its own description inside the send error.
    t.write_error = ws::io_error(10054);
    ws::Connection connection(t, "");
    EXPECT_EQ(send_json_message(connection, {{"op", 1}}).error(),
              "ошибка отправки (" + ws::io_error(10054).description + ")");
  }
}

}  // namespace
}  // namespace kronvel
