#include <cstdint>
#include <utility>

#include "platform/data_lock.h"

namespace ombrevo::platform {

std::string data_folder_tag(const std::filesystem::path& data_dir) {
  std::string key = data_dir.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
#ifdef _WIN32
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  // FNV-1a: the tag only has to tell data folders apart, not keep a secret.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "ombrevo-";
  // Sixteen steps of four bits, highest first, keep leading zeros.
  for (int shift = 60; shift >= 0; shift -= 4) tag += kHex[(hash >> shift) & 0xf];
  return tag;
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    DataFolderLock gone(std::move(*this));
    handle_ = std::exchange(other.handle_, kNone);
    folder_handle_ = std::exchange(other.folder_handle_, kNone);
  }
  return *this;
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)),
      folder_handle_(std::exchange(other.folder_handle_, kNone)) {}

}  // namespace ombrevo::platform
