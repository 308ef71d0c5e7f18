// The add-to-playlist window: a small modal tool window listing the playlists, in which a click
// on a playlist's link adds one recording to it.
#pragma once

#include <QDialog>
#include <string>

class THtmlPane;
class TVmMedia;
class TVmPlaylists;

class TfmAddPlaylist : public QDialog {
  Q_OBJECT

 public:
  // Builds the window for the recording over the parent, at the parent's centre, with the page
  // of the playlists loaded. It holds the two only by handle, so a click after either is gone
  // adds nothing.
  TfmAddPlaylist(QWidget* parent, TVmMedia& recording, TVmPlaylists& playlists);

  THtmlPane& Pane() { return *m_pane; }

 private:
  // Any link but "cancel" names a playlist that gets the recording; every link closes.
  void LinkClick(const std::string& address, bool& handled);

  std::string m_recording;
  std::string m_playlists;
  THtmlPane* m_pane = nullptr;
};

// Shows the window for the recording modally over the parent and destroys it when it closes.
void AddToPlaylistWindow(QWidget* parent, TVmMedia& recording, TVmPlaylists& playlists);
