// The nodes that a parse makes share large blocks of memory; these tests hold such nodes past
// the parse, the tree and the thread that made them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"
#include "nodestore/app_xml.h"
#include "nodestore/xml_file.h"

namespace {

// The text of a tree of groups of leaves, large enough to fill many blocks, the last ones on
// huge pages.
std::string ManyNodesText(int groups, const std::string& mark) {
  std::string text = "<root>";
  for (int g = 0; g < groups; ++g) {
    text += "<g" + std::to_string(g) + ">";
    for (int leaf = 0; leaf < 4; ++leaf)
      text += "<t" + std::to_string(leaf) + ">" + mark + std::to_string(g) + "</t" +
              std::to_string(leaf) + ">";
    text += "</g" + std::to_string(g) + ">";
  }
  return text + "</root>";
}

// A node far larger than the first blocks, made by the parse for the tag "bulky".
template <std::size_t Size>
class TBulkyNode : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::array<char, Size> Filler{};
};

class TBulkyTree : public TXmlFile {
 public:
  using TXmlFile::TXmlFile;
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override {
    if (tag == "bulky") return std::make_unique<TBulkyNode<std::size_t{5} << 10>>(tag);
    if (tag == "huge") return std::make_unique<TBulkyNode<std::size_t{3} << 20>>(tag);
    return TXMLNode::CreateChild(tag);
  }
};

TEST(NodeArenaTest, ReadTreeEditedAndCutSavesAsATreeBuiltNodeByNode) {
  constexpr int kGroups = 12000;
  TTempFolder folder;
  TCompressedXmlFile read;
  ASSERT_TRUE(read.LoadFromText(ManyNodesText(kGroups, "v")).Ok());
  TXMLNode built("root");
  for (int g = 0; g < kGroups; ++g) {
    TXMLNode* group = built.AddChild("g" + std::to_string(g));
    for (int leaf = 0; leaf < 4; ++leaf)
      group->AddChild("t" + std::to_string(leaf), "v" + std::to_string(g));
  }
  // The same edits on both: texts longer and shorter, subtrees cut from the middle and the
  // end, leaves added to read groups.
  for (TXMLNode* tree : {static_cast<TXMLNode*>(&read), &built}) {
    tree->FindChild("g7>t1")->SetText(std::string(100000, 'x'));
    tree->FindChild("g8>t0")->SetText("");
    tree->DeleteChild(kGroups - 1);
    for (int g = 100; g < 6000; g += 7) tree->RemoveChild(tree->FindChild("g" + std::to_string(g)));
    tree->FindChild("g9")->AddChild("added", "new");
    tree->FindChild("g9>t3")->DeleteSelf();
  }
  ASSERT_EQ(read.AsText("\t"), built.AsText("\t"));

  read.SaveAs(folder / "tree.db", true);
  read.FindChild("g0>t0")->SetText("after the save");
  TCompressedXmlFile reread;
  EXPECT_TRUE(reread.Open(folder / "tree.db").Ok());
  EXPECT_EQ(reread.AsText("\t"), built.AsText("\t"));
}

TEST(NodeArenaTest, NodesMovedBetweenTreesOutliveTheTreeAndTheLoadTheyCameFrom) {
  TXMLNode target;
  ASSERT_TRUE(target.LoadFromText(ManyNodesText(3000, "a")).Ok());
  auto source = std::make_unique<TXMLNode>();
  ASSERT_TRUE(source->LoadFromText(ManyNodesText(3000, "b")).Ok());

  // Out of the source, which then goes; and out of the target's first load, which a second load
  // replaces.
  target.AdoptChild(source->DetachChild(source->FindChild("g2000")), 0);
  std::unique_ptr<TXMLNode> kept = target.DetachChild(target.FindChild("g1500"));
  source.reset();
  ASSERT_TRUE(target.LoadFromText("<root><x>1</x></root>").Ok());
  ASSERT_EQ(target.AsText(""), "<root V=2><x>1</x></root>");

  TXMLNode merged("m");
  merged.AdoptChild(std::move(kept), -1);
  TXMLNode other;
  ASSERT_TRUE(other.LoadFromText(ManyNodesText(10, "c")).Ok());
  merged.AdoptChild(other.DetachChild(other.FindChild("g3")), -1);
  merged.FindChild("g1500>t2")->SetText("changed");
  EXPECT_EQ(merged.AsText(""),
            "<m V=2><g1500><t0>a1500</t0><t1>a1500</t1><t2>changed</t2><t3>a1500</t3></g1500>"
            "<g3><t0>c3</t0><t1>c3</t1><t2>c3</t2><t3>c3</t3></g3></m>");
}

