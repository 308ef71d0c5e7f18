// The node store's own safe save without a program around it: "vlm_node_save FILE TEXT" loads
// the node file (a missing one is an empty tree), sets its child "text" to TEXT and saves it with
// SaveToFileEx (a ".new" file beside it renamed over it, without backup, with the read-back
// check). Exits 1 when the save fails.
#include <exception>
#include <iostream>

#include "nodestore/app_xml.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vlm_node_save FILE TEXT\n";
    return 2;
  }
  try {
    TXMLNode root("root");
    static_cast<void>(root.LoadFromFile(argv[1]));
    root.ChildByPath("text")->SetText(argv[2]);
    root.SaveToFileEx(argv[1], 0, false, true);
  } catch (const std::exception& error) {
    std::cerr << "vlm_node_save: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
