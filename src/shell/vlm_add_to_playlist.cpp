/*
 * Offers the playlists as a page of links and adds the recording to the one clicked. The
 * constructor renders the page from live objects but keeps only their handles. AddToPlaylistWindow
 * then runs the dialog's event loop, in which a click reaches LinkClick, which looks both handles
 * up again and closes the window.
 */
#include "shell/vlm_add_to_playlist.h"

#include <QVBoxLayout>
#include <vector>

#include "catalogue/song_page.h"
#include "catalogue/vm_media.h"
#include "playlists/vm_playlists.h"
#include "shell/design_scale.h"
#include "shell/html_pane.h"
#include "shell/pane_image.h"
#include "util/codecs.h"

TfmAddPlaylist::TfmAddPlaylist(QWidget* parent, TVmMedia& recording, TVmPlaylists& playlists)
    : QDialog(parent, Qt::Tool),
      m_recording(recording.HandleString()),
      m_playlists(playlists.HandleString()) {
  setObjectName(QStringLiteral("fmAddPlaylist"));
  setWindowTitle(QStringLiteral("Add song to playlist: ") +
                 QString::fromStdString(recording.Label()));
  setModal(true);
  setSizeGripEnabled(true);

  m_pane = CreatePane(
      this, [this](const std::string& address, bool& handled) { LinkClick(address, handled); }, {},
      [](const std::string& name) { return PaneImage(name); });
  m_pane->SetMargins(20, 20);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pane);

  std::vector<std::string> lines;
  playlists.RenderAddPage(recording, lines);
  LoadPane(*m_pane, JoinLines(lines), false);

  const int dpi = parent != nullptr ? parent->logicalDpiY() : logicalDpiY();
  resize(DesignScaled(430, dpi), DesignScaled(374, dpi));
  if (parent != nullptr) {
    // The frame is centred after the resize, since its centre depends on the final size.
    QRect frame = frameGeometry();
    frame.moveCenter(parent->window()->frameGeometry().center());
    move(frame.topLeft());
  }
}

void TfmAddPlaylist::LinkClick(const std::string& address, bool& handled) {
  // Set before the lookups, so the click counts as handled even when nothing can be added.
  handled = true;
  auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(m_recording));
  auto* playlists = dynamic_cast<TVmPlaylists*>(NodeFromHandle(m_playlists));
  // A cast gives null for a missing node as well as for one of another type; both must be found.
  if (recording != nullptr && playlists != nullptr) playlists->FollowAddLink(address, *recording);
  close();
}

void AddToPlaylistWindow(QWidget* parent, TVmMedia& recording, TVmPlaylists& playlists) {
  TfmAddPlaylist window(parent, recording, playlists);
  // exec returns only once the dialog has closed, so the window can live on the stack.
  window.exec();
}
