#include "backup/backup_format.h"

#include <vector>

#include "platform/system.h"

namespace ombrevo::backup {
namespace {

bool is_separator(char c, PathSystem system) {
  return c == '/' || (system == PathSystem::kWindows && c == '\\');
}

// The components of `path`, empty ones (doubled separators) dropped. A leading separator or a
// Windows drive stays in the first component's place as given by `root_marker`.
std::vector<std::string_view> components(std::string_view path, PathSystem system) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i], system)) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b, PathSystem system) {
  if (system == PathSystem::kLinux) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool starts_at_root(std::string_view path, PathSystem system) {
  return !path.empty() && is_separator(path.front(), system);
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

std::string_view system_name(PathSystem system) {
  return system == PathSystem::kWindows ? "windows" : "linux";
}

std::optional<PathSystem> parse_system_name(std::string_view name) {
  if (name == "linux") return PathSystem::kLinux;
  if (name == "windows") return PathSystem::kWindows;
  return std::nullopt;
}

PathSystem this_system() { return platform::kWindows ? PathSystem::kWindows : PathSystem::kLinux; }

bool is_allowed_entry_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string_view part = path.substr(start, i - start);
      if (!is_plain_name(part)) return false;
      parts.push_back(part);
      start = i + 1;
    }
  }
  if (parts.size() == 1) {
    return parts[0] == "desktop-state.json" || parts[0] == "clinical-record.sqlite3";
  }
  return parts[0] == "patients" && parts.size() >= 3;
}

std::optional<std::string> move_media_path(std::string_view path, std::string_view old_root,
                                           PathSystem old_system, std::string_view new_root,
                                           PathSystem new_system) {
  if (old_root.empty() ||
      starts_at_root(path, old_system) != starts_at_root(old_root, old_system)) {
    return std::nullopt;
  }
  std::vector<std::string_view> root = components(old_root, old_system);
  std::vector<std::string_view> parts = components(path, old_system);
  if (root.empty() || parts.size() <= root.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (!same_name(root[i], parts[i], old_system)) return std::nullopt;
  }
  for (std::size_t i = root.size(); i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return std::nullopt;
  }
  const char separator = new_system == PathSystem::kWindows ? '\\' : '/';
  std::string moved(new_root);
  while (!moved.empty() && is_separator(moved.back(), new_system)) moved.pop_back();
  for (std::size_t i = root.size(); i < parts.size(); ++i) {
    moved += separator;
    moved += parts[i];
  }
  return moved;
}

std::string backup_file_name(std::string_view date, int number) {
  std::string name = "ombrevo-backup-";
  name += date;
  if (number > 0) name += "-" + std::to_string(number);
  return name + ".ombrevo-backup";
}

bool passphrase_long_enough(std::string_view passphrase) {
  std::size_t characters = 0;
  for (char c : passphrase) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters >= kMinPassphraseCharacters;
}

}  // namespace ombrevo::backup
