// The two texts of the song page: the header pane (header texts and the recordings row) and
// the lyrics pane (the four text fields in the chosen order and style, the wiki link and the
// layout editor). Each is a list of HTML lines joined by CR LF; nothing is cached.
#pragma once

#include <string>
#include <vector>

#include "catalogue/display_settings.h"

class TVmSong;
class TXMLNode;

// "<font size=\"+n\">" for n of 0 or more, "<font size=\"-n\">" below.
std::string FontTag(int delta);
// The header pane text of the song; settings is the settings root (null: defaults).
std::string RenderHeader(TVmSong& song, TXMLNode* settings);
// The lyrics pane text of the song, the layout editor included.
std::string RenderLyrics(TVmSong& song, TXMLNode* settings);
// Appends the field of a letter ("r", "e", "o", "n") to the lines, as a table cell or, in
// vertical style, as a block after a rule; shownCount counts the fields shown so far. An
// empty field adds nothing.
void RenderField(TVmSong& song, char letter, const TDisplaySettings& display, int& shownCount,
                 std::vector<std::string>& lines);
