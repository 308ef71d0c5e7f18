#include "updates/download_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http_answer.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPartialSuffix[] = ".part";
constexpr char kValidatorSuffix[] = ".part.meta";
// Bytes gathered before they go to the partial file: few writes, little memory.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;
// How often a wait before a retry looks whether the transfer was stopped.
constexpr std::chrono::milliseconds kStopLook{20};
// The most answers of a part at a time that one download asks for after each other; a server
// that keeps sending small parts fails the attempt like a broken-off body.
constexpr int kMaxParts = 64;
// A validator file larger than this is none the program wrote.
constexpr std::int64_t kMaxValidatorFileBytes = kMaxValidatorBytes + 24;

std::string CannotWrite(const fs::path& file, int error) {
  const std::string reason =
      error == ENOSPC || error == EDQUOT ? "disk full" : std::generic_category().message(error);
  return "cannot write to " + ExtractFolder(file).string() + ": " + reason;
}

// Takes one answer of a recording's request: the body of a 200 or of the 206 that continues the
// partial file goes there, a 1xx or 2xx body of another status is kept in memory for
// diagnosis, and other bodies are dropped.
class TPartialFileSink : public IHttpBodySink {
 public:
  enum class TKind {
    None,     // no answer yet
    File,     // the body goes to the partial file
    Restart,  // the partial file no longer fits the server's file: start over
    Refused,  // a 200 whose head cannot be read: nothing written, a retry may help
    Other,    // any other answer
  };

  TPartialFileSink(fs::path file, std::int64_t from, TPartialValidator kept)
      : m_file(std::move(file)), m_from(from), m_kept(std::move(kept)) {}
  ~TPartialFileSink() override { Close(); }
  TPartialFileSink(const TPartialFileSink&) = delete;
  TPartialFileSink& operator=(const TPartialFileSink&) = delete;

  bool Begin(const THttpAnswerHead& head) override {
    m_status = head.Status;
    const bool body = head.Status == 200 || (head.Status == 206 && m_from > 0);
    if (!head.TlsFailed && body && head.Length > 0 && !RoomFor(head.Length)) return false;
    if (head.TlsFailed) {
      m_kind = TKind::Other;
    } else if (head.Status == 206 && m_from > 0) {
      const TRangeCheck check = CheckRangeAnswer(head, m_from, m_kept);
      if (!check.Append) {
        m_kind = TKind::Restart;
        m_reason = check.Reason;
        return false;
      }
      m_kind = TKind::File;
      m_bodyBytes = head.RangeLast - head.RangeStart + 1;
      m_total = head.RangeTotal >= 0 ? head.RangeTotal : m_kept.Length;
      return Open(O_APPEND);
    } else if (head.Status == 200) {
      if (!head.Malformed.empty()) {
        m_kind = TKind::Refused;
        m_reason = head.Malformed;
        return false;
      }
      m_from = 0;
      m_kind = TKind::File;
      m_bodyBytes = head.Length;
      m_total = head.Length;
      // A validator that is not one (too long, control characters) is not kept: the partial
      // file is then not continued, as for a server that sends none.
      const std::string& validator = head.ETag.empty() ? head.LastModified : head.ETag;
      return StartOver(IsHttpValidator(validator) ? TPartialValidator{validator, head.Length}
                                                  : TPartialValidator{});
    } else if (head.Status == 416 && m_from > 0) {
      m_kind = TKind::Restart;
    } else {
      m_kind = TKind::Other;
    }
    return true;
  }

  bool Write(const char* data, std::size_t size) override {
    if (m_kind == TKind::File) {
      m_buffer.insert(m_buffer.end(), data, data + size);
      m_written += static_cast<std::int64_t>(size);
      return m_buffer.size() < kWriteBlock || Flush();
    }
    if (m_kind == TKind::Other && m_status >= 100 && m_status <= 299 &&
        m_otherBody.size() < kMaxTextAnswerBytes)
      m_otherBody.append(data, std::min(size, kMaxTextAnswerBytes - m_otherBody.size()));
    return true;
  }

  // Puts the rest of the body on disk and closes the partial file; false when it cannot.
  bool Finish() {
    const bool done = m_fd < 0 || (Flush() && (::fsync(m_fd) == 0 || Fail(errno)));
    Close();
    return done && m_writeError.empty();
  }

