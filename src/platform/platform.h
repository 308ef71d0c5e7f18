// The interfaces through which the core reaches the outside world: the window system, HTTP,
// the audio device, the system shell, the clock and the check that a file is audio. Whoever
// makes the program's parts hands a bundle in: the shell real implementations, tools headless
// ones, tests fakes. Nothing looks a bundle up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TXMLNode;

// A rectangle in screen pixels; Right and Bottom are exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// A top-level window as far as placement and fitting need it.
class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual TRect Bounds() const = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  virtual bool IsMaximized() const = 0;
  virtual void SetMaximized(bool maximized) = 0;
};

enum class TMsgButtons { mbOk, mbOkCancel, mbYesNo };
enum class TMsgKind { mkInformation, mkError };
enum class TMsgResult { mrOk, mrCancel, mrYes, mrNo };

// The answer of a message box closed without a choice: Ok, Cancel or No.
TMsgResult ClosedBoxAnswer(TMsgButtons buttons);

class IUi {
 public:
  virtual ~IUi() = default;
  // Lets the window system handle every message that is pending now.
  virtual void ProcessMessages() = 0;
  // Shows a modal message box; returns the button pressed (closing the box gives Cancel or No).
  virtual TMsgResult MessageBox(const std::string& text, const std::string& caption,
                                TMsgButtons buttons, TMsgKind kind) = 0;
  // One-line text input box; returns the default when the user cancels.
  virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                               const std::string& defaultText) = 0;
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Whether the key is held down now.
  virtual bool CtrlDown() = 0;
  virtual bool ShiftDown() = 0;
  // Work areas (without task bars) of the monitors, the primary one first.
  virtual std::vector<TRect> MonitorWorkAreas() = 0;
  // Modal file dialogs. The filter is a name and its patterns in brackets, as in
  // "Playlists (*.m3u8 *.xspf)". The file chosen; empty when cancelled. The save dialog starts
  // with the suggested name and asks before an existing file is replaced.
  virtual std::string OpenFileDialog(const std::string& caption, const std::string& filter) = 0;
  virtual std::string SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                                     const std::string& filter) = 0;
  // Shows the add-to-playlist window for a recording node (the catalogue's) and the playlists
  // node (the settings file's) until it closes.
  virtual void OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) = 0;
};

// Why no complete answer came, as far as the client can tell.
enum class THttpFailure {
  None,         // an answer came, or the client does not say
  Unreachable,  // no connection: refused, no route, no such host
  TimedOut,     // the connection or the answer stalled past the client's limits
  BrokenOff,    // the connection ended or was reset inside the answer
  Other,        // anything else: a cap, a protocol error, a stop by the caller
};

struct THttpResponse {
  int Status = 0;          // HTTP status, or 0 when no complete answer came
  std::string Body;        // raw bytes of the body; empty when no complete answer came
  bool TlsFailed = false;  // the TLS library could not be loaded
  bool Cancelled = false;  // the progress watcher stopped the transfer
  std::string Error;       // why no complete answer came, for diagnosis; empty when one came
  THttpFailure Failure = THttpFailure::None;  // the kind of that reason
};

// A GET whose body goes elsewhere than into memory, optionally for the rest of a file only.
struct THttpStreamRequest {
  std::string Url;
  // Above 0: asks for the bytes from this one on ("Range: bytes=From-"), with IfRange as the
  // "If-Range" validator when it is not empty.
  std::int64_t From = 0;
  std::string IfRange;
};

// The head of an answer, handed to the body's sink before its first byte.
struct THttpAnswerHead {
  int Status = 0;
  std::int64_t Length = -1;      // the announced length of this body; -1 when none
  std::int64_t RangeStart = -1;  // the first byte of a 206's Content-Range; -1 without one
  std::int64_t RangeLast = -1;   // its last byte; -1 without one
  std::int64_t RangeTotal = -1;  // its complete length; -1 without one or when unknown ("*")
  std::string ETag;              // the validators, as sent; empty when absent
  std::string LastModified;
  bool TlsFailed = false;  // as THttpResponse::TlsFailed
  std::string Malformed;   // why a header of the answer could not be read; empty when all could
};

// The address a request goes to, or why there is none.
struct [[nodiscard]] TJoinedAddress {
  std::string Address;  // empty when refused
  std::string Error;    // the reason of a refusal; empty when joined
};

