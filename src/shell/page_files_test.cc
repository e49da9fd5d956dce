/*
 * Tests key resolution against a plain set of names, then whole answers against files compressed
 * on the spot with the Brotli encoder. The failure cases cover a missing page document and data
 * that is not a Brotli stream.
 */
#include "shell/page_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ombrevo::shell {
namespace {

TEST(ResolvePageKey, FallsBackToThePageDocument) {
  // The transparent comparator lets contains() take the string_view without building a string.
  const std::set<std::string, std::less<>> keys = {"/index.html", "/assets/index-1.js",
                                                   "/about.html", "/docs/index.html", "/a b.css"};
  auto has = [&](std::string_view k) { return keys.contains(k); };
  struct Case {
    const char* path;
    const char* key;
  };
  // "/assets/%2" has a broken escape, so it is looked up undecoded, matches nothing and ends at
  // the page document, as "/clients/42" does.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-1.js", "/assets/index-1.js"},
      {"/assets/index-1.js/", "/assets/index-1.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.css", "/a b.css"},
      {"/clients/42", "/index.html"},
      {"/assets/%2", "/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_page_key(c.path, has), c.key) << c.path;
  EXPECT_EQ(resolve_page_key("/x", [](std::string_view) { return false; }), std::nullopt);
}

std::string compress(std::string_view text) {
  // Sized for the encoder's worst case plus some slack; size goes in as the capacity and comes
  // back as the compressed length, to which the string is then cut.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(AnswerPageRequest, DecompressesWithTheMediaTypeOfTheName) {
  const std::string html = "<!doctype html><title>Ombrevo Desktop</title>";
  const std::string js = "console.log('page');";
  // These must outlive the file list, whose entries are views into them.
  const std::string html_z = compress(html), js_z = compress(js);
  const std::vector<EmbeddedPageFile> files = {{"/index.html", html_z, html.size()},
                                               {"/assets/index-Cw.js", js_z, js.size()}};

  // No key matches this path, so the body and type expected are those of "/index.html".
  auto page = answer_page_request(files, "/clients/42");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->body, html);
  EXPECT_EQ(page->media_type, "text/html; charset=utf-8");

  auto script = answer_page_request(files, "/assets/index-Cw.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->body, js);
  EXPECT_EQ(script->media_type, "text/javascript; charset=utf-8");

  EXPECT_EQ(page_media_type("/assets/index-9J.css"), "text/css; charset=utf-8");
}

TEST(AnswerPageRequest, ReportsMissingDocumentAndDamagedData) {
  const std::string js_z = compress("x");
  // The entry is intact, but "/b" resolves to no key, so nothing gets decompressed.
  const std::vector<EmbeddedPageFile> no_document = {{"/a.js", js_z, 1}};
  auto missing = answer_page_request(no_document, "/b");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No embedded page file for /b");

  // The key resolves, so the failure has to come from decompression; the error text is left
  // unchecked.
  const std::vector<EmbeddedPageFile> damaged = {{"/index.html", "not brotli", 10}};
  EXPECT_FALSE(answer_page_request(damaged, "/").has_value());
}

}  // namespace
}  // namespace ombrevo::shell
