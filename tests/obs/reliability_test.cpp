// Seeded random servers: each session plays a conversation with mutated
// messages, frames or bytes and then ends its stream, so no exchange ever has
// a reason to wait for a time-out. Every one must come back quickly with a
// status or one of the client's own texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "obs/obs_client.hpp"
#include "platform/text.hpp"
#include "support/fake_obs_server.hpp"

namespace kronvel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// This is one server frame before encoding; the defaults give a final, unmasked text frame, and
// the mutators change single fields.
struct Frame {
  std::uint8_t opcode = 0x1;
  std::string payload;
  bool fin = true;
  std::uint8_t rsv = 0;
  bool masked = false;
};

struct Plan {
  int handshake = 0;  // 0 as it should be; 1 hang up; 2..4 a damaged response
  std::string bytes;  // everything after the handshake response
};

// Builds one random server session per call from a seeded mt19937, so a seed and a session number
// replay the same plan; the test loop draws the client's password from the same generator.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  Plan next() {
    Plan plan;
    // h runs from 0 to 39: values below 36 give a normal handshake, and 36 to 39 give modes 1 to
    // 4, each with a 1 in 40 chance.
    const int h = pick(40);
    plan.handshake = h < 36 ? 0 : h - 35;

    test::ObsBehaviour behaviour;
    if (chance(30)) behaviour.password = "pw";
    // Messages come in the order the client expects: a hello that asks for authentication in 30%
    // of plans, identified, an optional event and a response for another id, then the client's own
    // response, which is active in 70% of plans.
    std::vector<json> messages = {test::hello_message(behaviour), test::identified_message()};
    if (chance(30)) messages.push_back({{"op", 5}, {"d", {{"eventType", "ExitStarted"}}}});
    if (chance(20)) messages.push_back(test::stream_status_response("other", true, "00:00:00.000"));
    messages.push_back(test::stream_status_response("kronvel", chance(70), "01:02:03.456"));
    // At most one message gets a field changed or removed.
    if (chance(40)) mutate_message(messages[pick(messages.size())]);

    std::vector<Frame> frames;
    for (const auto& m : messages) frames.push_back({chance(10) ? std::uint8_t{0x2} : std::uint8_t{0x1}, m.dump()});
    if (chance(15)) {
      Frame& f = frames[pick(frames.size())];
      f.payload = damaged_text(f.payload);
    }
    if (chance(40)) mutate_frames(frames);

    // Frames are encoded only after the frame-level changes, and byte-level damage comes last.
    for (const auto& f : frames) plan.bytes += test::server_frame(f.opcode, f.payload, f.fin, f.rsv, f.masked);
    if (chance(25)) mutate_bytes(plan.bytes);
    return plan;
  }

  // For example, chance(30) is true when pick(100) gives 0 to 29.
  bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }
  // n = 0 gives 0, so an empty range still yields a position.
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  // These values sit close to valid ones: the float 2.0, the string "2", op 7, negatives, the
  // wrong container types, long strings and integers up to 2^32 − 1.
  json random_value() {
    switch (pick(9)) {
      case 0: return nullptr;
      case 1: return 2.0;
      case 2: return "2";
      case 3: return 7;
      case 4: return -1;
      case 5: return json::array({1, 2});
      case 6: return json::object();
      case 7: return std::string(pick(40), 'x');
      default: return static_cast<std::int64_t>(rng_());
    }
  }

  void mutate_message(json& m) {
    static const char* const paths[] = {"/op", "/d", "/d/requestId", "/d/requestStatus", "/d/requestStatus/result",
                                        "/d/requestStatus/comment", "/d/responseData", "/d/responseData/outputActive",
                                        "/d/responseData/outputTimecode", "/d/authentication",
                                        "/d/authentication/salt", "/d/authentication/challenge"};
    const json::json_pointer path(paths[pick(std::size(paths))]);
    if (chance(30)) {
      // 30% of changes remove the field when it exists; otherwise it is set only when its parent
      // is an object, so paths a message lacks are left alone.
      if (m.contains(path)) m.at(path.parent_pointer()).erase(path.back());
    } else if (m.contains(path.parent_pointer()) && m.at(path.parent_pointer()).is_object()) {
      m[path] = random_value();
    }
  }

  std::string damaged_text(std::string text) {
    switch (pick(5)) {
      case 0: if (!text.empty()) text.erase(pick(text.size()), 1); break;
      // pick(14) can also select index 13, the literal's terminating NUL, so a NUL byte may be
      // inserted.
      case 1: text.insert(pick(text.size() + 1), 1, "{}[],:\"\\x0 \x01\xFF"[pick(14)]); break;
      case 2: text += chance(50) ? " }" : "\n\t "; break;
      // Prepending 100 to 159 unbalanced brackets puts some payloads past the 127-level nesting
      // limit and keeps others within it.
      case 3: text = std::string(100 + pick(60), '[') + text; break;
      default: text = text.substr(0, pick(text.size() + 1)); break;
    }
    return text;
  }

  void mutate_frames(std::vector<Frame>& frames) {
    const std::size_t at = pick(frames.size());
    switch (pick(8)) {
      case 0: {  // split into fragments, sometimes with a control frame between
        Frame f = frames[at];
        const std::size_t cut = pick(f.payload.size() + 1);
        std::vector<Frame> parts = {{f.opcode, f.payload.substr(0, cut), false},
                                    {0x0, f.payload.substr(cut), true}};
        // Half of the splits put a ping or a pong between the two fragments.
        if (chance(50)) parts.insert(parts.begin() + 1, Frame{std::uint8_t(chance(50) ? 0x9 : 0xA), "c"});
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(at));
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at), parts.begin(), parts.end());
        break;
      }
      // The ping is 0 to 129 bytes long; above 125 it breaks the size rule for control frames.
      case 1: frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at), Frame{0x9, std::string(pick(130), 'p')}); break;
      // The Close carries either a two-byte code or 0 to 2 filler bytes, and a single byte is an
      // invalid close.
      case 2: frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at), Frame{0x8, chance(50) ? std::string("\x03\xE8", 2) : std::string(pick(3), 'c')}); break;
      // Any opcode from 0 to 15 can be chosen, reserved ones included.
      case 3: frames[at].opcode = static_cast<std::uint8_t>(pick(16)); break;
      case 4: frames[at].rsv = static_cast<std::uint8_t>(1 + pick(7)); break;
      case 5: frames[at].masked = true; break;
      case 6: frames[at].fin = false; break;
      default: frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at), Frame{0x0, "x"}); break;
    }
  }

  void mutate_bytes(std::string& bytes) {
    if (bytes.empty()) return;
    switch (pick(4)) {
      case 0:
        // Flips 1 to 3 random bits.
        for (std::size_t n = 1 + pick(3); n > 0; --n) bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1: bytes.resize(pick(bytes.size())); break;
      case 2: {
        std::string noise(1 + pick(16), '\0');
        for (char& c : noise) c = static_cast<char>(pick(256));
        bytes.insert(pick(bytes.size() + 1), noise);
        break;
      }
      default: {  // a length field that promises more than ever comes
        std::string header = "\x81\x7F";
        // The 64-bit length has five zero bytes and three random ones, so it gives 0 to 16777215
        // bytes, and the bytes after it are read as payload.
        for (int i = 0; i < 8; ++i) header += static_cast<char>(i < 5 ? 0 : pick(256));
        bytes.insert(0, header);
        break;
      }
    }
  }

  std::mt19937 rng_;
};