TEST(NodeArenaTest, NodesAndTextsLargerThanABlockAreReadWhole) {
  const std::string bigText(std::size_t{5} << 20, 'z');
  TBulkyTree tree;
  ASSERT_TRUE(tree.LoadFromText("<r><a>1</a><bulky>2</bulky><huge>" + bigText +
                                "</huge><bulky>3</bulky><b>4</b></r>")
                  .Ok());
  EXPECT_EQ(tree.ChildText("bulky"), "2");
  EXPECT_EQ(tree.Child(3)->Text, "3");
  EXPECT_EQ(tree.ChildText("b"), "4");
  EXPECT_EQ(tree.ChildText("huge"), bigText);
  EXPECT_NE(dynamic_cast<TBulkyNode<std::size_t{3} << 20>*>(tree.FindChild("huge")), nullptr);
  tree.DeleteChild(2);
  EXPECT_EQ(tree.AsText(""), "<r V=2><a>1</a><bulky>2</bulky><bulky>3</bulky><b>4</b></r>");
}

// Texts of sizes about the bounds of a text kept in the node, the pieces and the blocks, each
// read behind small ones that fill the current block.
TEST(NodeArenaTest, ReadTextsAreWholeEditableFromTheirOwnBytesAndOutliveTheirTree) {
  const std::size_t sizes[] = {
      1, 6, 7, 15, 16, 1000, 4096, 600000, (std::size_t{2} << 20) - 20, std::size_t{3} << 20};
  std::string text = "<r>";
  std::vector<std::string> expected;
  for (std::size_t size : sizes) {
    std::string value(size, 'a');
    value.back() = 'z';
    text += "<s>x</s><t>" + value + "</t>";
    expected.push_back(std::move(value));
  }
  auto tree = std::make_unique<TXMLNode>();
  ASSERT_TRUE(tree->LoadFromText(text + "</r>").Ok());

  std::vector<TNodeString> copies;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    TXMLNode* leaf = tree->Child(static_cast<int>(2 * i + 1));
    ASSERT_EQ(leaf->Text, expected[i]) << "size " << sizes[i];
    EXPECT_EQ(std::strlen(leaf->Text.c_str()), expected[i].size());
    copies.push_back(leaf->Text);
    // The new text is a part of the old one.
    leaf->Text = leaf->Text.view().substr(expected[i].size() - 1);
    EXPECT_EQ(leaf->Text, "z");
  }
  TNodeString moved = std::move(copies.back());
  EXPECT_TRUE(copies.back().empty());
  tree.reset();
  EXPECT_EQ(moved, expected.back());
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(copies[i], expected[i]);
}

// Trees read on two threads at once, then mixed and freed on a third.
TEST(NodeArenaTest, TreesReadOnWorkersAreMixedAndFreedOnAnotherThread) {
  auto first = std::make_unique<TXMLNode>();
  auto second = std::make_unique<TXMLNode>();
  std::thread one([&] { EXPECT_TRUE(first->LoadFromText(ManyNodesText(5000, "1")).Ok()); });
  std::thread two([&] { EXPECT_TRUE(second->LoadFromText(ManyNodesText(5000, "2")).Ok()); });
  one.join();
  two.join();
  for (int g = 0; g < 5000; g += 2) {
    const std::string tag = "g" + std::to_string(g);
    first->AdoptChild(second->DetachChild(second->FindChild(tag)), -1);
  }
  std::thread([&] { second.reset(); }).join();
  EXPECT_EQ(first->Count(), 7500);
  EXPECT_EQ(first->ChildText("g0>t0"), "10");
  EXPECT_EQ(first->Child(-1)->ChildText("t3"), "24998");
  std::thread([&] { first.reset(); }).join();
}

}  // namespace
