/*
 * Stands in for the user, the web, the MCI device and the shell in tests. Calls are first noted in
 * public lists or counters, then answered from what the test prepared: queues used up from the
 * front, maps looked up by key, or callbacks. When nothing is prepared, each call falls back to a
 * fixed default, so a test sets up just the answers it cares about.
 */
#include "fakes/fake_platform.h"

#include <stdexcept>

void TFakeUi::ProcessMessages() {
  ++ProcessMessagesCalls;
  if (OnProcessMessages) OnProcessMessages();
}

void TFakeUi::OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) {
  AddToPlaylistOpened.push_back(recording);
  if (OnAddToPlaylist) OnAddToPlaylist(recording, playlists);
}

TMsgResult TFakeUi::MessageBox(const std::string& text, const std::string& caption,
                               TMsgButtons buttons, TMsgKind kind) {
  Messages.push_back({text, caption, buttons, kind});
  Events.push_back("message:" + text);
  // The callback runs before the queue is looked at, so it can still push the answer for this very
  // box.
  if (OnMessageBox) OnMessageBox();
  if (!Answers.empty()) {
    const TMsgResult answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  return ClosedBoxAnswer(buttons);
}

std::string TFakeUi::OpenFileDialog(const std::string& caption, const std::string& filter) {
  FileDialogs.push_back("open|" + caption + "|" + filter);
  return NextFileAnswer();
}

std::string TFakeUi::SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                                    const std::string& filter) {
  FileDialogs.push_back("save|" + caption + "|" + suggestedName + "|" + filter);
  return NextFileAnswer();
}

std::string TFakeUi::NextFileAnswer() {
  if (FileAnswers.empty()) return {};
  std::string answer = FileAnswers.front();
  FileAnswers.pop_front();
  return answer;
}

std::string TFakeUi::InputBox(const std::string& caption, const std::string& prompt,
                              const std::string& defaultText) {
  InputPrompts.push_back(caption + "|" + prompt + "|" + defaultText);
  // The default text comes back as if the user had accepted it unchanged; an empty prepared answer
  // is returned as empty.
  if (InputAnswers.empty()) return defaultText;
  std::string answer = InputAnswers.front();
  InputAnswers.pop_front();
  return answer;
}

void TFakeUi::SetClipboardText(const std::string& text) {
  Clipboard = text;
  Events.push_back("clipboard:" + text);
}

THttpResponse TFakeHttp::Get(const std::string& url) {
  Requests.push_back(url);
  // Address and time are noted before the throw, so failed attempts count too and a test can
  // measure the waits between retries.
  if (Clock != nullptr) RequestTimes.push_back(Clock->TickCount64());
  if (Throws) throw std::runtime_error("the fake request failed");
  const auto found = Responses.find(url);
  if (found != Responses.end()) return found->second;
  THttpResponse notFound;
  notFound.Status = 404;
  return notFound;
}

int TFakeMci::SendCommand(const std::string& command, std::string& reply) {
  Commands.push_back(command);
  // A set callback takes over completely: Replies is not consulted, and the callback itself must
  // fill in the reply.
  if (Respond) return Respond(command, reply);
  const std::pair<int, std::string>* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& [prefix, answer] : Replies) {
    // rfind from position 0 tests just the start of the command. With the prefixes "play" and
    // "play a", the command "play all" matches both and the second wins, 6 characters against 4.
    // The >= lets an empty prefix, of length 0, serve as a catch-all.
    if (command.rfind(prefix, 0) == 0 && prefix.size() >= bestLength) {
      best = &answer;
      bestLength = prefix.size();
    }
  }
  reply = best ? best->second : std::string();
  return best ? best->first : 0;
}

int TFakeShell::Open(const std::string& target, const std::string& parameters,
                     const std::string& workingFolder) {
  Calls.push_back({target, parameters, workingFolder});
  // The result is the same for every target; StartsSucceed affects StartProgram alone.
  return 42;
}

bool TFakeShell::StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& workingFolder) {
  Starts.push_back({program, arguments, workingFolder});
  return StartsSucceed;
}
