// What the benchmark probes share: the host started on a data folder with the embedded page, and
// the proportional memory of a process family.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "app/embedded.hpp"
#include "app/host.hpp"

namespace mivo::bench {

namespace fs = std::filesystem;


inline long pss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

inline int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// This process and every process below it (WebKit's, through the sandbox launcher).
inline std::set<int> family(int root) {
  std::set<int> out{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (!out.contains(pid) && out.contains(parent_of(pid))) grew = out.insert(pid).second;
    }
  }
  return out;
}

// The process's short name: the host itself, WebKitWebProcess, WebKitNetworkProcess, ….
inline std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

inline long family_pss_kib(size_t* processes, std::string* split = nullptr) {
  long pss = 0;
  const auto procs = family(getpid());
  std::map<std::string, long> by_name;
  for (int pid : procs) {
    const long own = pss_kib(pid);
    pss += own;
    by_name[pid == getpid() ? std::string("host") : process_name(pid)] += own;
  }
  *processes = procs.size();
  if (split) {
    std::ostringstream out;
    out << "{";
    for (auto it = by_name.begin(); it != by_name.end(); ++it) {
      if (it != by_name.begin()) out << ",";
      out << "\"" << it->first << "\":" << it->second;
    }
    out << "}";
    *split = out.str();
  }
  return pss;
}

inline std::unique_ptr<mivo::App> start_host(const fs::path& data) {
  using namespace mivo;
  host::RunOptions o;
  o.make_backend = make_gtk_backend;
  o.settings.data_dir = data;
  auto ctx =
      build_context(generated::kAppJson, generated::kCapabilitiesJson, generated::page_assets());
  if (!ctx) return nullptr;
  auto app = host::build(std::move(o), std::move(*ctx));
  if (!app) {
    std::cerr << app.error() << "\n";
    return nullptr;
  }
  return std::move(*app);
}

}  // namespace mivo::bench
