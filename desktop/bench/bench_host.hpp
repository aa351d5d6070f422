// What the benchmark probes share: the host started on a data folder with the embedded page, and
// the proportional memory of a process family.
#pragma once

#include <unistd.h>

#include <cstdlib>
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

// A process's proportional memory and the part of it backed by no file, from one read of its
// memory record.
struct Memory {
  long pss_kib = 0;
  long anon_kib = 0;
};

inline Memory memory_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  Memory m;
  while (in >> key) {
    if (key == "Pss:") in >> m.pss_kib;
    if (key == "Anonymous:") in >> m.anon_kib;
    in.ignore(1 << 20, '\n');
  }
  return m;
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

inline std::string json_object(const std::map<std::string, long>& values) {
  std::ostringstream out;
  out << "{";
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) out << ",";
    out << "\"" << it->first << "\":" << it->second;
  }
  out << "}";
  return out.str();
}

// PSS moves as other programs mapping the same libraries (other copies of WebKit) start and end:
// a process's anonymous memory, its heaps, is what stays put on a shared machine.
inline long family_pss_kib(size_t* processes, std::string* split = nullptr,
                           std::string* anon_split = nullptr) {
  long pss = 0;
  const auto procs = family(getpid());
  std::map<std::string, long> pss_by_name;
  std::map<std::string, long> anon_by_name;
  for (int pid : procs) {
    const Memory m = memory_of(pid);
    pss += m.pss_kib;
    const std::string name = pid == getpid() ? std::string("host") : process_name(pid);
    pss_by_name[name] += m.pss_kib;
    anon_by_name[name] += m.anon_kib;
  }
  *processes = procs.size();
  if (split) *split = json_object(pss_by_name);
  if (anon_split) *anon_split = json_object(anon_by_name);
  return pss;
}

// Where the memory is, mapping by mapping: with MIVO_BENCH_SMAPS=<folder>, each process's memory
// map at that moment is copied there as <name>-<pid>.smaps.
inline void keep_memory_maps() {
  const char* dir = std::getenv("MIVO_BENCH_SMAPS");
  if (!dir || !*dir) return;
  fs::create_directories(dir);
  for (int pid : family(getpid())) {
    const std::string name = pid == getpid() ? std::string("host") : process_name(pid);
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps", std::ios::binary);
    std::ofstream out(fs::path(dir) / (name + "-" + std::to_string(pid) + ".smaps"),
                      std::ios::binary);
    out << in.rdbuf();
  }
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
