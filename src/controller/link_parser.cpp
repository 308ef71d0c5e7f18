#include "controller/link_parser.h"

namespace {

// Removes the prefix from the text when the text begins with it.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The commands whose argument is the handle of a recording.
bool NamesNode(std::string_view verb) {
  return verb == "Download" || verb == "Play";
}

}  // namespace

TParsedLink ParseLink(std::string_view text) {
  TParsedLink link;
  // The keys come in this order only; "SHIFT+CTRL+" is no link.
  link.Ctrl = TakePrefix(text, "CTRL+");
  link.Shift = TakePrefix(text, "SHIFT+");
  if (text.starts_with("http")) {
    link.Kind = TLinkKind::Web;
    link.Argument = text;
    return link;
  }
  if (!TakePrefix(text, "cmd:")) return link;

  const std::size_t equals = text.find('=');
  const std::string_view verb = text.substr(0, equals);
  const std::string_view argument =
      equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
  if (verb == "pl") {
    link.Kind = TLinkKind::Playlist;
    const std::size_t at = argument.find('@');
    link.Verb = argument.substr(0, at);
    link.HasHandle = at != std::string_view::npos;
    if (link.HasHandle) link.Handle = argument.substr(at + 1, kMaxLinkHandle);
    return link;
  }
  link.Kind = TLinkKind::Command;
  link.Verb = verb;
  if (NamesNode(verb) && equals != std::string_view::npos) {
    link.Handle = argument.substr(0, kMaxLinkArgument);
    link.HasHandle = true;
  } else {
    link.Argument = argument.substr(0, kMaxLinkArgument);
  }
  return link;
}
