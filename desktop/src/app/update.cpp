/*
 * Finds, downloads, verifies and installs a new build of the running program. InstallerUpdater
 * reads the release manifest, remembers a newer signed entry and hands its address and signature
 * to SelfUpdater, which downloads the file over https, checks the minisign signatures and swaps
 * the executable by rename. StreamHasher hashes the bytes on a second thread while they arrive, so
 * the digest is nearly ready when the download ends. download_and_install needs an earlier check
 * that found something, and the new build is written to disk only after both signatures match.
 * Failures travel back as texts in Result or Status.
 */
#include "update.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "framework/bridge.hpp"
#include "framework/files.hpp"
#include "framework/json_reader.hpp"

namespace mivo::host {

namespace fs = std::filesystem;

namespace {

// kNewExe is the staged build in the staging folder; kOldExe is the way back beside the program.
constexpr const char* kNewExe = "mivo.new.exe";
constexpr const char* kOldExe = "mivo.old.exe";
// The one text for every refusal by the two verify functions, whichever step refused.
constexpr const char* kNoMatch = "signature does not match";

Result<std::vector<unsigned char>> base64_bytes(std::string_view text) {
  // Three bytes for each four characters, plus three for an incomplete group. A 56-character key
  // line gets 56 / 4 * 3 + 3 = 45 bytes of room and fills 42; the resize below cuts the rest.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be skipped, so a space or line break stops the decoding. Because
  // `end` is passed, libsodium does not treat leftover text as an error itself; comparing it with
  // the end of the text does.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not valid base64");
  }
  out.resize(len);
  return out;
}

// The lines of a small text file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the last
  // line end leaves nothing behind it, so no empty line is added.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Reads errno when called, so it has to run before another system call replaces the value.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Syncing a folder makes the renames and links in it survive a power loss. It is best effort: a
// failure is not reported.
void sync_folder(const fs::path& dir) {
  if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The HTTP client is loaded by the first download, not with the program: libcurl and the TLS,
// LDAP and SSH libraries it brings cost every start ~25 ms of linking before main, for updates.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// decltype takes the types from curl's headers without needing its symbols at link time. Another
// curl function needs both a member here and a find line in curl_api.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// The library's functions, or why it could not be loaded (its name and the missing symbol).
Result<const CurlApi*> curl_api() {
  static std::once_flag once;
  static CurlApi api;
  static std::string error;
  // Loading happens once per process and its outcome is kept: after a failure every later call
  // returns the same error without another attempt. The library is not unloaded, so the pointers
  // stay valid.
  std::call_once(once, [] {
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      error = std::string(kCurlLibrary) + " could not be loaded: " + (why ? why : "");
      return;
    }
    // Stores the symbol in its slot with the slot's own type. Only the first missing name is kept
    // for the error text.
    auto find = [&](const char* name, auto& slot) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      if (!slot && error.empty()) error = std::string(kCurlLibrary) + " has no " + name;
    };
    find("curl_global_init", api.global_init);
    find("curl_easy_init", api.easy_init);
    find("curl_easy_setopt", api.easy_setopt);
    find("curl_easy_getinfo", api.easy_getinfo);
    find("curl_easy_perform", api.easy_perform);
    find("curl_easy_strerror", api.easy_strerror);
    find("curl_easy_cleanup", api.easy_cleanup);
    // Runs only when every slot is filled, and inside call_once, so the global set-up is done a
    // single time before any handle is made.
    if (error.empty()) api.global_init(CURL_GLOBAL_DEFAULT);
  });
  if (!error.empty()) return fail("the HTTP client could not start: " + error);
  return &api;
}

