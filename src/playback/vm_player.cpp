#include "playback/vm_player.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "catalogue/vm_media.h"
#include "platform/platform.h"
#include "util/text_utils.h"

namespace {

// The device's reply buffer: a reply must end within it.
constexpr std::size_t kReplyBufferLength = 255;

bool IsDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal reply as a number; -1 for anything else, numbers beyond 32 bits included.
int StatusNumber(const std::string& reply) {
  int value = -1;
  if (!IsDigits(reply) || !TryTextToInt(reply, value)) return -1;
  return value;
}

}  // namespace

void TVmPlayer::Send(const std::string& command) {
  // Command replies are not read: a recording that fails shows up at the next poll.
  std::string reply;
  m_device.SendCommand(command, reply);
}

std::string TVmPlayer::MciStatus(const std::string& item) {
  const std::string command = item.find(' ') == std::string::npos ? "status mySound " + item : item;
  std::string reply;
  m_device.SendCommand(command, reply);
  // The reply ends at its first NUL, or where the device's text ends.
  const std::size_t end = std::min(reply.find('\0'), reply.size());
  return end < kReplyBufferLength ? reply.substr(0, end) : std::string();
}

int TVmPlayer::PlayerPosition() {
  return StatusNumber(MciStatus("position"));
}

int TVmPlayer::PlayerLength() {
  return StatusNumber(MciStatus("length"));
}

bool TVmPlayer::IsPlayerActive(bool includePaused) const {
  return m_playerState == mpOpening || m_playerState == mpPlaying ||
         (includePaused && m_playerState == mpPaused);
}

void TVmPlayer::SetPlayerState(TPlayerState state) {
  m_playerState = state;
  m_host.PlayerStateChanged(state);
}

void TVmPlayer::Play() {
  const bool pending = m_pendingRecording != nullptr;
  // Kept apart from the member: the window answers the state change by handling pending
  // events, and a stop among them clears the current recording.
  TVmMedia* recording = pending ? std::exchange(m_pendingRecording, nullptr) : m_currentRecording;
  if (recording == nullptr) return;
  if (!recording->IsDownloaded()) {
    m_host.RecordingNotPlayed(*recording, true);
    return;
  }
  m_currentRecording = recording;
  TVmSong* songToShow = pending && m_host.FocusOnStart() ? recording->Song() : nullptr;

  SetPlayerState(mpOpening);
  Send("stop mySound");
  Send("close mySound");
  std::string reply;
  if (m_device.SendCommand("open \"" + recording->LocalFileName(TMediaLayout::mlCurrent).string() +
                               "\" alias mySound",
                           reply) != 0) {
    m_currentRecording = nullptr;
    SetPlayerState(mpClosed);
    m_host.PlayerTitleChanged();
    m_host.RecordingNotPlayed(*recording, !recording->IsDownloaded());
    return;
  }
  // Each open starts at the device's full volume and normal speed.
  m_deviceVolume = TPlayOptions::kFullVolume;
  m_deviceSpeed = TPlayOptions::kNormalSpeed;
  m_markA = m_markB = -1;
  // A timer that ran out while nothing played has nothing left to stop.
  if (SleepDue()) EndSleep();
  ApplySound();
  Send("play mySound");
  SetPlayerState(mpPlaying);
  if (songToShow != nullptr) m_host.ShowStartedSong(songToShow);
  m_host.PlayerTitleChanged();
}

void TVmPlayer::PlayAlone(TVmMedia* recording) {
  LeavePlaylistPlay();
  m_pendingRecording = recording;
  Play();
}

void TVmPlayer::PauseResume() {
  if (m_playerState == mpPlaying) {
    Send("pause mySound");
    SetPlayerState(mpPaused);
  } else if (m_playerState == mpPaused) {
    Send("resume mySound");
    SetPlayerState(mpPlaying);
  }
}

void TVmPlayer::StopPlayer() {
  m_playingPlaylist = nullptr;
  m_pendingRecording = nullptr;
  m_currentRecording = nullptr;
  m_markA = m_markB = -1;
  // The recording whose end the timer waited for is gone.
  m_sleepAtEnd = false;
  Send("stop mySound");
  Send("close mySound");
  SetPlayerState(mpClosed);
  // The song heard is gone from the title: it names the song on view again.
  m_host.PlayerTitleChanged();
}

bool TVmPlayer::StopIfActive() {
  if (!IsPlayerActive(true)) return false;
  StopPlayer();
  return true;
}

