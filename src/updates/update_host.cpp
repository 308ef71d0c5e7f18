/*
 * Builds the update pages' common heading, inserting the word as raw HTML.
 */
#include "updates/update_host.h"

std::string UpdatePageHeader(const std::string& word) {
  return "<font size=+2><h2>Updating: " + word + "</h2>";
}
