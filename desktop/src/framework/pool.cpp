/*
 * Runs queued tasks on worker threads: spawn() appends under the mutex and wakes one worker, and
 * work() takes the oldest task and runs it unlocked.
 */
#include "pool.hpp"

#include <cstdio>
#include <exception>

namespace mivo {

Pool::Pool(unsigned threads) {
  for (unsigned i = 0; i < (threads ? threads : 1); ++i) m_threads.emplace_back([this] { work(); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the mutex, or a worker about to wait could miss the wake and join() would hang.
    m_stopping = true;
  }
  m_ready.notify_all();
  for (auto& t : m_threads) t.join();
}

void Pool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
  }
  m_ready.notify_one();
}

void Pool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      // Empty here means stopping, so queued tasks run before a worker ends.
      if (m_queue.empty()) return;
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      // A task answers its own call; an escaped exception is a bug, but must not end the host.
      std::fprintf(stderr, "mivo: a background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "mivo: a background task failed\n");
    }
  }
}

}  // namespace mivo
