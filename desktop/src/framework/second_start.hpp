#pragma once
// The running copy's side of a second start: a local socket served on a thread of its own, so that
// a client that sends slowly, or never finishes, holds up nothing but itself.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "result.hpp"

namespace mivo {

/// What a second start hands the running copy.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

/// The largest message a second start may send.
constexpr size_t kMaxSecondStartBytes = size_t{1} << 20;

/// The message a second start sends: {"args": [text…], "cwd": text}.
std::string encode_second_start(const SecondStart& start);
/// Reads a second start's message; what is not one is an error naming what is wrong.
Result<SecondStart> parse_second_start(std::string_view text);

/// Serves a listening socket: reads each client to its end within one overall deadline per client,
/// parses what it sent and hands the result to `handler` on the listener's thread.
class SecondStartListener {
 public:
  using Handler = std::function<void(Result<SecondStart>)>;

  /// Takes over `listen_fd`, a listening stream socket, and starts serving it.
  static Result<std::unique_ptr<SecondStartListener>> start(int listen_fd,
                                                            std::chrono::milliseconds deadline,
                                                            Handler handler);
  SecondStartListener(const SecondStartListener&) = delete;
  SecondStartListener& operator=(const SecondStartListener&) = delete;
  SecondStartListener(SecondStartListener&&) = delete;
  SecondStartListener& operator=(SecondStartListener&&) = delete;
  /// Stops serving, even in the middle of a client, and closes the socket.
  ~SecondStartListener();

 private:
  SecondStartListener(int listen_fd, int wake_read, int wake_write,
                      std::chrono::milliseconds deadline, Handler handler);
  void serve();
  Result<std::string> read_client(int client);

  int m_listen_fd;
  int m_wake_read;
  int m_wake_write;
  std::chrono::milliseconds m_deadline;
  Handler m_handler;
  std::atomic<bool> m_stopping = false;
  std::thread m_thread;  // last: starts once everything it reads is in place
};

}  // namespace mivo
