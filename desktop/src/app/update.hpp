#pragma once
// Updates: downloading a release over HTTPS, checking its minisign signature and swapping the
// running executable for it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace mivo::host {

/// Decodes a base64 text that must hold UTF-8; failures read "bad <label>: <why>".
Result<std::string> decode_base64_text(const std::string& label, std::string_view base64);

/// A minisign public key: its 8-byte id and the Ed25519 key.
struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

/// A minisign signature file.
struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

/// Reads the text of a minisign public-key file (comment line, then the key line).
Result<MinisignKey> parse_minisign_key(std::string_view text);
/// Reads the text of a minisign signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);
/// The BLAKE2b-512 digest a pre-hashed minisign signature covers.
using MinisignDigest = std::array<unsigned char, 64>;
/// Checks `data` as minisign does: same key id, pre-hashed only, and the global signature over
/// the trusted comment. Any failure is "signature does not match".
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view data);
/// The same check over the digest of the data.
Status verify_minisign_digest(const MinisignKey& key, const MinisignSignature& sig,
                              const MinisignDigest& digest);

/// Hashes bytes on a thread of its own while they arrive, so a download is verified as it lands.
class StreamHasher {
 public:
  StreamHasher();
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;
  StreamHasher(StreamHasher&&) = delete;
  StreamHasher& operator=(StreamHasher&&) = delete;
  ~StreamHasher();
  void add(std::string_view bytes);
  /// Waits for every byte added so far and gives the digest.
  MinisignDigest finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

/// How a download may go.
struct DownloadLimits {
  size_t max_bytes = size_t{256} * 1024 * 1024;
  long max_redirects = 10;
  std::chrono::seconds connect_timeout{20};
  /// A transfer slower than one byte a second for this long is given up.
  std::chrono::seconds stall_timeout{30};
};

/// Where downloads get their trust from.
struct TrustRoots {
  /// PEM certificates to trust instead of the system's store (the portable build's built-in set).
  std::optional<std::string> pem;
};

/// GETs an https address whole into memory; redirects must stay on https. A status of 400 or more
/// fails with the client's text. `cancel` ends the transfer early when set.
Result<std::string> download(const std::string& url, const TrustRoots& roots,
                             const DownloadLimits& limits = {},
                             const std::atomic<bool>* cancel = nullptr,
                             StreamHasher* hasher = nullptr);

/// The running executable's path with the file name "mivo.old.exe".
std::filesystem::path old_exe_path(const std::filesystem::path& executable);

/// Whether `executable` is the way back that an update parked, "mivo.old.exe", itself.
bool is_parked_executable(const std::filesystem::path& executable);

/// Puts `bytes` in place of `executable`: written as "mivo.new.exe" in `staging_dir`, the running
/// file kept as "mivo.old.exe" beside itself, the new one renamed over it, so that the program's
/// path always holds a whole program. Refused when `executable` is the parked file itself.
Status swap_executable(std::string_view bytes, const std::filesystem::path& staging_dir,
                       const std::filesystem::path& executable);

/// Downloads, verifies and swaps in a new executable; one update at a time.
class SelfUpdater {
 public:
  /// `public_key_base64`: the base64 text of the minisign public-key file.
  SelfUpdater(TrustRoots roots, std::string public_key_base64, std::filesystem::path staging_dir,
              std::filesystem::path executable, DownloadLimits limits = {});
  SelfUpdater(const SelfUpdater&) = delete;
  SelfUpdater& operator=(const SelfUpdater&) = delete;
  SelfUpdater(SelfUpdater&&) = delete;
  SelfUpdater& operator=(SelfUpdater&&) = delete;
  ~SelfUpdater() = default;

  /// `signature_base64`: the base64 text of the signature file.
  Status update(const std::string& url, const std::string& signature_base64);
  /// Downloads `url` and checks it against the signature; nothing is written.
  Result<std::string> fetch_verified(const std::string& url, const std::string& signature_base64);
  /// Verifies `signature_base64` over `bytes` with the built-in key.
  Status verify(std::string_view bytes, const std::string& signature_base64) const;
  /// Ends a running download at once (quitting must not wait for the network).
  void cancel() { m_cancel = true; }

 private:
  TrustRoots m_roots;
  std::string m_public_key;
  std::filesystem::path m_staging;
  std::filesystem::path m_executable;
  DownloadLimits m_limits;
  std::atomic<bool> m_cancel{false};
  std::mutex m_busy;
};

}  // namespace mivo::host

namespace mivo::host {

/// Whether `candidate` is a higher dotted version than `current`; a part that is not a number
/// decides its pair as not newer.
bool is_newer(std::string_view candidate, std::string_view current);

/// The installer updater of a build without an installer: it checks the release manifest of its
/// own endpoint and installs what that check found by verifying and swapping, as the portable
/// build does.
class InstallerUpdater {
 public:
  /// `endpoint` may hold "{{target}}", replaced by this platform's target name.
  InstallerUpdater(std::string endpoint, std::string current_version,
                   std::shared_ptr<SelfUpdater> self, TrustRoots roots);

  /// Null when nothing newer is out, else {version, currentVersion, notes}.
  Result<nlohmann::json> check();
  /// Installs the release the last check found.
  Status download_and_install();

  /// This platform's target name in manifest addresses.
  static constexpr const char* kTarget = "linux";
  /// The manifest entry this build installs.
  static constexpr const char* kPlatformKey = "linux-x86_64";

 private:
  struct Found {
    std::string url;
    std::string signature;
  };
  std::string m_endpoint;
  std::string m_current;
  std::shared_ptr<SelfUpdater> m_self;
  TrustRoots m_roots;
  std::mutex m_mutex;
  std::optional<Found> m_found;
};

}  // namespace mivo::host
