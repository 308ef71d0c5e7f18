#include "system/resources.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "build_settings.h"

namespace {

// Width and height from the header of a PNG file; 0 x 0 when the bytes are no PNG.
std::pair<unsigned, unsigned> PngSize(std::string_view bytes) {
  if (bytes.size() < 24 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n") return {0, 0};
  auto read32 = [bytes](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {read32(16), read32(20)};
}

struct TPictureCase {
  std::string Name;
  unsigned Width;
  unsigned Height;
};

TEST(ResourcesTest, PicturesAreServedByTheNamesPagesWriteAtTheirSizes) {
  const TPictureCase cases[] = {
      {"LOGO.PNG", 225, 225},       {"KEL.PNG", 150, 192},    {"addfav24.png", 24, 24},
      {"openlyrics24.png", 34, 24}, {"download.png", 68, 64}, {"play.png", 50, 32},
      {"addfav.png", 69, 64},       {"fav.png", 256, 208},    {"add_playlist.png", 32, 29},
      {"stop.png", 19, 19},         {"shadow.png", 887, 17},  {"vlm_icon.png", 64, 64},
  };
  for (const TPictureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<std::string_view> bytes = ResourceStream(c.Name);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PngSize(*bytes), std::make_pair(c.Width, c.Height));
  }
  const std::optional<std::string_view> backdrop = ResourceStream("backdrop.jpg");
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->substr(0, 3), "\xff\xd8\xff");
}

TEST(ResourcesTest, NamesAreMatchedWhateverTheirLetterCase) {
  const std::optional<std::string_view> small = ResourceStream("play.png");
  ASSERT_TRUE(small);
  for (const std::string name : {"PLAY.PNG", "Play.Png", "PLAY_PNG"}) {
    const std::optional<std::string_view> other = ResourceStream(name);
    ASSERT_TRUE(other) << name;
    EXPECT_EQ(other->data(), small->data()) << name;
  }
}

TEST(ResourcesTest, UnknownNamesGiveNone) {
  for (const std::string name : {"", "nothing.png", "play", "play.png ", "../play.png"}) {
    EXPECT_FALSE(ResourceStream(name)) << name;
    EXPECT_EQ(ResourceText(name), "") << name;
  }
}

TEST(ResourcesTest, LookupChecksTheFullKeyThenOpensTheFilteredOne) {
  const TEmbeddedResource both[] = {{"A-B_PNG", "dashed"}, {"AB_PNG", "plain"}};
  EXPECT_EQ(ResourceStream("a-b.png", both), "plain");
  const TEmbeddedResource onlyDashed[] = {{"A-B_PNG", "dashed"}};
  EXPECT_FALSE(ResourceStream("a-b.png", onlyDashed));
  const TEmbeddedResource onlyPlain[] = {{"AB_PNG", "plain"}};
  EXPECT_FALSE(ResourceStream("a-b.png", onlyPlain));
}

TEST(ResourcesTest, AnEmptyResourceIsAnEmptyStreamAndAnEmptyText) {
  const TEmbeddedResource table[] = {{"EMPTY_PNG", {}}, {"NOTE_TXT", std::string_view("a\0b", 3)}};
  const std::optional<std::string_view> empty = ResourceStream("empty.png", table);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(ResourceText("empty.png", table), "");
  EXPECT_EQ(ResourceText("note.txt", table), std::string("a\0b", 3));
}

TEST(ResourcesTest, AboutPageHoldsItsMarkersLinksAndBuildSettings) {
  const std::string page = ResourceText("INTRO.HTML");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("@VLM_"), std::string::npos);
  const std::vector<std::string> parts = {
      "<version>",
      "<media_path>",
      "Author of Velmora",
      "Velmora Portal",
      "The translations and audio files are supplied by",
      "For details visit the",
      "<h2>Velmora Player</h2>",
      "Welcome to the Velmora Player (VLM).",
      "<h3>Search</h3>",
      "<h3>Player</h3>",
      "click Download and then Play",
      "<h3>Playlists</h3>",
      "<h3>Translations</h3>",
      "<a href=\"cmd:update=vm.xml\">click here</a>",
      "<h3>Recordings</h3>",
      "<h3>VLM on other platforms</h3>",
      "<h3>Legal</h3>",
      "It is provided free of charge.",
      "<h3>Support</h3>",
      "For technical support, email",
      std::string("<a href=\"cmd:email\">") + vlm::build::kSupportEmail + "</a>",
      std::string(vlm::build::kAuthorName),
      std::string(vlm::build::kPublisherName),
      std::string("href=\"") + vlm::build::kPublisherUrl + "\"",
      std::string("href=\"") + vlm::build::kWikiUrl + "\"",
      std::string("href=\"") + vlm::build::kWikiPortalUrl + "\"",
      std::string("href=\"") + vlm::build::kProductPage + "\""};
  for (const std::string& part : parts) EXPECT_NE(page.find(part), std::string::npos) << part;

  const std::size_t begin = page.find("<update_beg>");
  const std::size_t section = page.find("<a href=\"cmd:update=check_latest\">click here</a>");
  const std::size_t end = page.find("<update_end>");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(begin, page.find("Software updates"));
  EXPECT_LT(page.find("Software updates"), section);
  EXPECT_LT(section, end);
  EXPECT_LT(page.find("<version>"), page.find("<h2>Velmora Player</h2>"));
}

TEST(ResourcesTest, EveryPictureTheAboutPageNamesIsEmbedded) {
  const std::string page = ResourceText("INTRO.HTML");
  const std::regex source("<img src=\"([^\"]+)\"");
  int pictures = 0;
  for (auto match = std::sregex_iterator(page.begin(), page.end(), source);
       match != std::sregex_iterator(); ++match, ++pictures) {
    const std::string name = (*match)[1];
    const std::optional<std::string_view> bytes = ResourceStream(name);
    EXPECT_TRUE(bytes && !bytes->empty()) << name;
  }
  EXPECT_GE(pictures, 4);
}

}  // namespace
