// A song's lyrics as verses for a view that shows one verse at a time: the groups of lines
// between blank lines of a field (native script, Roman, English), and the song's lines that
// timed lines stand for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TVmSong;

using TVerse = std::vector<std::string>;

// The fields a verse view can show, by the letters of the page's field order.
constexpr char kNativeField = 'n';
constexpr char kRomanField = 'r';
constexpr char kEnglishField = 'e';

// The lines of a field ("r" else "r2", "n" else "n2", "e" else "e2"), trailing blanks trimmed;
// the English markup written in brackets ("[b]") is left out. Empty for another letter.
std::vector<std::string> FieldLines(TVmSong& song, char field);
// The verses of a field: its lines grouped between blank lines; none for an empty field.
std::vector<TVerse> FieldVerses(TVmSong& song, char field);

// The verses a view shows: for each field chosen (in the order given) that has text, its
// verses. When the fields do not have as many verses each, only the first of them is shown.
struct TSongVerses {
  std::string Fields;                       // the letters of the fields shown
  std::vector<std::vector<TVerse>> Verses;  // [field][verse]
  std::size_t Count() const { return Verses.empty() ? 0 : Verses.front().size(); }
};
TSongVerses ShownVerses(TVmSong& song, const std::string& fields);

// The song's lines that timed lines are stamped for: the non-blank lines of the Roman text,
// else of the native one, else of the English one.
std::vector<std::string> TimedSongLines(TVmSong& song);
// The verse (of the same field as TimedSongLines) holding the song's line at that index; -1
// past the end.
int VerseOfSongLine(TVmSong& song, std::size_t line);
// For each timed line, the index of the song's line it stands for, or -1 for a line that
// matches none (it is shown as it is). Lines are compared by their letters and digits: case,
// punctuation, blanks and accents aside, however the accents are written. They are matched in
// order, the same text again taking the next line of that text, so a chorus sung twice finds
// both places; a line without letters matches none.
std::vector<int> MatchSongLines(const std::vector<std::string>& songLines,
                                const std::vector<std::string>& timedLines);

// The song page with the song's line at that index (of TimedSongLines) marked as the one
// sung: the lines are found in the page one after another, so a line sung twice is marked
// where it stands. The page as it is for -1 or a line that it does not show.
std::string MarkSungLine(const std::string& page, const std::vector<std::string>& songLines,
                         int line);
