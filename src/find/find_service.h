// The index beside the catalogue for the program and the tool: opened when it is current,
// otherwise built on a worker from texts copied out of the catalogue (the window keeps
// running), rebuilt when it turns out damaged, updated for the songs a translation update
// merged. Every operation runs on the thread that owns the catalogue.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "find/find_index.h"

class TVmData;

class TFindService {
 public:
  // The catalogue stays the caller's and must outlive the service; indexFile is where the
  // index lives (kFindIndexFileName in the data folder).
  TFindService(TVmData& catalogue, std::filesystem::path indexFile);
  // Cancels a running build and waits for its worker; the unfinished file is removed.
  ~TFindService();
  TFindService(const TFindService&) = delete;
  TFindService& operator=(const TFindService&) = delete;

  // Opens the index when it is current for the catalogue; otherwise (missing, damaged, older
  // than the catalogue) starts building it on a worker, to which Poll hands the songs' texts
  // slice by slice. Returns at once.
  void Prepare();
  // While a build runs: copies the next slice of texts for the worker (a few milliseconds),
  // or takes a finished build in: its file replaces the index, which is opened and brought up
  // to date with songs merged meanwhile. True when the build ended since the last call. The
  // owner calls it every few tens of milliseconds while Building().
  bool Poll();
  // Waits for a running build to end and takes it in.
  void Wait();

  bool Ready() const { return m_index.IsOpen(); }
  bool Building() const { return m_build != nullptr; }
  // How much of a running build is done, 0 to 100.
  int PercentBuilt() const;
  // Why the last build failed; empty when it did not.
  const std::string& BuildError() const { return m_buildError; }

  // The index's answer (TFindIndex::Find). While the index is not ready the answer is empty
  // and its Note says so; a damaged index starts a rebuild.
  TFindAnswer Find(const std::string& text, TFindWay way, int limit);
  // Re-indexes the songs whose record number is above the index's (those a translation
  // update merged) and records the catalogue's new stamp; the number of songs re-indexed. An
  // index that cannot be written is rebuilt.
  int Refresh();

  // The facts of the catalogue that tell whether an index was made from it.
  static TFindSource CatalogueSource(TVmData& catalogue);

 private:
  struct TBuild;
  void StartBuild();
  // Copies texts for the worker for about the given time; all of them with a negative time.
  void CopySlice(double milliseconds);

  TVmData& m_catalogue;
  std::filesystem::path m_indexFile;
  TFindIndex m_index;
  std::unique_ptr<TBuild> m_build;
  std::string m_buildError;
};
