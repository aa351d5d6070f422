/*
 * Turns a second start's arguments and working directory into one JSON text and back, and serves
 * the socket such texts arrive on. One thread polls the listening socket beside a wake pipe, takes
 * one client at a time, reads it to its end and passes the parsed message or the error to the
 * handler. The destructor uses the pipe to break either wait, joins the thread and only then
 * closes the descriptors.
 */
#include "second_start.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "bridge.hpp"
#include "json_reader.hpp"

namespace mivo {

std::string encode_second_start(const SecondStart& start) {
  return dump_json(Json{{"args", start.args}, {"cwd", start.cwd}});
}

// Text that read_json refuses and a root that is not an object are errors. A missing or mistyped
// field stays empty and a non-string argument is dropped, so {"args":["a",1]} gives one argument
// and an empty cwd.
Result<SecondStart> parse_second_start(std::string_view text) {
  auto doc = read_json(text, kMaxMessageDepth);
  if (!doc) return fail("second start message refused: " + doc.error());
  if (!doc->is_object()) return fail("second start message refused: not a JSON object");
  SecondStart out;
  if (const auto args = doc->find("args"); args != doc->end() && args->is_array()) {
    for (auto& a : *args) {
      if (a.is_string()) out.args.push_back(std::move(a.get_ref<std::string&>()));
    }
  }
  if (const auto cwd = doc->find("cwd"); cwd != doc->end() && cwd->is_string()) {
    out.cwd = std::move(cwd->get_ref<std::string&>());
  }
  return out;
}

// Owns listen_fd from the call on, so a failure closes it as well.
Result<std::unique_ptr<SecondStartListener>> SecondStartListener::start(
    int listen_fd, std::chrono::milliseconds deadline, Handler handler) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listen_fd);
    return fail(std::string("cannot listen for a second start: ") + std::strerror(errno));
  }
  try {
    return std::unique_ptr<SecondStartListener>(
        new SecondStartListener(listen_fd, wake[0], wake[1], deadline, std::move(handler)));
  } catch (const std::system_error& e) {
    // If the thread cannot start, the constructor throws and no destructor runs, so the
    // descriptors are closed here.
    for (int fd : {wake[0], wake[1], listen_fd}) ::close(fd);
    return fail(std::string("cannot listen for a second start: ") + e.what());
  }
}

SecondStartListener::SecondStartListener(int listen_fd, int wake_read, int wake_write,
                                         std::chrono::milliseconds deadline, Handler handler)
    : m_listen_fd(listen_fd),
      m_wake_read(wake_read),
      m_wake_write(wake_write),
      m_deadline(deadline),
      m_handler(std::move(handler)),
      m_thread([this] { serve(); }) {}

SecondStartListener::~SecondStartListener() {
  // Set before the byte is written, so a serve() woken in the middle of a client sees it and skips
  // the handler. Destroying the listener from inside the handler would make the thread join
  // itself.
  m_stopping = true;
  const char stop = 1;
  (void)!::write(m_wake_write, &stop, 1);
  m_thread.join();
  ::close(m_wake_read);
  ::close(m_wake_write);
  ::close(m_listen_fd);
}

void SecondStartListener::serve() {
  for (;;) {
    pollfd fds[2] = {{m_wake_read, POLLIN, 0}, {m_listen_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "mivo: listening for a second start failed: %s\n", std::strerror(errno));
      return;
    }
    // The wake byte is never read, so it is still visible to this poll after read_client has seen
    // it.
    if (fds[0].revents) return;
    const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    auto text = read_client(client);
    ::close(client);
    if (m_stopping) return;
    m_handler(text ? parse_second_start(*text) : Result<SecondStart>(Error{text.error()}));
  }
}

// The client's whole message, read until it closes its end.
Result<std::string> SecondStartListener::read_client(int client) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + m_deadline;
  std::string text;
  char buf[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The time left is cut to whole milliseconds, so 0.9 ms counts as 0 and ends the wait.
    if (left <= 0) {
      return fail("second start message refused: not complete within " +
                  std::to_string(m_deadline.count()) + " ms");
    }
    pollfd fds[2] = {{m_wake_read, POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("second start message not read: ") + std::strerror(errno));
    }
    if (fds[0].revents) return fail("second start message not read: the listener stopped");
    if (!fds[1].revents) continue;
    const ssize_t n = ::read(client, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return fail(std::string("second start message not read: ") + std::strerror(errno));
    }
    text.append(buf, static_cast<size_t>(n));
    // Checked after each read, so text goes at most 4096 bytes over the limit; exactly 1048576
    // bytes still pass.
    if (text.size() > kMaxSecondStartBytes) {
      return fail("second start message refused: larger than " +
                  std::to_string(kMaxSecondStartBytes) + " bytes");
    }
  }
}

}  // namespace mivo
