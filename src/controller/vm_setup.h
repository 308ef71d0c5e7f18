// The settings file setup.db: a compressed node file whose root "VlmSetup" holds the settings
// as children. Setters of the player options and the song on view save the file at once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nodestore/xml_file.h"
#include "playback/vm_player.h"
#include "playlists/vm_playlists.h"

class IWindow;

// An edit box whose text is stored under its name when the window closes.
class IEditBox {
 public:
  virtual ~IEditBox() = default;
  virtual std::string Name() const = 0;
  virtual std::string Text() const = 0;
};

// The widths in pixels that the user gave the song list and the playlist pane; 0 for none.
struct TPaneSizes {
  int List = 0;
  int Playlist = 0;
};

// A window control the settings remember: a top-level window or an edit box (one of the two).
struct TSetupControl {
  IWindow* Window = nullptr;
  IEditBox* Edit = nullptr;
};

class TVmSetup : public TCompressedXmlFile, public IPlaylistOwner {
 public:
  TVmSetup() : TCompressedXmlFile("VlmSetup") {}

  // The controller's catalogue, and what the controller does when a playlist changed; set by
  // the controller's constructor. Without a controller there is no catalogue and nobody to tell.
  TVmData* Catalogue = nullptr;
  std::function<void()> OnPlaylistsChanged;
  // For this run only, never stored: the developer server stands in for every other
  // ("CTRL+SHIFT+cmd:update").
  bool DeveloperServer = false;

  // The child tagged "playlists" is the playlists container.
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override;
  // The "playlists" node, created when missing.
  TVmPlaylists* Playlists();

  // The tag of the song on view when the program ended; empty for none.
  std::string ViewSong();
  void SetViewSong(const std::string& tag);
  // The back history as the program left it, newest first: one song tag a line (lines end with
  // CR LF, LF or CR; empty ones are skipped). Empty when none was stored.
  std::vector<std::string> History();
  // Stores the first kHistoryKept tags, one a line; does not save the file.
  void SetHistory(const std::vector<std::string>& tags);
  static constexpr std::size_t kHistoryKept = 100;
  // The folder of the file last chosen in a file dialog; empty before the first.
  std::filesystem::path LastFolder();
  // Keeps the folder for the next file dialog; saves the file.
  void SetLastFolder(const std::filesystem::path& folder);
  // A playlist wraps around at its ends (default off).
  bool LoopPL() override;
  void SetLoopPL(bool on);
  // When a recording starts, its song is shown (default on).
  bool FocusPL() override;
  void SetFocusPL(bool on);
  // Volume, mute, speed, repeat and shuffle ("Volume", "Mute", "Speed", "RepeatOne",
  // "ShufflePL"); values out of range read as the defaults. The setter saves the file unless
  // told not to (the next save keeps them).
  TPlayOptions PlayOptions();
  void SetPlayOptions(const TPlayOptions& options, bool save = true);

  // IPlaylistOwner: the controller's catalogue, the file's save and PlaylistChanged.
  TVmData* PlaylistCatalogue() override;
  void SavePlaylists() override { Save(); }
  void PlaylistsChanged() override;

  // Remembers the controls and restores each at once: a window gets its stored placement and
  // is fitted onto one of the monitors' work areas; edit boxes are not restored.
  void RegisterControls(const std::vector<TSetupControl>& controls,
                        const std::vector<TRect>& workAreas);
  // Stores every registered control (placement under "main_form", edit text under its name);
  // does not save the file.
  void SaveControls();

  // The server's base address: the developer server while DeveloperServer is set, else the setting
  // "url" when it is neither empty nor "0" (used as stored), else the production server.
  std::string ServerUrl();
  // The pane widths stored under "panes"; 0 for a width not stored.
  TPaneSizes PaneSizes();
  // Stores the pane widths under "panes"; does not save the file.
  void SetPaneSizes(const TPaneSizes& sizes);

  // Applies a "cmd:layout=" argument to the display settings; true when it was recognised.
  bool LayoutCommand(const std::string& arg);
  // The song page's text size step, as the layout editor's links set it; saves the file.
  void SetFontDelta(int delta);

 private:
  TXMLNode* MainFormNode() { return ChildByPath("main_form"); }
  void WriteAndSave(const std::string& key, const std::string& value);

  std::vector<TSetupControl> m_controls;
};
