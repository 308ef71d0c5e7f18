// Serves the pictures that the program's pages name from the resources compiled into the
// program file; nothing is read from disk.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "system/resources.h"

// The bytes of the picture a page calls name ("play.png", any letter case), or none when there
// is no such resource or it is empty, so that the pane shows the picture as missing.
std::optional<std::string> PaneImage(
    const std::string& name, std::span<const TEmbeddedResource> table = EmbeddedResources());
