#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "temp_dir.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "framework/second_start.hpp"

namespace mivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sockaddr_un address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// A listener on a socket in a temporary folder, with what its handler was given.
class Listening : public ::testing::Test {
 protected:
  void listen(std::chrono::milliseconds deadline = 500ms) {
    m_path = (m_dir.path / "s.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = address(m_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    auto listener = SecondStartListener::start(fd, deadline, [this](Result<SecondStart> r) {
      std::lock_guard lock(m_mutex);
      m_seen.push_back(std::move(r));
      m_cv.notify_all();
    });
    ASSERT_TRUE(listener.ok()) << listener.error();
    m_listener = std::move(*listener);
  }

  // A connected client; -1 when it could not connect.
  int connect_client() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address(m_path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void send_all(const std::string& text) const {
    const int fd = connect_client();
    ASSERT_GE(fd, 0);
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the listener may refuse a message before it has all of it
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  }

  // Waits for the handler's `n`th result.
  Result<SecondStart> nth(size_t n) {
    std::unique_lock lock(m_mutex);
    const bool got = m_cv.wait_for(lock, 5s, [&] { return m_seen.size() >= n; });
    if (!got) return fail("<nothing reached the handler>");
    return m_seen[n - 1];
  }

  testing::TempDir m_dir;
  std::string m_path;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Result<SecondStart>> m_seen;
  std::unique_ptr<SecondStartListener> m_listener;
};

// A second start's message whose args nest so that the whole message is `depth` levels deep.
std::string nested_start(size_t depth) {
  const size_t inner = depth - 2;  // the object and `args`
  return R"({"cwd":"/w","args":["mivo",)" + std::string(inner, '[') + std::string(inner, ']') +
         "]}";
}

TEST_F(Listening, ReadsWholeMessagesAndRefusesTheRestWithoutCrashing) {
  listen();
  const std::string too_deep = "second start message refused: nested deeper than 64 levels";
  const struct {
    std::string message;
    std::string error;  // the start of it; empty when the message is taken
  } cases[] = {
      {encode_second_start({{"mivo", "--x"}, "/w"}), ""},
      {nested_start(64), ""},
      {nested_start(65), too_deep},
      {nested_start(300'000), too_deep},
      {"not json", "second start message refused: "},
      {"[]", "second start message refused: not a JSON object"},
      {std::string(kMaxSecondStartBytes + 1, ' '),
       "second start message refused: larger than 1048576 bytes"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    send_all(c.message);
    const auto r = nth(++n);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->args[0], "mivo");
      EXPECT_EQ(r->cwd, "/w");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

TEST_F(Listening, AClientThatNeverFinishesIsCutOffAtTheDeadline) {
  listen();
  const int trickler = connect_client();
  ASSERT_GE(trickler, 0);
  std::thread trickle([trickler] {
    for (int i = 0; i < 30; ++i) {
      if (::send(trickler, "{", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto before = Clock::now();
  const auto cut = nth(1);
  const auto waited = Clock::now() - before;
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "second start message refused: not complete within 500 ms");
  EXPECT_LT(waited, 1500ms);
  // The next start is served as soon as the slow one is cut off.
  send_all(encode_second_start({{"mivo"}, "/next"}));
  const auto next = nth(2);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->cwd, "/next");
  trickle.join();
  ::close(trickler);
}

TEST_F(Listening, StopsInTheMiddleOfAClient) {
  listen(60s);
  const int idle = connect_client();
  ASSERT_GE(idle, 0);
  ASSERT_EQ(::send(idle, "{", 1, MSG_NOSIGNAL), 1);
  std::this_thread::sleep_for(50ms);
  const auto before = Clock::now();
  m_listener.reset();
  EXPECT_LT(Clock::now() - before, 10s);  // long before the client's minute is up
  ::close(idle);
}

}  // namespace
}  // namespace mivo
