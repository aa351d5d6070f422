#pragma once
// A small pool for blocking work, so the event loop never waits on the disk or the network.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo {

/// Fixed worker threads over one queue; the destructor finishes queued work and joins.
class Pool {
 public:
  explicit Pool(unsigned threads);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  Pool(Pool&&) = delete;
  Pool& operator=(Pool&&) = delete;
  ~Pool();

  /// Queues `task` on a worker thread.
  void spawn(std::function<void()> task);

 private:
  void work();
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace mivo
