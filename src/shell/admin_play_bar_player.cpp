#include "shell/admin_play_bar_player.h"

#include "controller/vm_admin.h"

bool TAdminPlayBarPlayer::IsPlayerActive(bool includePaused) {
  return m_admin.IsPlayerActive(includePaused);
}

bool TAdminPlayBarPlayer::IsPlayerPlaying() {
  return m_admin.PlayerState() == mpPlaying;
}