  TKind Kind() const { return m_kind; }
  // Why the answer was not taken (Restart, Refused); may be empty for a Restart.
  const std::string& Reason() const { return m_reason; }
  // Where this answer's body starts in the file.
  std::int64_t Offset() const { return m_kind == TKind::File ? m_from : 0; }
  std::int64_t FileSize() const { return Offset() + m_written; }
  // Whether the body is as long as its head announced (always, when it announced nothing).
  bool BodyComplete() const { return m_bodyBytes < 0 || m_written == m_bodyBytes; }
  // The length of the whole file as the answers tell it; -1 when unknown.
  std::int64_t Total() const { return m_total; }
  const std::string& WriteError() const { return m_writeError; }
  std::string TakeOtherBody() { return std::move(m_otherBody); }

 private:
  // Whether the folder has room for the bytes; a folder that cannot be made or asked is left
  // to the writes to fail.
  bool RoomFor(std::int64_t bytes) {
    const fs::path folder = ExtractFolder(m_file);
    std::error_code error;
    if (!ForceFolders(folder)) return true;
    const fs::space_info space = fs::space(folder, error);
    if (error || space.available >= static_cast<std::uintmax_t>(bytes)) return true;
    m_writeError = "not enough space in " + folder.string();
    return false;
  }

  // A new partial file. The old validator goes first: a crash in between must not leave one
  // beside bytes of another file.
  bool StartOver(const TPartialValidator& kept) {
    DeleteFile(PartialValidatorName(m_file));
    if (!ForceFolders(ExtractFolder(m_file)) || !Open(O_TRUNC)) return Fail(errno);
    if (!kept.Validator.empty() &&
        !WriteTextFile(PartialValidatorText(kept), PartialValidatorName(m_file)))
      return Fail(errno);
    return true;
  }

  bool Open(int mode) {
    m_fd = ::open(PartialFileName(m_file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666);
    return m_fd >= 0 || Fail(errno);
  }

  bool Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
      const ssize_t put = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Fail(put < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(put);
    }
    // The disk gets the bytes while the rest still comes, so that the sync at the end has
    // little left to do. Only a start: the sync at the end says whether they arrived.
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    m_buffer.clear();
    return true;
  }

  bool Fail(int error) {
    if (m_writeError.empty()) m_writeError = CannotWrite(m_file, error);
    return false;
  }

  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  fs::path m_file;
  std::int64_t m_from;
  TPartialValidator m_kept;
  TKind m_kind = TKind::None;
  int m_status = 0;
  int m_fd = -1;
  std::vector<char> m_buffer;
  std::int64_t m_written = 0;
  std::int64_t m_bodyBytes = -1;
  std::int64_t m_total = -1;
  std::string m_reason;
  std::string m_writeError;
  std::string m_otherBody;
};

// The number with a comma between each group of three digits: 61,200.
std::string GroupedNumber(std::int64_t value) {
  std::string digits = std::to_string(value);
  const std::size_t first = digits.starts_with('-') ? 1 : 0;
  for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The partial file's validator file, when it holds one of the program's validators.
bool LoadPartialValidator(const fs::path& file, TPartialValidator& kept) {
  const fs::path name = PartialValidatorName(file);
  const std::int64_t size = FileSize(name, -1);
  std::string content;
  return size > 0 && size <= kMaxValidatorFileBytes && LoadTextFile(name, content) &&
         ParsePartialValidator(content, kept);
}

// Why a recording's request failed on an answer of the status, in words a listener follows; the
// status stays at the end for whoever reports the fault.
std::string StatusReason(int status) {
  const std::string code = " (" + std::to_string(status) + ")";
  if (status == 404 || status == 410) return "the server does not have this recording" + code;
  if (status == 401 || status == 403) return "the server refuses this recording" + code;
  if (status >= 500 && status <= 599) return "the server has a problem" + code;
  return "the server answered " + std::to_string(status);
}

// The reason of a request that brought no whole answer, and whether trying again may help.
std::pair<std::string, bool> NoAnswerReason(const THttpResponse& response) {
  switch (response.Failure) {
    case THttpFailure::Unreachable:
      return {"server unreachable", true};
    case THttpFailure::TimedOut:
      return {"the server did not answer in time", true};
    case THttpFailure::BrokenOff:
      return {"the transfer broke off", true};
    case THttpFailure::None:
    case THttpFailure::Other:
      break;
  }
  return {response.Error.empty() ? "no answer" : response.Error, false};
}

// One request's outcome.
struct TAttempt {
  TFetchResult Result;
  bool Transient = false;  // a retry may help; the partial file stays
  bool Restart = false;    // the partial file went: ask for the whole file again at once
  bool Part = false;       // a part came whole but the file is not: ask for the rest at once
};

}  // namespace

