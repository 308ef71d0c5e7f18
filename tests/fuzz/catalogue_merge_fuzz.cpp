// Feeds arbitrary bytes to the catalogue as an answer received from the server: the answer is
// read as node text, its songs merged into a small catalogue, and the merged songs searched
// and rendered as the window would show them. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "platform/platform.h"

namespace {

// Two songs with recordings of both kinds, settings-free: the answer meets songs it replaces
// and songs it adds.
const char kCatalogue[] =
    "<vm V=2><songs>"
    "<n0001><r>Prathama gana\r\nline two</r><e>First</e>"
    "<mm><mf><u>/audio/0001.mp3</u><g>P</g></mf><mf2><u>/audio/0001-r.mp3</u></mf2></mm>"
    "<rn>4</rn><date>2026-01-02</date></n0001>"
    "<n0002><r>Dvitiya gana</r><e>Second</e><t2>title</t2></n0002>"
    "</songs></vm>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TVmData catalogue("vm");
  if (!catalogue.LoadFromText(kCatalogue).Ok()) __builtin_trap();
  TXMLNode received;
  // A tree that broke off is merged as well: the merge must bear any tree, not only whole ones.
  static_cast<void>(received.LoadFromText(bytes));
  if (catalogue.MergeSongs(received) == 0) return 0;

  for (int i = 0; i < catalogue.SongCount(); ++i) {
    TVmSong* song = catalogue.SongAt(i);
    if (song == nullptr) continue;
    SongRowText(*song);
    RenderHeader(*song, nullptr);
    RenderLyrics(*song, nullptr);
  }
  catalogue.Search("gana");
  catalogue.SongsAfter(0, true);
  catalogue.AsText("\t");
  return 0;
}
