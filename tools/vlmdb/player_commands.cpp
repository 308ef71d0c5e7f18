// vlmdb play: a recording played through the audio device that the program uses, its answers
// printed as the main window's poll would read them.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "adapters/gst_mci/gst_mci_device.h"
#include "commands.h"
#include "options.h"

namespace {

constexpr const char* kPlayUsage = "FILE [--from MS] [--seconds S] [--rate R] [--volume V]";
constexpr auto kPollPeriod = std::chrono::milliseconds(150);

// A status reply as the player takes it: the reply, or -1 for a number the device did not give.
std::string Status(IMciDevice& device, const std::string& item) {
  std::string reply;
  const int result = device.SendCommand("status mySound " + item, reply);
  if (item != "mode" && (result != 0 || reply.empty())) return "-1";
  return reply;
}

// A speed as a decimal factor with up to three decimals (0.75), in the device's thousandths
// (750): 0.25 to 4.
int ParseRate(const std::string& text) {
  static const std::regex kDecimal(R"(([0-9]{1,2})(\.([0-9]{1,3}))?)");
  std::smatch match;
  if (std::regex_match(text, match, kDecimal)) {
    std::string thousandths = match[3].str();
    thousandths.resize(3, '0');
    const int rate = std::stoi(match[1].str()) * 1000 + std::stoi(thousandths);
    if (rate >= 250 && rate <= 4000) return rate;
  }
  throw std::runtime_error("not a valid rate: " + text);
}

// Prints "mode position length" once per poll until the recording no longer plays or the
// seconds ran out. Exit 0 when it played to its end or still played at the time limit.
int Play(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--from", "--seconds", "--rate", "--volume"}, {},
                         std::string("play ") + kPlayUsage);
  std::optional<int> from;
  if (const std::optional<std::string> text = options.Value("--from"))
    from = ParseNumber(*text, 0, std::numeric_limits<int>::max(), "position");
  std::optional<std::chrono::seconds> limit;
  if (const std::optional<std::string> text = options.Value("--seconds"))
    limit = std::chrono::seconds(ParseNumber(*text, 0, 86400, "number of seconds"));
  std::optional<int> rate;
  if (const std::optional<std::string> text = options.Value("--rate")) rate = ParseRate(*text);
  std::optional<int> volume;
  if (const std::optional<std::string> text = options.Value("--volume"))
    volume = ParseNumber(*text, 0, 1000, "volume");

  TGstMciDevice device;
  std::string reply;
  if (const int error = device.SendCommand("open \"" + args[0] + "\" alias mySound", reply)) {
    std::cerr << "vlmdb: cannot open " << args[0] << " (device error " << error << ")\n";
    return kExitFailure;
  }
  if (volume) device.SendCommand("setaudio mySound volume to " + std::to_string(*volume), reply);
  if (rate) device.SendCommand("set mySound speed " + std::to_string(*rate), reply);
  // As in the program, a failed play shows in the mode that the poll reads.
  device.SendCommand(from ? "play mySound from " + std::to_string(*from) : "play mySound", reply);

  const auto start = std::chrono::steady_clock::now();
  std::string mode;
  std::string position;
  std::string length;
  for (;;) {
    mode = Status(device, "mode");
    position = Status(device, "position");
    length = Status(device, "length");
    std::cout << mode << ' ' << position << ' ' << length << std::endl;
    if (mode != "playing") break;
    if (limit && std::chrono::steady_clock::now() - start >= *limit) break;
    std::this_thread::sleep_for(kPollPeriod);
  }
  device.SendCommand("close mySound", reply);
  if (mode == "playing") return kExitOk;
  const bool playedToTheEnd = length != "-1" && std::stoll(length) > 0 && position == length;
  if (!playedToTheEnd) std::cerr << "vlmdb: " << args[0] << " could not be played\n";
  return playedToTheEnd ? kExitOk : kExitFailure;
}

}  // namespace

std::vector<TCommand> PlayerCommands() {
  return {
      {"play", kPlayUsage, 1, 9, Play},
  };
}
