// Answers of the server's translation update for tests, and an update host that records what a
// flow shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updates/update_host.h"

// A received song with its record number and date.
inline std::string UpdateSong(const std::string& tag, int recordNumber,
                              const std::string& date = "2024-05-01") {
  return "<" + tag + "><r>Lyrics of " + tag + "</r><e>Translation of " + tag + "</e><rn>" +
         std::to_string(recordNumber) + "</rn><date>" + date + "</date></" + tag + ">";
}

// A whole update answer; more is the text of "more", none without one.
inline std::string UpdateAnswer(const std::string& songs, const std::string& more = "") {
  return "<vlm_server>\r\n<response>\r\n<songs>" + songs + "</songs>\r\n" +
         (more.empty() ? "" : "<more>" + more + "</more>\r\n") + "</response>\r\n</vlm_server>\r\n";
}

class TRecordingUpdateHost : public IUpdateHost {
 public:
  void ShowPage(const std::string& page) override {
    Pages.push_back(page);
    if (OnPage) OnPage(page);
  }
  bool KeepUpdating() override { return Keep; }
  void CatalogueReloaded() override { ++Reloads; }
  void ShowTransfer(const TDownloadProgress& progress, bool running) override {
    if (running)
      Transfers.push_back(progress);
    else
      ++TransferEnds;
  }

  std::vector<std::string> Pages;
  // Called after a page is recorded, as a window would paint it.
  std::function<void(const std::string&)> OnPage;
  bool Keep = true;
  int Reloads = 0;
  // The progress told while the program file's transfer ran, and how often it was told ended.
  std::vector<TDownloadProgress> Transfers;
  int TransferEnds = 0;
};
