// vlmdb find: the full-text index of the catalogue's texts, kept beside the catalogue and built
// or brought up to date before the query, as the program does on its worker.
#include <iostream>
#include <stdexcept>

#include "catalogue/vm_data.h"
#include "commands.h"
#include "find/find_service.h"
#include "options.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kFindUsage = "DB QUERY [--words|--first|--native] [--limit N]";
constexpr int kDefaultLimit = 50;

int Find(const std::vector<std::string>& args) {
  const TOptions options(args, 2, {"--limit"}, {"--words", "--first", "--native"});
  TFindWay way = TFindWay::fwAuto;
  int forced = 0;
  // Each flag present sets the way and is counted, so two different flags show up as a count of 2
  // and are refused below. With none the way stays fwAuto.
  for (const auto& [flag, value] : {std::pair{"--words", TFindWay::fwWords},
                                    {"--first", TFindWay::fwFirst},
                                    {"--native", TFindWay::fwNative}}) {
    if (!options.Has(flag)) continue;
    way = value;
    ++forced;
  }
  if (forced > 1) throw TUsageError("choose one of --words, --first and --native");
  // A given limit must lie from 1 to 100000; without one, kDefaultLimit applies.
  const auto limitText = options.Value("--limit");
  const int limit =
      limitText ? static_cast<int>(ParseNumber(*limitText, 1, 100000, "the limit")) : kDefaultLimit;

  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  TFindService service(catalogue, catalogue.FileName.parent_path() / kFindIndexFileName);
  // The order matters: Prepare starts the work, Wait lets it finish, and only then does Ready tell
  // whether there is an index to query.
  service.Prepare();
  service.Wait();
  if (!service.Ready())
    throw std::runtime_error("the index could not be built: " + service.BuildError());
  const TFindAnswer answer = service.Find(args[1], way, limit);
  // Checked before any hit is printed, so that an unreadable index ends as a failure and not as an
  // empty result.
  if (answer.Damaged) throw std::runtime_error("the index cannot be read");
  for (const TFindHit& hit : answer.Hits) {
    std::cout << IntToTextPadded(hit.Song, 4) << '\t' << FindFieldName(hit.Field) << '\t'
              << hit.Text << '\n';
  }
  return kExitOk;
}

}  // namespace

// The maximum of 5 is DB and QUERY, one flag for the way, and --limit with its number.
std::vector<TCommand> FindCommands() {
  return {{"find", kFindUsage, 2, 5, Find,
           "Prints the songs whose texts hold the query, best first: number, field and line."}};
}
