// A controller on a data folder of its own, with fake platform services and a recorder of the
// notifications it sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/vm_admin.h"
#include "fakes/admin_options.h"
#include "fakes/download_events.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

// The controller's events by name, as the recorder saw them.
enum class TSeen {
  Title,
  Busy,
  Buttons,
  State,
  Song,
  Playlist,
  Player,
  PlayOptions,
  CatalogueReloaded,
  ShowPage,
  UpgradeRequested,
  Download,
  Transfer,
  Notice,
  NoticeWithdrawn,
};

// One event and its values: the title's caption and task-bar text, the page, the busy mark
// (1 busy, 0 idle), the state, the player's state, the download queue's step, the transfer's
// bytes received (-1 once it has ended) and announced, the notice's text (also one withdrawn).
struct TNotification {
  TSeen Code = TSeen::Title;
  std::string Text;
  std::int64_t Kind = 0;
  std::int64_t Value = 0;
  std::string TaskBar;
  TDownloadStep Download;
};

// Subscribes to a controller and keeps what it is told, in order.
class TRecordingObserver : public IAdminObserver {
 public:
  explicit TRecordingObserver(std::vector<TNotification>& log) : m_log(log) {}

  void TitleChanged(const std::string& caption, const std::string& taskBar) override {
    Add(TSeen::Title, caption).TaskBar = taskBar;
  }
  void BusyChanged(bool busy) override { Add(TSeen::Busy, "", busy ? 1 : 0); }
  void ButtonsChanged() override { Add(TSeen::Buttons); }
  void StateChanged(TAdminState state) override { Add(TSeen::State, "", state); }
  void SongChanged() override { Add(TSeen::Song); }
  void PlaylistChanged() override { Add(TSeen::Playlist); }
  void PlayerChanged(TPlayerState state) override { Add(TSeen::Player, "", state); }
  void PlayOptionsChanged() override { Add(TSeen::PlayOptions); }
  void CatalogueReloaded() override { Add(TSeen::CatalogueReloaded); }
  void ShowPage(const std::string& page) override { Add(TSeen::ShowPage, page); }
  void UpgradeRequested() override { Add(TSeen::UpgradeRequested); }
  void DownloadQueued(TVmMedia& recording) override {
    Add(TSeen::Download).Download = TQueuedStep{&recording};
  }
  void DownloadStarted(TVmMedia& recording) override {
    Add(TSeen::Download).Download = TStartedStep{&recording};
  }
  void DownloadRetrying(TVmMedia& recording, int attempt, std::chrono::milliseconds wait) override {
    Add(TSeen::Download).Download = TRetryingStep{&recording, attempt, wait};
  }
  void DownloadFinished(const TDownloadOutcome& outcome) override {
    Add(TSeen::Download).Download = TFinishedStep{outcome};
  }
  void DownloadRemoved(TVmMedia& recording) override {
    Add(TSeen::Download).Download = TRemovedStep{&recording};
  }
  void QueueChanged(std::size_t waiting) override {
    Add(TSeen::Download).Download = TCountStep{waiting};
  }
  void TransferChanged(const TDownloadProgress& progress, bool running) override {
    Add(TSeen::Transfer, "", running ? progress.Received : -1, progress.Total);
  }
  void Notice(const std::string& text) override { Add(TSeen::Notice, text); }
  void NoticeWithdrawn(const std::string& text) override { Add(TSeen::NoticeWithdrawn, text); }

 private:
  TNotification& Add(TSeen code, const std::string& text = std::string(), std::int64_t kind = 0,
                     std::int64_t value = 0) {
    TNotification& added = m_log.emplace_back();
    added.Code = code;
    added.Text = text;
    added.Kind = kind;
    added.Value = value;
    return added;
  }

  std::vector<TNotification>& m_log;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest();
  ~ControllerTest() override;

  std::filesystem::path DataFile(const std::string& name) const;
  // Writes node text as a data file (plain text is read as well as compressed).
  void WriteDataFile(const std::string& name, const std::string& text) const;
  // Writes a catalogue of songs 1, 2, 3 and 40.
  void WriteCatalogue() const;
  // Constructs the controller and records its notifications.
  TVmAdmin& Start();
  // Destroys the controller (its exit saves run).
  void Stop() { m_admin.reset(); }
  TVmSong* Song(int number);
  std::vector<TSeen> Codes() const;

  TFakePlatform Fakes;
  TTempFolder Folder;
  // What Start hands the controller; a test may change it before.
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::vector<TNotification> Notifications;

 private:
  TRecordingObserver m_recorder{Notifications};
  std::unique_ptr<TVmAdmin> m_admin;
};
