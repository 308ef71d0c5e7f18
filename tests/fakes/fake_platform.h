// Recording fakes of the platform interfaces, and one set of them as a bundle for a test.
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
  // The tick count of the clock at each request; none without a clock.
  IClock* Clock = nullptr;
  std::vector<std::uint64_t> RequestTimes;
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

// A fresh set of fakes; the HTTP fake notes the times of its requests on the fake clock.
class TFakePlatform {
 public:
  TFakePlatform() { Http.Clock = &Clock; }
  TFakePlatform(const TFakePlatform&) = delete;
  TFakePlatform& operator=(const TFakePlatform&) = delete;

  // The fakes as one bundle.
  TPlatform Bundle() { return {&Ui, &Http, &Mci, &Shell, &Clock, nullptr}; }
  // The same with another HTTP client in place of the fake one.
  TPlatform WithHttp(IHttp& http) {
    TPlatform bundle = Bundle();
    bundle.Http = &http;
    return bundle;
  }

  TFakeUi Ui;
  TFakeHttp Http;
  TFakeMci Mci;
  TFakeShell Shell;
  TFakeClock Clock;
};
