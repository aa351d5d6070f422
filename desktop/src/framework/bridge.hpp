#pragma once
// The page–host bridge: one call in, exactly one answer out.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capabilities.hpp"
#include "result.hpp"

namespace mivo {

using Json = nlohmann::json;

/// What reaches the page: success with JSON text, or failure with one plain text.
struct Outcome {
  bool ok = false;
  std::string text;
};

/// The single answer to one bridge call. Move-only; whoever holds it last answers. A reply dropped
/// without an answer still answers, with an error, so no promise in the page is left pending.
class Reply {
 public:
  using Sink = std::function<void(Outcome)>;

  Reply(std::string command, Sink sink);
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  /// Answers with a JSON value.
  void resolve(const Json& value);
  /// Answers with JSON text the host built itself (for key order the page sees).
  void resolve_json_text(std::string json_text);
  /// Answers with a failure text.
  void reject(std::string message);
  /// Answers from a Status: null on success.
  void settle(const Status& status);
  bool answered() const { return !m_sink; }
  const std::string& command() const { return m_command; }
  /// Names the command once the message has been read, for the text of a reply that never came.
  void set_command(std::string command) { m_command = std::move(command); }

 private:
  void send(Outcome outcome);
  std::string m_command;
  Sink m_sink;
};

/// One call from the page.
struct Invocation {
  std::string command;
  Json args = Json::object();
  Sender sender;
  Reply reply;
};

/// How deep an outside message may nest its arrays and objects, its own envelope included:
/// copying or printing a deeper one could overflow the stack.
constexpr size_t kMaxMessageDepth = 64;

/// The page's message: a JSON text {"cmd": name, "args": object}.
struct BridgeMessage {
  std::string command;
  Json args;
};

/// Parses the text the page posted; anything malformed is an error naming what is wrong.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

/// The text the injected script receives: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string encode_outcome(const Outcome& outcome);

/// The framework's failure for a command nobody handles.
std::string command_not_found(std::string_view command);
/// The framework's failure for a command the capabilities refuse to this sender.
std::string command_not_allowed(std::string_view command, const Sender& sender);

/// Reads argument `key` as T; a missing or mistyped value is the framework's argument error,
/// which names the command and the key.
template <class T>
Result<T> arg(const Invocation& inv, std::string_view key);

/// Dumps JSON without throwing: invalid UTF-8 is replaced.
std::string dump_json(const Json& value);

}  // namespace mivo
