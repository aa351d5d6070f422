/*
 * Turns the text a page posts into a command with arguments, and a command's result into one
 * answer text. parse_bridge_message reads the call, arg<T> picks typed values out of its
 * arguments, and Reply hands the outcome to its sink. The sink is also the state: while it is set
 * an answer is still owed, and moving a Reply moves that duty along.
 */
#include "bridge.hpp"

#include "json_reader.hpp"

namespace mivo {

Reply::Reply(std::string command, Sink sink)
    : m_command(std::move(command)), m_sink(std::move(sink)) {}

// The source is emptied explicitly, since a moved-from std::function need not be empty and the old
// object's destructor could then answer as well.
Reply::Reply(Reply&& other) noexcept
    : m_command(std::move(other.m_command)), m_sink(std::exchange(other.m_sink, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // Overwriting would lose the call held until now, so it is answered with an error first, while
    // m_command still names it.
    if (m_sink) send({false, "command " + m_command + " ended without an answer"});
    m_command = std::move(other.m_command);
    m_sink = std::exchange(other.m_sink, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (m_sink) send({false, "command " + m_command + " ended without an answer"});
}

void Reply::send(Outcome outcome) {
  // Taking the sink first makes a second answer impossible, even from inside the sink.
  Sink sink = std::exchange(m_sink, nullptr);
  if (sink) sink(std::move(outcome));
}

void Reply::resolve(const Json& value) {
  send({true, dump_json(value)});
}
// The text is not checked here, and encode_outcome pastes it in as it is, so it must be one
// complete JSON value.
void Reply::resolve_json_text(std::string json_text) {
  send({true, std::move(json_text)});
}
void Reply::reject(std::string message) {
  send({false, std::move(message)});
}
void Reply::settle(const Status& status) {
  if (status) {
    resolve(nullptr);
  } else {
    reject(status.error());
  }
}

std::string dump_json(const Json& value) {
  // Compact output, with non-ASCII left as UTF-8. The library's default handler throws on invalid
  // UTF-8; this one puts in a replacement character.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  auto parsed = read_json(text, kMaxMessageDepth);
  if (!parsed) return fail("invalid bridge message: " + parsed.error());
  Json& doc = *parsed;
  if (!doc.is_object()) return fail("invalid bridge message: not a JSON object");
  const auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return fail("invalid bridge message: `cmd` must be a non-empty text");
  }
  BridgeMessage out{std::move(cmd->get_ref<std::string&>()), Json::object()};
  // A missing or null `args` keeps the empty object, so {"cmd":"x"} and {"cmd":"x","args":null}
  // read alike.
  if (const auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid bridge message: `args` must be an object");
    out.args = std::move(*args);
  }
  return out;
}

std::string encode_outcome(const Outcome& outcome) {
  // Success text is JSON already: "[1,2]" gives {"ok":true,"value":[1,2]}. Failure text is plain,
  // so it goes through the dumper to be quoted and escaped.
  if (outcome.ok) return R"({"ok":true,"value":)" + outcome.text + "}";
  return dump_json(Json{{"ok", false}, {"error", outcome.text}});
}

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command, const Sender& sender) {
  if (!sender_is_trusted(sender))
    return "command " + std::string(command) + " not allowed from this page";
  return "command " + std::string(command) + " not allowed in window " + sender.window_label;
}

namespace {

Error arg_error(const Invocation& inv, std::string_view key, std::string_view why) {
  return fail("invalid args `" + std::string(key) + "` for command `" + inv.command +
              "`: " + std::string(why));
}

// The pointer leads into inv.args and is valid only while that stays unchanged. A key holding null
// counts as found, so reading it as a text reports a wrong type, not a missing key.
const Json* find_arg(const Invocation& inv, std::string_view key) {
  if (!inv.args.is_object()) return nullptr;
  const auto it = inv.args.find(key);
  return it == inv.args.end() ? nullptr : &*it;
}

}  // namespace

// Reads `key` when `is_type` accepts it; `expected` names the type in the error.
template <class T>
Result<T> typed_arg(const Invocation& inv, std::string_view key,
                    bool (Json::*is_type)() const noexcept, const char* expected) {
  const Json* v = find_arg(inv, key);
  if (!v) {
    return arg_error(inv, key,
                     "command " + inv.command + " missing required key " + std::string(key));
  }
  // Checked before get<T>(), which would throw or convert on another type. A null `is_type` lets
  // any JSON value through.
  if (is_type && !(v->*is_type)()) {
    return arg_error(inv, key, std::string("expected ") + expected + ", got " + v->type_name());
  }
  return v->get<T>();
}

template <>
Result<bool> arg<bool>(const Invocation& inv, std::string_view key) {
  return typed_arg<bool>(inv, key, &Json::is_boolean, "a boolean");
}

template <>
Result<std::string> arg<std::string>(const Invocation& inv, std::string_view key) {
  return typed_arg<std::string>(inv, key, &Json::is_string, "a text");
}

template <>
Result<int64_t> arg<int64_t>(const Invocation& inv, std::string_view key) {
  // A number stored as floating point, such as 3.0, is refused rather than rounded.
  return typed_arg<int64_t>(inv, key, &Json::is_number_integer, "a whole number");
}

template <>
Result<Json> arg<Json>(const Invocation& inv, std::string_view key) {
  return typed_arg<Json>(inv, key, nullptr, "");
}

}  // namespace mivo
