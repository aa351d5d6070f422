// Driver of the host in use: the host on a data folder, its event loop running as in the
// product, and a line protocol on stdin/stdout so that a driver beside it can ask the page things
// between the real inputs it sends (bench/hostUse.bench.sh) or before it kills the host
// (tests/hostKill.ts). One JSON object a line:
//   {"id":1,"js":"<async function body>"}  → {"id":1,"value":<what it returned, as JSON>}
//                                             or {"id":1,"error":"<message>"}
//   {"id":2,"op":"memory"}                  → {"id":2,"pss_kib":…,"split":{"host":…,…}}
//   {"id":3,"op":"draws"}                   → {"id":3,"value":[[at, x1, y1, x2, y2], …],"width":…,"height":…}:
//                                             the main view's draws since the last ask (epoch ms and
//                                             the box of what each drew); the first ask starts it
//   {"id":4,"op":"quit"}                    → the page unloads as on quitting, then the process ends
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bench_host.hpp"

namespace {

using Json = nlohmann::json;

mivo::App* g_app = nullptr;

void say(const Json& line) {
  const std::string text = line.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The main window's web view: the only one while no note window is open.
WebKitWebView* main_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* l = windows; l && !found; l = l->next) {
    if (!GTK_IS_BIN(l->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  const auto id = static_cast<long>(reinterpret_cast<intptr_t>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    say({{"id", id}, {"error", error ? error->message : "no value"}});
    if (error) g_error_free(error);
    return;
  }
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  say({{"id", id}, {"value", text ? Json::parse(text, nullptr, false) : Json()}});
  g_free(text);
  g_object_unref(value);
}

// The main view's draws, each the box of the region it drew: without compositing, what a change
// repainted in the page.
Json g_draws = Json::array();

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  g_draws.push_back({g_get_real_time() / 1000.0, x1, y1, x2, y2});
  return FALSE;
}

void handle(const std::string& line) {
  const Json request = Json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("id")) {
    say({{"error", "not a request: " + line}});
    return;
  }
  const long id = request["id"].get<long>();
  if (request.contains("js")) {
    WebKitWebView* view = main_view();
    if (!view) return say({{"id", id}, {"error", "no main window"}});
    const std::string body = request["js"].get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_script_done,
                                                   reinterpret_cast<gpointer>(id));
    return;
  }
  const std::string op = request.value("op", "");
  if (op == "memory") {
    size_t processes = 0;
    std::string split;
    const long pss = mivo::bench::family_pss_kib(&processes, &split);
    return say({{"id", id},
                {"pss_kib", pss},
                {"processes", processes},
                {"split", Json::parse(split, nullptr, false)}});
  }
  if (op == "draws") {
    WebKitWebView* view = main_view();
    if (!view) return say({{"id", id}, {"error", "no main window"}});
    static WebKitWebView* watched = nullptr;
    if (watched != view) {
      watched = view;
      g_draws = Json::array();
      g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
    }
    Json drawn = std::exchange(g_draws, Json::array());
    return say({{"id", id},
                {"value", drawn},
                {"width", gtk_widget_get_allocated_width(GTK_WIDGET(view))},
                {"height", gtk_widget_get_allocated_height(GTK_WIDGET(view))}});
  }
  if (op == "quit") {
    say({{"id", id}});
    g_app->exit(0);
    return;
  }
  say({{"id", id}, {"error", "unknown request"}});
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    gchar* text = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && text) {
      std::string line(text, length);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) handle(line);
    }
    g_free(text);
    if (status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  }
  // The driver went away: quit as the tray does.
  g_app->exit(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // The host opens the display itself, after choosing how WebKit draws: opened here first, GTK's
  // GL would be on and WebKit would composite where a person's start does not.
  if (argc != 2) {
    std::cerr << "usage: mivo_bench_use <data folder>\n";
    return 2;
  }
  auto app = mivo::bench::start_host(argv[1]);
  if (!app) return 1;
  g_app = app.get();
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  const int code = app->run();
  g_io_channel_unref(in);
  return code;
}
