// The about page and the pictures compiled into the program file, found by the name a page
// writes ("play.png", "INTRO.HTML").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// One compiled-in file: its resource name (the file name upper-cased, "." as "_") and its bytes.
struct TEmbeddedResource {
  std::string_view Name;
  std::string_view Bytes;
};

// Every resource of the program file; the bytes live as long as the program.
std::span<const TEmbeddedResource> EmbeddedResources();

// The bytes of the resource that a page calls `name`, from its start, or none when there is no
// such resource. An empty resource gives an empty view, not none.
std::optional<std::string_view> ResourceStream(
    const std::string& name, std::span<const TEmbeddedResource> table = EmbeddedResources());

// The whole resource as 8-bit text; empty when there is none or it is empty.
std::string ResourceText(const std::string& name,
                         std::span<const TEmbeddedResource> table = EmbeddedResources());