// Carries the function table because easy_cleanup is a loaded pointer, not a linked function.
struct CurlDeleter {
  const CurlApi* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// What the two callbacks share with download, reached through curl's user pointer. It must stay in
// place for the whole transfer; `body` never grows past max_bytes, and `hasher` and `cancel` may
// be null.
struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  StreamHasher* hasher = nullptr;
  std::string body;
  size_t max_bytes = 0;
  bool too_big = false;
  bool sized = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Tested before appending: with a limit of 12 and 10 bytes held, 2 more fit and 3 are refused.
  // too_big lets download tell this stop from other write errors.
  if (t->body.size() + n > t->max_bytes) {
    t->too_big = true;
    return 0;  // ends the transfer with a write error
  }
  if (!t->sized) {
    // One allocation for the announced length saves copying the body over and over as it grows.
    t->sized = true;
    // The announced length is only a hint. When it is unknown or above the limit nothing is
    // reserved, so a wrong header cannot claim more memory than max_bytes.
    curl_off_t length = -1;
    if (t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<size_t>(length) <= t->max_bytes) {
      t->body.reserve(static_cast<size_t>(length));
    }
  }
  t->body.append(data, n);
  // The hasher gets the same bytes in the same order as the body, which makes its digest that of
  // the returned text.
  if (t->hasher) t->hasher->add(std::string_view(data, n));
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  // A nonzero value makes curl abort the transfer. curl also calls this while no data arrives, so
  // cancelling works on a stalled connection too.
  return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

// Keys and signatures come as base64 around a whole minisign text, whose own lines hold base64
// again. This takes off the outer layer; `label` names the input in the error.
Result<std::string> decode_base64_text(const std::string& label, std::string_view base64) {
  auto bytes = base64_bytes(base64);
  if (!bytes) return fail("bad " + label + ": " + bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!is_utf8(text)) return fail("bad " + label + ": not UTF-8 text");
  return text;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return fail("not a minisign public key");
  auto raw = base64_bytes(lines[1]);
  if (!raw) return fail("key line: " + raw.error());
  // The 42 bytes are 2 for the algorithm "Ed", 8 for the key id and 32 for the key itself, which
  // gives the copy ranges 2 to 10 and 10 to the end.
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("not an Ed25519 minisign public key");
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = lines_of(text);
  // Four lines are needed, in this order: untrusted comment, signature, trusted comment, global
  // signature.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
    return fail("not a minisign signature");
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return fail("no trusted comment");
  auto raw = base64_bytes(lines[1]);
  if (!raw) return fail("signature line: " + raw.error());
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. "ED" marks
  // the pre-hashed kind and "Ed" the legacy one; both parse here, and verify_minisign_digest turns
  // the legacy one down.
  if (raw->size() != 74 || (*raw)[0] != 'E') return fail("unknown signature algorithm");
  MinisignSignature sig;
  if ((*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[1] != 'd') {
    return fail("unknown signature algorithm");
  }
  std::copy(raw->begin() + 2, raw->begin() + 10, sig.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), sig.signature.begin());
  // Kept without its prefix, because the global signature covers only the text that follows it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_bytes(lines[3]);
  if (!global) return fail("global signature: " + global.error());
  if (global->size() != 64) return fail("global signature has the wrong length");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                       std::string_view data) {
  if (sodium_init() < 0) return fail(kNoMatch);
  MinisignDigest digest{};
  // The same unkeyed hash that StreamHasher builds piece by piece, so whole buffers and streamed
  // downloads end in one check.
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return verify_minisign_digest(key, sig, digest);
}

Status verify_minisign_digest(const MinisignKey& key, const MinisignSignature& sig,
                              const MinisignDigest& digest) {
  if (sodium_init() < 0) return fail(kNoMatch);
  // Legacy signatures cover the raw bytes; only the pre-hashed kind is accepted.
  if (!sig.prehashed || sig.key_id != key.id) return fail(kNoMatch);
  // The first signature covers the digest of the file and the second covers the first signature
  // plus the trusted comment. Both must match under the same key.
  if (crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return fail(kNoMatch);
  }
  // The signed message is the 64 signature bytes followed directly by the comment: a 20-character
  // comment makes 84 bytes. Without this check a changed comment would go unnoticed.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return fail(kNoMatch);
  }
  return {};
}

// The mutex guards `queue` and `closed`. `hash` has no lock: the constructor sets it up before the
// worker starts, then the worker alone uses it, and finish reads it after the join.
struct StreamHasher::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool closed = false;
  crypto_generichash_state hash{};
  std::thread worker;
};

StreamHasher::StreamHasher() : m_state(std::make_unique<State>()) {
  (void)sodium_init();
  crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  // The worker holds a plain pointer to the State on the heap, which stays valid because the
  // destructor joins the thread before the State goes.
  m_state->worker = std::thread([s = m_state.get()] {
    std::unique_lock lock(s->mutex);
    while (true) {
      s->changed.wait(lock, [&] { return s->closed || !s->queue.empty(); });
      // An empty queue after the wait means closed. Chunks still queued when finish is called are
      // hashed first, so none is dropped.
      if (s->queue.empty()) return;
      std::string chunk = std::move(s->queue.front());
      s->queue.pop_front();
      // Hashing runs without the lock, so add does not have to wait for it.
      lock.unlock();
      crypto_generichash_update(&s->hash, reinterpret_cast<const unsigned char*>(chunk.data()),
                                chunk.size());
      lock.lock();
    }
  });
}

StreamHasher::~StreamHasher() {
  // Destroying a std::thread that is still joinable ends the process, so a hasher that was never
  // finished is finished here. After finish the thread is no longer joinable and nothing runs
  // twice.
  if (m_state->worker.joinable()) (void)finish();
}