std::string PartialValidatorText(const TPartialValidator& kept) {
  std::string text = kept.Validator + "\n";
  if (kept.Length >= 0) text += std::to_string(kept.Length) + "\n";
  return text;
}

bool ParsePartialValidator(std::string_view content, TPartialValidator& kept) {
  if (content.ends_with('\n')) content.remove_suffix(1);
  const std::size_t end = content.find('\n');
  TPartialValidator parsed;
  parsed.Validator = std::string(content.substr(0, end));
  if (!IsHttpValidator(parsed.Validator)) return false;
  if (end != std::string_view::npos && !ParseContentLength(content.substr(end + 1), parsed.Length))
    return false;
  kept = std::move(parsed);
  return true;
}

TRangeCheck CheckRangeAnswer(const THttpAnswerHead& head, std::int64_t have,
                             const TPartialValidator& kept) {
  if (!head.Malformed.empty()) return {false, head.Malformed};
  if (head.RangeStart < 0) return {false, "the server sent a part without its Content-Range"};
  if (head.RangeStart != have)
    return {false, "the server sent bytes from " + GroupedNumber(head.RangeStart) +
                       " on instead of from " + GroupedNumber(have)};
  if (kept.Length >= 0 && head.RangeTotal != kept.Length)
    return {false, "the server's file is no longer " + GroupedNumber(kept.Length) + " bytes long"};
  // The server sends the same kind of validator as it did for the first answer.
  const std::string& validator = head.ETag.empty() ? head.LastModified : head.ETag;
  if (!validator.empty() && validator != kept.Validator)
    return {false, "the server's file is no longer the one the partial file began"};
  if (head.Length >= 0 && head.Length != head.RangeLast - head.RangeStart + 1)
    return {false, "the server sent a Content-Length that does not match its Content-Range"};
  return {true, {}};
}

std::string ShortFileReason(std::int64_t have, std::int64_t total) {
  return "the server sent " + GroupedNumber(have) + " of " + GroupedNumber(total) + " bytes";
}

fs::path PartialFileName(const fs::path& file) {
  // A name as long as the file system allows leaves no room for the suffixes: its end gives
  // way to a number that keeps it apart from the other long names of the folder.
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kRoom = kMaxName - (sizeof kValidatorSuffix - 1);
  std::string name = ExtractFileName(file);
  if (name.size() > kRoom) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, kRoom - (sizeof tail - 1)) + tail;
  }
  return ExtractFolder(file) / (name + kPartialSuffix);
}

fs::path PartialValidatorName(const fs::path& file) {
  return PartialFileName(file).string() + ".meta";
}

void DropPartialFile(const fs::path& file) {
  DeleteFile(PartialFileName(file));
  DeleteFile(PartialValidatorName(file));
}

std::string PlaceDownloadedFile(const fs::path& file) {
  std::error_code error;
  fs::rename(PartialFileName(file), file, error);
  if (error) {
    DropPartialFile(file);
    return CannotWrite(file, error.value());
  }
  DeleteFile(PartialValidatorName(file));
  SyncFolderOf(file);
  return {};
}

bool IsPartialFileName(const std::string& name) {
  return name.ends_with(kPartialSuffix) || name.ends_with(kValidatorSuffix);
}

TDownloadTransfer::TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl)
    : m_result(std::async(std::launch::async, [this, &http, url = std::move(url),
                                               baseUrl = std::move(baseUrl)] {
        return FetchStream(http, url, baseUrl, [this](std::int64_t received, std::int64_t total) {
          m_received = received;
          m_total = total;
          return !m_cancelled;
        });
      })) {}

TDownloadTransfer::TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl,
                                     TFileDownload target)
    : m_result(
          std::async(std::launch::async,
                     [this, &http, address = ServerAddress(http, url, baseUrl),
                      target = std::move(target)] { return FetchFile(http, address, target); })) {}

// The future of std::async waits for the worker; stopping it first keeps that short.
TDownloadTransfer::~TDownloadTransfer() {
  Cancel();
}

