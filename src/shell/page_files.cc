/*
 * Answers a page URL from the embedded files in three steps: resolve the URL to a key, take the
 * media type from that key, then decompress the entry into a buffer of its recorded size. An
 * unknown path ends at the page document, so a lookup fails just when that document is missing
 * too.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

#include "shell/local_files.h"

namespace ombrevo::shell {

std::optional<std::string> resolve_page_key(
    std::string_view url_path, const std::function<bool(std::string_view key)>& has_key) {
  std::string_view trimmed = url_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // A path with a broken escape names no file; it falls through to the page document.
  std::string path = percent_decode(trimmed).value_or(std::string(trimmed));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // Order matters, as the first hit wins: "/docs" tries "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html".
  for (const std::string& key :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (has_key(key)) return key;
  }
  return std::nullopt;
}

std::string page_media_type(std::string_view key) {
  auto ends = [&](std::string_view suffix) { return key.ends_with(suffix); };
  if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".ico")) return "image/x-icon";
  // No leading bytes are passed, so the name alone decides.
  return media_type_for(key, {});
}

Result<PageResponse> answer_page_request(std::span<const EmbeddedPageFile> files,
                                         std::string_view url_path) {
  auto find = [&](std::string_view key) {
    return std::find_if(files.begin(), files.end(),
                        [&](const EmbeddedPageFile& f) { return f.key == key; });
  };
  auto key = resolve_page_key(url_path, [&](std::string_view k) { return find(k) != files.end(); });
  if (!key) return Error("No embedded page file for " + std::string(url_path));
  // Dereferencing is sound because a returned key has just been found in the same files.
  const EmbeddedPageFile& file = *find(*key);

  PageResponse response;
  response.media_type = page_media_type(file.key);
  response.body.resize(file.size);
  // In and out value: the buffer's capacity before the call, the bytes written after it.
  std::size_t decoded_size = file.size;
  BrotliDecoderResult status = BrotliDecoderDecompress(
      file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()),
      &decoded_size, reinterpret_cast<uint8_t*>(response.body.data()));
  // A stream longer than the recorded size fails in the decoder; a shorter one succeeds there and
  // is caught by the size comparison.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
    return Error("Could not decompress embedded page file " + std::string(file.key));
  }
  return response;
}

}  // namespace ombrevo::shell
