// Recording fakes of the platform interfaces and a guard that installs them for one test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

struct TFakeMessage {
  std::string Text;
  std::string Caption;
  TMsgButtons Buttons;
  TMsgKind Kind;
};

class TFakeUi : public IUi {
 public:
  void ProcessMessages() override;
  TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                        TMsgKind kind) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  std::string ClipboardText() override { return Clipboard; }
  void SetClipboardText(const std::string& text) override;
  bool CtrlDown() override { return Ctrl; }
  bool ShiftDown() override { return Shift; }
  std::vector<TRect> MonitorWorkAreas() override { return WorkAreas; }
  std::string OpenFileDialog(const std::string& caption, const std::string& filter) override;
  std::string SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                             const std::string& filter) override;
  void OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) override;

  // Answers for the next message boxes, in order; when empty a box answers Ok, Cancel or No.
  std::deque<TMsgResult> Answers;
  // Answers for the next input boxes; when empty an input box answers its default.
  std::deque<std::string> InputAnswers;
  // Answers for the next file dialogs; when empty a dialog is cancelled.
  std::deque<std::string> FileAnswers;
  // Called on every ProcessMessages (a test's stand-in for events arriving meanwhile).
  std::function<void()> OnProcessMessages;
  // Called while a message box is shown, before it answers (a stand-in for events meanwhile).
  std::function<void()> OnMessageBox;
  // Called while the add-to-playlist window would be shown (a test's stand-in for the user).
  std::function<void(TXMLNode* recording, TXMLNode* playlists)> OnAddToPlaylist;

  std::vector<TFakeMessage> Messages;
  std::vector<std::string> InputPrompts;
  // "open|caption|filter" or "save|caption|suggested name|filter", in order.
  std::vector<std::string> FileDialogs;
  std::vector<TXMLNode*> AddToPlaylistOpened;
  std::vector<std::string> Events;  // "clipboard:...", "message:..." in the order they came
  std::string Clipboard;
  bool Ctrl = false;
  bool Shift = false;
  std::vector<TRect> WorkAreas;
  int ProcessMessagesCalls = 0;

 private:
  std::string NextFileAnswer();
};

// An answer for TFakeHttp::Responses.
inline THttpResponse HttpAnswer(int status, const std::string& body, bool tlsFailed = false) {
  THttpResponse response;
  response.Status = status;
  response.Body = body;
  response.TlsFailed = tlsFailed;
  return response;
}

class TFakeHttp : public IHttp {
 public:
  THttpResponse Get(const std::string& url) override;

  std::map<std::string, THttpResponse> Responses;  // by address; others give status 404
  bool Throws = false;                             // every request throws std::runtime_error
  std::vector<std::string> Requests;
  std::vector<std::uint64_t> RequestTimes;  // Platform().Clock's tick count at each request
};

class TFakeMci : public IMciDevice {
 public:
  int SendCommand(const std::string& command, std::string& reply) override;

  // Replies by command prefix; the longest matching prefix wins. Others reply "" with 0.
  std::map<std::string, std::pair<int, std::string>> Replies;
  // When set, answers every command instead of Replies (a device whose replies change).
  std::function<int(const std::string& command, std::string& reply)> Respond;
  std::vector<std::string> Commands;  // exactly as sent, in order
};

struct TFakeShellCall {
  std::string Target;
  std::string Parameters;
  std::string WorkingFolder;
};

struct TFakeProgramStart {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string WorkingFolder;
};

class TFakeShell : public IShell {
 public:
  int Open(const std::string& target, const std::string& parameters,
           const std::string& workingFolder) override;
  // Records the start and reports StartsSucceed; starts nothing.
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingFolder) override;

  std::vector<TFakeShellCall> Calls;
  std::vector<TFakeProgramStart> Starts;
  bool StartsSucceed = true;
};

// A clock that moves only when told to or when something sleeps.
class TFakeClock : public IClock {
 public:
  std::uint64_t TickCount64() override { return Ticks; }
  TLocalTime Now() override { return Local; }
  void Sleep(unsigned milliseconds) override { Ticks += milliseconds == 0 ? 1 : milliseconds; }

  std::uint64_t Ticks = 1000;
  TLocalTime Local{2026, 12, 13, 15, 4, 9, 0};
};

// Installs a fresh set of fakes for the guard's lifetime and restores the previous bundle.
class TPlatformGuard {
 public:
  TPlatformGuard();
  ~TPlatformGuard();
  TPlatformGuard(const TPlatformGuard&) = delete;
  TPlatformGuard& operator=(const TPlatformGuard&) = delete;

  // The fakes as one bundle, as the guard installed them.
  TPlatform Bundle() { return {&Ui, &Http, &Mci, &Shell, &Clock, nullptr}; }

  TFakeUi Ui;
  TFakeHttp Http;
  TFakeMci Mci;
  TFakeShell Shell;
  TFakeClock Clock;

 private:
  TPlatform m_previous;
};

// Installs a real HTTP client over the installed bundle for its lifetime and restores the
// previous bundle.
class THttpGuard {
 public:
  explicit THttpGuard(IHttp& http);
  ~THttpGuard();
  THttpGuard(const THttpGuard&) = delete;
  THttpGuard& operator=(const THttpGuard&) = delete;

 private:
  TPlatform m_previous;
};
