#include "platform/process.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/app_dirs.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#else
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#endif

namespace ombrevo::platform {
namespace {

// "0100007F:1F90": each group of four address bytes as one 32-bit number in the machine's
// (little-endian) order, then the port.
std::string proc_net_text(const TcpEnd& end) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t size = end.ipv6 ? 16 : 4;
  std::string text;
  for (std::size_t group = 0; group < size; group += 4) {
    for (std::size_t i = 4; i-- > 0;) {
      const std::uint8_t byte = end.address[group + i];
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  text += ':';
  // The port is printed as a plain number, highest digit first and padded to four: 80 becomes
  // 0050.
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(end.port >> shift) & 15];
  return text;
}

// The views point into `line`, so they are good only as long as the table text is.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::optional<unsigned> find_tcp_socket_owner(std::string_view table, const TcpEnd& local,
                                              const TcpEnd& remote) {
  const std::string want_local = proc_net_text(local);
  const std::string want_remote = proc_net_text(remote);
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() < 10 || fields[1] != want_local || fields[2] != want_remote) continue;
    // A socket without an inode (closing, or in TIME_WAIT) is shown with the uid 0 whoever owned
    // it: its owner cannot be told.
    if (fields[9] == "0") return std::nullopt;
    unsigned uid = 0;
    auto [stop, error] =
        std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error != std::errc() || stop != fields[7].data() + fields[7].size()) continue;
    return uid;
  }
  return std::nullopt;
}

#ifdef _WIN32

void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

Result<void*> load_shipped_library(std::string_view file_name) {
  Result<std::filesystem::path> folder = resource_dir();
  if (!folder) return Error("the executable's folder is unknown: " + folder.error());
  const std::filesystem::path library = *folder / path_from_utf8(file_name);
  HMODULE module = LoadLibraryExW(
      library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return Error(path_to_utf8(library) + ": " + describe_windows_error(GetLastError()));
  }
  return static_cast<void*>(module);
}

LibraryFunction library_function(void* library, const char* name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<LibraryFunction>(address);
}

void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void raise_open_file_limit() {}

unsigned current_account() { return 0; }

Result<std::optional<unsigned>> tcp_socket_owner(const TcpEnd&, const TcpEnd&) {
  return Error("not supported");
}

#else

void restrict_library_search() {}

Result<void*> load_shipped_library(std::string_view) { return Error("not supported"); }

LibraryFunction library_function(void*, const char*) { return nullptr; }

void unload_library(void*) {}

void raise_open_file_limit() {
  struct rlimit limit;
  // Raising the soft limit as far as the hard one needs no privilege, so a failure is simply left
  // at the old limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

unsigned current_account() { return static_cast<unsigned>(::getuid()); }

#ifdef __linux__
namespace {

// What the kernel's socket diagnostics tell about one socket.
struct Diagnosis {
  enum Kind { kOwned, kUnproven, kAbsent, kUnsupported } kind;
  unsigned uid = 0;
};

// Asks the kernel, through netlink's socket diagnostics, for the one socket with these ends: a
// hash look-up in the kernel, however many sockets are open. Waits at most kDiagWait for the
// answer.
Result<Diagnosis> diagnose_socket(const TcpEnd& local, const TcpEnd& remote) {
  constexpr timeval kDiagWait{0, 250'000};
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) {
    const int error = errno;
    if (error == EPROTONOSUPPORT || error == EAFNOSUPPORT)
      return Diagnosis{Diagnosis::kUnsupported};
    return Error(describe_errno(error));
  }
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kDiagWait, sizeof kDiagWait);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = local.ipv6 ? AF_INET6 : AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(local.port);
  message.request.id.idiag_dport = htons(remote.port);
  const std::size_t address_size = local.ipv6 ? 16 : 4;
  std::memcpy(message.request.id.idiag_src, local.address.data(), address_size);
  std::memcpy(message.request.id.idiag_dst, remote.address.data(), address_size);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const int error = errno;
    ::close(fd);
    return Error(describe_errno(error));
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t got;
  do {
    got = ::recv(fd, answer, sizeof answer, 0);
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (got < 0) return Error(describe_errno(error));
  int left = static_cast<int>(got);
  for (auto* part = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(part, left);
       part = NLMSG_NEXT(part, left)) {
    if (part->nlmsg_type == NLMSG_ERROR) {
      const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(part))->error;
      // No such socket; a kernel without TCP diagnostics says the same (told apart by the caller).
      if (code == ENOENT) return Diagnosis{Diagnosis::kAbsent};
      if (code == EOPNOTSUPP || code == EINVAL) return Diagnosis{Diagnosis::kUnsupported};
      return Error(describe_errno(code));
    }
    if (part->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
    // A socket without an inode (closing, or in TIME_WAIT) carries the uid 0 whoever owned it:
    // its owner cannot be told.
    if (found->idiag_inode == 0) return Diagnosis{Diagnosis::kUnproven};
    return Diagnosis{Diagnosis::kOwned, found->idiag_uid};
  }
  return Error("the kernel's socket diagnostics gave no answer");
}

}  // namespace
#endif

Result<std::optional<unsigned>> tcp_socket_owner(const TcpEnd& local, const TcpEnd& remote) {
#ifdef __linux__
  Result<Diagnosis> diagnosis = diagnose_socket(local, remote);
  if (!diagnosis) return Error(diagnosis.error());
  if (diagnosis->kind == Diagnosis::kAbsent) {
    // The other end of a loopback connection is on this machine too: when the kernel cannot find
    // that one either, it has no TCP diagnostics.
    Result<Diagnosis> mirror = diagnose_socket(remote, local);
    if (!mirror) return Error(mirror.error());
    if (mirror->kind != Diagnosis::kAbsent) return std::optional<unsigned>();
    diagnosis->kind = Diagnosis::kUnsupported;
  }
  switch (diagnosis->kind) {
    case Diagnosis::kOwned:
      return std::optional<unsigned>(diagnosis->uid);
    case Diagnosis::kUnproven:
    case Diagnosis::kAbsent:
      return std::optional<unsigned>();
    case Diagnosis::kUnsupported:
      break;
  }
#endif
  Result<std::string> table = read_whole_file(local.ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!table) return Error(table.error());
  return find_tcp_socket_owner(*table, local, remote);
}

#endif

}  // namespace ombrevo::platform
