// The song on view, the history of songs viewed, the about page and the window title.
#include <algorithm>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/about_page.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"

namespace {

void RemoveAll(std::vector<std::string>& list, const std::string& tag) {
  list.erase(std::remove(list.begin(), list.end(), tag), list.end());
}

std::string TakeFirst(std::vector<std::string>& list) {
  std::string first = list.front();
  list.erase(list.begin());
  return first;
}

}  // namespace

void TVmAdmin::ShowSong(TVmSong* song) {
  BeginBusy();
  CurrentSong = song;
  if (song != nullptr) LastSong = song;
  AddToHistory(song);
  Notify(aeSongChanged);
  EndBusy();
  UpdateTitle();
}

void TVmAdmin::ShowStartSong() {
  const std::string tag = Settings->ViewSong();
  ShowSong(tag.empty() ? nullptr : Catalogue->FindSong(tag));
}

void TVmAdmin::AddToHistory(TVmSong* song) {
  if (song == nullptr) return;
  RemoveAll(BackHistory, song->Tag);
  BackHistory.insert(BackHistory.begin(), song->Tag);
}

// Entry 0 is the song on view only while a song is on view. On the about page (or another
// page) it is the song read last, and Back returns to it without moving anything forward.
bool TVmAdmin::CanGoBack() const {
  return !IsBusy() && BackHistory.size() >= (CurrentSong != nullptr ? 2u : 1u);
}

bool TVmAdmin::GoBack() {
  if (!CanGoBack()) return false;
  if (CurrentSong != nullptr) {
    const std::string leaving = TakeFirst(BackHistory);
    RemoveAll(ForwardHistory, leaving);
    ForwardHistory.insert(ForwardHistory.begin(), leaving);
  }
  ShowHistoryTag(TakeFirst(BackHistory));
  return true;
}

bool TVmAdmin::CanGoForward() const {
  return !IsBusy() && !ForwardHistory.empty();
}

bool TVmAdmin::GoForward() {
  if (!CanGoForward()) return false;
  ShowHistoryTag(TakeFirst(ForwardHistory));
  return true;
}

// A tag that names no song any more is dropped; only the buttons need a refresh then.
void TVmAdmin::ShowHistoryTag(const std::string& tag) {
  if (TVmSong* song = Catalogue->FindSong(tag))
    ShowSong(song);
  else
    Notify(aeButtons);
}

bool TVmAdmin::CanOpenPlayingSong() const {
  return !IsBusy() && CurrentRecording() != nullptr && CurrentRecording()->Song() != CurrentSong;
}

void TVmAdmin::OpenPlayingSong() {
  if (CanOpenPlayingSong()) ShowSong(CurrentRecording()->Song());
}

void TVmAdmin::UpdateTitle() {
  std::string caption = " Velmora Player";
  std::string taskBar = "Velmora Player";
  TVmSong* song = nullptr;
  if (IsPlayerActive(true) && CurrentRecording() != nullptr)
    song = CurrentRecording()->Song();
  else
    song = CurrentSong;
  if (song != nullptr) {
    const std::string title = song->TitleUtf8();
    caption = title + " - " + caption;
    taskBar = "VLM - " + title;
  }
  Notify(aeTitle, caption + "|" + taskBar);
}

std::string TVmAdmin::AboutPageText() const {
  return ::AboutPageText(m_options.MediaRoot);
}
