/*
 * Checks the list model that shows songs as rows: the text and hover text of a row, and the lookup
 * between rows and songs. The model is handed pointers through SetSongs and answers from them, so
 * the songs must outlive it.
 */
#include "shell/song_list.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "catalogue/vm_song.h"
#include "nodestore/app_xml.h"

namespace {

// Two songs of their own; the model only points at them.
class SongListModelTest : public ::testing::Test {
 protected:
  SongListModelTest() {
    m_first.AddChild("r", "Jaya!\r\nJaya gopa");
    m_second.AddChild("r", "Khela kare vane vane");
    // The first song stands in two rows, which shows that duplicates are kept and lets RowOf be
    // tested on them.
    m_model.SetSongs({&m_first, &m_second, &m_first});
  }

  QString RowText(int row, int role = Qt::DisplayRole) {
    return m_model.data(m_model.index(row), role).toString();
  }

  // The songs are declared before the model, so they are destroyed after it.
  TVmSong m_first{"n0007"};
  TVmSong m_second{"n0012"};
  TSongListModel m_model;
};

// A line break inside the title shows as " / " on the single row. The hover is empty because the
// row already shows a title, and the row past the end gives no text.
TEST_F(SongListModelTest, ShowsEachSongsNumberAndTitleInTheOrderGiven) {
  EXPECT_EQ(m_model.rowCount(), 3);
  EXPECT_EQ(RowText(0), QStringLiteral("0007 Jaya! / Jaya gopa"));
  EXPECT_EQ(RowText(1), QStringLiteral("0012 Khela kare vane vane"));
  EXPECT_EQ(RowText(2), RowText(0));
  EXPECT_TRUE(RowText(0, Qt::ToolTipRole).isEmpty());
  EXPECT_TRUE(RowText(3).isEmpty());
}

// The hover takes the first line of the first translation, trimmed, and falls back on the second
// when the first is missing. It stays empty when the translation is only a line break or the row
// has a title.
TEST(SongListHoverTest, ARowOfDigitsAloneHoversTheTranslationsFirstLine) {
  struct TCase {
    const char* roman;
    const char* english;
    const char* english2;
    const char* row;
    const char* hover;
  };
  const TCase cases[] = {
      {"", "  Glory to the cowherd boy,\r\nthe garland-maker", "", "0042 ",
       "Glory to the cowherd boy,"},
      {"", "", "Second translation\nline two", "0042 ", "Second translation"},
      {"", "\r\n", "", "0042 ", ""},
      {"Jaya!", "Glory!", "", "0042 Jaya!", ""},
  };
  for (const TCase& c : cases) {
    TVmSong song("n0042");
    if (*c.roman != '\0') song.AddChild("r", c.roman);
    if (*c.english != '\0') song.AddChild("e", c.english);
    if (*c.english2 != '\0') song.AddChild("e2", c.english2);
    TSongListModel model;
    model.SetSongs({&song});
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QString::fromUtf8(c.row));
    EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(), QString::fromUtf8(c.hover))
        << c.english;
  }
}

// A song listed twice is found at its first row, 0 and not 2. A null or unlisted song gives -1,
// and a row outside the list gives null.
TEST_F(SongListModelTest, FindsSongsByRowAndRowsBySong) {
  EXPECT_EQ(m_model.SongAt(1), &m_second);
  EXPECT_EQ(m_model.SongAt(3), nullptr);
  EXPECT_EQ(m_model.SongAt(-1), nullptr);
  EXPECT_EQ(m_model.RowOf(&m_first), 0);
  EXPECT_EQ(m_model.RowOf(nullptr), -1);
  TVmSong other("n0013");
  EXPECT_EQ(m_model.RowOf(&other), -1);
  m_model.SetSongs({});
  EXPECT_EQ(m_model.rowCount(), 0);
  EXPECT_EQ(m_model.RowOf(&m_first), -1);
}

}  // namespace