void StreamHasher::add(std::string_view bytes) {
  {
    std::lock_guard lock(m_state->mutex);
    // Copies the bytes: curl reuses its buffer once the write callback returns, while the worker
    // may read the chunk later.
    m_state->queue.emplace_back(bytes);
  }
  m_state->changed.notify_one();
}

MinisignDigest StreamHasher::finish() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
  }
  m_state->changed.notify_one();
  // The join waits for the remaining chunks and makes the worker's writes to the hash visible
  // here. Call finish once and add nothing afterwards: the final step closes the hash state.
  if (m_state->worker.joinable()) m_state->worker.join();
  MinisignDigest digest{};
  crypto_generichash_final(&m_state->hash, digest.data(), digest.size());
  return digest;
}

Result<std::string> download(const std::string& url, const TrustRoots& roots,
                             const DownloadLimits& limits, const std::atomic<bool>* cancel,
                             StreamHasher* hasher) {
  // Returns the whole body in memory. The first call in the process also loads libcurl, so a
  // missing library shows up here as an ordinary error.
  auto loaded = curl_api();
  if (!loaded) return Error{loaded.error()};
  const CurlApi& api = **loaded;
  CurlHandle curl(api.easy_init(), CurlDeleter{&api});
  if (!curl) return fail("the HTTP client could not start");
  Transfer transfer;
  transfer.api = &api;
  transfer.curl = curl.get();
  transfer.hasher = hasher;
  transfer.max_bytes = limits.max_bytes;
  transfer.cancel = cancel;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Plain http, file: and the rest are refused, also as a redirect's target.
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  // HTTP answers of 400 and above become errors; otherwise the text of an error page would come
  // back as the downloaded file.
  api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for its timeouts, which do not suit a program with several
  // threads.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  // Less than one byte a second for the stall time ends the transfer. No limit is set on the total
  // time, so a slow download that keeps moving may finish.
  api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  // Refuses an announced length above the limit at the start; on_body counts what really arrives,
  // for answers that announce none.
  api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // curl leaves the progress callback off by default, and without it a cancel would never be
  // noticed.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  api.easy_setopt(c, CURLOPT_USERAGENT, "Mivo updater");
  api.easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_blob blob{};
  // Given roots take the place of curl's default ones; without them the defaults stay. The copy
  // flag makes curl keep its own copy of the data.
  if (roots.pem) {
    blob.data = const_cast<char*>(roots.pem->data());
    blob.len = roots.pem->size();
    blob.flags = CURL_BLOB_COPY;
    api.easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  const CURLcode code = api.easy_perform(c);
  // Size comes first, because a stop by on_body shows up in `code` as a mere write error. A limit
  // of 1 << 20 bytes is reported as 1 MiB.
  if (transfer.too_big || code == CURLE_FILESIZE_EXCEEDED) {
    return fail("the download is larger than " + std::to_string(limits.max_bytes >> 20) + " MiB");
  }
  if (code != CURLE_OK) {
    // The error buffer is more specific than the general text, but curl does not fill it for every
    // failure.
    const std::string detail = error[0] ? error : api.easy_strerror(code);
    return fail(detail);
  }
  return std::move(transfer.body);
}

fs::path old_exe_path(const fs::path& executable) {
  return executable.parent_path() / kOldExe;
}

// By name only: a kill between the second name and the rename leaves "mivo" and "mivo.old.exe"
// one file, and "mivo" started then is the program, which must still update.
bool is_parked_executable(const fs::path& executable) {
  return executable.filename() == kOldExe;
}

namespace {

/// Keeps the running file as the way back under `parked` while it stays where it is: a second
/// name for it, or, where the file system has none, a whole copy.
Status keep_way_back(const fs::path& executable, const fs::path& parked) {
  // A hard link costs no copying, and the file stays reachable by this name after the program's
  // own name moves to the new build.
  if (::link(executable.c_str(), parked.c_str()) == 0) return {};
  const std::string linking =
      errno_text("cannot keep " + executable.string() + " as " + parked.filename().string());
  std::error_code ec;
  const auto size = fs::file_size(executable, ec);
  // Without a size no copy can be made, so the reason the link failed is the one reported.
  if (ec) return fail(linking);
  std::string bytes(size, '\0');
  const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(linking + "; " + errno_text("cannot read " + executable.string()));
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.data() + got, size - got);
    // An interrupted read is repeated. Zero bytes means the file ended early, which the comparison
    // with `size` below reports.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != size) return fail(linking + "; cannot read " + executable.string() + " whole");
  // Written atomically, so a crash cannot leave half a copy under the parked name. The mode is set
  // afterwards, because the way back must be startable.
  if (Status s = write_file_atomic(parked, bytes); !s) return s;
  if (::chmod(parked.c_str(), 0755) != 0)
    return fail(errno_text("cannot make " + parked.string() + " executable"));
  return {};
}

}  // namespace