void TVmPlayer::SeekTo(double fraction) {
  if (m_playerState != mpPlaying) return;
  // Without a length there is no position to go to; the recording plays on.
  const int length = PlayerLength();
  if (length < 0) return;
  // nearbyint rounds in the default mode: to the nearest, a half to the even neighbour.
  const auto position = static_cast<long long>(std::nearbyint(length * fraction));
  m_markA = m_markB = -1;
  Send("stop mySound");
  Send("play mySound from " + std::to_string(position));
}

void TVmPlayer::PollPlayer() {
  if (PollSleep() || m_playerState != mpPlaying) return;
  const std::string mode = MciStatus("mode");
  if (mode == "playing") return;
  if (mode == "paused") {
    SetPlayerState(mpPaused);
  } else if (m_sleepAtEnd) {
    EndSleep();
    StopPlayer();
  } else if (m_host.PlayOptions().RepeatOne && m_currentRecording != nullptr) {
    Play();
  } else if (m_playingPlaylist != nullptr) {
    PlayNext(1);
  } else {
    StopPlayer();
  }
}

void TVmPlayer::LeavePlaylistPlay() {
  m_playable.clear();
  m_currentEntry = nullptr;
  m_playingPlaylist = nullptr;
}

int TVmPlayer::PlaylistNextIndex(int direction) {
  return NextIndex(direction, false);
}

int TVmPlayer::NextIndex(int direction, bool startRound) {
  if (m_playingPlaylist == nullptr) return -1;
  if (m_currentRecording == nullptr) direction = 0;
  m_playingPlaylist->PlayableRecordings(m_playable);
  if (m_playable.empty()) return -1;
  if (m_host.PlayOptions().Shuffle && m_playable.size() > 1)
    return ShuffledIndex(m_currentEntry == nullptr ? 0 : direction, startRound);
  if (direction == 0 || m_playable.size() == 1 || m_currentEntry == nullptr) return 0;

  const int last = static_cast<int>(m_playable.size()) - 1;
  const auto found = std::find(m_playable.begin(), m_playable.end(), m_currentEntry);
  const int i = found == m_playable.end() ? -1 : static_cast<int>(found - m_playable.begin());
  if (direction > 0) {
    if (i < last) return i + 1;
    return m_host.LoopPlaylist() ? 0 : -1;
  }
  if (i > 0) return i - 1;
  return m_host.LoopPlaylist() ? last : -1;
}

int TVmPlayer::IndexOf(TVmMedia* entry) const {
  const auto found = std::find(m_playable.begin(), m_playable.end(), entry);
  return found == m_playable.end() ? -1 : static_cast<int>(found - m_playable.begin());
}

// A new round: every playable entry once, in a random order; the entry given goes first.
void TVmPlayer::Reshuffle(TVmMedia* first) {
  m_order = m_playable;
  std::shuffle(m_order.begin(), m_order.end(), m_random);
  const auto found = std::find(m_order.begin(), m_order.end(), first);
  if (found != m_order.end()) std::iter_swap(m_order.begin(), found);
}

int TVmPlayer::ShuffledIndex(int direction, bool startRound) {
  // The round is drawn again when the playlist changed; the entry playing counts as heard.
  std::vector<TVmMedia*> sortedOrder = m_order;
  std::vector<TVmMedia*> sortedPlayable = m_playable;
  std::sort(sortedOrder.begin(), sortedOrder.end());
  std::sort(sortedPlayable.begin(), sortedPlayable.end());
  if (sortedOrder != sortedPlayable) Reshuffle(m_currentEntry);
  if (direction == 0) {
    if (!startRound) return 0;
    Reshuffle(nullptr);
    return IndexOf(m_order.front());
  }
  const auto found = std::find(m_order.begin(), m_order.end(), m_currentEntry);
  const int i = found == m_order.end() ? -1 : static_cast<int>(found - m_order.begin());
  const int last = static_cast<int>(m_order.size()) - 1;
  if (direction > 0) {
    if (i < last) return IndexOf(m_order[static_cast<std::size_t>(i + 1)]);
    if (!m_host.LoopPlaylist()) return -1;
    if (!startRound) return 0;
    // The next round does not start with the entry that ended this one.
    Reshuffle(nullptr);
    if (m_order.front() == m_currentEntry) std::iter_swap(m_order.begin(), m_order.end() - 1);
    return IndexOf(m_order.front());
  }
  if (i > 0) return IndexOf(m_order[static_cast<std::size_t>(i - 1)]);
  if (i < 0) return IndexOf(m_order.back());
  return m_host.LoopPlaylist() ? IndexOf(m_order.back()) : -1;
}

