#include "platform/files.h"

#include <system_error>

#include "platform/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ombrevo::platform {
namespace {

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

#ifdef _WIN32
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  // A separator is a separator whichever way it leans.
  if ((x == L"\\" || x == L"/") && (y == L"\\" || y == L"/")) return true;
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}
#else
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }
#endif

}  // namespace

bool is_within(const std::filesystem::path& dir_in, const std::filesystem::path& path_in) {
#ifdef _WIN32
  const std::filesystem::path dir(without_verbatim_prefix(dir_in.native()));
  const std::filesystem::path path(without_verbatim_prefix(path_in.native()));
#else
  const std::filesystem::path& dir = dir_in;
  const std::filesystem::path& path = path_in;
#endif
  auto d = dir.begin();
  auto p = path.begin();
  for (; d != dir.end(); ++d, ++p) {
    // A trailing separator shows up as one empty last component.
    if (d->empty() && std::next(d) == dir.end()) return true;
    if (p == path.end() || !same_name(*d, *p)) return false;
  }
  return true;
}

bool is_replace_temp_name(std::string_view file_name, std::string_view name) {
  constexpr std::size_t kRandomLetters = 6;
  if (name.size() != file_name.size() + 2 + kRandomLetters) return false;
  if (name[0] != '.' || name.substr(1, file_name.size()) != file_name) return false;
  if (name[1 + file_name.size()] != '.') return false;
  for (char c : name.substr(2 + file_name.size())) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

void remove_replace_leftovers(const std::filesystem::path& path) {
  const std::string file_name = path_to_utf8(path.filename());
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    if (!is_replace_temp_name(file_name, path_to_utf8(entry->path().filename()))) continue;
    // Only plain files: a folder of that name was not made by this program.
    std::error_code ignored;
    if (entry->is_regular_file(ignored)) (void)remove_file(entry->path());
  }
}

}  // namespace ombrevo::platform
