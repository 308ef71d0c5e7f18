// The desktop around the program: the system shell and the monitors. None of them throws.
#pragma once

#include <filesystem>
#include <string>

class IWindow;

// Asks the system shell to open the file, with its own folder as working folder; returns the
// shell's result (above 32 on success).
int ShellOpenFile(const std::filesystem::path& file, const std::string& parameters);
// Opens only http and https addresses; a repeat within 1000 ms is ignored.
void OpenAddress(const std::string& address);
// Brings the window fully onto a monitor's work area; true when it was moved or resized.
bool FitWindowToScreen(IWindow& window);
