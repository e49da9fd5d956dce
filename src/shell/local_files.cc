/*
 * Maps between file paths and URL text, and decides whether and as what a file may be served. A
 * request path goes through percent_decode once, then resolve_local_file, which follows links
 * before it tests the scope and only then looks for a regular file. media_type_for works apart
 * from these on a name and some leading bytes that the caller supplies. Failures come back as
 * nullopt or a status.
 */
#include "shell/local_files.h"

#include "platform/files.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <utility>

namespace ombrevo::shell {
namespace fs = std::filesystem;
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower_extension(std::string_view name) {
  // Drops the folders first, so that "dir.mp4/noext" has no extension instead of taking one from
  // its folder. Both separators count on every system.
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kUnreserved = "-_.!~*'()";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Keeps the shift below within 0 to 15: the byte 0xC3 gives 12 and 3, hence "%C3". A negative
    // char would index outside kHex.
    auto u = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 kUnreserved.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%2" the index would reach 2, which is its size.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Catches a NUL that stands in the text as well as one written as %00.
    if (c == '\0') return std::nullopt;
    // Decoded characters are not looked at again, so "%252F" becomes "%2F" and not "/".
    out += c;
  }
  return out;
}

LocalFileLookup resolve_local_file(std::string_view decoded_path,
                                   const std::vector<fs::path>& scope) {
  LocalFileLookup lookup;
  // UTF-8 on every system (a path on Windows is UTF-16, whatever the code page).
  fs::path requested = platform::path_from_utf8(decoded_path);
  // An empty path is not absolute either, so it ends here as forbidden.
  if (!requested.is_absolute()) {
    lookup.status = LocalFileStatus::kForbidden;
    return lookup;
  }
  std::error_code ec;
  // A missing file still has a place: judge the scope by where it would be, so that a
  // missing file outside the scope is refused rather than reported as absent.
  fs::path canonical = fs::weakly_canonical(requested, ec);
  // A path that cannot be resolved has no known place, so it is refused and not reported as
  // missing.
  if (ec) {
    lookup.status = LocalFileStatus::kForbidden;
    return lookup;
  }
  // Both sides are canonical before they are compared, so a scope folder reached through a link
  // still matches. A folder that fails to resolve matches nothing, and an empty scope therefore
  // forbids everything.
  bool inside = std::any_of(scope.begin(), scope.end(), [&](const fs::path& folder) {
    std::error_code folder_ec;
    fs::path canonical_folder = fs::canonical(folder, folder_ec);
    return !folder_ec && platform::is_within(canonical_folder, canonical);
  });
  if (!inside) {
    lookup.status = LocalFileStatus::kForbidden;
    return lookup;
  }
  // An error while asking also gives false here and is reported as not found.
  if (!fs::is_regular_file(canonical, ec)) {
    lookup.status = LocalFileStatus::kNotFound;
    return lookup;
  }
  lookup.status = LocalFileStatus::kFound;
  // Hands back the resolved path that was judged, not the spelling requested.
  lookup.path = std::move(canonical);
  return lookup;
}

std::string media_type_for(std::string_view file_name, std::string_view leading_bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kByExtension = {{
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"m4a", "audio/mp4"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"vtt", "text/vtt"},
      {"weba", "audio/webm"},
  }};
  std::string ext = lower_extension(file_name);
  // A known extension settles the type even if the content differs; the bytes count only for a
  // missing or unlisted one.
  for (const auto& [known, type] : kByExtension) {
    if (ext == known) return std::string(type);
  }
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    // The length test must come first, since substr throws when its start lies beyond the end.
    return leading_bytes.size() >= at + magic.size() &&
           leading_bytes.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("\x1a\x45\xdf\xa3")) return "video/webm";
  // Here the mark starts at the fifth byte; the four before it are not examined.
  if (starts("ftyp", 4)) return "video/mp4";
  if (starts("GIF8")) return "image/gif";
  return "application/octet-stream";
}

}  // namespace ombrevo::shell
