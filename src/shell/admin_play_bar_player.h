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
  // The controller keeps no position or length of its own: both are unknown (-1), and a seek
  // does nothing.
  int PlayerPosition() override { return -1; }
  int PlayerLength() override { return -1; }
  void SeekTo(double) override {}

 private:
  TVmAdmin& m_admin;
};
