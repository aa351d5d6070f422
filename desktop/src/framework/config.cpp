/*
 * Reads the JSON settings into plain structs and renders the content security policy as header
 * text. Parsing goes section by section and returns the first error it meets. The identity texts
 * are required, while the package, window, policy and updater sections may be missing and then
 * leave their fields empty. The rendering relies on each directive having at least its name, which
 * parsing ensures.
 */
#include "config.hpp"

#include <nlohmann/json.hpp>

namespace mivo {
namespace {

using Json = nlohmann::json;

// A missing key, another type and an empty text give the same error, with `where` telling which
// part of the configuration was read.
Result<std::string> text_at(const Json& obj, const char* key, const char* where) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(std::string(where) + ": `" + key + "` must be a non-empty text");
  }
  return it->get<std::string>();
}

Result<int> size_at(const Json& obj, const char* key, int fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  // Compared as long long, so a number too big for int is refused before it is narrowed; 0 and
  // 100000 are the accepted ends.
  if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 100000) {
    return fail(std::string("window: `") + key + "` must be a whole number of pixels");
  }
  return it->get<int>();
}

Result<WindowConfig> parse_window(const Json& w) {
  if (!w.is_object()) return fail("window entry must be an object");
  WindowConfig out;
  auto label = text_at(w, "label", "window");
  if (!label) return Error{label.error()};
  out.label = *label;
  out.url = w.value("url", std::string("index.html"));
  out.title = w.value("title", std::string());
  // Each row gives the key, the field it fills and the value used when the key is absent: a window
  // without `width` gets 800.
  for (auto [key, slot, fallback] :
       {std::tuple{"width", &out.width, 800}, std::tuple{"height", &out.height, 600},
        std::tuple{"minWidth", &out.min_width, 0}, std::tuple{"minHeight", &out.min_height, 0}}) {
    auto v = size_at(w, key, fallback);
    if (!v) return Error{v.error()};
    *slot = *v;
  }
  // An absent `create` means true, but a text such as "yes" is refused rather than read as either.
  auto create = w.find("create");
  if (create != w.end() && !create->is_boolean()) return fail("window: `create` must be a boolean");
  out.create = create == w.end() ? true : create->get<bool>();
  return out;
}

}  // namespace

// The pointer leads into `windows`, so it is valid only until that list changes or the
// configuration goes away. With duplicate labels, which parsing accepts, the first entry wins.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<AppConfig> parse_app_config(std::string_view json_text) {
  Json doc = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return fail("app.json is not a JSON object");
  AppConfig cfg;
  for (auto [key, slot] :
       {std::pair{"productName", &cfg.product_name}, std::pair{"version", &cfg.version},
        std::pair{"identifier", &cfg.identifier}}) {
    auto v = text_at(doc, key, "app.json");
    if (!v) return Error{v.error()};
    *slot = *v;
  }
  if (const auto pkg = doc.find("package"); pkg != doc.end() && pkg->is_object()) {
    cfg.package_name = pkg->value("name", std::string());
    cfg.description = pkg->value("description", std::string());
  }
  // The conditional yields a temporary copy, which the const reference keeps alive until the
  // function returns.
  const Json& app = doc.contains("app") ? doc["app"] : Json::object();
  if (!app.is_object()) return fail("app.json: `app` must be an object");
  if (const auto wins = app.find("windows"); wins != app.end()) {
    if (!wins->is_array()) return fail("app.json: `app.windows` must be a list");
    for (const auto& w : *wins) {
      auto parsed = parse_window(w);
      if (!parsed) return Error{parsed.error()};
      cfg.windows.push_back(std::move(*parsed));
    }
  }
  // `contains` is false for anything but an object, so a `security` value of another type counts
  // as having no policy.
  if (const auto sec = app.find("security"); sec != app.end() && sec->contains("csp")) {
    const Json& csp = (*sec)["csp"];
    if (!csp.is_array()) return fail("app.json: `csp` must be a list of directives");
    for (const auto& d : csp) {
      if (!d.is_array() || d.empty())
        return fail("app.json: a CSP directive must be a non-empty list");
      std::vector<std::string> directive;
      for (const auto& part : d) {
        if (!part.is_string()) return fail("app.json: CSP sources must be texts");
        directive.push_back(part.get<std::string>());
      }
      cfg.csp.push_back(std::move(directive));
    }
  }
  if (const auto plugins = doc.find("plugins");
      plugins != doc.end() && plugins->contains("updater")) {
    const Json& up = (*plugins)["updater"];
    if (!up.is_object()) return fail("app.json: `plugins.updater` must be an object");
    for (const auto& e : up.value("endpoints", Json::array())) {
      if (!e.is_string()) return fail("app.json: updater endpoints must be texts");
      cfg.updater_endpoints.push_back(e.get<std::string>());
    }
    cfg.updater_pubkey = up.value("pubkey", std::string());
  }
  return cfg;
}

// Hashes are appended as given, so they must already carry their quotes. `script-src 'self'` with
// the hash `'sha256-x'` becomes `script-src 'self' 'sha256-x'`, and directives are joined by `; `.
std::string render_csp(const std::vector<std::vector<std::string>>& directives,
                       const std::vector<std::string>& script_hashes) {
  std::string out;
  bool has_script_src = false;
  auto append_directive = [&out](const std::vector<std::string>& parts,
                                 const std::vector<std::string>& extra) {
    if (!out.empty()) out += "; ";
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) out += ' ';
      out += parts[i];
    }
    for (const auto& e : extra) out += ' ' + e;
  };
  for (const auto& d : directives) {
    // Only this exact name takes the hashes; `script-src-elem` is copied unchanged.
    const bool script = d.front() == "script-src";
    has_script_src = has_script_src || script;
    append_directive(d, script ? script_hashes : std::vector<std::string>{});
  }
  // Inline scripts of our own build stay allowed by hash; default-src alone would block them.
  if (!has_script_src && !script_hashes.empty()) {
    std::vector<std::string> d{"script-src", "'self'"};
    append_directive(d, script_hashes);
  }
  return out;
}

}  // namespace mivo
