/*
 * Looks up a compiled-in file by the name a page uses, turning that name into the table's key form
 * first, so "play.png" finds "PLAY_PNG".
 */
#include "system/resources.h"

#include <algorithm>

#include "util/text_utils.h"

namespace {

const TEmbeddedResource* FindResource(std::span<const TEmbeddedResource> table,
                                      std::string_view key) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [key](const TEmbeddedResource& r) { return r.Name == key; });
  // Points into the table itself, so it stays valid as long as the table's entries do.
  return found == table.end() ? nullptr : &*found;
}

bool IsKeyCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::optional<std::string_view> ResourceStream(const std::string& name,
                                               std::span<const TEmbeddedResource> table) {
  std::string key = UpperCase(name);
  std::replace(key.begin(), key.end(), '.', '_');
  // Tested before characters are removed, so a misspelt name such as "play!.png" is not found,
  // rather than being cut down to a key that exists.
  if (!FindResource(table, key)) return std::nullopt;
  // Resource names hold only digits, capitals and "_"; the resource is opened by the key cut
  // down to those characters.
  std::erase_if(key, [](char c) { return !IsKeyCharacter(c); });
  const TEmbeddedResource* resource = FindResource(table, key);
  if (!resource) return std::nullopt;
  return resource->Bytes;
}

std::string ResourceText(const std::string& name, std::span<const TEmbeddedResource> table) {
  // Copies the bytes, so the text does not depend on the table.
  const std::optional<std::string_view> bytes = ResourceStream(name, table);
  return bytes ? std::string(*bytes) : std::string();
}
