#pragma once
// Owning handles for GLib objects. Copy and move are deleted: an owner is one place, and shared
// ownership goes through std::shared_ptr around the handle.

#include <glib-object.h>

namespace mivo {

/// Holds one GObject reference and drops it when destroyed.
template <class T>
class GRef {
 public:
  GRef() = default;
  /// Adopts a reference the caller owns (a "transfer full" result).
  explicit GRef(T* adopted) : m_ptr(adopted) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&&) = delete;
  GRef& operator=(GRef&&) = delete;
  ~GRef() { reset(); }

  /// Replaces the held reference with an adopted one.
  void reset(T* adopted = nullptr) {
    if (m_ptr) g_object_unref(m_ptr);
    m_ptr = adopted;
  }
  T* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  T* m_ptr = nullptr;
};

/// Takes a new reference to an object borrowed from elsewhere.
template <class T>
T* add_ref(T* borrowed) {
  return static_cast<T*>(g_object_ref(borrowed));
}

/// Holds memory from g_malloc.
class GCharPtr {
 public:
  explicit GCharPtr(char* adopted) : m_ptr(adopted) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  GCharPtr(GCharPtr&&) = delete;
  GCharPtr& operator=(GCharPtr&&) = delete;
  ~GCharPtr() { g_free(m_ptr); }
  const char* get() const { return m_ptr; }

 private:
  char* m_ptr;
};

/// Holds a GError and frees it.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  GErrorHolder(GErrorHolder&&) = delete;
  GErrorHolder& operator=(GErrorHolder&&) = delete;
  ~GErrorHolder() {
    if (m_error) g_error_free(m_error);
  }
  GError** out() { return &m_error; }
  const char* message() const { return m_error ? m_error->message : "unknown error"; }

 private:
  GError* m_error = nullptr;
};

}  // namespace mivo
