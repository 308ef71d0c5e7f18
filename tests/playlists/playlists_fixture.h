// Playlists in a settings file of their own over a small catalogue whose recordings may lie in
// a media folder: songs 1 and 2 (two recordings each), 3 and 40 (one each).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/vm_data.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "playlists/vm_playlists.h"

// A settings root as the playlists see it, counting the saves and announcements they ask for.
class TTestSettings : public TCompressedXmlFile, public IPlaylistOwner {
 public:
  TTestSettings() : TCompressedXmlFile("VlmSetup") {}

  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override;
  TVmData* PlaylistCatalogue() override { return Catalogue; }
  void SavePlaylists() override;
  void PlaylistsChanged() override { ++Changes; }
  bool LoopPL() override { return ChildBool("LoopPL", false); }
  bool FocusPL() override { return ChildBool("FocusPL", true); }

  TVmData* Catalogue = nullptr;
  int Saves = 0;
  int Changes = 0;
};

class PlaylistsTest : public ::testing::Test {
 public:
  PlaylistsTest();

  TVmPlaylists& Playlists() { return *m_playlists; }
  // The recording at the index of the song's list.
  TVmMedia& Recording(int song, int index = 0);
  TVmSong& Song(int number);
  // Puts the recording's file on disk, or takes it away.
  void PutOnDisk(TVmMedia& recording);
  void TakeOffDisk(TVmMedia& recording);
  // A playlist holding entries for the recordings (on disk or not), in order.
  TVmPlaylist& PlaylistOf(const std::string& title, const std::vector<TVmMedia*>& recordings);
  // An entry naming a song the catalogue does not have.
  TXMLNode& AddUnknownEntry(TVmPlaylist& playlist, const std::string& tag, const std::string& file);

  TFakePlatform Fakes;
  TTempFolder Folder;
  std::unique_ptr<TVmData> Catalogue;
  TTestSettings Settings;

 private:
  TVmPlaylists* m_playlists = nullptr;
};

// The expected page: lines written with "\n" become CR LF, and each "{name}" becomes the
// handle of the node given for it.
std::string ExpectedPage(std::string text,
                         const std::vector<std::pair<std::string, const TXMLNode*>>& handles);
