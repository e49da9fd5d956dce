#include "shell/instance_name.h"

#include <cstdint>

namespace ombrevo::shell {

std::string instance_name(const std::filesystem::path& data_dir) {
  std::string key = data_dir.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
#ifdef _WIN32
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  // FNV-1a: the name only has to tell data folders apart, not keep a secret.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "ombrevo-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xf];
  return name;
}

}  // namespace ombrevo::shell
