#include "platform/files.h"

#include <system_error>
#include <utility>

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
  // Ordinal comparison ignores case without depending on the user's locale.
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}
#else
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }
#endif

}  // namespace

std::string path_length_fault(std::string_view utf8_path) {
#ifdef _WIN32
  constexpr std::size_t kLimit = 32'767;
  const std::size_t length = widen(utf8_path).size();
  const char* unit = " UTF-16 units";
#else
  constexpr std::size_t kLimit = 4'095;
  const std::size_t length = utf8_path.size();
  const char* unit = " bytes";
#endif
  if (length <= kLimit) return {};
  return "the path is " + std::to_string(length) + unit + " long, longer than the system allows (" +
         std::to_string(kLimit) + ")";
}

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
  // Walks both paths in step; running out of `dir` first means containment. "/a/b" holds "/a/b/c",
  // but "/a" is not within "/a/b" because its components end too early.
  for (; d != dir.end(); ++d, ++p) {
    // A trailing separator shows up as one empty last component.
    if (d->empty() && std::next(d) == dir.end()) return true;
    if (p == path.end() || !same_name(*d, *p)) return false;
  }
  return true;
}

std::string windows_path_fault(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Either slash counts, so "//server" is refused like its backslash form.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    return "an extended, device or network path";
  }
  if (path.size() >= 4 && separator(path[0]) && path.substr(1, 2) == "??" && separator(path[3])) {
    return "an object-manager path";
  }
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  // The search skips a drive letter's colon: "C:\a.txt" passes, while "C:\a.txt:s" and "a.txt:s"
  // are refused.
  if (path.find(':', drive ? 2 : 0) != std::string_view::npos) return "a stream name";
  std::size_t start = 0;
  // Each round takes one component. For "a\b" the start goes 0, 2, 4 and the loop ends; after a
  // trailing separator it equals the size and gives an empty part, which is skipped.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !separator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." &&
        (part.back() == '.' || part.back() == ' ')) {
      return "a name that ends in a dot or a blank";
    }
    start = end + 1;
  }
  return {};
}

bool is_replace_temp_name(std::string_view file_name, std::string_view name) {
  constexpr std::size_t kRandomLetters = 6;
  // Two dots and six random characters: for "a.db" the length must be 4 + 2 + 6 = 12, as in
  // ".a.db.x7Kq2Z". The exact length also keeps the indexes below in range.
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
  // The error-code forms do not throw on a folder that cannot be read; the scan just stops.
  for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    if (!is_replace_temp_name(file_name, path_to_utf8(entry->path().filename()))) continue;
    // Only plain files: a folder of that name was not made by this program.
    std::error_code ignored;
    // A file that cannot be removed is skipped, and the scan goes on.
    if (entry->is_regular_file(ignored)) (void)remove_file(entry->path());
  }
}

}  // namespace ombrevo::platform
