/*
 * Fills a caller's buffer from the operating system's random source, with one call to
 * BCryptGenRandom on Windows and a loop over getrandom elsewhere. An empty buffer succeeds without
 * a call in the loop.
 */
#include "platform/random.h"

#include <cerrno>

#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace ombrevo::platform {

Status fill_random(std::span<std::byte> out) {
#ifdef _WIN32
  NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Error("BCryptGenRandom failed");
  return ok();
#else
  size_t filled = 0;
  while (filled < out.size()) {
    // One call may deliver fewer bytes than asked, so each round asks only for what is still
    // lacking.
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // A signal arrived before any byte was delivered; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return Error(describe_errno(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return ok();
#endif
}

}  // namespace ombrevo::platform
