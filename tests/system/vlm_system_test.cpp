#include "system/vlm_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/env_guard.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

struct TBaseCase {
  std::optional<std::string> ProgramData;
  std::optional<std::string> XdgDataHome;
  std::optional<std::string> Home;
  std::string Expected;
};

TEST(VlmSystemTest, BaseFolderFollowsProgramDataThenTheUserDataFolder) {
  const TBaseCase cases[] = {
      {"/srv/pd", "/xdg", "/home/u", "/srv/pd/Velmora Player/"},
      {"/srv/pd/", "/xdg", "/home/u", "/srv/pd/Velmora Player/"},
      {"/abcd", "/xdg", "/home/u", "/abcd/Velmora Player/"},
      // Too short to be a folder of its own: the user's data folder is taken instead.
      {"/ab", "/xdg", "/home/u", "/xdg/Velmora Player/"},
      {"", "/xdg", "/home/u", "/xdg/Velmora Player/"},
      {std::nullopt, "/xdg", "/home/u", "/xdg/Velmora Player/"},
      {std::nullopt, "relative/data", "/home/u", "/home/u/.local/share/Velmora Player/"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/Velmora Player/"},
      {std::nullopt, "", "/home/u/", "/home/u/.local/share/Velmora Player/"},
  };
  for (const TBaseCase& c : cases) {
    SCOPED_TRACE(c.ProgramData.value_or("(unset)") + " | " + c.XdgDataHome.value_or("(unset)"));
    TEnvGuard env;
    env.Set("PROGRAMDATA", c.ProgramData);
    env.Set("XDG_DATA_HOME", c.XdgDataHome);
    env.Set("HOME", c.Home);
    EXPECT_EQ(BaseFolder().string(), c.Expected);
  }
}

TEST(VlmSystemTest, FoldersAndNewVersionFileLieBelowTheBase) {
  TEnvGuard env;
  env.Set("PROGRAMDATA", "/srv/pd");
  EXPECT_EQ(DataFolder().string(), "/srv/pd/Velmora Player/data/");
  EXPECT_EQ(MediaRootFolder().string(), "/srv/pd/Velmora Player/media/");
  EXPECT_EQ(NewVersionFileName(DataFolder()).string(), "/srv/pd/Velmora Player/data/vlm.lib");
}

TEST(VlmSystemTest, EnsureFoldersCreatesMissingFoldersAndKeepsExistingFiles) {
  TTempFolder temp;
  const std::filesystem::path data = temp / "machine" / "data/";
  const std::filesystem::path media = temp / "machine" / "media/";
  EnsureFolders(data, media);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(std::filesystem::is_directory(media));

  WriteBytes(data / "setup.db", "settings");
  EnsureFolders(data, media);
  EXPECT_EQ(ReadBytes(data / "setup.db"), "settings");
}

TEST(VlmSystemTest, EnsureFoldersIsSilentWhenTheBaseCannotBeMade) {
  TTempFolder temp;
  const std::filesystem::path blocker = temp / "file";
  WriteBytes(blocker, "in the way");
  EXPECT_NO_THROW(EnsureFolders(blocker / "data/", blocker / "media/"));
  EXPECT_EQ(ReadBytes(blocker), "in the way");
}

TEST(VlmSystemTest, UnfinishedFilesGoFromTheDataAndMediaFoldersAndTheGroupFoldersOnly) {
  TTempFolder temp;
  const std::filesystem::path data = temp / "data";
  const std::filesystem::path media = temp / "media";
  TTempFolder elsewhere;
  for (const std::filesystem::path& folder :
       {data, media, media / "0001-0100", media / "01", media / "0001-0100" / "deeper"}) {
    std::filesystem::create_directories(folder);
    WriteBytes(folder / ".vlm-Left01.tmp", "unfinished");
  }
  WriteBytes(elsewhere / ".vlm-Left01.tmp", "behind a link");
  std::filesystem::create_directory_symlink(elsewhere.Path(), media / "4901-5018");

  RemoveUnfinishedFiles(data, media);
  EXPECT_EQ(FilesBelow(temp.Path()),
            std::vector<std::string>{"media/0001-0100/deeper/.vlm-Left01.tmp"});
  EXPECT_EQ(ReadBytes(elsewhere / ".vlm-Left01.tmp"), "behind a link");
  EXPECT_NO_THROW(RemoveUnfinishedFiles(temp / "none", temp / "none either"));
}

TEST(VlmSystemTest, ProgramVersionIsTheVersionOfTheBuild) {
  ASSERT_STRNE(vlm::build::kVersion, "");
  EXPECT_EQ(ProgramVersion(), vlm::build::kVersion);
}

}  // namespace
