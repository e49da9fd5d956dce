#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

// The page build's output, compiled into the executable Brotli-compressed.
namespace ombrevo::shell {

struct EmbeddedPageFile {
  std::string_view key;         // path in the output folder with a leading slash: "/index.html"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // decompressed size in bytes
};

// Every file of the page build, from the source generated at build time.
std::span<const EmbeddedPageFile> embedded_page();

// The key that answers a page URL path: drop one trailing slash, percent-decode, drop the
// leading slash ("" means "index.html"), then try the path, the path + ".html", the path +
// "/index.html" and finally "index.html". nullopt only when not even "/index.html" exists.
std::optional<std::string> resolve_page_key(
    std::string_view url_path, const std::function<bool(std::string_view key)>& has_key);

// Media type of a page file by its name: HTML, CSS and scripts, then the media table.
std::string page_media_type(std::string_view key);

struct PageResponse {
  std::string media_type;
  std::string body;
};

// Answers a page URL path from `files`, decompressed. Fails with "No embedded page file for "
// and the path when nothing answers it, or with the decoder's complaint for a damaged file.
Result<PageResponse> answer_page_request(std::span<const EmbeddedPageFile> files,
                                         std::string_view url_path);

}  // namespace ombrevo::shell
