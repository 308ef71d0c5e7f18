/*
 * Passes the play bar's questions and seeks on to the controller's player. No answer is kept here:
 * each call asks again, so two calls in a row can differ while the player runs.
 */
#include "shell/admin_play_bar_player.h"

#include "controller/vm_admin.h"

bool TAdminPlayBarPlayer::IsPlayerActive(bool includePaused) {
  return m_admin.Player().IsPlayerActive(includePaused);
}

bool TAdminPlayBarPlayer::IsPlayerPlaying() {
  return m_admin.PlayerState() == mpPlaying;
}

int TAdminPlayBarPlayer::PlayerPosition() {
  return m_admin.Player().PlayerPosition();
}

int TAdminPlayBarPlayer::PlayerLength() {
  return m_admin.Player().PlayerLength();
}

void TAdminPlayBarPlayer::SeekTo(double fraction) {
  m_admin.Player().SeekTo(fraction);
}

TLoopMarks TAdminPlayBarPlayer::LoopMarks() {
  return {m_admin.Player().MarkAPosition(), m_admin.Player().MarkBPosition()};
}
