// The shape of a node tree in one line, for tests that check which children a node holds.
#pragma once

#include <string>

#include "nodestore/app_xml.h"

// The tags of the node's children, joined by blanks.
inline std::string Tags(const TXMLNode& node) {
  std::string tags;
  for (int i = 0; i < node.Count(); ++i) tags += (i ? " " : "") + node.Child(i)->Tag;
  return tags;
}
