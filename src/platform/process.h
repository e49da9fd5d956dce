#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.h"

// What the operating system tells about this process and its peers.
namespace ombrevo::platform {

// Raises this process's soft limit of open file handles to the hard limit (Linux), so that a
// flood of connections meets the hard limit rather than the default 1024. Nothing on Windows.
void raise_open_file_limit();

// Windows: from here on, libraries are looked for in the system folder only (never the current
// folder, the PATH or the executable's own folder), so that a DLL planted beside the executable
// or anywhere on the PATH is not loaded in place of a system one. Call first thing in main().
// Nothing on Linux.
void restrict_library_search();

// Windows: loads the library `file_name` (UTF-8) that ships beside the executable, by its full
// path, resolving its own imports from that folder and the system folder only. Answers the module
// handle, or the folder and the system's description of the failure. Fails on Linux.
Result<void*> load_shipped_library(std::string_view file_name);

// A function of a loaded library, cast by the caller to its own type.
using LibraryFunction = void (*)();

// The function `name` that `library` (a handle from load_shipped_library()) exports, or nullptr
// when it exports none of that name.
LibraryFunction library_function(void* library, const char* name);

// Releases a handle from load_shipped_library().
void unload_library(void* library);

// This process's account (Linux: the real user id; Windows: 0).
unsigned current_account();

// One end of a TCP connection: an IPv4 address (first 4 bytes) or an IPv6 address, and a port.
struct TcpEnd {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
};

// The account that owns the socket whose own end is `local` and whose peer is `remote`, looked up
// in `table`, the text of /proc/net/tcp (IPv4) or /proc/net/tcp6 (IPv6); nullopt when no row
// matches or the row's socket has no inode (closing or in TIME_WAIT, shown as uid 0 whoever owned
// it).
std::optional<unsigned> find_tcp_socket_owner(std::string_view table, const TcpEnd& local,
                                              const TcpEnd& remote);

// The account that owns the socket of this machine whose own end is `local` and whose peer is
// `remote`, for a loopback connection (both ends on this machine). On Linux one look-up in the
// kernel's socket diagnostics (netlink sock_diag, by the connection's addresses), which costs the
// same however many sockets are open and waits at most a quarter of a second; only a kernel
// without them makes it read /proc/net/tcp or tcp6 instead. nullopt when no such socket is open
// (any more) or its owner cannot be proven (a socket without an inode: closing or in TIME_WAIT).
// Fails when the kernel cannot be asked; on Windows always fails ("not supported").
Result<std::optional<unsigned>> tcp_socket_owner(const TcpEnd& local, const TcpEnd& remote);

}  // namespace ombrevo::platform
