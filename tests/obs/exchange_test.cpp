/*
 * Checks the OBS status client at two levels: the helpers that build the identify and request
 * messages, compute the authentication answer, read the hello and recognise the response, and a
 * table of whole exchanges in which a FakeObsServer plays a script while get_stream_status
 * connects to it over loopback. Each exchange case gives a server script, the expected status or
 * error text, a password, and optional timing bounds and a check of the recorded session. After
 * each call the test also inspects the one session the server recorded: every client frame must be
 * masked, final and free of reserved bits, and at most one Close may appear, as the last frame.
 * The script helpers build on one another in the order the client talks, so a case only writes the
 * part that differs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <variant>

#include "obs/json_channel.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_exchange.hpp"
#include "support/fake_obs_server.hpp"

namespace kronvel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::ObsBehaviour;
using test::Session;
using test::SessionRecord;

// These are the exact texts the client must send; keys come in byte order, so "d" precedes "op"
// and "authentication" precedes "eventSubscriptions".
const std::string IDENTIFY = R"({"d":{"eventSubscriptions":0,"rpcVersion":1},"op":1})";
const std::string IDENTIFY_AUTH =
    R"({"d":{"authentication":"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=","eventSubscriptions":0,"rpcVersion":1},"op":1})";
// The requestId here is the one is_matching_response looks for in op 7 replies.
const std::string REQUEST = R"({"d":{"requestId":"kronvel","requestType":"GetStreamStatus"},"op":6})";
const std::string PASSWORD = "supersecretpassword";  // IDENTIFY_AUTH is its answer to ObsBehaviour's salt and challenge
const std::string CLOSED = "OBS закрыл соединение (неверный пароль?)";
const std::string NO_ANSWER = "OBS не ответил вовремя";
const std::string NOT_AUTHORISED = "не удалось авторизоваться";
// This is not a real message: the parameterised test replaces it with connection_error for the
// server's port, which is only known once the server listens.
const std::string CONNECTION_ERROR = "<the connection error for the server's port>";
// Silence ends with the 3 s receive time-out: a 2 s or a 4 s one fails here.
// Windows is known to add up to half a second to it; a busy machine some more.
constexpr auto SILENCE_AT_LEAST = 2900ms;
constexpr auto SILENCE_AT_MOST = 3900ms;

TEST(ObsMessages, IdentifyAndRequestHaveExactlyOneText) {
  // With no authentication string the key is left out entirely, not sent as null or empty.
  EXPECT_EQ(compact_json(identify_message(std::nullopt)), IDENTIFY);
  EXPECT_EQ(compact_json(identify_message("1Cg894QEH+6ULERZ82Ej/tvhbmqhc8+rD8vB+5bpMn7=")), IDENTIFY_AUTH);
  EXPECT_EQ(compact_json(stream_status_request()), REQUEST);
}

// Fixed expected strings pin the exact answer to the ObsBehaviour challenge and salt; the second
// password checks input outside ASCII.
TEST(ObsMessages, AuthenticationAgainstVectorsComputedElsewhere) {
  const ObsBehaviour b;
  struct Case {
    std::string password;
    std::string expected;
  };
  const Case cases[] = {
      {PASSWORD, "1Cg894QEH+6ULERZ82Ej/tvhbmqhc8+rD8vB+5bpMn7="},
      {"пароль", "it4Aw2y2Jz+5KrJz8JMnRWMwgDLHJpF48QrF5ahp1MU="},
  };
  for (const auto& c : cases) {
    // The pair is passed with the challenge first, then the salt.
    auto auth = auth_response(c.password, {b.challenge, b.salt});
    ASSERT_TRUE(auth);
    EXPECT_EQ(*auth, c.expected);
    // 44 characters with exactly one trailing '=' is the Base64 length of 32 bytes: ceil(32/3) =
    // 11 groups of 4, and 32 mod 3 = 2 leaves one pad character.
    EXPECT_EQ(auth->size(), 44u);
    EXPECT_TRUE(auth->ends_with("=") && !auth->ends_with("=="));
  }
}

// hello_auth yields a value only when d.authentication is an object holding both challenge and
// salt as strings; empty strings still count, and any other shape means no authentication.
TEST(ObsMessages, HelloAuthenticationOnlyWithStringChallengeAndSalt) {
  struct Case {
    std::string hello;
    bool auth;
  };
  const Case cases[] = {
      {R"({"op":0,"d":{"authentication":{"challenge":"c","salt":"s"}}})", true},
      {R"({"d":{"authentication":{"challenge":"","salt":""}}})", true},  // op is not looked at
      {R"({"op":0,"d":{"authentication":{"challenge":"c"}}})", false},
      {R"({"op":0,"d":{"authentication":{"challenge":"c","salt":5}}})", false},
      {R"({"op":0,"d":{"authentication":"c"}})", false},
      {R"({"op":0,"d":[1]})", false},
      {R"({"op":0})", false},
      {R"([1,2])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hello_auth(json::parse(c.hello)).has_value(), c.auth) << c.hello;
}

TEST(ObsMessages, IntegersAndMatchingResponses) {
  // is_integer accepts only a JSON integer equal to the given value, negatives included.
  EXPECT_TRUE(is_integer(json::parse("2"), 2));
  EXPECT_TRUE(is_integer(json::parse("-2"), -2));
  // Floats equal to 2, a string, a boolean, null, a different number and the largest unsigned
  // 64-bit value are all rejected.
  for (const char* not_two : {"2.0", "2e0", "\"2\"", "3", "true", "null", "18446744073709551615"})
    EXPECT_FALSE(is_integer(json::parse(not_two), 2)) << not_two;

  struct Case {
    std::string message;
    bool matches;
  };
  // A match needs op to be the integer 7 and d.requestId to equal "kronvel" byte for byte; a
  // change of case or a trailing space breaks it.
  const Case cases[] = {
      {R"({"op":7,"d":{"requestId":"kronvel"}})", true},
      {R"({"op":7.0,"d":{"requestId":"kronvel"}})", false},
      {R"({"op":7,"d":{"requestId":"Kronvel"}})", false},
      {R"({"op":7,"d":{"requestId":"kronvel "}})", false},
      {R"({"op":5,"d":{"requestId":"kronvel"}})", false},
      {R"({"d":{"requestId":"kronvel"}})", false},
      {R"({"op":7,"d":{}})", false},
      {R"({"op":7,"d":"kronvel"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_matching_response(json::parse(c.message)), c.matches) << c.message;
}

TEST(ObsMessages, UrlAndConnectionErrorShowTheHostAsGiven) {
  // An IPv6 literal is put in brackets inside the URL.
  EXPECT_EQ(obs_url("127.0.0.1", 4455), "ws://127.0.0.1:4455/");
  EXPECT_EQ(obs_url("::1", 4455), "ws://[::1]:4455/");
  EXPECT_EQ(obs_url("obs.local", 80), "ws://obs.local:80/");
  // The error text shows the host as given, so an IPv6 host reads "::1:4455" without brackets.
  EXPECT_EQ(connection_error("127.0.0.1", 4455), "нет связи с OBS (127.0.0.1:4455). OBS запущен, WebSocket-сервер включён?");
  EXPECT_EQ(connection_error("::1", 4455), "нет связи с OBS (::1:4455). OBS запущен, WebSocket-сервер включён?");
}

// Script pieces.
void handshake(Session& s) {
  // The session reads the client's upgrade request before answering it; the helpers below follow
  // the client's own order: handshake, hello, identify, identified, request.
  s.read_handshake();
  s.accept_handshake();
}
// A case can pass its own hello to test unusual authentication shapes.
void up_to_hello(Session& s, const json& hello = test::hello_message({})) {
  handshake(s);
  s.send_json(hello);
}
void up_to_identified(Session& s) {
  up_to_hello(s);
  s.read_json();
  s.send_json(test::identified_message());
}
// Stops right after reading the request, so the calling case decides how OBS answers.
void up_to_request(Session& s) {
  up_to_identified(s);
  s.read_json();
}
// The default id and active flag make this the reply the client is waiting for.
std::string response(std::string_view timecode, std::string_view id = "kronvel", bool active = true) {
  return test::stream_status_response(id, active, timecode).dump();
}

using Outcome = std::variant<StreamStatus, std::string>;
StreamStatus live(std::string timecode) { return {true, std::move(timecode)}; }

// An exchange has a server script, the expected status or error text, the password given to the
// client, an optional check of the recorded session, and the range the call's duration must fall
// in.
struct ExchangeCase {
  std::string name;
  test::Script script;
  Outcome expected;
  std::string password = {};
  std::function<void(const SessionRecord&)> check = {};
  std::chrono::milliseconds at_least{0};
  // 2500 ms is below SILENCE_AT_LEAST, so a case that waits for a receive time-out when it should
  // not fails unless it widens its bounds.
  std::chrono::milliseconds at_most{2500};
};

// gtest prints a case by its name through this, instead of dumping its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, EndsAsExpectedWithinItsBounds) {
  const ExchangeCase& c = GetParam();
  test::FakeObsServer server(c.script);
  ASSERT_NE(server.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  // The timing covers the whole call: connect, handshake, identify, request and closing.
  auto result = get_stream_status("127.0.0.1", server.port(), c.password);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  if (auto* status = std::get_if<StreamStatus>(&c.expected)) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->output_active, status->output_active);
    EXPECT_EQ(result->output_timecode, status->output_timecode);
  } else {
    // The status is printed only when a result arrived where an error was expected.
    ASSERT_FALSE(result) << "status " << result->output_active;
    const std::string& expected = std::get<std::string>(c.expected);
    // The CONNECTION_ERROR marker is resolved here with the live port.
    EXPECT_EQ(result.error(), expected == CONNECTION_ERROR ? connection_error("127.0.0.1", server.port()) : expected);
  }
  EXPECT_GE(took, c.at_least);
  EXPECT_LE(took, c.at_most);

  // Exactly one recorded session shows the client connected only once.
  auto records = server.wait_records(1);
  ASSERT_EQ(records.size(), 1u);
  const SessionRecord& r = records[0];
  // At most one Close (ours, or the answer to OBS's), and nothing after it.
  const auto closes = std::count_if(r.frames.begin(), r.frames.end(), [](const auto& f) { return f.opcode == 0x8; });
  EXPECT_LE(closes, 1);
  if (closes == 1) {
    EXPECT_EQ(r.frames.back().opcode, 0x8);
  }
  for (const auto& f : r.frames) {
    // RFC 6455 requires client-to-server frames to be masked; the client must also never fragment
    // and never set reserved bits.
    EXPECT_TRUE(f.masked);
    EXPECT_TRUE(f.fin);
    EXPECT_EQ(f.rsv, 0);
  }
  // Any bytes the server recorded as garbage fail the case, whatever its outcome.
  EXPECT_EQ(r.garbage, "");
  if (c.check) c.check(r);
}

std::function<void(const SessionRecord&)> texts_are(std::vector<std::string> texts) {
  return [texts](const SessionRecord& r) { EXPECT_EQ(r.texts(), texts); };
}


std::vector<ExchangeCase> exchange_cases() {
  const json hello_plain = test::hello_message({});
  ObsBehaviour with_password;
  with_password.password = PASSWORD;
  ObsBehaviour not_live;
  not_live.live = false;
  // Cases without a check only compare the outcome and the frame rules, within 0 to 2500 ms unless
  // they set other bounds.
  return {
      {"LiveWithoutAuthentication", test::well_behaved_obs({}), live("00:12:34.567"), "",
       [](const SessionRecord& r) {
         // Only the identify and the request go out as text, and a hello without authentication
         // leads to the plain identify.
         EXPECT_EQ(r.texts(), (std::vector<std::string>{IDENTIFY, REQUEST}));
         // The upgrade request names the host and port, asks for the obswebsocket.json
         // subprotocol, and uses WebSocket version 13.
         EXPECT_TRUE(r.handshake.starts_with("GET / HTTP/1.1\r\nHost: 127.0.0.1:")) << r.handshake;
         EXPECT_NE(r.handshake.find("\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n"), std::string::npos);
         EXPECT_NE(r.handshake.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
         // The client ends the stream itself after a Close with an empty payload, which carries no
         // status code.
         EXPECT_TRUE(r.client_ended);
         ASSERT_TRUE(r.sent_close());
         EXPECT_EQ(r.frames.back().payload, "");
       }},
      {"PasswordSetButNoAuthentication", test::well_behaved_obs({}), live("00:12:34.567"), PASSWORD,
       texts_are({IDENTIFY, REQUEST})},
      {"Authentication", test::well_behaved_obs(with_password), live("00:12:34.567"), PASSWORD,
       texts_are({IDENTIFY_AUTH, REQUEST})},
      {"WrongPassword", test::well_behaved_obs(with_password), CLOSED, "not-the-password"},
      {"AuthenticationWithEmptyPassword", test::well_behaved_obs(with_password),
       "в OBS включена аутентификация — укажите пароль", "",
       [](const SessionRecord& r) {
         // When OBS asks for authentication and the password is empty, the client sends no text at
         // all, only its Close.
         EXPECT_TRUE(r.texts().empty());
         EXPECT_TRUE(r.sent_close());
       }},
      {"ChallengeWithoutSalt",
       [](Session& s) {
         // A challenge without a salt counts as no authentication, so a set password still leads
         // to the plain IDENTIFY.
         up_to_hello(s, json::parse(R"({"op":0,"d":{"authentication":{"challenge":"c"}}})"));
         s.read_json();
         s.send_json(test::identified_message());
         s.read_json();
         s.send_text(response("01:00:00.000"));
       },
       live("01:00:00.000"), PASSWORD, texts_are({IDENTIFY, REQUEST})},
      {"SaltNotAString",
       [](Session& s) {
         // A salt that is not a string also leads to the plain identify; when OBS then closes, the
         // result is CLOSED.
         up_to_hello(s, json::parse(R"({"op":0,"d":{"authentication":{"challenge":"c","salt":1}}})"));
         s.read_json();
         s.send_close(4009);
       },
       CLOSED, PASSWORD, texts_are({IDENTIFY})},
      {"NotLive", test::well_behaved_obs(not_live), StreamStatus{false, "00:00:00.000"}},
      {"LiveWithoutTimecode",
       [](Session& s) {
         // A response without outputTimecode still succeeds, with an empty timecode.
         up_to_request(s);
         s.send_text(R"({"op":7,"d":{"requestId":"kronvel","requestStatus":{"result":true},"responseData":{"outputActive":true}}})");
       },
       StreamStatus{true, std::nullopt}},
      {"NoSubprotocolEcho",
       [](Session& s) {
         s.read_handshake();
         // If the server accepts without echoing the subprotocol, the handshake fails as a
         // connection error.
         s.accept_handshake(std::nullopt);
       },
       CONNECTION_ERROR},
      {"OtherSubprotocol",
       [](Session& s) {
         s.read_handshake();
         // Echoing a different subprotocol fails the same way.
         s.accept_handshake("obswebsocket.msgpack");
       },
       CONNECTION_ERROR},
      {"HandshakeRefused",
       [](Session& s) {
         s.read_handshake();
         // Any status other than the upgrade ends in the connection error.
         s.send_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
       },
       CONNECTION_ERROR},
      {"HandshakeSilence", [](Session& s) { s.read_handshake(); s.drain(); }, CONNECTION_ERROR, "", {},
       SILENCE_AT_LEAST, SILENCE_AT_MOST},
      {"HandshakeAndHelloInOneSegment",
       [](Session& s) {
         // The handshake response and the hello arrive in one write, so the bytes after the HTTP
         // response must be kept for the frame reader.
         s.read_handshake();
         s.send_raw(s.handshake_response() + test::server_frame(0x1, test::hello_message({}).dump()));
         s.read_json();
         // Identified and an op 5 event arrive together; the event is skipped while the client
         // waits for the response.
         s.send_raw(test::server_frame(0x1, test::identified_message().dump()) + test::server_frame(0x1, "{\"op\":5}"));
         s.read_json();
         s.send_text(response("00:00:01.000"));
       },
       live("00:00:01.000")},
      {"PingBeforeHello",
       [](Session& s) {
         handshake(s);
         // A ping before the hello gets a pong that echoes its payload, and that pong is the
         // client's first frame.
         s.send_frame(0x9, "are you there");
         s.send_json(test::hello_message({}));
         s.read_json();
         s.send_json(test::identified_message());
         s.read_json();
         s.send_text(response("00:00:02.000"));
       },
       live("00:00:02.000"), "",
       [](const SessionRecord& r) {
         ASSERT_FALSE(r.frames.empty());
         EXPECT_EQ(r.frames[0].opcode, 0xA);
         EXPECT_EQ(r.frames[0].payload, "are you there");
       }},
      {"BinaryMessages",
       [](Session& s) {
         handshake(s);
         // Binary frames carry the same JSON and are read like text frames.
         s.send_frame(0x2, test::hello_message({}).dump());
         s.read_json();
         s.send_frame(0x2, test::identified_message().dump());
         s.read_json();
         s.send_frame(0x2, response("00:00:03.000"));
       },
       live("00:00:03.000")},
      {"TrailingGarbageInHello",
       [](Session& s) {
         handshake(s);
         // The stray '}' is the tenth byte, hence column 10 in the expected error.
         s.send_text(R"({"op":0} }")");
       },
       "некорректный ответ OBS (trailing characters at line 1 column 10)"},
      {"EmptyHello",
       [](Session& s) {
         handshake(s);
         // An empty payload fails at column 0, because no byte was read.
         s.send_text("");
       },
       "некорректный ответ OBS (EOF while parsing a value at line 1 column 0)"},
      {"CloseInsteadOfHello",
       [](Session& s) {
         handshake(s);
         s.send_close(1001, "going away");
       },
       CLOSED, "",
       [](const SessionRecord& r) {
         // Our reply to OBS's close echoes its code; no second Close follows.
         ASSERT_EQ(r.frames.size(), 1u);
         // The client's Close repeats the code OBS sent, as two bytes, instead of being empty.
         EXPECT_EQ(r.frames[0].payload, std::string("\x03\xE9", 2));
       }},
      {"CloseAfterIdentify",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         s.send_close();
       },
       CLOSED},
      {"StreamEndsAfterIdentify",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         // Ending the TCP stream without a Close is reported as a receive error.
         s.end_stream();
       },
       "ошибка приёма (WebSocket protocol error: Connection reset without closing handshake)"},
      {"IdentifiedOpTwoPointZero",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         // 2.0 is not the integer 2, so this does not count as an identified message.
         s.send_text(R"({"op":2.0,"d":{}})");
       },
       NOT_AUTHORISED, "", texts_are({IDENTIFY})},
      {"IdentifiedOpString",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         s.send_text(R"({"op":"2","d":{}})");
       },
       NOT_AUTHORISED},
      {"IdentifiedWithoutOp",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         s.send_text(R"({"d":{"negotiatedRpcVersion":1}})");
       },
       NOT_AUTHORISED},
      {"OtherMessagesBeforeTheResponse",
       [](Session& s) {
         up_to_request(s);
         // These are skipped in turn: an event, a response for another id, a message without op, a
         // non-object and a pong; only the final matching response counts.
         s.send_text(R"({"op":5,"d":{"eventType":"StreamStateChanged","eventIntent":64}})");
         s.send_text(response("09:09:09.999", "someone-else"));
         s.send_text(R"({"d":{"requestId":"kronvel"}})");
         s.send_text(R"([])");
         s.send_frame(0xA, "");
         s.send_text(response("00:00:04.000"));
       },
       live("00:00:04.000")},
      {"LookalikeResponsesSkipped",
       [](Session& s) {
         up_to_request(s);
         // op 7.0 and a requestId with different case are not matches, so their timecodes never
         // reach the result.
         s.send_text(R"({"op":7.0,"d":{"requestId":"kronvel","requestStatus":{"result":true},"responseData":{"outputActive":true,"outputTimecode":"wrong"}}})");
         s.send_text(response("wrong too", "Kronvel"));
         s.send_text(response("00:00:05.000"));
       },
       live("00:00:05.000")},
      {"SilenceAfterTheRequest", [](Session& s) { up_to_request(s); s.drain(); }, NO_ANSWER, "", {},
       SILENCE_AT_LEAST, SILENCE_AT_MOST},
      {"NulAndJunkAfterTheResponse",
       [](Session& s) {
         up_to_request(s);
         // The NUL right after the JSON is the first trailing byte, so the column is the response
         // length plus one.
         s.send_text(response("00:00:07.000") + std::string("\0junk", 5));
       },
       "некорректный ответ OBS (trailing characters at line 1 column " +
           std::to_string(response("00:00:07.000").size() + 1) + ")"},
      {"NotJsonBeforeTheResponse",
       [](Session& s) {
         up_to_request(s);
         // JSON that does not match is skipped, but a payload that is not JSON ends the exchange
         // at once, so the valid response after it is never read.
         s.send_text("<html>");
         s.send_text(response("00:00:06.000"));
       },
       "некорректный ответ OBS (expected value at line 1 column 1)"},
      {"RejectedWithComment",
       [](Session& s) {
         up_to_request(s);
         // With result false, the comment from requestStatus becomes the error text.
         s.send_text(R"({"op":7,"d":{"requestId":"kronvel","requestStatus":{"result":false,"code":204,"comment":"Выход не найден"}}})");
       },
       "OBS отклонил запрос: Выход не найден"},
      {"RejectedWithoutComment",
       [](Session& s) {
         up_to_request(s);
         // Without a comment, a fixed fallback text is used.
         s.send_text(R"({"op":7,"d":{"requestId":"kronvel","requestStatus":{"result":false,"code":204}}})");
       },
       "OBS отклонил запрос: неизвестная ошибка"},
      {"ProtocolViolationAfterHello",
       [](Session& s) {
         up_to_hello(s);
         s.read_json();
         // A masked frame from the server breaks the WebSocket rules and is reported by the
         // receive layer.
         s.send_raw(test::server_frame(0x1, "{}", true, 0, true));
       },
       "ошибка приёма (WebSocket protocol error: Received a masked frame from server)"},
  };
}

// Each test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, Exchange, ::testing::ValuesIn(exchange_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kronvel
