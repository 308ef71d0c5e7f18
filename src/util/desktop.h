// The desktop around the program: the system shell and the monitors. None of them throws.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

// Asks the system shell to open the file, with its own folder as working folder; returns the
// shell's result (above 32 on success).
int ShellOpenFile(IShell& shell, const std::filesystem::path& file, const std::string& parameters);
// Opens only http and https addresses through the system shell; a repeat within 1000 ms of the
// clock is ignored.
void OpenAddress(IShell& shell, IClock& clock, const std::string& address);
// Brings the window fully onto one of the monitors' work areas (the primary one first); true
// when it was moved or resized, false also without any work area.
bool FitWindowToScreen(IWindow& window, const std::vector<TRect>& workAreas);
