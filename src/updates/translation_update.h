// The translation update: asks the server batch after batch for the songs newer than the
// catalogue's highest record number, merges each batch into the catalogue and shows its
// progress, until the server has nothing more, an error occurs or the host says to stop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

class IUpdateHost;
class TVmData;

// How long merged songs may stay unsaved while a run goes on, in milliseconds of the clock
// the run is given. Every run saves what it merged before it ends, so a run of a few minutes
// saves the catalogue once; a longer one saves at this interval too, so that a crash costs at
// most this long of fetching again. The file on disk holds whole batches only, and its highest
// record number tells the next run where to start.
constexpr std::uint64_t kUpdateSaveInterval = 5 * 60 * 1000;

// One run of the update. The catalogue, the host and the platform's services are not owned and
// must outlive the run.
class TTranslationUpdate {
 public:
  // Asks the server at the base address (without a trailing "/") through the platform's HTTP
  // client; keeps the window alive through its window system and times the saves by its clock.
  TTranslationUpdate(TVmData& catalogue, const std::string& baseUrl, IUpdateHost& host,
                     const TPlatform& platform);

  // Runs the loop, saves the merged songs, shows the final page and returns it. Errors become
  // lines of that page; nothing is thrown.
  std::string UpdateTranslations();

  int Received() const { return m_received; }
  int Errors() const { return m_errors; }
  // How many times the run saved the catalogue.
  int Saves() const { return m_saves; }

  // Milliseconds after a save (or the start) from which a merged batch is saved at once; 0
  // saves after every batch that merged songs.
  std::uint64_t SaveInterval = kUpdateSaveInterval;

 private:
  void ProcessUpdateBatch();
  void AddUpdateError(const std::string& text);
  // Saves the catalogue when songs were merged since the last save; a failure is an error line.
  void SaveMergedSongs();
  std::string ProgressPage();

  TVmData& m_catalogue;
  IUpdateHost& m_host;
  const TPlatform m_platform;
  const std::string m_addressPrefix;
  const int m_startRecordNumber;
  int m_lastRecordNumber = -1;
  std::string m_answer;
  bool m_done = false;
  int m_received = 0;
  int m_errors = 0;
  std::string m_result;
  bool m_unsaved = false;
  std::uint64_t m_lastSave = 0;
  int m_saves = 0;
};
