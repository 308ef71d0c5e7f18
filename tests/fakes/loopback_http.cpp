/*
 * Serves scripted HTTP replies on a loopback port from a thread of its own, and offers a bare
 * client that returns an answer unprocessed. The thread takes one connection at a time: it reads
 * the request head, picks the reply for the path, sends it and closes. Tests change scripts and
 * the hold flag from their own thread, so these are shared under one mutex. A wake pipe, polled
 * beside each socket, ends the blocking waits when the server is destroyed.
 */
#include "fakes/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone away into an error instead of a SIGPIPE that would end the test program.
    const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

std::string StatusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Scripted") + "\r\n";
}

}  // namespace

TLoopbackServer::TLoopbackServer() {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  sockaddr_in address = Loopback(0);
  if (m_listener < 0 || pipe(m_wake) != 0 ||
      bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 8) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t length = sizeof address;
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // The thread starts last because it uses the listener and the wake pipe at once.
  m_thread = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer() {
  {
    const std::lock_guard lock(m_mutex);
    // Set under the mutex, so that a held reply cannot miss the change between testing its
    // condition and going to sleep.
    m_stopping = true;
  }
  m_released.notify_all();
  // Nobody reads this byte, so the pipe stays readable and every later poll sees the stop as well.
  const char wake = 1;
  (void)!write(m_wake[1], &wake, 1);
  // The descriptors may be closed only after the thread that polls them has ended.
  m_thread.join();
  close(m_listener);
  close(m_wake[0]);
  close(m_wake[1]);
}

void TLoopbackServer::Script(const std::string& path, const TScriptedReply& reply) {
  const std::lock_guard lock(m_mutex);
  m_scripts[path] = reply;
}

void TLoopbackServer::ScriptInTurn(const std::string& path,
                                   const std::vector<TScriptedReply>& replies) {
  const std::lock_guard lock(m_mutex);
  m_turns[path] = replies;
}

std::string TLoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TLoopbackServer::RequestHeads() const {
  const std::lock_guard lock(m_mutex);
  return m_heads;
}

void TLoopbackServer::Hold() {
  const std::lock_guard lock(m_mutex);
  m_held = true;
}

void TLoopbackServer::Release() {
  {
    const std::lock_guard lock(m_mutex);
    m_held = false;
  }
  m_released.notify_all();
}

bool TLoopbackServer::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
  while (!m_stopping) {
    if (poll(fds, 2, -1) < 0) return false;
    // The wake pipe is checked first, so a stop wins over data that is waiting.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
  return false;
}

void TLoopbackServer::Serve() {
  while (WaitReadable(m_listener)) {
    const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // While a reply is held or stalled, further clients wait in the listen backlog.
    Answer(connection);
    close(connection);
  }
}

void TLoopbackServer::Answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(connection)) return;
    const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    head.append(buffer, static_cast<std::size_t>(count));
    // Anything but a request line (a TLS handshake, say) is not answered.
    if (head.front() < 'A' || head.front() > 'Z') return;
  }
  // For "GET /a HTTP/1.1" the path starts at 4 and the next space is at 6, which gives "/a". A
  // query string stays part of the path.
  const std::size_t pathStart = head.find(' ') + 1;
  const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
  TScriptedReply reply;
  {
    std::unique_lock lock(m_mutex);
    // Recorded before the wait, so a test can see that a request has arrived while its reply is
    // held.
    m_heads.push_back(head.substr(0, head.find("\r\n\r\n")));
    // The wait gives up the mutex, and the reply is looked up afterwards, so scripts set during
    // the hold still apply.
    m_released.wait(lock, [this] { return !m_held || m_stopping; });
    const auto turn = m_turns.find(path);
    const auto found = m_scripts.find(path);
    if (turn != m_turns.end() && !turn->second.empty()) {
      reply = turn->second.front();
      // The last reply of a turn list stays: with two replies A and B, the requests get A, B, B
      // and so on. A non-empty list takes precedence over a single script for the same path.
      if (turn->second.size() > 1) turn->second.erase(turn->second.begin());
    } else if (found != m_scripts.end()) {
      reply = found->second;
    } else {
      reply.Status = 404;
      reply.Body = "not found";
    }
  }
  std::string answer = StatusLine(reply.Status);
  for (const std::string& line : reply.Headers) answer += line + "\r\n";
  // The announced length may differ from the bytes really sent, which lets a test play a broken
  // transfer. A negative value other than kBodySize leaves the header out.
  if (reply.ContentLength == TScriptedReply::kBodySize)
    answer += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\n";
  else if (reply.ContentLength >= 0)
    answer += "Content-Length: " + std::to_string(reply.ContentLength) + "\r\n";
  answer += "Connection: close\r\n\r\n";
  if (!SendAll(connection, answer) ||
      !SendBody(connection, reply.Body.substr(0, reply.SentBytes), reply))
    return;
  if (reply.Stall) {
    // Until the client closes its end (or the server stops).
    while (WaitReadable(connection) && recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }
}

bool TLoopbackServer::SendBody(int connection, const std::string& bytes,
                               const TScriptedReply& reply) const {
  if (reply.StepBytes == 0) return SendAll(connection, bytes);
  // Ten bytes with a step of 4 go out as 4, 4 and 2, with a pause after each piece, the last
  // included.
  for (std::size_t sent = 0; sent < bytes.size(); sent += reply.StepBytes) {
    if (!SendAll(connection, bytes.substr(sent, reply.StepBytes))) return false;
    // The pause ends early when the server stops.
    pollfd wake = {m_wake[0], POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(reply.StepPause.count())) != 0 || m_stopping) return false;
  }
  return true;
}

TRawAnswer RawGet(const std::string& baseUrl, const std::string& target) {
  // The last colon is the one before the port, since the scheme has a colon too.
  const std::size_t colon = baseUrl.rfind(':');
  const int port = std::stoi(baseUrl.substr(colon + 1));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  TRawAnswer answer;
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\n\r\n")) {
    if (fd >= 0) close(fd);
    return answer;
  }
  std::string bytes;
  char buffer[4096];
  // The request asks for the connection to be closed, so the end of the stream marks the end of
  // the answer.
  for (ssize_t count; (count = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (!bytes.starts_with("HTTP/1.") || headEnd == std::string::npos) return answer;
  // "HTTP/1.1 " takes 9 characters, so the three digits of the status begin at offset 9.
  answer.Status = std::stoi(bytes.substr(9, 3));
  answer.Head = bytes.substr(0, headEnd);
  answer.Body = bytes.substr(headEnd + 4);
  return answer;
}
