#include "platform/platform.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>
#include <utility>

namespace {

class TSystemClock : public IClock {
 public:
  std::uint64_t TickCount64() override {
    using namespace std::chrono;
    // A steady clock is read because setting the system time must not make measured intervals jump
    // or run backwards.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  TLocalTime Now() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    TLocalTime t;
    // The C library counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
    t.Year = local.tm_year + 1900;
    t.Month = local.tm_mon + 1;
    t.Day = local.tm_mday;
    t.Hour = local.tm_hour;
    t.Minute = local.tm_min;
    t.Second = local.tm_sec;
    // The fraction comes from the same reading as the seconds: 5250 ms since the epoch leaves 250.
    t.Millisecond =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
  }

  void Sleep(unsigned milliseconds) override {
    if (milliseconds == 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

class THeadlessUi : public IUi {
 public:
  void ProcessMessages() override {}
  TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                        TMsgKind) override {
    std::cerr << (caption.empty() ? "" : caption + ": ") << text << '\n';
    return ClosedBoxAnswer(buttons);
  }
  std::string InputBox(const std::string&, const std::string&,
                       const std::string& defaultText) override {
    return defaultText;
  }
  std::string ClipboardText() override { return m_clipboard; }
  void SetClipboardText(const std::string& text) override { m_clipboard = text; }
  bool CtrlDown() override { return false; }
  bool ShiftDown() override { return false; }
  std::vector<TRect> MonitorWorkAreas() override { return {}; }
  std::string OpenFileDialog(const std::string&, const std::string&) override { return {}; }
  std::string SaveFileDialog(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  void OpenAddToPlaylist(TXMLNode*, TXMLNode*) override {}

 private:
  std::string m_clipboard;
};

class THeadlessHttp : public IHttp {
 public:
  // The default response has status 0, so the inherited Stream returns before it calls the sink.
  THttpResponse Get(const std::string&) override { return {}; }
};

class THeadlessMci : public IMciDevice {
 public:
  int SendCommand(const std::string&, std::string& reply) override {
    reply.clear();
    return 1;
  }
};

class THeadlessShell : public IShell {
 public:
  int Open(const std::string&, const std::string&, const std::string&) override { return 0; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingFolder) override {
    return StartDetachedProcess(program, arguments, workingFolder);
  }
};

}  // namespace

TMsgResult ClosedBoxAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::mbOk:
      return TMsgResult::mrOk;
    case TMsgButtons::mbOkCancel:
      return TMsgResult::mrCancel;
    case TMsgButtons::mbYesNo:
      break;
  }
  return TMsgResult::mrNo;
}

THttpResponse IHttp::GetText(const std::string& url, std::size_t maxBytes) {
  THttpResponse response = Get(url);
  // A body of exactly maxBytes passes; the cap bounds what is handed on, not what Get has already
  // held in memory.
  if (response.Body.size() > maxBytes) {
    response.Status = 0;
    response.Body = std::string();
    response.Error = AnswerTooLargeError(maxBytes);
  }
  return response;
}

THttpResponse IHttp::Stream(const THttpStreamRequest& request, IHttpBodySink& sink,
                            const THttpProgress& progress) {
  THttpResponse response = GetWithProgress(request.Url, progress);
  // Without a complete answer the sink is never begun, and the failure passes through as it came.
  if (response.Status == 0) return response;
  const std::string body = std::move(response.Body);
  response.Body = std::string();
  THttpAnswerHead head;
  head.Status = response.Status;
  // The length is counted from the bytes received, and the range fields stay at -1 since no range
  // was asked for.
  head.Length = static_cast<std::int64_t>(body.size());
  head.TlsFailed = response.TlsFailed;
  // Short-circuiting keeps Write from following a refused Begin; an empty body gets Begin alone.
  if (!sink.Begin(head) || (!body.empty() && !sink.Write(body.data(), body.size()))) {
    response.Status = 0;
    response.Failure = THttpFailure::Other;
  }
  return response;
}

namespace {

// Whether the text holds a blank, a control character or a backslash: none belongs in an
// address, and some would end a request line or a header.
bool HasUnsafeByte(const std::string& text) {
  for (const char c : text) {
    // Unsigned, because where char is signed the bytes of UTF-8 letters would be negative and
    // count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return true;
  }
  return false;
}

// The length of "http://" or "https://" at the start of the text; 0 without one.
std::size_t HttpSchemeLength(const std::string& text) {
  if (text.starts_with("http://")) return 7;
  if (text.starts_with("https://")) return 8;
  return 0;
}

}  // namespace

std::string RelativeAddressProblem(const std::string& address) {
  if (address.empty()) return {};
  if (address[0] != '/')
    return "the address is no path on the server: it does not begin with \"/\"";
  if (address.starts_with("//")) return "the address names another server";
  if (HasUnsafeByte(address))
    return "the address holds a blank, a control character or a backslash";
  return {};
}

TJoinedAddress IHttp::JoinAddress(const std::string& base, const std::string& address) const {
  // Text starting with these four letters is judged as a whole address, so httpfoo is refused here
  // and not tried as a path.
  if (address.starts_with("http")) {
    if (HttpSchemeLength(address) == 0 || HasUnsafeByte(address))
      return {{}, "the address is not an http or https address"};
    return {address, {}};
  }
  if (std::string problem = RelativeAddressProblem(address); !problem.empty())
    return {{}, std::move(problem)};
  // The base must be a scheme, a host and a path only: the address, which begins with "/", then
  // only goes on with the path and cannot reach the host.
  const std::size_t scheme = HttpSchemeLength(base);
  // With an eight-character scheme and a one-letter host before the slash, path is 9. Path equal
  // to scheme means an empty host and is refused; npos means a host without a path, unless the
  // base ends right after the scheme.
  const std::size_t path = base.find_first_of("/?#", scheme);
  if (scheme == 0 || HasUnsafeByte(base) || path == scheme || scheme == base.size() ||
      (path != std::string::npos && base[path] != '/') ||
      base.find_first_of("?#", scheme) != std::string::npos)
    return {{}, "the server address is not an http or https address without a query"};
  return {base + address, {}};
}

std::string AnswerTooLargeError(std::size_t maxBytes) {
  return "the answer is larger than " + std::to_string(maxBytes) + " bytes";
}

IClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

TPlatform HeadlessBundle() {
  static THeadlessUi ui;
  static THeadlessHttp http;
  static THeadlessMci mci;
  static THeadlessShell shell;
  // The pointers stay valid until the statics are destroyed at exit, so a bundle may be copied
  // freely and its holder must not delete them.
  return TPlatform{&ui, &http, &mci, &shell, &SystemClock(), nullptr};
}