// Hands each plan from the test loop to the server's session callback; popping an empty queue
// gives a default plan, which is a normal handshake followed by nothing.
class PlanQueue {
 public:
  void push(Plan p) {
    std::lock_guard lock(mutex_);
    plans_.push_back(std::move(p));
  }
  Plan pop() {
    std::lock_guard lock(mutex_);
    if (plans_.empty()) return {};
    Plan p = std::move(plans_.front());
    plans_.pop_front();
    return p;
  }

 private:
  std::mutex mutex_;
  std::deque<Plan> plans_;
};

// These are the prefixes accepted as the client's own error texts; any other text fails the test.
bool is_client_text(const std::string& text) {
  static const char* const starts[] = {
      "нет связи с OBS (", "OBS закрыл соединение (неверный пароль?)", "OBS не ответил вовремя", "ошибка приёма (",
      "некорректный ответ OBS (", "ошибка отправки (", "не удалось авторизоваться", "OBS отклонил запрос: ",
      "в OBS включена аутентификация — укажите пароль"};
  for (const char* s : starts)
    if (text.starts_with(s)) return true;
  return false;
}

class Reliability : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Reliability, EveryMutatedSessionEndsQuicklyWithAStatusOrAClientText) {
  constexpr int SESSIONS = 800;
  constexpr auto BUDGET = 40s;  // a slow machine runs fewer sessions, never longer
  const std::uint32_t seed = GetParam();
  Mutator mutator(seed);
  PlanQueue plans;
  test::FakeObsServer server([&plans](test::Session& s) {
    Plan plan = plans.pop();
    // An empty handshake read or mode 1 hangs up without answering.
    if (s.read_handshake().empty() || plan.handshake == 1) return;
    std::string response = s.handshake_response();
    // Offset 9 is where the status code starts in "HTTP/1.1 101", so the upgrade becomes a 200.
    if (plan.handshake == 2) response.replace(9, 3, "200");
    // Removes the first five bytes of the accept header's name.
    if (plan.handshake == 3) response.erase(response.find("Sec-WebSocket-Accept"), 5);
    if (plan.handshake == 4) response.resize(response.size() - 2);  // no blank line yet
    s.send_raw(response + plan.bytes);
  });
  ASSERT_NE(server.port(), 0);

