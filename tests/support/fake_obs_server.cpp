/*
 * Runs a loopback WebSocket server that plays a scripted OBS for tests. An acceptor thread polls
 * the listening socket and queues accepted sockets in the shared Sessions. Pooled session threads
 * take them from the queue, wrap each in a Session, run the Script, then drain and close the
 * socket and append its SessionRecord. Session does the byte-level work: deadline-bound buffered
 * reads, the handshake, decoding client frames and writing server frames. Tests collect records
 * through wait_records under the same mutex, and well_behaved_obs builds the default Script.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/fake_obs_server.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <system_error>

#include "platform/base64.hpp"
#include "platform/crypto.hpp"

namespace kronvel::test {

namespace {

using json = nlohmann::json;

// Lowers ASCII letters only, which is enough to match header names in any case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Gives null rather than throwing when v is not an object or lacks the key, so scripts can inspect
// malformed client messages.
const json* at(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::string sha256_base64(const std::string& bytes) {
  auto digest = sha256(bytes);
  return digest ? base64_encode(std::span<const std::uint8_t>(*digest)) : std::string();
}

// The static initialiser runs WSAStartup once per process, however many servers are built. Its
// result is not checked here.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

// Only text frames (opcode 1) count. A payload that is not JSON is skipped, since parse is called
// without exceptions.
std::vector<json> SessionRecord::json_messages() const {
  std::vector<json> out;
  for (const auto& f : frames) {
    if (f.opcode != 0x1) continue;
    json v = json::parse(f.payload, nullptr, false);
    if (!v.is_discarded()) out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> SessionRecord::texts() const {
  std::vector<std::string> out;
  for (const auto& f : frames)
    if (f.opcode == 0x1) out.push_back(f.payload);
  return out;
}

bool SessionRecord::sent_close() const {
  return std::any_of(frames.begin(), frames.end(), [](const ClientFrame& f) { return f.opcode == 0x8; });
}

// Byte 0 holds FIN, the three RSV bits and the opcode. The length takes 7 bits, or 126 plus 16
// bits, or 127 plus 64 bits, big-endian. A 300-byte unmasked payload gets 0x7E 0x01 0x2C. With
// masked set, the fixed key is XORed over the payload byte by byte.
std::string server_frame(std::uint8_t opcode, std::string_view payload, bool fin, std::uint8_t rsv, bool masked) {
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0) | (rsv & 0x7) << 4 | (opcode & 0x0F));
  const std::uint64_t n = payload.size();
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (n < 126) {
    out += static_cast<char>(mask_bit | n);
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) out.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) out += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
  return out;
}

// Reads until in_ holds at least n bytes, waiting in select for the time left before the deadline.
// Returns false on time-out or select failure. It also returns false when the client ends the
// stream, which sets ended_ and client_ended so later calls fail at once.
bool Session::fill(std::size_t n, std::chrono::steady_clock::time_point deadline) {
  while (in_.size() < n) {
    if (ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    // The microseconds left are split into seconds and remainder, e.g. 2,500,000 becomes {2,
    // 500000}.
    timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
    if (select(0, &readable, nullptr, nullptr, &tv) <= 0) return false;
    char buffer[8192];
    const int got = recv(s_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ended_ = true;
      record_.client_ended = true;
      return false;
    }
    in_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Grows the buffer one byte of need at a time until the blank line ends the request, within 10
// seconds. Bytes after that line stay in in_ as the start of the frame data. Returns empty on
// time-out or a closed stream.
std::string Session::read_handshake() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::size_t end = in_.find("\r\n\r\n");
    if (end != std::string::npos) {
      record_.handshake = in_.substr(0, end + 4);
      in_.erase(0, end + 4);
      return record_.handshake;
    }
    if (!fill(in_.size() + 1, deadline)) return {};
  }
}

// The search runs on a lowercased copy with the same offsets, so the header name matches in any
// case while the value keeps its own case. Returns empty when the header is absent. Surrounding
// spaces are trimmed.
std::string Session::key() const {
  const std::string head = lower(record_.handshake);
  const std::size_t at = head.find("\r\nsec-websocket-key:");
  if (at == std::string::npos) return {};
  std::size_t begin = at + std::string_view("\r\nsec-websocket-key:").size();
  const std::size_t end = record_.handshake.find("\r\n", begin);
  std::string value = record_.handshake.substr(begin, end - begin);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

void Session::accept_handshake(std::optional<std::string> protocol) { send_raw(handshake_response(protocol)); }

std::string Session::handshake_response(std::optional<std::string> protocol) const {
  // The accept value is base64 of SHA-1 of the key plus the fixed WebSocket GUID. If sha1 gives no
  // digest, the value is left empty.
  auto digest = sha1(key() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  response += "Sec-WebSocket-Accept: " + (digest ? base64_encode(std::span<const std::uint8_t>(*digest)) : "") + "\r\n";
  // An empty protocol is treated as none.
  if (protocol && !protocol->empty()) response += "Sec-WebSocket-Protocol: " + *protocol + "\r\n";
  response += "\r\n";
  return response;
}

// send may take only part of the bytes, so the loop sends the rest.
void Session::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = send(s_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return;  // the client went away; the script goes on regardless
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void Session::send_frame(std::uint8_t opcode, std::string_view payload, bool fin) {
  send_raw(server_frame(opcode, payload, fin));
}

// A code goes out as two big-endian bytes followed by the reason, e.g. 4009 becomes 0x0F 0xA9.
// With no code the payload is empty and the reason is dropped.
void Session::send_close(std::optional<std::uint16_t> code, std::string_view reason) {
  std::string payload;
  if (code) {
    payload += static_cast<char>(*code >> 8);
    payload += static_cast<char>(*code & 0xFF);
    payload += reason;
  }
  send_frame(0x8, payload);
}

// Decodes in three stages under one deadline: the first two bytes, then the extended length and
// mask key they call for, then the payload. The header is 2 bytes, plus 2 or 8 when len7 is 126 or
// 127, plus 4 if masked; a masked 126 frame's header is 8. Nothing is consumed before the whole
// frame is present, so a time-out leaves in_ intact.
std::optional<ClientFrame> Session::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!fill(2, deadline)) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(in_[0]);
  const auto b1 = static_cast<std::uint8_t>(in_[1]);
  const std::size_t len7 = b1 & 0x7F;
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  const bool masked = (b1 & 0x80) != 0;
  const std::size_t header = 2 + ext + (masked ? 4 : 0);
  if (!fill(header, deadline)) return std::nullopt;
  std::uint64_t length = len7;
  if (ext) {
    length = 0;
    for (std::size_t i = 0; i < ext; ++i) length = (length << 8) | static_cast<std::uint8_t>(in_[2 + i]);
  }
  // A length over 64 MiB moves everything buffered to garbage instead of waiting for it.
  if (length > (64u << 20)) {  // not a frame of any client of ours
    record_.garbage += in_;
    in_.clear();
    return std::nullopt;
  }
  if (!fill(header + length, deadline)) return std::nullopt;
  ClientFrame f;
  f.fin = (b0 & 0x80) != 0;
  f.rsv = (b0 >> 4) & 0x7;
  f.opcode = b0 & 0x0F;
  f.masked = masked;
  f.payload = in_.substr(header, length);
  if (masked)
    for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ in_[2 + ext + i % 4]);
  in_.erase(0, header + length);
  record_.frames.push_back(f);
  return f;
}

// Each read_frame gets the full timeout afresh. Non-text frames such as pings are skipped. A
// time-out, a Close or a text frame that is not JSON ends the read with nullopt.
std::optional<json> Session::read_json(std::chrono::milliseconds timeout) {
  for (;;) {
    auto f = read_frame(timeout);
    if (!f || f->opcode == 0x8) return std::nullopt;
    if (f->opcode != 0x1) continue;
    json v = json::parse(f->payload, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  }
}

// Keeps reading frames until the client ends the stream or the deadline passes. Any partial frame
// left over goes to garbage.
void Session::drain(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    read_frame(left);
  }
  record_.garbage += in_;
  in_.clear();
}

// A half-close: the client sees end of stream while this side can still read its Close.
void Session::end_stream() { shutdown(s_, SD_SEND); }

// How long the destructor waits for sessions, first as they run, then once
// their streams are shut down: past a client's own time-outs.
constexpr auto SESSION_GRACE = std::chrono::seconds(20);

// Accepted streams wait here for a session thread. Threads are kept and
// reused: a new one starts only when every one is busy, so a test with
// hundreds of sessions in a row does not start hundreds of threads.
struct FakeObsServer::Sessions {
  explicit Sessions(Script s) : script(std::move(s)) {}
  void serve();

  Script script;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SOCKET> waiting;
  std::set<SOCKET> serving;
  std::size_t threads = 0, idle = 0;
  bool stopping = false;
  std::vector<SessionRecord> records;
};

// idle counts threads waiting here, which accept_loop compares with the queue length. The lock is
// released while the script runs, so other sessions and wait_records can proceed. A thread leaves
// only when stopping is set and the queue is empty, after queued sockets are served. It then
// decrements threads and notifies the destructor.
void FakeObsServer::Sessions::serve() {
  std::unique_lock lock(mutex);
  for (;;) {
    ++idle;
    changed.wait(lock, [&] { return !waiting.empty() || stopping; });
    --idle;
    if (waiting.empty()) break;
    const SOCKET s = waiting.front();
    waiting.pop_front();
    // serving is what lets the destructor shut down streams still in use.
    serving.insert(s);
    lock.unlock();
    Session session(s);
    script(session);
    // Read what the client still sends (its Close frame) until it hangs up,
    // so closing never resets a stream with unread bytes.
    session.end_stream();
    session.drain();
    lock.lock();
    serving.erase(s);
    closesocket(s);
    // notify_all wakes wait_records as well as the destructor.
    records.push_back(std::move(session.record()));
    changed.notify_all();
  }
  --threads;
  changed.notify_all();
}

// Port 0 lets the system choose, and getsockname reads back the port actually bound. On failure
// there is no acceptor thread and port() is 0.
FakeObsServer::FakeObsServer(Script script, std::uint16_t port)
    : sessions_(std::make_shared<Sessions>(std::move(script))) {
  start_winsock();
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, SOMAXCONN) != 0)
    return;  // port() stays 0
  int size = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so nothing is queued once stopping is set. Sessions are then
// waited on up to SESSION_GRACE; if any remain, their streams are shut down and waited on once
// more. Threads still running after that keep their shared Sessions alive.
FakeObsServer::~FakeObsServer() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  Sessions& all = *sessions_;
  std::unique_lock lock(all.mutex);
  all.stopping = true;
  all.changed.notify_all();
  auto ended = [&] { return all.threads == 0; };
  if (all.changed.wait_for(lock, SESSION_GRACE, ended)) return;
  // Ending the streams ends any read or drain still under way.
  for (SOCKET s : all.serving) shutdown(s, SD_BOTH);
  if (all.changed.wait_for(lock, SESSION_GRACE, ended)) return;
  std::fprintf(stderr, "fake OBS server on port %u: %zu of its sessions never ended (%zu never began); left behind\n",
               static_cast<unsigned>(port_), all.serving.size() + all.waiting.size(), all.waiting.size());
}

// The 50 ms select bounds how long stop_ goes unseen. A thread starts only when queued sockets
// outnumber idle threads, e.g. 2 waiting with 1 idle starts one more.
void FakeObsServer::accept_loop() {
  while (!stop_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval tv{0, 50000};
    if (select(0, &readable, nullptr, nullptr, &tv) <= 0) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    std::lock_guard lock(sessions_->mutex);
    sessions_->waiting.push_back(s);
    sessions_->changed.notify_all();
    if (sessions_->waiting.size() <= sessions_->idle) continue;
    try {
      // The thread holds the sessions to its end: the server may be gone by then.
      std::thread([sessions = sessions_] { sessions->serve(); }).detach();
      // Counted only once the thread has started. The destructor waits for this count to reach 0.
      ++sessions_->threads;
    } catch (const std::system_error&) {
      // no thread for it now: a busy one takes it when it is done
    }
  }
}

// Returns a copy of whatever records exist once count have arrived or the timeout passes, so
// callers must check the size.
std::vector<SessionRecord> FakeObsServer::wait_records(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(sessions_->mutex);
  sessions_->changed.wait_for(lock, timeout, [&] { return sessions_->records.size() >= count; });
  return sessions_->records;
}

// fake_obs main calls this every minute, so a long-running server does not keep every record.
void FakeObsServer::clear_records() {
  std::lock_guard lock(sessions_->mutex);
  sessions_->records.clear();
}

// The authentication block, with the behaviour's challenge and salt, appears only when a password
// is set.
json hello_message(const ObsBehaviour& behaviour) {
  json d = {{"obsWebSocketVersion", "5.5.2"}, {"rpcVersion", 1}};
  if (behaviour.password) d["authentication"] = {{"challenge", behaviour.challenge}, {"salt", behaviour.salt}};
  return {{"op", 0}, {"d", d}};
}

json identified_message() { return {{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}; }

// Only the request id, active flag and timecode vary. Every other field is fixed.
json stream_status_response(std::string_view request_id, bool active, std::string_view timecode) {
  return {{"op", 7},
          {"d",
           {{"requestType", "GetStreamStatus"},
            {"requestId", request_id},
            {"requestStatus", {{"result", true}, {"code", 100}}},
            {"responseData",
             {{"outputActive", active},
              {"outputReconnecting", false},
              {"outputTimecode", timecode},
              {"outputDuration", 754567},
              {"outputCongestion", 0.0},
              {"outputBytes", 123456789},
              {"outputSkippedFrames", 0},
              {"outputTotalFrames", 45274}}}}}};
}

// The behaviour is captured by value. Each session runs the handshake, sends Hello, reads
// Identify, checks the password if one is set, sends Identified, then answers one request with the
// stream status. A failed step ends the script early, and the server drains and closes the session
// as usual.
Script well_behaved_obs(ObsBehaviour behaviour) {
  return [behaviour](Session& s) {
    if (s.read_handshake().empty()) return;
    s.accept_handshake();
    s.send_json(hello_message(behaviour));
    auto identify = s.read_json();
    if (!identify) return;
    if (behaviour.password) {
      // The expected value is base64(sha256(base64(sha256(password + salt)) + challenge)). An
      // authentication field that is missing, not a string or different gets Close 4009.
      const std::string secret = sha256_base64(*behaviour.password + behaviour.salt);
      const std::string expected = sha256_base64(secret + behaviour.challenge);
      const json* d = at(*identify, "d");
      const json* auth = d ? at(*d, "authentication") : nullptr;
      if (!auth || !auth->is_string() || auth->get<std::string>() != expected) {
        s.send_close(4009, "Authentication failed.");
        return;
      }
    }
    s.send_json(identified_message());
    auto request = s.read_json();
    if (!request) return;
    // The delay falls between reading the request and answering it.
    if (behaviour.delay.count() > 0) std::this_thread::sleep_for(behaviour.delay);
    const json* d = at(*request, "d");
    const json* id = d ? at(*d, "requestId") : nullptr;
    // A missing or non-string requestId is echoed as empty. When not live, the timecode sent is
    // all zeros.
    s.send_json(stream_status_response(id && id->is_string() ? id->get<std::string>() : "", behaviour.live,
                                       behaviour.live ? behaviour.timecode : "00:00:00.000"));
  };
}

}  // namespace kronvel::test