bool TVmPlayer::PlayNext(int direction) {
  const int index = NextIndex(direction, true);
  TVmMedia* entry = index < 0 ? nullptr : m_playable[static_cast<std::size_t>(index)];
  m_pendingRecording = entry;
  m_currentEntry = entry;
  if (entry != nullptr)
    Play();
  else
    StopPlayer();
  m_host.PlaylistMoved();
  return entry != nullptr;
}

bool TVmPlayer::CanNavigate(int direction) {
  return !m_host.IsBusy() && m_playingPlaylist != nullptr && PlaylistNextIndex(direction) != -1;
}

void TVmPlayer::ApplySound() {
  if (!IsPlayerActive(true)) return;
  const TPlayOptions options = m_host.PlayOptions();
  const int volume =
      options.Muted
          ? 0
          : static_cast<int>(static_cast<long long>(options.Volume) * SleepShare() / kSleepFade);
  if (volume != m_deviceVolume) {
    m_deviceVolume = volume;
    Send("setaudio mySound volume to " + std::to_string(volume));
  }
  if (options.Speed != m_deviceSpeed) {
    m_deviceSpeed = options.Speed;
    Send("set mySound speed " + std::to_string(options.Speed));
  }
}

void TVmPlayer::MarkA() {
  if (!IsPlayerActive(true) || m_playerState == mpOpening) return;
  const int position = PlayerPosition();
  if (position < 0) return;
  ClearMarks();
  m_markA = position;
}

void TVmPlayer::MarkB() {
  if (m_playerState != mpPlaying || m_markA < 0 || m_markB >= 0) return;
  const int position = PlayerPosition();
  if (position <= m_markA) return;
  m_markB = position;
  Send("play mySound from " + std::to_string(m_markA) + " to " + std::to_string(m_markB) +
       " repeat");
}

bool TVmPlayer::LoopStretch(int from, int to) {
  if (m_playerState != mpPlaying || from < 0 || to <= from) return false;
  m_markA = from;
  m_markB = to;
  Send("play mySound from " + std::to_string(from) + " to " + std::to_string(to) + " repeat");
  return true;
}

void TVmPlayer::ClearMarks() {
  if (m_markB >= 0) Send("set mySound repeat off");
  m_markA = m_markB = -1;
}

void TVmPlayer::SetSleepTimer(int minutes) {
  m_sleepAtEnd = false;
  m_sleepAt = minutes > 0 ? m_host.TickCount() + static_cast<std::uint64_t>(minutes) * 60000 : 0;
  ApplySound();
}

void TVmPlayer::SetSleepAtEnd() {
  if (!IsPlayerActive(true)) return;
  m_sleepAt = 0;
  m_sleepAtEnd = true;
  ApplySound();
}

void TVmPlayer::EndSleep() {
  m_sleepAt = 0;
  m_sleepAtEnd = false;
}

int TVmPlayer::SleepShare() {
  long long left = kSleepFade;
  if (m_sleepAt != 0) {
    left = static_cast<long long>(m_sleepAt) - static_cast<long long>(m_host.TickCount());
  } else if (m_sleepAtEnd && m_playerState == mpPlaying) {
    const int position = PlayerPosition();
    const int length = PlayerLength();
    // The recording's time left, in real time at the speed it plays.
    if (position >= 0 && length > 0)
      left = (static_cast<long long>(length) - position) * TPlayOptions::kNormalSpeed /
             m_host.PlayOptions().Speed;
  }
  return static_cast<int>(std::clamp(left, 0LL, static_cast<long long>(kSleepFade)));
}

int TVmPlayer::SleepMinutesLeft() {
  if (m_sleepAt == 0) return 0;
  const std::uint64_t now = m_host.TickCount();
  return now >= m_sleepAt ? 0 : static_cast<int>((m_sleepAt - now + 59999) / 60000);
}

bool TVmPlayer::SleepDue() {
  return m_sleepAt != 0 && m_host.TickCount() >= m_sleepAt;
}

bool TVmPlayer::PollSleep() {
  if (SleepDue()) {
    EndSleep();
    StopPlayer();
    return true;
  }
  if (SleepTimerOn()) ApplySound();
  return false;
}
