// The download queue's steps as a test keeps them, each with its own values, and the short text
// the tests write their expectations in.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "playback/download_queue.h"

struct TQueuedStep {
  TVmMedia* Recording = nullptr;
};
struct TStartedStep {
  TVmMedia* Recording = nullptr;
};
struct TRetryingStep {
  TVmMedia* Recording = nullptr;
  int Attempt = 0;
  std::chrono::milliseconds Wait{0};
};
struct TFinishedStep {
  TDownloadOutcome Outcome;
};
struct TRemovedStep {
  TVmMedia* Recording = nullptr;
};
struct TCountStep {
  std::size_t Waiting = 0;
};
using TDownloadStep =
    std::variant<TQueuedStep, TStartedStep, TRetryingStep, TFinishedStep, TRemovedStep, TCountStep>;

// Keeps every step it is told, in order.
class TDownloadRecorder : public IDownloadObserver {
 public:
  void DownloadQueued(TVmMedia& recording) override { Steps.push_back(TQueuedStep{&recording}); }
  void DownloadStarted(TVmMedia& recording) override { Steps.push_back(TStartedStep{&recording}); }
  void DownloadRetrying(TVmMedia& recording, int attempt, std::chrono::milliseconds wait) override {
    Steps.push_back(TRetryingStep{&recording, attempt, wait});
  }
  void DownloadFinished(const TDownloadOutcome& outcome) override {
    Steps.push_back(TFinishedStep{outcome});
  }
  void DownloadRemoved(TVmMedia& recording) override { Steps.push_back(TRemovedStep{&recording}); }
  void QueueChanged(std::size_t waiting) override { Steps.push_back(TCountStep{waiting}); }

  std::vector<TDownloadStep> Steps;
};

// How the expectations name a recording; none is "0".
using TRecordingName = std::function<std::string(const TVmMedia* recording)>;

// Every recording as "r", none as "0".
inline std::string AnyRecording(const TVmMedia* recording) {
  return recording != nullptr ? "r" : "0";
}

inline std::string DownloadResultName(TDownloadResult result) {
  switch (result) {
    case TDownloadResult::Saved:
      return "saved";
    case TDownloadResult::Failed:
      return "failed";
    case TDownloadResult::Stopped:
      return "stopped";
  }
  return "?";
}

// The step as "queued:NAME", "started:NAME", "retrying:ATTEMPT", "saved:NAME", "failed:NAME"
// ("failed+tls:NAME" when the TLS library is missing), "stopped:NAME", "removed:NAME" or
// "count:WAITING".
inline std::string StepText(const TDownloadStep& step, const TRecordingName& name = AnyRecording) {
  if (const auto* queued = std::get_if<TQueuedStep>(&step))
    return "queued:" + name(queued->Recording);
  if (const auto* started = std::get_if<TStartedStep>(&step))
    return "started:" + name(started->Recording);
  if (const auto* retrying = std::get_if<TRetryingStep>(&step))
    return "retrying:" + std::to_string(retrying->Attempt);
  if (const auto* finished = std::get_if<TFinishedStep>(&step))
    return DownloadResultName(finished->Outcome.Result) +
           (finished->Outcome.TlsMissing ? "+tls:" : ":") + name(finished->Outcome.Recording);
  if (const auto* removed = std::get_if<TRemovedStep>(&step))
    return "removed:" + name(removed->Recording);
  return "count:" + std::to_string(std::get<TCountStep>(step).Waiting);
}

inline std::vector<std::string> StepTexts(const std::vector<TDownloadStep>& steps,
                                          const TRecordingName& name = AnyRecording) {
  std::vector<std::string> texts;
  for (const TDownloadStep& step : steps) texts.push_back(StepText(step, name));
  return texts;
}