Status swap_executable(std::string_view bytes, const fs::path& staging_dir,
                       const fs::path& executable) {
  // Started as the way back itself: parking it would remove the running file and leave nothing.
  if (is_parked_executable(executable)) {
    return fail("this is the previous version kept as a way back (" +
                executable.filename().string() + "); update from the program beside it");
  }
  // The staging folder has to be on the same file system as the executable, since rename cannot
  // move a file across two.
  const fs::path staged = staging_dir / kNewExe;
  // A download killed while it was written left tens of megabytes beside it.
  remove_abandoned_temporaries(staged);
  if (Status s = write_file_atomic(staged, bytes); !s) return s;
  // Done before the rename, so the program's path never holds a file that cannot be started.
  if (::chmod(staged.c_str(), 0755) != 0)
    return fail(errno_text("cannot make " + staged.string() + " executable"));
  const fs::path parked = old_exe_path(executable);
  std::error_code ec;
  // link refuses a name that is already taken, so the way back of the previous update has to go
  // first.
  fs::remove(parked, ec);  // none there, or locked: keeping the way back below tells
  // The program's path never goes empty: the old file gets its second name first, and one rename
  // then puts the new one in its place.
  if (Status s = keep_way_back(executable, parked); !s) return s;
  // The rename replaces the name in one step. The running process keeps using the old file, which
  // now lives on as `parked`.
  if (::rename(staged.c_str(), executable.c_str()) != 0) {
    // The text is made before the clean-up, which could change errno. The old program is still at
    // its path, so its second name is no longer needed.
    const std::string first = errno_text("cannot move " + staged.string() + " into place");
    fs::remove(parked, ec);
    sync_folder(executable.parent_path());
    return fail(first);
  }
  sync_folder(executable.parent_path());
  sync_folder(staging_dir);
  return {};
}

SelfUpdater::SelfUpdater(TrustRoots roots, std::string public_key_base64, fs::path staging_dir,
                         fs::path executable, DownloadLimits limits)
    : m_roots(std::move(roots)),
      m_public_key(std::move(public_key_base64)),
      m_staging(std::move(staging_dir)),
      m_executable(std::move(executable)),
      m_limits(limits) {}

// Checks bytes already in memory, with the same reading of key and signature as fetch_verified.
// The key is decoded on each call, so a bad one is reported here and not by the constructor.
Status SelfUpdater::verify(std::string_view bytes, const std::string& signature_base64) const {
  auto key_text = decode_base64_text("public key", m_public_key);
  if (!key_text) return Error{key_text.error()};
  auto key = parse_minisign_key(*key_text);
  if (!key) return fail("bad public key: " + key.error());
  auto sig_text = decode_base64_text("signature", signature_base64);
  if (!sig_text) return Error{sig_text.error()};
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return fail("bad signature: " + sig.error());
  return verify_minisign(*key, *sig, bytes);
}

Result<std::string> SelfUpdater::fetch_verified(const std::string& url,
                                                const std::string& signature_base64) {
  // Key and signature are read before anything is fetched: a bad one needs no download.
  auto key_text = decode_base64_text("public key", m_public_key);
  if (!key_text) return Error{key_text.error()};
  auto key = parse_minisign_key(*key_text);
  if (!key) return fail("bad public key: " + key.error());
  auto sig_text = decode_base64_text("signature", signature_base64);
  if (!sig_text) return Error{sig_text.error()};
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return fail("bad signature: " + sig.error());
  StreamHasher hasher;
  auto bytes = download(url, m_roots, m_limits, &m_cancel, &hasher);
  // Finished before the download's result is looked at, so the worker has ended either way; after
  // a failed download the digest is not used.
  const MinisignDigest digest = hasher.finish();
  if (!bytes) return Error{bytes.error()};
  if (Status s = verify_minisign_digest(*key, *sig, digest); !s) return Error{s.error()};
  return std::move(*bytes);
}

Status SelfUpdater::update(const std::string& url, const std::string& signature_base64) {
  // Overlapping updates would remove each other's parked executable.
  std::lock_guard lock(m_busy);
  // The lock is held over both the download and the swap, so a second update waits for the first
  // to end.
  auto bytes = fetch_verified(url, signature_base64);
  if (!bytes) return Error{bytes.error()};
  if (m_executable.empty()) return fail("the running executable's path is not known");
  return swap_executable(*bytes, m_staging, m_executable);
}

}  // namespace mivo::host

