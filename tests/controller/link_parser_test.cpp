/*
 * Checks how ParseLink splits a link's text into kind, modifier keys, verb, argument and handle. A
 * table pairs each input with the whole struct it must yield, built by two small helpers, and one
 * loop compares them with operator==. A second test feeds overlong text and checks where arguments
 * and handles are cut.
 */
#include "controller/link_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCase {
  std::string Text;
  TParsedLink Expected;
};

// HasHandle is passed apart from the handle's text because an empty handle can still be present:
// "cmd:pl=add@" expects true with "", while "cmd:pl=add" expects false.
TParsedLink Link(TLinkKind kind, std::string verb, std::string argument = {},
                 std::string handle = {}, bool hasHandle = false) {
  TParsedLink link;
  link.Kind = kind;
  link.Verb = std::move(verb);
  link.Argument = std::move(argument);
  link.Handle = std::move(handle);
  link.HasHandle = hasHandle;
  return link;
}

// Takes the link by value, so it can wrap a Link(...) temporary or a default TParsedLink and
// return the altered copy.
TParsedLink WithKeys(TParsedLink link, bool ctrl, bool shift) {
  link.Ctrl = ctrl;
  link.Shift = shift;
  return link;
}

}  // namespace

TEST(LinkParserTest, TakesEveryKindOfLinkApart) {
  constexpr TLinkKind web = TLinkKind::Web;
  constexpr TLinkKind command = TLinkKind::Command;
  constexpr TLinkKind playlist = TLinkKind::Playlist;
  // In "SHIFT+CTRL+cmd:email" Shift is still expected to be set, though the rest,
  // "CTRL+cmd:email", yields no kind, verb or argument beyond the defaults.
  const TCase cases[] = {
      // Web addresses keep their whole text, modifiers taken off.
      {"https://wiki.example/a=b@c", Link(web, "", "https://wiki.example/a=b@c")},
      {"CTRL+http://x", WithKeys(Link(web, "", "http://x"), true, false)},
      {"CTRL+SHIFT+https://x", WithKeys(Link(web, "", "https://x"), true, true)},
      // Commands: the verb before the first "=", the argument after it.
      {"cmd:reload_song", Link(command, "reload_song")},
      {"cmd:update=vm.xml", Link(command, "update", "vm.xml")},
      {"CTRL+SHIFT+cmd:update=check_latest",
       WithKeys(Link(command, "update", "check_latest"), true, true)},
      {"cmd:layout=font+1=2", Link(command, "layout", "font+1=2")},
      {"cmd:update=", Link(command, "update")},
      {"cmd:", Link(command, "")},
      // "Download" and "Play" name a recording by its handle.
      {"cmd:Download=42", Link(command, "Download", "", "42", true)},
      {"CTRL+cmd:Download=42", WithKeys(Link(command, "Download", "", "42", true), true, false)},
      {"cmd:Play=7", Link(command, "Play", "", "7", true)},
      {"cmd:Play", Link(command, "Play")},
      // Playlist verbs: the verb before the first "@", the handle after it.
      {"cmd:pl=remove@123", Link(playlist, "remove", "", "123", true)},
      {"cmd:pl=add", Link(playlist, "add")},
      {"cmd:pl=add@", Link(playlist, "add", "", "", true)},
      {"cmd:pl=@", Link(playlist, "", "", "", true)},
      {"cmd:pl=up@1@2", Link(playlist, "up", "", "1@2", true)},
      {"cmd:pl=", Link(playlist, "")},
      {"cmd:pl", Link(playlist, "")},
      {"SHIFT+cmd:pl=loop", WithKeys(Link(playlist, "loop"), false, true)},
      // Case counts, and so does the order of the keys.
      {"cmd:PL=loop", Link(command, "PL", "loop")},
      {"SHIFT+CTRL+cmd:email", WithKeys(TParsedLink{}, false, true)},
      {"CMD:email", TParsedLink{}},
      {"mailto:someone@example.org", TParsedLink{}},
      {"#anchor", TParsedLink{}},
      {"", TParsedLink{}},
  };
  for (const TCase& c : cases) {
    const TParsedLink link = ParseLink(c.Text);
    // The message omits Ctrl, Shift and HasHandle, so a failure whose printed fields look right
    // may lie in one of those.
    EXPECT_EQ(link, c.Expected) << c.Text << ": kind " << static_cast<int>(link.Kind) << " verb \""
                                << link.Verb << "\" argument \"" << link.Argument << "\" handle \""
                                << link.Handle << "\"";
  }
}

TEST(LinkParserTest, CutsLongArgumentsAndHandles) {
  const std::string tail(kMaxLinkArgument + 10, '7');
  EXPECT_EQ(ParseLink("cmd:layout=" + tail).Argument.size(), kMaxLinkArgument);
  // A Download handle is held to the argument limit, unlike a playlist handle, which is held to
  // kMaxLinkHandle.
  EXPECT_EQ(ParseLink("cmd:Download=" + tail).Handle.size(), kMaxLinkArgument);
  // One character over the limit, so exactly one must be dropped and the verb before "@" must
  // survive.
  const TParsedLink playlist = ParseLink("cmd:pl=remove@" + std::string(kMaxLinkHandle + 1, '5'));
  EXPECT_EQ(playlist.Handle, std::string(kMaxLinkHandle, '5'));
  EXPECT_EQ(playlist.Verb, "remove");
}
