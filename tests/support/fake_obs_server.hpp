// A scripted obs-websocket server for tests: real TCP on 127.0.0.1, a thread
// per session, any sequence of bytes out, and a record of what the client sent.
// Frames are parsed and built here on their own, not with the client's code.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kronvel::test {

// A Winsock SOCKET, kept as its integer so this header needs no Winsock
// headers (which must come before <windows.h> wherever they are included).
using NativeSocket = std::uintptr_t;

struct ClientFrame {
  bool fin = false;
  std::uint8_t rsv = 0;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::string payload;  // unmasked
};

struct SessionRecord {
  std::string handshake;            // the request up to its blank line
  std::vector<ClientFrame> frames;  // every frame the client sent, in order
  bool client_ended = false;        // the client ended the TCP stream
  std::string garbage;              // bytes that did not form a frame

  // The text frames parsed as JSON (those that parse).
  std::vector<nlohmann::json> json_messages() const;
  std::vector<std::string> texts() const;
  bool sent_close() const;
};

// Built server frames (never masked unless asked).
std::string server_frame(std::uint8_t opcode, std::string_view payload, bool fin = true, std::uint8_t rsv = 0,
                         bool masked = false);

class Session {
 public:
  explicit Session(NativeSocket s) : s_(s) {}

  // Reads the request up to its blank line; empty when the client went away.
  std::string read_handshake();
  // "101 Switching Protocols" with the accept value for the request's key;
  // protocol: the Sec-WebSocket-Protocol echoed, none when empty.
  void accept_handshake(std::optional<std::string> protocol = std::string("obswebsocket.json"));
  std::string handshake_response(std::optional<std::string> protocol = std::string("obswebsocket.json")) const;
  std::string key() const;

  void send_raw(std::string_view bytes);
  void send_frame(std::uint8_t opcode, std::string_view payload, bool fin = true);
  void send_text(std::string_view text) { send_frame(0x1, text); }
  void send_json(const nlohmann::json& value) { send_text(value.dump()); }
  void send_close(std::optional<std::uint16_t> code = std::nullopt, std::string_view reason = {});

  // The next client frame, recorded; nothing on the end of the stream or after timeout.
  std::optional<ClientFrame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next text frame as JSON, skipping pongs; nothing on a close or the end.
  std::optional<nlohmann::json> read_json(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Records frames until the client ends the stream (or timeout).
  void drain(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends our side of the TCP stream without a Close frame.
  void end_stream();

  SessionRecord& record() { return record_; }

 private:
  bool fill(std::size_t n, std::chrono::steady_clock::time_point deadline);

  NativeSocket s_;
  std::string in_;
  SessionRecord record_;
  bool ended_ = false;
};

using Script = std::function<void(Session&)>;

class FakeObsServer {
 public:
  explicit FakeObsServer(Script script, std::uint16_t port = 0);
  // Waits for the sessions to end, but not for ever: a session that never
  // ends is reported on stderr and left behind, so a failed check stays one.
  ~FakeObsServer();
  FakeObsServer(const FakeObsServer&) = delete;
  FakeObsServer& operator=(const FakeObsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Records of the sessions that have ended, waiting until there are count.
  std::vector<SessionRecord> wait_records(std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Forgets the records so far (a long-running server).
  void clear_records();

 private:
  struct Sessions;  // shared with the session threads, which may outlive the server
  void accept_loop();

  std::shared_ptr<Sessions> sessions_;
  NativeSocket listener_ = ~NativeSocket{0};  // INVALID_SOCKET
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
};

// The well-behaved OBS: Hello (with authentication when a password is set),
// Identified for a right answer, a close with 4009 for a wrong one, then the
// GetStreamStatus response after delay.
struct ObsBehaviour {
  std::optional<std::string> password;
  bool live = true;
  std::string timecode = "00:12:34.567";
  std::chrono::milliseconds delay{0};
  std::string salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
  std::string challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
};
Script well_behaved_obs(ObsBehaviour behaviour);
nlohmann::json hello_message(const ObsBehaviour& behaviour);
nlohmann::json identified_message();
nlohmann::json stream_status_response(std::string_view request_id, bool active, std::string_view timecode);

}  // namespace kronvel::test
