#pragma once
// Builds the real host on the headless backend and calls it the way the page does.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/embedded.hpp"
#include "app/host.hpp"
#include "framework/headless_backend.hpp"

namespace mivo::testing {

struct HeadlessHost {
  std::unique_ptr<App> app;
  HeadlessBackend* backend = nullptr;
};

/// The host as `run` builds it, with the built-in configuration unless `app_json` is given.
inline Result<HeadlessHost> make_host(host::RunOptions options = {},
                                      std::string_view app_json = generated::kAppJson) {
  auto backend = std::make_unique<HeadlessBackend>();
  HeadlessBackend* raw = backend.get();
  auto holder = std::make_shared<std::unique_ptr<Backend>>(std::move(backend));
  options.make_backend = [holder] { return std::move(*holder); };
  if (options.settings.data_dir.empty()) options.settings.data_dir = "/nonexistent/mivo-test";
  auto context = build_context(app_json, generated::kCapabilitiesJson, generated::page_assets());
  if (!context) return Error{context.error()};
  auto app = host::build(std::move(options), std::move(*context));
  if (!app) return Error{app.error()};
  return HeadlessHost{std::move(*app), raw};
}

/// Sends one bridge message from window `label` and waits for its single answer.
inline Outcome call(HeadlessHost& h, const std::string& label, const std::string& text,
                    bool own_origin = true) {
  auto answers = std::make_shared<std::vector<Outcome>>();
  auto mutex = std::make_shared<std::mutex>();
  HeadlessBackend* backend = h.backend;
  h.backend->send(
      label, text,
      [answers, mutex, backend](Outcome o) {
        {
          std::lock_guard lock(*mutex);
          answers->push_back(std::move(o));
        }
        backend->post([] {});  // wakes the loop when the answer came from the pool
      },
      own_origin);
  auto answered = [&] {
    std::lock_guard lock(*mutex);
    return !answers->empty();
  };
  EXPECT_TRUE(h.backend->drain_until(answered)) << "no answer to " << text;
  h.backend->drain();
  std::lock_guard lock(*mutex);
  EXPECT_EQ(answers->size(), 1U) << "answered more than once: " << text;
  return answers->empty() ? Outcome{false, "<no answer>"} : answers->front();
}

}  // namespace mivo::testing
