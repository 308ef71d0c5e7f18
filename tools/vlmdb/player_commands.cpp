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
#include "playback/vm_player.h"
#include "util/text_utils.h"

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

// Thousandths as a decimal factor: 500 is "0.5", 1250 "1.25".
std::string Factor(int thousandths) {
  std::string text =
      std::to_string(thousandths / 1000) + '.' + IntToTextPadded(thousandths % 1000, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A speed as a decimal factor with up to three decimals (0.75), in the device's thousandths
// (750), within the range that the program's player offers.
int ParseRate(const std::string& text) {
  static const std::regex kDecimal(R"(([0-9]{1,2})(\.([0-9]{1,3}))?)");
  std::smatch match;
  if (std::regex_match(text, match, kDecimal)) {
    std::string thousandths = match[3].str();
    thousandths.resize(3, '0');
    const int rate = std::stoi(match[1].str()) * 1000 + std::stoi(thousandths);
    if (rate >= TPlayOptions::kMinSpeed && rate <= TPlayOptions::kMaxSpeed) return rate;
  }
  throw TUsageError("the rate must be between " + Factor(TPlayOptions::kMinSpeed) + " and " +
                    Factor(TPlayOptions::kMaxSpeed));
}

// Prints "mode position length" once per poll until the recording no longer plays or the
// seconds ran out. Exit 0 when it played to its end or still played at the time limit.
int Play(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--from", "--seconds", "--rate", "--volume"}, {});
  std::optional<int> from;
  if (const std::optional<std::string> text = options.Value("--from"))
    from = static_cast<int>(ParseNumber(*text, 0, std::numeric_limits<int>::max(), "position"));
  std::optional<std::chrono::seconds> limit;
  if (const std::optional<std::string> text = options.Value("--seconds"))
    limit = std::chrono::seconds(ParseNumber(*text, 0, 86400, "number of seconds"));
  std::optional<int> rate;
  if (const std::optional<std::string> text = options.Value("--rate")) rate = ParseRate(*text);
  std::optional<int> volume;
  if (const std::optional<std::string> text = options.Value("--volume"))
    volume = static_cast<int>(ParseNumber(*text, 0, TPlayOptions::kFullVolume, "volume"));

  TGstMciDevice device;
  std::string reply;
  if (const int error = device.SendCommand("open \"" + args[0] + "\" alias mySound", reply))
    throw std::runtime_error("cannot open " + args[0] + " (device error " + std::to_string(error) +
                             ")");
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
  const bool playedToTheEnd = TextToInt64(length, -1) > 0 && position == length;
  if (!playedToTheEnd) throw std::runtime_error(args[0] + " could not be played");
  return kExitOk;
}

}  // namespace

std::vector<TCommand> PlayerCommands() {
  return {
      {"play", kPlayUsage, 1, 9, Play,
       "Plays a recording through the program's audio device, printing every poll."},
  };
}
