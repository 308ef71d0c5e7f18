// What an update flow needs from the one who runs it: its pages shown and whether the user
// still wants it to go on; the one who runs it keeps the program busy meanwhile. The controller is
// the host in the program; tools and tests bring their own.
#pragma once

#include <string>

#include "updates/download_transfer.h"

class IUpdateHost {
 public:
  virtual ~IUpdateHost() = default;
  // Shows an HTML page of the flow in place of the song page.
  virtual void ShowPage(const std::string& page) = 0;
  // False once the user asked the running update to stop or the window is closing.
  virtual bool KeepUpdating() = 0;
  // The catalogue changed: whatever lists its songs must be filled again.
  virtual void CatalogueReloaded() = 0;
  // While the program file is transferred: how far it has got, told again and again; once more
  // with running false when the transfer has ended, whatever its outcome. A host without a
  // window shows nothing.
  virtual void ShowTransfer(const TDownloadProgress& progress, bool running) {
    (void)progress;
    (void)running;
  }
};

// The heading of the update pages for the word "translations", "software version" or
// "software download".
std::string UpdatePageHeader(const std::string& word);
