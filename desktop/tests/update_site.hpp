#pragma once
// Starts the fake update site (tools/fake-services) for one test suite and reads what it printed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mivo::testing {

class UpdateSiteProcess {
 public:
  /// Publishes each file of `files` with its signature; info() holds the site's answer line.
  explicit UpdateSiteProcess(const std::vector<std::string>& files) {
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      setpgid(0, 0);
      std::vector<std::string> args{
          "npx", "--no-install", "tsx",
          std::string(MIVO_REPO_DIR) + "/tools/fake-services/src/updateSiteMain.ts"};
      args.insert(args.end(), files.begin(), files.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (chdir(MIVO_REPO_DIR) != 0) _exit(127);
      execvp("npx", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    m_stdin = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    m_info = nlohmann::json::parse(line, nullptr, false);
  }
  UpdateSiteProcess(const UpdateSiteProcess&) = delete;
  UpdateSiteProcess& operator=(const UpdateSiteProcess&) = delete;
  UpdateSiteProcess(UpdateSiteProcess&&) = delete;
  UpdateSiteProcess& operator=(UpdateSiteProcess&&) = delete;
  ~UpdateSiteProcess() {
    if (m_stdin >= 0) close(m_stdin);  // the site stops when its input ends
    if (m_pid > 0) {
      int status = 0;
      for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
      if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
    }
  }

  /// Sets manifests while the site runs: `line` is one {target: manifest} object in JSON.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return m_stdin >= 0 && write(m_stdin, text.data(), text.size()) == ssize_t(text.size());
  }

  bool ok() const { return m_info.is_object(); }
  const nlohmann::json& info() const { return m_info; }
  std::string origin() const { return m_info.value("origin", ""); }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  nlohmann::json m_info;
};

}  // namespace mivo::testing
