// The about page shown while no song is on view.
#pragma once

#include <filesystem>
#include <string>

// The embedded "INTRO.HTML" with the program version inserted before "<version>" and the media
// folder before "<media_path>"; empty when the resource is missing.
std::string AboutPageText(const std::filesystem::path& mediaRoot);
