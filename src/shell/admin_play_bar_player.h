// The play bar's view of the controller's audio player.
#pragma once

#include "shell/play_bar_player.h"

class TVmAdmin;

class TAdminPlayBarPlayer : public IPlayBarPlayer {
 public:
  // The controller must outlive this object.
  explicit TAdminPlayBarPlayer(TVmAdmin& admin) : m_admin(admin) {}

  bool IsPlayerActive(bool includePaused) override;
  bool IsPlayerPlaying() override;
  int PlayerPosition() override;
  int PlayerLength() override;
  void SeekTo(double fraction) override;
  TLoopMarks LoopMarks() override;

 private:
  TVmAdmin& m_admin;
};
