// Controller options on a folder of a test's own: "data/" and "media/" below it, and the fakes.
#pragma once

#include <filesystem>

#include "controller/vm_admin.h"
#include "fakes/fake_platform.h"

inline TAdminOptions FakeAdminOptions(const std::filesystem::path& folder, TFakePlatform& fakes) {
  return {folder / "data/", folder / "media/", fakes.Bundle(), {}};
}