namespace mivo::host {

// Compares dot-separated numbers from the left and takes a missing part as 0. "1.10.0" is newer
// than "1.9.3" because 10 > 9 as numbers, and "1.2" equals "1.2.0", which is not newer.
bool is_newer(std::string_view candidate, std::string_view current) {
  auto parts = [](std::string_view v) {
    std::vector<std::optional<unsigned long long>> out;
    while (true) {
      const size_t dot = v.find('.');
      const std::string_view part = v.substr(0, dot);
      std::optional<unsigned long long> n;
      // At most 18 digits, which always fit, so stoull cannot throw. An empty, longer or non-digit
      // part stays without a value.
      if (!part.empty() && part.size() < 19 &&
          std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        n = std::stoull(std::string(part));
      }
      out.push_back(n);
      if (dot == std::string_view::npos) break;
      v.remove_prefix(dot + 1);
    }
    return out;
  };
  const auto a = parts(candidate);
  const auto b = parts(current);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const auto x = i < a.size() ? a[i] : std::optional<unsigned long long>(0);
    const auto y = i < b.size() ? b[i] : std::optional<unsigned long long>(0);
    // A part without a value matters only when the comparison reaches it: "1.3.0-beta" beats
    // "1.2.0" at the second part, while "1.2.0-beta" against "1.2.0" stops here with false.
    if (!x || !y) return false;
    if (*x != *y) return *x > *y;
  }
  return false;
}

InstallerUpdater::InstallerUpdater(std::string endpoint, std::string current_version,
                                   std::shared_ptr<SelfUpdater> self, TrustRoots roots)
    : m_endpoint(std::move(endpoint)),
      m_current(std::move(current_version)),
      m_self(std::move(self)),
      m_roots(std::move(roots)) {
  // The first placeholder is filled in once here, so check can use the address as it stands.
  constexpr std::string_view kPlaceholder = "{{target}}";
  if (const size_t at = m_endpoint.find(kPlaceholder); at != std::string::npos)
    m_endpoint.replace(at, kPlaceholder.size(), kTarget);
}

Result<nlohmann::json> InstallerUpdater::check() {
  if (m_endpoint.empty()) return fail("no update endpoint is configured");
  DownloadLimits limits;
  // 1 << 20 is 1,048,576 bytes: a manifest is small, so it gets a limit of its own.
  limits.max_bytes = size_t{1} << 20;
  auto text = download(m_endpoint, m_roots, limits);
  if (!text) return Error{text.error()};
  // The manifest comes from the network: read with the same bounds as any outside text.
  const auto read = read_json(*text, kMaxMessageDepth);
  // Text that fails to parse becomes a JSON null and is refused by the same test as a manifest of
  // the wrong shape.
  const nlohmann::json manifest = read ? *read : nlohmann::json();
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
    return fail("the release manifest is not valid");
  const std::string version = manifest["version"].get<std::string>();
  // Taken only after the download, so a slow network does not hold up download_and_install, which
  // reads m_found under the same lock.
  std::lock_guard lock(m_mutex);
  // Cleared before the comparisons, so a check that finds nothing also forgets what an earlier one
  // found. A check that failed above leaves the earlier find in place.
  m_found.reset();
  if (!is_newer(version, m_current)) return nlohmann::json(nullptr);
  const auto platforms = manifest.value("platforms", nlohmann::json::object());
  const auto entry =
      platforms.is_object() ? platforms.value(kPlatformKey, nlohmann::json()) : nlohmann::json();
  // Only a signed build for this platform is an update; another platform's file never is.
  if (!entry.is_object() || !entry.value("url", nlohmann::json()).is_string() ||
      !entry.value("signature", nlohmann::json()).is_string()) {
    return nlohmann::json(nullptr);
  }
  // The address and signature stay here; the JSON returned below carries only the versions and the
  // notes.
  m_found = Found{entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
  const auto notes = manifest.value("notes", nlohmann::json());
  return nlohmann::json{{"version", version},
                        {"currentVersion", m_current},
                        {"notes", notes.is_string() ? notes.get<std::string>() : ""}};
}

Status InstallerUpdater::download_and_install() {
  std::optional<Found> found;
  {
    std::lock_guard lock(m_mutex);
    // Copied so that the lock is released before the long download, and a check can run meanwhile.
    found = m_found;
  }
  if (!found) return fail("no update was found by the last check");
  return m_self->update(found->url, found->signature);
}

}  // namespace mivo::host
