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

#ifdef _WIN32
namespace {

// bcrypt.dll is no known DLL, so an import of it would be looked for beside the executable first:
// it is loaded from the system folder at run time instead.
decltype(&BCryptGenRandom) system_gen_random() {
  static const auto gen_random = [] {
    HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return decltype(&BCryptGenRandom)(nullptr);
    return reinterpret_cast<decltype(&BCryptGenRandom)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "BCryptGenRandom")));
  }();
  return gen_random;
}

}  // namespace
#endif

Status fill_random(std::span<std::byte> out) {
#ifdef _WIN32
  const auto gen_random = system_gen_random();
  if (gen_random == nullptr) return Error("BCryptGenRandom is not available");
  NTSTATUS status = gen_random(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                               static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Error("BCryptGenRandom failed");
  return ok();
#else
  size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error(describe_errno(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return ok();
#endif
}

}  // namespace ombrevo::platform