  std::map<std::string, int> outcomes;
  auto slowest = 0ms;
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  // The loop stops at SESSIONS or when BUDGET runs out, whichever comes first.
  for (; done < SESSIONS && std::chrono::steady_clock::now() - start < BUDGET; ++done) {
    plans.push(mutator.next());
    const auto t0 = std::chrono::steady_clock::now();
    // 80% of calls pass "pw", so both matching and missing passwords meet servers that do or do
    // not ask for authentication.
    auto result = get_stream_status("127.0.0.1", server.port(), mutator.chance(80) ? "pw" : "");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    slowest = std::max(slowest, took);
    // Every server ends its stream, so no session should come near the 3 s receive time-out.
    ASSERT_LT(took, 2900ms) << "seed " << seed << " session " << done;
    if (result) {
      ++outcomes["status"];
    } else {
      ASSERT_TRUE(is_valid_utf8(result.error())) << "seed " << seed << " session " << done;
      ASSERT_TRUE(is_client_text(result.error())) << result.error() << " (seed " << seed << " session " << done << ")";
      // Outcomes are counted by the error text up to its first '(' or ':', so the details do not
      // split the tally.
      ++outcomes[result.error().substr(0, result.error().find_first_of("(:"))];
    }
  }
  std::printf("seed %u: %d sessions, slowest %lld ms\n", seed, done, static_cast<long long>(slowest.count()));
  for (const auto& [what, n] : outcomes) std::printf("  %5d  %s\n", n, what.c_str());
  // At least 50 sessions and at least one status show that the budget was not spent in stalls and
  // that some plans still succeed.
  EXPECT_GE(done, 50) << "far fewer sessions than planned ran within the budget";
  EXPECT_GT(outcomes["status"], 0);
}

// Four fixed seeds, each run with its own generator.
INSTANTIATE_TEST_SUITE_P(Seeds, Reliability, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace kronvel
