// The system shell over Qt: web addresses open in the browser, program files start as
// processes of their own, other files open with the desktop's handler.
#pragma once

#include "platform/platform.h"

class TQtShell : public IShell {
 public:
  // An "http" or "https" address goes to the desktop's browser (parameters are ignored). A
  // file that may be executed starts detached in the working folder, its parameters split at
  // blanks outside double quotes (no shell sees them); another file opens with the desktop's
  // handler. Returns 33 on success, 2 when the target is neither an address nor an existing
  // file, 31 when nothing could open it.
  int Open(const std::string& target, const std::string& parameters,
           const std::string& workingFolder) override;
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingFolder) override;
};
