// The links of the program's pages, taken apart in one place: "CTRL+" and "SHIFT+" in front
// for the keys held, then a web address ("http..."), a command ("cmd:" verb, "=" argument) or a
// playlist verb ("cmd:pl=" verb, "@" handle).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TLinkKind {
  None,      // no link the program acts on ("mailto:", "#anchor", ...)
  Web,       // opens in the browser
  Command,   // "cmd:verb" or "cmd:verb=argument"
  Playlist,  // "cmd:pl=verb" or "cmd:pl=verb@handle"
};

// A command's argument is cut to this many characters, a playlist verb's handle to
// kMaxLinkHandle: longer text names nothing.
constexpr std::size_t kMaxLinkArgument = 100000;
constexpr std::size_t kMaxLinkHandle = 100;

struct TParsedLink {
  bool Ctrl = false;
  bool Shift = false;
  TLinkKind Kind = TLinkKind::None;
  // A command's text before the first "=" ("update"), or a playlist verb ("remove").
  std::string Verb;
  // A command's text after the first "=" ("vm.xml"), or a web link's whole address. Empty for
  // the commands that name a node.
  std::string Argument;
  // The node the link acts on: the text after "=" of "Download" and "Play", after the first
  // "@" of a playlist verb.
  std::string Handle;
  // Whether the link names a node at all ("cmd:pl=add" acts on the player's recording).
  bool HasHandle = false;

  bool operator==(const TParsedLink&) const = default;
};

// Takes a link's text apart; never fails: text that is no link of the program gives
// TLinkKind::None with the modifiers found in front.
TParsedLink ParseLink(std::string_view text);
