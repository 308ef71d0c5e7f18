// vlm-server: the reference server of the program's protocol. It listens on 127.0.0.1 only,
// prints the address it listens on as the first line of its output, and serves one folder:
// "/?op=get_ver", "/?op=update&rn=N", "/download/<path>" and the recordings' paths. Files carry
// an ETag and are served in byte ranges ("Range", also under "If-Range"). It runs until SIGINT,
// SIGTERM or SIGHUP.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server_answers.h"
#include "system/vlm_system.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kUsage =
    "usage: vlm-server [--port N] [--folder DIR] [--catalogue FILE] [--program FILE]\n"
    "                  [--batch N] [--rate BYTES_PER_SECOND] [--flaky] [--help] [--version]\n"
    "  --port       port on 127.0.0.1; 0 takes any free one (default 8080)\n"
    "  --folder     the folder served (default: the sample collection)\n"
    "  --catalogue  the server catalogue of the updates (default: FOLDER/server/vm.txt)\n"
    "  --program    the newest program file, offered by the version answer\n"
    "  --batch      songs per update answer (default 100)\n"
    "  --rate       sends files no faster than this (default: as fast as possible)\n"
    "  --flaky      breaks off the first transfer of each file half way\n"
    "  --help       prints this text and ends\n"
    "  --version    prints the version and ends\n";

// The sample collection installed beside the server, else the one of the tree it was built from.
std::filesystem::path DefaultFolder() {
  const std::filesystem::path installed = ProgramFolder() / VLM_INSTALLED_SAMPLE_DIR;
  std::error_code error;
  return std::filesystem::is_directory(installed, error) ? installed
                                                         : std::filesystem::path(VLM_SAMPLE_DIR);
}

struct TServerOptions {
  long long Port = 8080;
  std::filesystem::path Folder = DefaultFolder();
  std::filesystem::path Catalogue;
  std::filesystem::path Program;
  long long BatchSize = 100;
  long long Rate = 0;
  bool Flaky = false;
};

long long ParseNumber(const std::string& text, long long low, long long high) {
  const long long value = TextToInt64(text, -1);
  if (text.find_first_not_of("0123456789") != std::string::npos || value < low || value > high)
    throw std::invalid_argument("not a valid number: " + text);
  return value;
}

TServerOptions ParseOptions(const std::vector<std::string>& args) {
  TServerOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--flaky") {
      options.Flaky = true;
      continue;
    }
    if (i + 1 == args.size()) throw std::invalid_argument("missing value of " + name);
    const std::string& value = args[++i];
    if (name == "--port")
      options.Port = ParseNumber(value, 0, 65535);
    else if (name == "--folder")
      options.Folder = value;
    else if (name == "--catalogue")
      options.Catalogue = value;
    else if (name == "--program")
      options.Program = value;
    else if (name == "--batch")
      options.BatchSize = ParseNumber(value, 1, 1000000);
    else if (name == "--rate")
      options.Rate = ParseNumber(value, 1, 1LL << 40);
    else
      throw std::invalid_argument("unknown option " + name);
  }
  return options;
}

std::string ContentType(const std::filesystem::path& file) {
  return SameText(ExtractExtension(file), ".mp3") ? "audio/mpeg" : "application/octet-stream";
}

// The files whose one break of a flaky server is spent. Shared by the server's threads.
class TBrokenFiles {
 public:
  // True once for each file: the first time its transfer reaches the half.
  bool BreakNow(const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    return m_broken.insert(file).second;
  }

 private:
  std::mutex m_mutex;
  std::set<std::filesystem::path> m_broken;
};

// A file's bytes, sent piece by piece; with a rate, each piece waits for its time. A flaky
// server ends the connection once at the file's half.
struct TFileBody {
  std::ifstream Stream;
  std::vector<char> Buffer;
  long long Rate = 0;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::optional<std::size_t> First;  // the offset of the first piece sent
  std::size_t Half = 0;
  TBrokenFiles* Breaks = nullptr;  // none unless flaky
  std::filesystem::path File;
};

// The ETag of a file: its size and the time of its last change, so that a changed file gets
// another one.
std::string FileTag(const std::filesystem::path& file, std::uintmax_t size) {
  std::error_code error;
  const auto changed = std::filesystem::last_write_time(file, error).time_since_epoch();
  return "\"" + std::to_string(size) + "-" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(changed).count()) +
         "\"";
}

