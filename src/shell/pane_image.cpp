/*
 * Looks the picture up in the embedded resource table and copies its bytes into an owned string.
 */
#include "shell/pane_image.h"

std::optional<std::string> PaneImage(const std::string& name,
                                     std::span<const TEmbeddedResource> table) {
  const std::optional<std::string_view> bytes = ResourceStream(name, table);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::string(*bytes);
}
