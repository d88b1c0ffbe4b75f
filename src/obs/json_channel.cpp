#include "obs/json_channel.hpp"

#include <algorithm>
#include <vector>

namespace kronvel {

namespace {

using json = nlohmann::json;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "at line {} column {}" of the byte at index (1-based column); index
// s.size() and beyond name the last byte, as an error at the end does.
std::string at_position(std::string_view s, std::size_t index) {
  std::size_t line = 1, column = 0;
  const std::size_t end = std::min(index + 1, s.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (s[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Index of the 128th nested opening bracket, outside strings.
std::size_t too_deep_index(std::string_view s) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return s.size();
}

// The last byte before index that is not white space, or 0.
char previous_token(std::string_view s, std::size_t index) {
  for (std::size_t i = std::min(index, s.size()); i > 0; --i)
    if (!is_json_space(s[i - 1])) return s[i - 1];
  return 0;
}

// Whether the byte at index breaks off a true, false or null begun just before
// it; else it stands alone where a value should start.
bool inside_literal(std::string_view s, std::size_t index) {
  for (std::string_view literal : {"true", "false", "null"})
    for (std::size_t k = 1; k < literal.size() && k <= index; ++k)
      if (s.substr(index - k, k) == literal.substr(0, k)) return true;
  return false;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Bytes of the whole token that nlohmann calls "unexpected {kind}" in head; a
// token the lexer broke off goes unnamed and counts as its failing byte. The
// token text is exactly a string or a number, but for true, false and null it
// also holds what was read since the last string or number began.
std::size_t unexpected_token_size(std::string_view head, std::string_view token) {
  constexpr std::string_view named = "unexpected ";
  const std::size_t at = head.find(named);
  if (at == std::string_view::npos) return 1;
  std::string_view kind = head.substr(at + named.size());
  kind = kind.substr(0, kind.find(';'));
  for (std::string_view literal : {"true", "false", "null"})
    if (kind == std::string(literal) + " literal") return literal.size();
  if (kind == "string literal" || kind == "number literal") return token.size();
  return 1;  // punctuation, or the end of the input
}

// nlohmann's message in the words the user is shown; at_end: the input ran out.
std::string describe(std::string_view what, std::string_view token, std::string_view s, std::size_t index, bool at_end) {
  // Only the part before "last read" is nlohmann's own wording; the rest
  // quotes the input, which must not steer the description.
  const std::string_view head = what.substr(0, what.find("; last read: "));
  const bool bad_token = head.size() < what.size();
  if (contains(head, "number overflow")) return "number out of range";
  if (what.ends_with("; expected end of input")) return "trailing characters";
  // Where only punctuation may come next, anything else is named by what was expected.
  if (bad_token && contains(head, "while parsing array - ")) return "expected `,` or `]`";
  if (bad_token && contains(head, "while parsing object separator - ")) return "expected `:`";
  if (bad_token && contains(head, "while parsing object - ")) return "expected `,` or `}`";
  if (contains(head, "missing closing quote")) return "EOF while parsing a string";
  if (contains(head, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (contains(head, "forbidden character after backslash")) return "invalid escape";
  if (contains(head, "must be followed by 4 hex digits")) return at_end ? "EOF while parsing a string" : "invalid escape";
  if (contains(head, "U+D800..U+DBFF must be followed")) return "unexpected end of hex escape";
  if (contains(head, "U+DC00..U+DFFF must follow")) return "lone leading surrogate in hex escape";
  if (contains(head, "ill-formed UTF-8")) return "invalid unicode code point";
  if (bad_token && contains(head, "while parsing object key - ")) return "key must be a string";
  if (contains(head, "invalid number")) return "invalid number";
  if (contains(head, "invalid literal")) {
    if (at_end) return "EOF while parsing a value";
    return inside_literal(s, index) ? "expected ident" : "expected value";
  }
  const char before = previous_token(s, index);
  // The lexer's token text may hold earlier punctuation too; the last byte is this token's.
  const char unexpected = token.empty() ? 0 : token.back();
  if (contains(head, "unexpected end of input")) {
    if (before == '[') return "EOF while parsing a list";
    if (before == '{') return "EOF while parsing an object";
    if (before == ',' || before == ':' || before == 0) return "EOF while parsing a value";
    if (contains(head, "while parsing array")) return "EOF while parsing a list";
    if (contains(head, "while parsing object")) return "EOF while parsing an object";
    return "EOF while parsing a value";
  }
  if (contains(head, "while parsing value")) return before == ',' && unexpected == ']' ? "trailing comma" : "expected value";
  if (contains(head, "while parsing array")) return "expected `,` or `]`";
  if (contains(head, "while parsing object key")) return before == ',' && unexpected == '}' ? "trailing comma" : "key must be a string";
  if (contains(head, "while parsing object separator")) return "expected `:`";
  if (contains(head, "while parsing object")) return "expected `,` or `}`";
  return "expected value";
}

// Builds the value tree and stops at the nesting limit.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view input) : input_(input) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    // position counts the bytes read, the failing one (or the end) included;
    // a token is named by its first byte.
    const std::string_view what = ex.what();
    const std::size_t size = unexpected_token_size(what.substr(0, what.find("; last read: ")), last_token);
    const std::size_t index = position >= size ? position - size : 0;
    const bool at_end = position > input_.size();
    error_ = describe(what, last_token, input_, index, at_end) + at_position(input_, index);
    return false;
  }

  json& root() { return root_; }
  std::string error() const {
    if (!error_.empty()) return error_;
    return "recursion limit exceeded" + at_position(input_, too_deep_index(input_));
  }

 private:
  json* insert(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  template <typename T>
  bool put(T&& v) {
    insert(json(std::forward<T>(v)));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= MAX_JSON_DEPTH) return false;
    stack_.push_back(insert(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view input_;
  json root_;
  std::vector<json*> stack_;  // open containers; parents never move while a child is open
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<json, std::string> parse_json_payload(std::string_view payload) {
  // nlohmann would skip a byte order mark; JSON on the wire has none.
  if (!payload.empty() && static_cast<unsigned char>(payload.front()) == 0xEF)
    return std::unexpected("expected value" + at_position(payload, 0));
  // nlohmann takes a NUL where a token may start for the end of the input,
  // and would accept what follows it. 0x01 is refused wherever a NUL is, in
  // the same words and at the same place.
  std::string without_nul;
  if (payload.find('\0') != std::string_view::npos) {
    without_nul.assign(payload);
    std::replace(without_nul.begin(), without_nul.end(), '\0', '\x01');
    payload = without_nul;
  }
  TreeBuilder builder(payload);
  if (!json::sax_parse(payload.begin(), payload.end(), &builder, json::input_format_t::json, true, false))
    return std::unexpected(builder.error());
  return std::move(builder.root());
}

std::string compact_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<json, std::string> read_json_message(ws::Connection& connection) {
  for (;;) {
    auto message = connection.read();
    if (!message) {
      const ws::Error& e = message.error();
      if (e.kind == ws::ErrorKind::ConnectionClosed || e.kind == ws::ErrorKind::AlreadyClosed)
        return std::unexpected("OBS закрыл соединение (неверный пароль?)");
      if (e.kind == ws::ErrorKind::Io && e.timed_out) return std::unexpected("OBS не ответил вовремя");
      return std::unexpected("ошибка приёма (" + e.description + ")");
    }
    switch (message->kind) {
      case ws::Message::Kind::Text:
      case ws::Message::Kind::Binary: {
        auto value = parse_json_payload(message->payload);
        if (!value) return std::unexpected("некорректный ответ OBS (" + value.error() + ")");
        return value;
      }
      case ws::Message::Kind::Close:
        return std::unexpected("OBS закрыл соединение (неверный пароль?)");
      case ws::Message::Kind::Ping:
      case ws::Message::Kind::Pong:
        break;  // the client answers pings itself on the next read
    }
  }
}

std::expected<void, std::string> send_json_message(ws::Connection& connection, const json& value) {
  if (auto sent = connection.send(ws::Opcode::Text, compact_json(value)); !sent)
    return std::unexpected("ошибка отправки (" + sent.error().description + ")");
  return {};
}

}  // namespace kronvel