// The first byte of a request "Range: bytes=N-" or "bytes=N-M"; none for other forms.
std::optional<std::uintmax_t> RangeStart(const std::string& range) {
  const std::string prefix = "bytes=";
  if (!range.starts_with(prefix)) return std::nullopt;
  const std::size_t dash = range.find('-', prefix.size());
  const std::string first = range.substr(prefix.size(), dash - prefix.size());
  if (dash == std::string::npos || first.empty() || range.find(',') != std::string::npos ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<std::uintmax_t>(TextToInt64(first, 0));
}

void SendFile(const httplib::Request& request, httplib::Response& response,
              const std::filesystem::path& file, long long rate, TBrokenFiles* breaks) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  auto body = std::make_shared<TFileBody>();
  body->Stream.open(file, std::ios::binary);
  if (error || !body->Stream) {
    response.status = 404;
    return;
  }
  const std::string tag = FileTag(file, size);
  response.set_header("ETag", tag);
  response.set_header("Accept-Ranges", "bytes");
  if (request.has_header("Range")) {
    const std::optional<std::uintmax_t> start = RangeStart(request.get_header_value("Range"));
    const bool sameFile =
        !request.has_header("If-Range") || request.get_header_value("If-Range") == tag;
    // The server library answers the ranges left in the request with a 206 of those bytes; a
    // range that is not served here must leave the request. The request is the library's own
    // object, handed over as constant only.
    if (!start || !sameFile || *start >= size)
      const_cast<httplib::Request&>(request).ranges.clear();
    if (start && sameFile && *start >= size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
  }
  body->Rate = rate;
  body->Half = static_cast<std::size_t>(size / 2);
  body->Breaks = breaks;
  body->File = file;
  // Small pieces when slowed, so that the bytes arrive steadily rather than in bursts.
  body->Buffer.resize(rate > 0 ? static_cast<std::size_t>(std::clamp(rate / 20, 1LL, 65536LL))
                               : 256 * 1024);
  response.set_content_provider(
      static_cast<std::size_t>(size), ContentType(file),
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (!body->First) body->First = offset;
        std::size_t count = std::min(length, body->Buffer.size());
        const bool breaking = body->Breaks != nullptr && offset <= body->Half &&
                              offset + count > body->Half && body->Breaks->BreakNow(body->File);
        if (breaking) count = body->Half - offset;
        body->Stream.seekg(static_cast<std::streamoff>(offset));
        body->Stream.read(body->Buffer.data(), static_cast<std::streamsize>(count));
        if (body->Stream.gcount() != static_cast<std::streamsize>(count)) return false;
        if (!sink.write(body->Buffer.data(), count) || breaking) return false;
        if (body->Rate > 0) {
          const auto due = std::chrono::microseconds(
              static_cast<long long>((offset + count - *body->First) * 1000000.0 / body->Rate));
          std::this_thread::sleep_until(body->Start + due);
        }
        return true;
      });
}

void Answer(httplib::Response& response, const std::string& text) {
  response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << kUsage;
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << "vlm-server " << ProgramVersion() << '\n';
    return 0;
  }
  TServerOptions options;
  try {
    options = ParseOptions(args);
  } catch (const std::exception& error) {
    std::cerr << "vlm-server: " << error.what() << '\n' << kUsage;
    return 2;
  }

  std::error_code error;
  const std::filesystem::path folder = std::filesystem::canonical(options.Folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    std::cerr << "vlm-server: no folder " << options.Folder.string() << '\n';
    return 1;
  }
  std::unique_ptr<TServerCatalogue> catalogue;
  try {
    catalogue = std::make_unique<TServerCatalogue>(
        options.Catalogue.empty() ? folder / "server" / "vm.txt" : options.Catalogue);
  } catch (const std::exception& failure) {
    std::cerr << "vlm-server: " << failure.what() << '\n';
    return 1;
  }
  if (!options.Program.empty() && !FileExists(options.Program)) {
    std::cerr << "vlm-server: no program file " << options.Program.string() << '\n';
    return 1;
  }
  const std::string programPath = ProgramPath(options.Program);

  // Ending signals are taken by one thread that stops the server; every thread started from
  // here on inherits the block.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  TBrokenFiles breaks;
  httplib::Server server;
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/") {
      const std::string op = request.get_param_value("op");
      if (op == "get_ver") return Answer(response, VersionAnswer(programPath));
      if (op == "update") {
        const long long recordNumber = TextToInt64(request.get_param_value("rn"), 0);
        return Answer(response, catalogue->UpdateAnswer(
                                    recordNumber, static_cast<std::size_t>(options.BatchSize)));
      }
      response.status = 404;
      return;
    }
    const std::string download = "/download/";
    std::optional<std::filesystem::path> file;
    if (request.path.starts_with(download)) {
      const std::string path = request.path.substr(download.size());
      file = !options.Program.empty() && path == programPath ? std::optional(options.Program)
                                                             : ServedFile(folder, path);
    } else if (request.path.starts_with("/")) {
      file = ServedFile(folder, request.path.substr(1));
    }
    if (!file) {
      response.status = 404;
      return;
    }
    SendFile(request, response, *file, options.Rate, options.Flaky ? &breaks : nullptr);
  });

  int port = static_cast<int>(options.Port);
  if (port == 0)
    port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port))
    port = -1;
  if (port <= 0) {
    std::cerr << "vlm-server: cannot listen on 127.0.0.1:" << options.Port << '\n';
    return 1;
  }
  std::thread stopper([&server, endSignals] {
    int received = 0;
    sigwait(&endSignals, &received);
    server.stop();
  });
  std::cout << "http://127.0.0.1:" << port << std::endl;
  const bool listened = server.listen_after_bind();
  // The stopper may still wait when the server ended by itself: a signal of its own ends it.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
}
