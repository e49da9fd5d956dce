/*
 * Finds the account behind a TCP connection by matching both of its ends against the kernel's
 * socket table, and reports or adjusts facts of the running process. tcp_socket_owner picks the
 * table by address family, reads it whole and hands the text to find_tcp_socket_owner. That search
 * compares text with text, so both ends are first written the way the kernel prints them. It makes
 * no system call and is built on every platform, while the other public functions have one body
 * for Windows and one for the rest.
 */
#include "platform/process.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/files.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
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
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const std::vector<std::string_view> fields = fields_of(line);
    // The header row drops out here as well, since its column titles never equal an address.
    if (fields.size() < 8 || fields[1] != want_local || fields[2] != want_remote) continue;
    unsigned uid = 0;
    auto [stop, error] =
        std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    // The whole field must be a number; a row with anything left over is passed by and the search
    // goes on.
    if (error != std::errc() || stop != fields[7].data() + fields[7].size()) continue;
    return uid;
  }
  return std::nullopt;
}

#ifdef _WIN32

void raise_open_file_limit() {}

unsigned current_account() { return 0; }

Result<std::optional<unsigned>> tcp_socket_owner(const TcpEnd&, const TcpEnd&) {
  return Error("not supported");
}

#else

void raise_open_file_limit() {
  struct rlimit limit;
  // Raising the soft limit as far as the hard one needs no privilege, so a failure is simply left
  // at the old limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

unsigned current_account() { return static_cast<unsigned>(::getuid()); }

Result<std::optional<unsigned>> tcp_socket_owner(const TcpEnd& local, const TcpEnd& remote) {
  // The local end alone chooses the table, so both ends must be of the same family to match a row.
  Result<std::string> table = read_whole_file(local.ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!table) return Error(table.error());
  return find_tcp_socket_owner(*table, local, remote);
}

#endif

}  // namespace ombrevo::platform
