/*
 * Keeps the program's settings as text in child nodes, reached by the paths named in the constants
 * below. Getters read the node tree on each call and fall back to a default, so no second copy of
 * a setting can drift from it. The setters that go through WriteAndSave write the file at once;
 * those for history, pane widths and controls change only the tree, and their values last only if
 * a save follows.
 */
#include "controller/vm_setup.h"

#include <algorithm>

#include "build_settings.h"
#include "catalogue/layout_editor.h"
#include "util/codecs.h"

namespace {

const char* const kViewSong = "ViewSong";
const char* const kLoopPL = "LoopPL";
const char* const kLastFolder = "LastFolder";
const char* const kFocusPL = "FocusPL";
const char* const kVolume = "Volume";
const char* const kMute = "Mute";
const char* const kSpeed = "Speed";
const char* const kRepeatOne = "RepeatOne";
const char* const kShufflePL = "ShufflePL";
const char* const kListWidth = "panes>list_wx";
const char* const kPlaylistWidth = "panes>playlist_wx";
const char* const kPlaylists = "playlists";
const char* const kHistory = "History";

}  // namespace

// Playlists() depends on this choice of type: its dynamic_cast gives null for a "playlists" node
// made as any other class.
std::unique_ptr<TXMLNode> TVmSetup::CreateChild(const std::string& tag) {
  if (tag == kPlaylists) return std::make_unique<TVmPlaylists>(tag);
  return TCompressedXmlFile::CreateChild(tag);
}

TVmPlaylists* TVmSetup::Playlists() {
  return dynamic_cast<TVmPlaylists*>(ChildByPath(kPlaylists));
}

TVmData* TVmSetup::PlaylistCatalogue() {
  return Catalogue;
}

void TVmSetup::PlaylistsChanged() {
  // Calling an empty std::function throws, so a setup without a controller skips the call.
  if (OnPlaylistsChanged) OnPlaylistsChanged();
}

std::string TVmSetup::ViewSong() {
  return ChildText(kViewSong);
}

void TVmSetup::SetViewSong(const std::string& tag) {
  WriteAndSave(kViewSong, tag);
}

std::filesystem::path TVmSetup::LastFolder() {
  return ChildText(kLastFolder);
}

void TVmSetup::SetLastFolder(const std::filesystem::path& folder) {
  WriteAndSave(kLastFolder, folder.string());
}

bool TVmSetup::LoopPL() {
  return ChildBool(kLoopPL, false);
}

void TVmSetup::SetLoopPL(bool on) {
  WriteAndSave(kLoopPL, on ? "1" : "0");
}

bool TVmSetup::FocusPL() {
  return ChildBool(kFocusPL, true);
}

void TVmSetup::SetFocusPL(bool on) {
  WriteAndSave(kFocusPL, on ? "1" : "0");
}

TPlayOptions TVmSetup::PlayOptions() {
  // The fresh options supply the defaults twice: as the fallback for a missing value, and as what
  // stays when a stored one is refused. A stored volume of -1 fails the range test and leaves the
  // default.
  TPlayOptions options;
  const int volume = ChildInt(kVolume, options.Volume);
  if (volume >= 0 && volume <= TPlayOptions::kFullVolume) options.Volume = volume;
  const int speed = ChildInt(kSpeed, options.Speed);
  if (speed >= TPlayOptions::kMinSpeed && speed <= TPlayOptions::kMaxSpeed &&
      speed % TPlayOptions::kSpeedStep == 0)
    options.Speed = speed;
  options.Muted = ChildBool(kMute, false);
  options.RepeatOne = ChildBool(kRepeatOne, false);
  options.Shuffle = ChildBool(kShufflePL, false);
  return options;
}

// Writes all five values before a single save. Ranges are not checked here but in PlayOptions, on
// reading.
void TVmSetup::SetPlayOptions(const TPlayOptions& options, bool save) {
  ChildByPath(kVolume)->SetInt(options.Volume);
  ChildByPath(kMute)->SetText(options.Muted ? "1" : "0");
  ChildByPath(kSpeed)->SetInt(options.Speed);
  ChildByPath(kRepeatOne)->SetText(options.RepeatOne ? "1" : "0");
  ChildByPath(kShufflePL)->SetText(options.Shuffle ? "1" : "0");
  if (save) Save();
}

std::vector<std::string> TVmSetup::History() {
  return SplitLines(ChildText(kHistory));
}

void TVmSetup::SetHistory(const std::vector<std::string>& tags) {
  // Capping at the size keeps the end iterator inside the vector: 3 tags keep 3, 250 keep 100.
  const std::size_t kept = std::min<std::size_t>(tags.size(), kHistoryKept);
  ChildByPath(kHistory)->SetText(JoinLines({tags.begin(), tags.begin() + kept}));
}

void TVmSetup::WriteAndSave(const std::string& key, const std::string& value) {
  ChildByPath(key)->SetText(value);
  Save();
}

void TVmSetup::RegisterControls(const std::vector<TSetupControl>& controls,
                                const std::vector<TRect>& workAreas) {
  for (const TSetupControl& control : controls) {
    // The copy holds plain pointers, so each window and edit box must outlive the last
    // SaveControls call.
    m_controls.push_back(control);
    if (control.Window != nullptr)
      RestoreWindowPlacement(MainFormNode(), control.Window, workAreas);
  }
}

void TVmSetup::SaveControls() {
  for (const TSetupControl& control : m_controls) {
    if (control.Window != nullptr) SaveWindowPlacement(MainFormNode(), control.Window, false);
    // The name serves as a path, so an edit box named "Volume" would overwrite the player's
    // volume.
    if (control.Edit != nullptr) ChildByPath(control.Edit->Name())->SetText(control.Edit->Text());
  }
}

std::string TVmSetup::ServerUrl() {
  if (DeveloperServer) return vlm::build::kDevServerUrl;
  if (ChildBool("url", false)) return ChildText("url");
  return vlm::build::kServerUrl;
}

TPaneSizes TVmSetup::PaneSizes() {
  // The order must follow the fields of TPaneSizes; swapped widths would still compile.
  return {ChildInt(kListWidth, 0), ChildInt(kPlaylistWidth, 0)};
}

void TVmSetup::SetPaneSizes(const TPaneSizes& sizes) {
  ChildByPath(kListWidth)->SetInt(sizes.List);
  ChildByPath(kPlaylistWidth)->SetInt(sizes.Playlist);
}

bool TVmSetup::LayoutCommand(const std::string& arg) {
  // The leading :: reaches the free function, which the member of the same name hides.
  return ::LayoutCommand(*this, arg);
}

void TVmSetup::SetFontDelta(int delta) {
  ::SetFontDelta(*this, delta);
}