// Takes a streamed answer: Begin once with its head (also for an answer without a body), then
// the body in pieces. Returning false from either stops the transfer, which then gives status 0
// and the sink knows why. Called on the thread that runs the request.
class IHttpBodySink {
 public:
  virtual ~IHttpBodySink() = default;
  virtual bool Begin(const THttpAnswerHead& head) = 0;
  virtual bool Write(const char* data, std::size_t size) = 0;
};

// Watches a running transfer: bytes received so far and the announced total (-1 while it is
// unknown). Returning false stops the transfer. Called on the thread that runs the request.
using THttpProgress = std::function<bool(std::int64_t received, std::int64_t total)>;

class IHttp {
 public:
  virtual ~IHttp() = default;
  // One blocking GET of the address into memory. Failures come back in the response; an
  // exception means the request could not be made at all (e.g. out of memory).
  virtual THttpResponse Get(const std::string& url) = 0;
  // The same GET, calling the watcher as data arrives and at least once a second while none
  // does, so that a worker thread can run it and be stopped from elsewhere. The base ignores
  // the watcher.
  virtual THttpResponse GetWithProgress(const std::string& url, const THttpProgress& progress) {
    (void)progress;
    return Get(url);
  }
  // The same GET for an answer that is read whole as text: a body larger than maxBytes gives
  // status 0, no body and the reason in Error. The base checks the size once the body is in.
  virtual THttpResponse GetText(const std::string& url, std::size_t maxBytes);
  // The GET with the body handed to the sink as it arrives instead of kept: the response's
  // Body stays empty. The watcher as for GetWithProgress. The base makes the GetWithProgress
  // of the address, ignoring a range, and hands the answer on whole.
  virtual THttpResponse Stream(const THttpStreamRequest& request, IHttpBodySink& sink,
                               const THttpProgress& progress);
  // The address of the server's that the address names: one that begins with "http" is whole
  // and must be an http or https address; any other is empty (the base itself) or a path that
  // begins with one "/", which follows the base's path with the base's scheme, host and port.
  // The base checks the parts without a URL parser; a client with one resolves them by it.
  virtual TJoinedAddress JoinAddress(const std::string& base, const std::string& address) const;
};

// Why a relative address is no path on a server (it must begin with one "/" and hold no
// blank, control character or backslash); empty when it is one, or when it is empty.
std::string RelativeAddressProblem(const std::string& address);

// Tells whether a file decodes as audio. Called on a transfer's worker: an implementation
// must allow calls on any thread.
class IAudioProbe {
 public:
  virtual ~IAudioProbe() = default;
  // The file's playing time in milliseconds; none (-1) when it does not decode as audio.
  virtual std::int64_t DurationMs(const std::string& file) = 0;
};

// Why an answer over the cap was refused: "the answer is larger than " + the cap + " bytes".
std::string AnswerTooLargeError(std::size_t maxBytes);

class IMciDevice {
 public:
  virtual ~IMciDevice() = default;
  // Sends one command string to the audio device; returns 0 on success or an error code,
  // and the device's reply text.
  virtual int SendCommand(const std::string& command, std::string& reply) = 0;
};

class IShell {
 public:
  virtual ~IShell() = default;
  // Opens a file or address with the system's handler; returns the handler's result
  // (above 32 on success, as the system shell reports it).
  virtual int Open(const std::string& target, const std::string& parameters,
                   const std::string& workingFolder) = 0;
  // Starts the program file as a process of its own, detached from this one, with the
  // arguments as given (no shell sees them) and the working folder as its current folder.
  // Returns whether the program was started.
  virtual bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder) = 0;
};

struct TLocalTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; never wraps.
  virtual std::uint64_t TickCount64() = 0;
  virtual TLocalTime Now() = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
};

struct TPlatform {
  IUi* Ui = nullptr;
  IHttp* Http = nullptr;
  IMciDevice* Mci = nullptr;
  IShell* Shell = nullptr;
  IClock* Clock = nullptr;
  // The only member that may be null: saved recordings are then not checked.
  IAudioProbe* Audio = nullptr;
};

// The clock of the real system, used by every bundle that does not fake time.
IClock& SystemClock();

// A bundle for programs without a window: message boxes go to standard error and answer
// No or Cancel, the input box answers its default, file dialogs are cancelled, HTTP and the
// audio device fail, the
// shell opens nothing but starts programs.
TPlatform HeadlessBundle();

// IShell::StartProgram of the real system: the program runs in a session of its own, its
// signals at their defaults, and is no child of this process (nothing needs to wait for it).
// An empty working folder keeps this process's one. False when the program could not be run.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingFolder);
