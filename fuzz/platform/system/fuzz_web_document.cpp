// libFuzzer target over the web page's reading of HTML (and of plain text) into blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/web_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto html = plat::WebDocument::fromHtml(text, "https://example.com/a/b.html");
  (void)html.text();
  auto latin = plat::WebDocument::fromHtml(text, "https://example.com/", std::string("iso-8859-1"));
  (void)latin.text();
  (void)plat::WebDocument::fromPlainText(text).text();
  return 0;
}
