// HTTP on loopback for tests: a server that answers each path with a scripted reply, also the
// ones no sound server gives (a body that breaks off, a stall), and a raw client that sends a
// request target exactly as written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TScriptedReply {
  static constexpr std::int64_t kBodySize = -2;
  static constexpr std::int64_t kNoLength = -1;

  int Status = 200;
  std::string Body;
  std::vector<std::string> Headers;  // further header lines, e.g. "Location: /other"
  // The Content-Length sent: the body's size, another number, or none (the body then ends
  // when the connection closes).
  std::int64_t ContentLength = kBodySize;
  // How many bytes of the body are sent at all; the rest never comes.
  std::size_t SentBytes = static_cast<std::size_t>(-1);
  // After the sent bytes the connection stays open without a further byte until the client
  // gives up, instead of being closed.
  bool Stall = false;
  // When above 0, the sent bytes go out in steps of this many, with the pause after each: a
  // steady slow server.
  std::size_t StepBytes = 0;
  std::chrono::milliseconds StepPause{0};
};

// Listens on 127.0.0.1 at a free port from construction to destruction; one connection at a
// time, each closed after its reply. Paths without a script get 404.
class TLoopbackServer {
 public:
  TLoopbackServer();
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  void Script(const std::string& path, const TScriptedReply& reply);
  // Replies in turn: the n-th request of the path gets the n-th reply, every later one the last.
  void ScriptInTurn(const std::string& path, const std::vector<TScriptedReply>& replies);
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  // The heads (request line and headers) of the requests received so far, in order.
  std::vector<std::string> RequestHeads() const;
  // From Hold to Release a request that comes is recorded but answered only after Release (or
  // when the server stops), as a slow server would keep a transfer running.
  void Hold();
  void Release();

 private:
  void Serve();
  void Answer(int connection);
  bool WaitReadable(int fd) const;
  // Sends the bytes as the reply's steps tell; false when the client went away or the server
  // stops.
  bool SendBody(int connection, const std::string& bytes, const TScriptedReply& reply) const;

  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::map<std::string, TScriptedReply> m_scripts;
  std::map<std::string, std::vector<TScriptedReply>> m_turns;  // the replies still to come
  std::vector<std::string> m_heads;
  bool m_held = false;
  std::condition_variable m_released;
  std::thread m_thread;
};

struct TRawAnswer {
  int Status = 0;  // 0 when no status line came
  std::string Head;
  std::string Body;
};

// Sends "GET target" with the target exactly as given to the server at the base address
// ("http://127.0.0.1:PORT") and reads the answer until the server closes the connection.
TRawAnswer RawGet(const std::string& baseUrl, const std::string& target);