TFetchResult TDownloadTransfer::FetchFile(IHttp& http, const TJoinedAddress& address,
                                          const TFileDownload& target) {
  if (!address.Error.empty()) {
    TFetchResult refused;
    refused.Body = std::make_unique<TMemoryStream>();
    refused.Error = address.Error;
    return refused;
  }
  const auto attempt = [&] {
    // A partial file is continued only where its validator can tell that the server's file is
    // still the one it began.
    TPartialValidator kept;
    std::int64_t from = FileSize(PartialFileName(target.File), 0);
    if (from == 0 || !LoadPartialValidator(target.File, kept)) {
      from = 0;
      kept = TPartialValidator();
      DropPartialFile(target.File);
    }
    m_received = from;
    m_total = -1;
    TPartialFileSink sink(target.File, from, kept);
    const THttpResponse response =
        http.Stream({address.Address, from, kept.Validator}, sink,
                    [this, &sink](std::int64_t received, std::int64_t total) {
                      // Until the answer comes the bytes of the partial file are all there is.
                      if (received > 0 || total > 0) {
                        m_received = sink.Offset() + received;
                        m_total = total > 0 ? sink.Offset() + total : -1;
                      }
                      return !m_cancelled;
                    });
    const bool finished = sink.Finish();

    TAttempt outcome;
    TFetchResult& result = outcome.Result;
    result.Body = std::make_unique<TMemoryStream>();
    result.Status = response.TlsFailed ? kStatusTlsFailed : response.Status;
    if (!finished) {
      result.Error = sink.WriteError();
    } else if (sink.Kind() == TPartialFileSink::TKind::Restart) {
      outcome.Restart = true;
      result.Error = sink.Reason().empty() ? StatusReason(response.Status) : sink.Reason();
    } else if (m_cancelled || response.Cancelled) {
      result.Error = "stopped";
      outcome.Transient = true;
    } else if (response.TlsFailed) {
      result.Error = "the TLS library is missing";
    } else if (sink.Kind() == TPartialFileSink::TKind::Refused) {
      result.Error = sink.Reason();
      outcome.Transient = true;
    } else if (response.Status == 0) {
      std::tie(result.Error, outcome.Transient) = NoAnswerReason(response);
    } else if (sink.Kind() != TPartialFileSink::TKind::File) {
      result.Error = StatusReason(response.Status);
      outcome.Transient = response.Status >= 500 && response.Status <= 599;
    } else if (sink.FileSize() == 0) {
      result.Error = "the server sent an empty file";
    } else if (!sink.BodyComplete() || (sink.Total() >= 0 && sink.FileSize() != sink.Total())) {
      // A body shorter than announced is one that broke off; a part that came whole but ends
      // before the file does is followed by a request for the rest.
      const std::int64_t total = sink.Total() >= 0 ? sink.Total() : sink.FileSize();
      result.Error = ShortFileReason(sink.FileSize(), total);
      outcome.Transient = true;
      outcome.Part = sink.BodyComplete() && sink.FileSize() < total;
    } else if (target.Probe != nullptr &&
               target.Probe->DurationMs(PartialFileName(target.File).string()) < 0) {
      result.Error = "not audio";
    } else {
      result.Failed = false;
    }
    result.Body->WriteText(sink.TakeOtherBody());
    // Only a failure that may pass keeps the partial file for the next try, and only when the
    // next try can tell whether to continue it.
    if (result.Failed && (!outcome.Transient || !FileExists(PartialValidatorName(target.File))))
      DropPartialFile(target.File);
    return outcome;
  };

  bool restarted = false;
  std::size_t retries = 0;
  int parts = 0;
  for (;;) {
    TAttempt outcome = attempt();
    if (outcome.Restart && !restarted) {
      restarted = true;
      continue;
    }
    if (outcome.Part && !m_cancelled && ++parts < kMaxParts) continue;
    parts = 0;
    if (!outcome.Transient || m_cancelled || retries >= target.RetryWaits.size())
      return std::move(outcome.Result);
    {
      const std::lock_guard lock(m_retryMutex);
      m_retryReason = outcome.Result.Error;
    }
    m_retries = static_cast<int>(++retries);
    if (!WaitToRetry(target.RetryWaits[retries - 1])) return std::move(outcome.Result);
  }
}

bool TDownloadTransfer::WaitToRetry(std::chrono::milliseconds wait) const {
  const auto due = std::chrono::steady_clock::now() + wait;
  while (!m_cancelled) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(due - now, kStopLook));
  }
  return false;
}

bool TDownloadTransfer::Wait(std::chrono::milliseconds wait) const {
  return m_result.wait_for(wait) == std::future_status::ready;
}

TFetchResult TDownloadTransfer::Take() {
  return m_result.get();
}

void TDownloadTransfer::Cancel() {
  m_cancelled = true;
}

bool TDownloadTransfer::Cancelled() const {
  return m_cancelled;
}

TDownloadProgress TDownloadTransfer::Progress() const {
  return {m_received, m_total};
}

int TDownloadTransfer::Retries() const {
  return m_retries;
}

std::string TDownloadTransfer::RetryReason() const {
  const std::lock_guard lock(m_retryMutex);
  return m_retryReason;
}
