// Feeds arbitrary bytes to the full-text index as its file: the file is opened as the index of
// a small catalogue, queried in every way and updated with a merged song. A damaged file must
// give a reason or an answer marked damaged; nothing may crash, hang or grow without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/vm_data.h"
#include "find/find_index.h"

namespace {

// The catalogue of the seeds, which tests/fuzz/corpus/find_index_fuzz holds made by
// TFindIndex::Build with the stamp "fuzz".
const char kCatalogue[] =
    "<vm V=2><songs>"
    "<n0001><r>Jaya!\r\nkhela kare vane vane, bhava-sindhu-pa\xCC\x84ri\xCC\x84;</r>"
    "<n>\xE0\xA6\x96\xE0\xA7\x87\xE0\xA6\xB2\xE0\xA6\xBE \xE0\xA6\x95\xE0\xA6\xB0\xE0\xA7\x87</n>"
    "<e>[b]Glory![/b]\r\nwho plays from grove to grove</e>"
    "<o>[p]The forest is never far, only unheard.[/p]</o><rn>4</rn></n0001>"
    "<n0002><r>Dvitiya gana\r\nline two</r><e>Second song</e><rn>5</rn></n0002>"
    "</songs></vm>";

const char* const kQueries[] = {"kkvv", "khela kare", "\"never far\"", "gro",
                                "\xE0\xA6\x96\xE0\xA6\xB2", "zzz"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vlm-find-fuzz-" + std::to_string(::getpid()) + ".sqlite");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::remove(file.string() + "-journal");

  TVmData catalogue("vm");
  if (!catalogue.LoadFromText(kCatalogue).Ok()) __builtin_trap();
  TFindIndex index;
  if (index.Open(file, "fuzz").Status != TFindOpenStatus::fsReady) return 0;
  for (const char* query : kQueries) {
    for (const TFindWay way :
         {TFindWay::fwAuto, TFindWay::fwWords, TFindWay::fwFirst, TFindWay::fwNative}) {
      const TFindAnswer answer = index.Find(catalogue, query, way, 10);
      for (const TFindHit& hit : answer.Hits) {
        for (const TFindMark& mark : hit.Marks) {
          if (mark.Begin > mark.End || mark.End > hit.Text.size()) __builtin_trap();
        }
      }
    }
  }
  TFindSongTexts merged;
  merged.Number = 2;
  merged.Title = "Navina gana";
  merged.Texts[0] = "Navina gana\r\nline two";
  (void)index.ReplaceSongs({merged}, {"fuzz", 6});
  index.Find(catalogue, "navina", TFindWay::fwWords, 10);
  return 0;
}
