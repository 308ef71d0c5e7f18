#include "controller/about_page.h"

#include "system/resources.h"
#include "system/vlm_system.h"
#include "util/codecs.h"
#include "util/text_utils.h"

namespace {

// The tags stay in the page: the pane shows nothing for an unknown tag.
void InsertBefore(std::string& page, const std::string& tag, const std::string& text) {
  const std::size_t at = page.find(tag);
  if (at != std::string::npos && !text.empty()) page.insert(at, text);
}

}  // namespace

std::string AboutPageText(const std::filesystem::path& mediaRoot) {
  std::string page = ResourceText("INTRO.HTML");
  InsertBefore(page, "<version>", ProgramVersion());
  // The folder comes from the environment and may hold characters that are markup.
  InsertBefore(page, "<media_path>", EscapeHtml(mediaRoot.string()));
  return page;
}
