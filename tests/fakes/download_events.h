// The download queue's events by short name, as the tests write their expectations: "count",
// "started", "saved", "failed", "queued", "tls", "retrying", "removed", "stopped".
#pragma once

#include <string>

#include "playback/download_queue.h"

inline std::string DownloadEventName(TDownloadEvent event) {
  switch (event) {
    case TDownloadEvent::QueueChanged:
      return "count";
    case TDownloadEvent::Started:
      return "started";
    case TDownloadEvent::Saved:
      return "saved";
    case TDownloadEvent::Failed:
      return "failed";
    case TDownloadEvent::Queued:
      return "queued";
    case TDownloadEvent::TlsMissing:
      return "tls";
    case TDownloadEvent::Retrying:
      return "retrying";
    case TDownloadEvent::Removed:
      return "removed";
    case TDownloadEvent::Stopped:
      return "stopped";
  }
  return "?";
}

// Whether the event's value is a recording's handle.
inline bool NamesRecording(TDownloadEvent event, std::int64_t value) {
  return event == TDownloadEvent::Started || event == TDownloadEvent::Queued ||
         event == TDownloadEvent::Removed || event == TDownloadEvent::Stopped ||
         ((event == TDownloadEvent::Saved || event == TDownloadEvent::Failed) && value != 0);
}
