// What the controller tells those who show it: one method per event, each with the values that
// go with it. The window, the media-player bus service and the tools subscribe; each overrides
// the events it shows and leaves the others empty. The download queue's steps reach the
// subscribers as the queue tells them (IDownloadObserver).
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "catalogue/media_status.h"
#include "playback/download_queue.h"
#include "updates/download_transfer.h"

enum TAdminState {
  asStarting = 0,
  asIdle = 1,
  asUpdating = 2,
  asStopRequested = 3,
  asClosing = 4,
};

class IAdminObserver : public IDownloadObserver {
 public:
  // The window caption and the task-bar text, naming the song heard or else the song seen.
  virtual void TitleChanged(const std::string& /*caption*/, const std::string& /*taskBar*/) {}
  // The controller became busy, or idle again: the buttons that start work are off meanwhile.
  virtual void BusyChanged(bool /*busy*/) {}
  // What the buttons may do changed.
  virtual void ButtonsChanged() {}
  virtual void StateChanged(TAdminState /*state*/) {}
  // Another song, or none, is on view; or the page layout changed.
  virtual void SongChanged() {}
  // A playlist, the open one or what the player plays of them changed.
  virtual void PlaylistChanged() {}
  virtual void PlayerChanged(TPlayerState /*state*/) {}
  // The volume, speed, repeat, shuffle or playlist loop changed.
  virtual void PlayOptionsChanged() {}
  // The catalogue changed: whatever lists its songs must be filled again.
  virtual void CatalogueReloaded() {}
  // An update's HTML page to show in place of the song page.
  virtual void ShowPage(const std::string& /*page*/) {}
  // The user asked to install the new version now: the window closes and the install follows.
  virtual void UpgradeRequested() {}
  // How far the program file's transfer has got; once more with running false at its end.
  virtual void TransferChanged(const TDownloadProgress& /*progress*/, bool /*running*/) {}
  // Something went wrong that the user should hear of but need not answer (a download that
  // failed, a recording that could not be played): one line for the window's status line.
  virtual void Notice(const std::string& /*text*/) {}
  // A notice told earlier no longer holds (a download that failed has now succeeded): a status
  // line that still shows exactly this text is put away.
  virtual void NoticeWithdrawn(const std::string& /*text*/) {}
};

// The subscribers of one controller. An event goes to each in the order they subscribed; one
// that unsubscribes meanwhile gets no more of it. Once silenced (the window closes) nothing is
// told any more.
class TAdminObservers {
 public:
  void Subscribe(IAdminObserver& observer) { m_observers.push_back(&observer); }
  void Unsubscribe(IAdminObserver& observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer),
                      m_observers.end());
  }
  void Silence() { m_silent = true; }

  // Calls the event's method on every subscriber: Tell(&IAdminObserver::BusyChanged, true).
  template <typename Observer, typename... Params, typename... Args>
  requires std::is_base_of_v<Observer, IAdminObserver>
  void Tell(void (Observer::*event)(Params...), Args&&... args) {
    if (m_silent) return;
    const std::vector<IAdminObserver*> observers = m_observers;
    for (IAdminObserver* observer : observers) {
      if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        (observer->*event)(args...);
    }
  }

 private:
  std::vector<IAdminObserver*> m_observers;
  bool m_silent = false;
};
