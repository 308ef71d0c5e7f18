/*
 * Covers node trees in memory: finding, typed reading, editing, copying, moving and notifying,
 * along with the services built on nodes, such as handles, links, window placement and binary
 * payloads. Tests build a small tree, act on it and compare tags, texts or pointers, since several
 * rules concern identity and ownership rather than content. Many cases deal with missing, empty or
 * out-of-range input, where the methods differ on purpose between a default, no effect and an
 * exception. Files are touched only for placements and payloads.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes/fake_platform.h"
#include "fakes/fake_window.h"
#include "fakes/node_tags.h"
#include "fakes/temp_folder.h"
#include "nodestore/app_xml.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

// A data class that makes its own nodes for the tag "song".
class TSongNode : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string DefaultTag() const override { return "song"; }
};

class TCatalogueNode : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // An empty tag also makes a song node, because the tag is then filled in from the default of the
  // class that was made. Other tags go to the base class.
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override {
    if (tag == "song" || tag.empty()) return std::make_unique<TSongNode>(tag);
    return TXMLNode::CreateChild(tag);
  }
};

TEST(NodeTreeTest, ChildTakesNegativeIndexAsLastAndGivesNoneOutOfRange) {
  TXMLNode root;
  EXPECT_EQ(root.Tag, "item");
  EXPECT_EQ(root.Child(-1), nullptr);
  root.AddChild("a");
  root.AddChild("b");
  TXMLNode* c = root.AddChild("c");
  EXPECT_EQ(root.Child(-1), c);
  EXPECT_EQ(root.Child(3), nullptr);
  EXPECT_EQ(c->Level(), 1);
  EXPECT_EQ(c->Parent(), &root);
  EXPECT_EQ(root.AddChild("")->Tag, "item");
}

// A path containing > is split and each part trimmed. Without one, the text is compared as it is,
// so " a" does not find "a", and creating it makes a second child with the space in its tag. A
// blank path means the node itself.
TEST(NodeTreeTest, FindChildFollowsTrimmedSegmentsButComparesAPlainPathAsGiven) {
  TXMLNode root;
  TXMLNode* a = root.AddChild("a");
  TXMLNode* b = a->AddChild("b");
  EXPECT_EQ(root.FindChild(""), &root);
  EXPECT_EQ(root.FindChild("   "), &root);
  EXPECT_EQ(root.FindChild("a > b"), b);
  EXPECT_EQ(root.FindChild("a>b>c"), nullptr);
  EXPECT_EQ(root.FindChild(" a"), nullptr);
  TXMLNode* created = root.FindChild(" a", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Tag, " a");
  EXPECT_EQ(Tags(root), "a  a");
}

// Missing steps are created on the way, but the default goes only to the last: x stays empty and y
// gets "5". The later default "7" is ignored because y exists by then.
TEST(NodeTreeTest, ChildByPathCreatesTheLastNodeWithTheDefaultOnlyOnce) {
  TXMLNode root;
  TXMLNode* y = root.ChildByPath("x>y", "5");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(root.ChildText("x"), "");
  EXPECT_EQ(y->Text, "5");
  EXPECT_EQ(root.ChildByPath("x>y", "7"), y);
  EXPECT_EQ(y->Text, "5");
  EXPECT_EQ(root.ChildText("x > y"), "5");
  EXPECT_EQ(root.TotalCount(), 2);
}

// A bool is false only for "0" or empty text, so the word "false" reads as true. The default
// serves a missing child, not an empty one.
TEST(NodeTreeTest, TypedReadsFallBackToTheirDefaults) {
  TXMLNode root;
  root.AddChild("zero", "0");
  root.AddChild("empty");
  root.AddChild("false", "false");
  root.AddChild("twelve", "12");
  root.AddChild("mixed", "12a");
  root.AddChild("huge", "2147483648");
  root.AddChild("g")->AddChild("n", "-4");

  EXPECT_TRUE(root.ChildBool("missing", true));
  EXPECT_FALSE(root.ChildBool("zero", true));
  EXPECT_FALSE(root.ChildBool("empty", true));
  EXPECT_TRUE(root.ChildBool("false", false));

  // For numbers the default also replaces text that is not entirely a number or does not fit:
  // 2147483648 is one above the largest 32-bit int, and "12a" is not cut to 12.
  const std::pair<const char*, int> ints[] = {{"twelve", 12}, {"mixed", 9}, {"missing", 9},
                                              {"huge", 9},    {"empty", 9}, {"g>n", -4}};
  for (const auto& [path, expected] : ints) EXPECT_EQ(root.ChildInt(path, 9), expected) << path;

  EXPECT_EQ(root.ChildText("missing", "d"), "d");
  EXPECT_EQ(root.ChildText("g > missing", "d"), "d");
  EXPECT_TRUE(root.HasContent("twelve"));
  EXPECT_TRUE(root.HasContent("g"));
  EXPECT_FALSE(root.HasContent("empty"));
  EXPECT_FALSE(root.HasContent("missing"));
}

// The attribute e=x asks for decoding, but ChildText honours it only for a direct child. The same
// mark at the end of a longer path changes nothing.
TEST(NodeTreeTest, ChildTextDecodesEntitiesOnlyForADirectChildMarkedEx) {
  TXMLNode root;
  TXMLNode* marked = root.AddChild("t", "a &lt;b&gt; &amp;c");
  marked->SetAttribute("e", "x");
  root.AddChild("g")->AdoptChild(std::make_unique<TXMLNode>("t"), -1)->Text = "&lt;";
  root.FindChild("g>t")->SetAttribute("e", "x");
  EXPECT_EQ(root.ChildText("t"), "a <b> &c");
  EXPECT_EQ(root.ChildText("g>t"), "&lt;");
}

// Without decoding, the view points into the node's own text and lasts only until that text
// changes. Decoded text is placed in scratch, so that view ends with the next use of scratch.
TEST(NodeTreeTest, ChildTextViewReadsTheStoredTextInPlaceAndDecodedTextFromScratch) {
  TXMLNode root;
  TXMLNode* plain = root.AddChild("p", "a &lt;b&gt;");
  root.AddChild("t", "a &lt;b&gt;")->SetAttribute("e", "x");
  std::string scratch;
  const std::string_view stored = root.ChildTextView("p", scratch);
  EXPECT_EQ(stored, "a &lt;b&gt;");
  EXPECT_EQ(stored.data(), plain->Text.data());
  const std::string_view decoded = root.ChildTextView("t", scratch);
  EXPECT_EQ(decoded, "a <b>");
  EXPECT_EQ(decoded.data(), scratch.data());
  EXPECT_TRUE(root.ChildTextView("missing", scratch).empty());
}

TEST(NodeTreeTest, WideReadsFallBackToTheCodePageForBytesThatAreNoUtf8) {
  TXMLNode root;
  root.AddChild("utf8", "G\xC3\xA4nse");
  // E4 would have to be followed by continuation bytes in UTF-8, and "n" is none. The text is
  // therefore read by the code page, where E4 is the same letter as C3 A4 in UTF-8.
  root.AddChild("latin", "G\xE4nse");
  EXPECT_EQ(root.ChildTextW("utf8"), u"G\u00E4nse");
  EXPECT_EQ(root.ChildTextW("latin"), u"G\u00E4nse");
  EXPECT_EQ(root.ChildTextW("missing", u"\u00E4"), u"\u00E4");
  EXPECT_EQ(root.ChildTextAnsi("latin"), "G\xC3\xA4nse");
  root.Child(0)->SetTextW(u"\u09AC");
  EXPECT_EQ(root.Child(0)->Text, "\xE0\xA6\xAC");
  EXPECT_EQ(root.Child(0)->GetTextW(), u"\u09AC");
}

TEST(NodeTreeTest, TextSettersLeaveANodeWithChildrenAlone) {
  TXMLNode root;
  root.AddChild("a");
  // Adding the child has already marked the root, so the flag is reset to show that the refused
  // setters leave it alone.
  root.Modified = false;
  root.SetText("x");
  root.SetBool(true);
  root.SetInt(3);
  EXPECT_EQ(root.Text, "");
  EXPECT_FALSE(root.Modified);

  TXMLNode* leaf = root.AddChild("b");
  leaf->SetBool(true);
  EXPECT_EQ(leaf->Text, "1");
  leaf->SetInt(-12);
  EXPECT_EQ(leaf->Text, "-12");
  EXPECT_TRUE(leaf->IsTrue());
}

TEST(NodeTreeTest, AttributesAreFoundWithoutCaseButDeletedOnlyByExactName) {
  TXMLNode node;
  node.SetAttribute("Tm", "1");
  EXPECT_EQ(node.GetAttribute("tm"), "1");
  node.DeleteAttribute("tm");
  EXPECT_EQ(node.AttributeCount(), 1);
  // The name is trimmed and matched without regard to case, and the stored spelling "Tm" is kept.
  // Deletion needs that exact spelling.
  node.SetAttribute("  tM ", "2");
  EXPECT_EQ(node.Attributes(), std::vector<std::string>{"Tm=2"});
  node.DeleteAttribute("Tm");
  EXPECT_EQ(node.AttributeCount(), 0);

  // An attribute without a name is ignored, so "empty=" ends up at index 0.
  node.SetAttribute("", "x");
  node.SetAttribute("empty", "");
  node.MutableAttributes().push_back("bare");
  // Entries added directly stay raw; spaces and quotes are taken off when name and value are read.
  node.MutableAttributes().push_back(" q = 'v w' ");
  EXPECT_EQ(node.Attributes()[0], "empty=");
  EXPECT_EQ(node.GetAttribute("bare"), "");
  EXPECT_EQ(node.GetAttribute(""), "");
  EXPECT_EQ(node.AttributeName(1), "bare");
  EXPECT_EQ(node.AttributeValue(1), "");
  EXPECT_EQ(node.AttributeName(2), "q");
  EXPECT_EQ(node.AttributeValue(2), "v w");
  EXPECT_EQ(node.AttributeName(3), "");
  node.ClearAttributes();
  EXPECT_EQ(node.AttributeCount(), 0);
}

// Children are merged by tag, so the two a children become one holding "2". The target loses its
// former children but keeps its own tag.
TEST(NodeTreeTest, CopyFromMatchesChildrenByTagAndTheLastOneWins) {
  TXMLNode source("src");
  source.AddChild("a", "1");
  source.AddChild("a", "2");
  TXMLNode* leaf = source.AddChild("b", "t");
  leaf->SetAttribute("k", "v");
  TXMLNode target("dst");
  target.AddChild("old", "x");
  target.CopyFrom(source);
  EXPECT_EQ(target.Tag, "dst");
  EXPECT_EQ(Tags(target), "a b");
  EXPECT_EQ(target.ChildText("a"), "2");
  EXPECT_EQ(target.FindChild("b")->GetAttribute("k"), "v");
}

// Clearing the target first would destroy the source, which lives inside it.
TEST(NodeTreeTest, CopyFromOwnDescendantCopiesBeforeClearing) {
  TXMLNode root;
  TXMLNode* inner = root.AddChild("inner");
  inner->AddChild("x", "1");
  inner->AddChild("y", "2");
  root.CopyFrom(*inner);
  EXPECT_EQ(Tags(root), "x y");
  EXPECT_EQ(root.ChildText("y"), "2");
}

TEST(NodeTreeTest, CopyFromAnAncestorTakesItsContentAsItWasBefore) {
  TXMLNode root("r");
  root.AddChild("a")->AddChild("x", "1");
  root.AddChild("b", "2");
  // The source contains the target, so the content has to be taken before the target changes. The
  // new a holds the former a with x, and b, exactly one level deep.
  root.FindChild("a")->CopyFrom(root);
  EXPECT_EQ(root.AsText(""), "<r V=2><a><a><x>1</x></a><b>2</b></a><b>2</b></r>");
}

TEST(NodeTreeTest, ChildOperationsKeepOrderAndRefuseBadIndexes) {
  TXMLNode root;
  for (const char* tag : {"a", "b", "c", "d"}) root.AddChild(tag);
  // The second index is the final place: a b c d becomes b c a d. Moving and exchanging throw on a
  // bad index, and 4 is already bad for four children.
  root.MoveChild(0, 2);
  EXPECT_EQ(Tags(root), "b c a d");
  root.MoveChild(3, 0);
  EXPECT_EQ(Tags(root), "d b c a");
  root.ExchangeChildren(0, 3);
  EXPECT_EQ(Tags(root), "a b c d");
  EXPECT_THROW(root.MoveChild(0, 4), std::out_of_range);
  EXPECT_THROW(root.ExchangeChildren(-1, 1), std::out_of_range);
  EXPECT_EQ(Tags(root), "a b c d");

  TXMLNode* a = root.Child(0);
  EXPECT_FALSE(a->MoveUp());
  EXPECT_TRUE(a->MoveDown());
  EXPECT_EQ(a->IndexInParent(), 1);
  EXPECT_FALSE(root.Child(-1)->MoveDown());
  EXPECT_TRUE(root.Child(-1)->IsLast());
  EXPECT_TRUE(root.Child(0)->IsFirst());

  root.DeleteChild(7);
  // Deleting ignores a bad index without an error, and here -1 is bad too; it does not mean the
  // last child as it does for Child. From b a c d, removing a and then the first child leaves c d.
  root.DeleteChild(-1);
  root.RemoveChild(a);
  root.Child(0)->DeleteSelf();
  EXPECT_EQ(Tags(root), "c d");
  // A node without a parent has nothing to leave, so this does nothing and the root stays usable.
  root.DeleteSelf();
  EXPECT_EQ(root.IndexInParent(), -1);
  EXPECT_FALSE(root.IsFirst());
  EXPECT_FALSE(root.IsLast());
  root.DeleteChild(0);
  EXPECT_TRUE(root.Child(0)->IsOnlyChild());
}

TEST(NodeTreeTest, AdoptAndDetachMoveANodeWithoutCopying) {
  TXMLNode left("left");
  TXMLNode right("right");
  TXMLNode* moved = left.AddChild("m", "v");
  moved->AddChild("inner");
  // Detaching hands ownership to the caller and keeps the address and the children, so the raw
  // pointer stays good. A second detach finds no such child and returns null.
  std::unique_ptr<TXMLNode> taken = left.DetachChild(moved);
  EXPECT_EQ(left.Count(), 0);
  EXPECT_EQ(taken.get(), moved);
  EXPECT_EQ(left.DetachChild(moved), nullptr);
  EXPECT_EQ(right.AdoptChild(std::move(taken), 0), moved);
  EXPECT_EQ(moved->Parent(), &right);
  EXPECT_EQ(moved->Count(), 1);
  EXPECT_EQ(right.AdoptChild(nullptr, 0), nullptr);
}

TEST(NodeTreeTest, ClearFreesContentButKeepsIdentity) {
  TXMLNode root("keep");
  TXMLNode other;
  root.SetLink(&other);
  root.SetUniqueId(7);
  root.SetAttribute("k", "v");
  root.AddChild("a");
  root.Modified = false;
  root.Clear(true);
  EXPECT_EQ(root.Count(), 0);
  EXPECT_TRUE(root.Modified);
  EXPECT_EQ(root.GetAttribute("k"), "v");
  EXPECT_EQ(root.Tag, "keep");
  EXPECT_EQ(root.LinkedNode(), &other);
  EXPECT_EQ(root.UniqueId(), 7u);
  root.Clear();
  EXPECT_EQ(root.AttributeCount(), 0);
}

TEST(NodeTreeTest, ChangesReachTheRootAndChildChangesEveryAncestor) {
  TXMLNode root;
  TXMLNode* group = root.AddChild("g");
  std::vector<std::string> events;
  const auto childrenChanged = [&](TXMLNode* node) { events.push_back("children:" + node->Tag); };
  root.SetOnChange([&](TXMLNode* node) { events.push_back("change:" + node->Tag); });
  root.SetOnChildrenChange(childrenChanged);
  group->SetOnChildrenChange(childrenChanged);
  root.Modified = false;

  TXMLNode* leaf = group->AddChild("leaf");
  EXPECT_TRUE(root.Modified);
  // Other events arrive as well, so the test searches for these two instead of comparing the whole
  // list.
  EXPECT_NE(std::find(events.begin(), events.end(), "children:g"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "children:item"), events.end());

  events.clear();
  leaf->SetText("x");
  // A text change is reported once, with the root as its node rather than the leaf, and the
  // handlers for changed children stay silent.
  EXPECT_EQ(events, std::vector<std::string>{"change:item"});

  // Children that a parse attaches send nothing.
  TXMLNode* loaded = group->AddChild("loaded");
  loaded->SetOnChildrenChange(childrenChanged);
  events.clear();
  EXPECT_TRUE(loaded->LoadFromText("<loaded><quiet/></loaded>").Ok());
  EXPECT_EQ(loaded->Count(), 1);
  EXPECT_TRUE(events.empty());
}

TEST(NodeTreeTest, UniNumberingGivesEachAttachedChildTheNextNumber) {
  TXMLNode root;
  TXMLNode* before = root.AddChild("before");
  root.SetNextUniqueId(5);
  TXMLNode* appended = root.AddChild("a");
  TXMLNode* inserted = root.InsertChild("b", "", 0);
  EXPECT_EQ(Tags(root), "b before a");
  // Numbers are given on attaching, in that order and regardless of position. A child added before
  // numbering began keeps 0.
  EXPECT_EQ(before->UniqueId(), 0u);
  EXPECT_EQ(appended->UniqueId(), 5u);
  EXPECT_EQ(inserted->UniqueId(), 6u);
  EXPECT_EQ(root.NextUniqueId(), 7u);
}

TEST(NodeTreeTest, StampingStampsNewNodesAndTheirStampingAncestorsByTheFilesClock) {
  TFakePlatform platform;
  TXmlFile root;
  root.SetServices(platform.Bundle());
  TXMLNode* group = root.AddChild("g");
  root.SetStamping(true);
  TXMLNode* leaf = group->AddChild("leaf");
  EXPECT_TRUE(leaf->Stamping);
  EXPECT_EQ(leaf->GetAttribute("tm"), "2026-12-13-15-04-09");

  TXMLNode* transient = group->AddChild("~t");
  EXPECT_FALSE(transient->Stamping);
  EXPECT_EQ(transient->GetAttribute("tm"), "");

  // Moving the fake clock makes the new stamps distinguishable: the minute field goes from 04 to
  // 30 on the leaf and on both ancestors, though only the leaf was changed.
  platform.Clock.Local.Minute = 30;
  leaf->SetAttribute("k", "v");
  EXPECT_EQ(leaf->GetAttribute("tm"), "2026-12-13-15-30-09");
  EXPECT_EQ(group->GetAttribute("tm"), "2026-12-13-15-30-09");
  EXPECT_EQ(root.GetAttribute("tm"), "2026-12-13-15-30-09");
}

TEST(NodeTreeTest, ChildFactoryOfTheRootChoosesTheClassOfNodesAddedDeeper) {
  TCatalogueNode root;
  TXMLNode* song = root.AddChild("song");
  // The group is a plain node, so a factory of its own would make a plain child. The song class
  // shows that the root is asked.
  TXMLNode* nested = root.AddChild("group")->AddChild("song");
  TXMLNode* plain = root.AddChild("other");
  EXPECT_EQ(root.AddChild("")->Tag, "song");  // the made node's own default
  EXPECT_NE(dynamic_cast<TSongNode*>(song), nullptr);
  EXPECT_NE(dynamic_cast<TSongNode*>(nested), nullptr);
  EXPECT_EQ(dynamic_cast<TSongNode*>(plain), nullptr);

  std::unique_ptr<TXMLNode> loaded = std::make_unique<TCatalogueNode>();
  EXPECT_TRUE(loaded->LoadFromText("<c><song/><g><song>x</song></g></c>").Ok());
  EXPECT_NE(dynamic_cast<TSongNode*>(loaded->FindChild("g>song")), nullptr);
}

TEST(NodeTreeTest, HandlesNameOnlyLiveNodesAndAreNeverReused) {
  TXMLNode root;
  TXMLNode* child = root.AddChild("c");
  const std::string handle = child->HandleString();
  EXPECT_EQ(child->HandleString(), handle);
  EXPECT_EQ(NodeFromHandle(handle), child);
  EXPECT_EQ(NodeFromHandle("+" + handle), child);
  EXPECT_NE(root.HandleString(), handle);
  // Only digits with an optional leading plus are accepted, and a number too large to hold gives
  // null instead of wrapping round to some live node.
  for (const char* bad : {"", "+", "-", "12a", "1-2", " 1", "99999999999999999999999"})
    EXPECT_EQ(NodeFromHandle(bad), nullptr) << bad;

  child->DeleteSelf();
  EXPECT_EQ(NodeFromHandle(handle), nullptr);
  TXMLNode* next = root.AddChild("d");
  // The number of a deleted node is not given out again, so an old handle cannot reach its
  // successor.
  EXPECT_NE(next->HandleString(), handle);
  EXPECT_EQ(NodeFromHandle(handle), nullptr);
}

TEST(NodeTreeTest, LinkedNodeIsTheLinkOnlyWhenItIsANode) {
  TXMLNode node;
  TLinkable other;
  node.SetLink(&other);
  EXPECT_EQ(node.LinkedNode(), nullptr);
  TXMLNode target;
  node.SetLink(&target);
  EXPECT_EQ(node.LinkedNode(), &target);
}

TEST(NodeTreeTest, ScrambledTextCarriesTheModeDigitAndTwoCharactersPerByte) {
  TXMLNode a;
  TXMLNode b;
  a.SetScrambledText("abc");
  b.SetScrambledText("abd");
  // Eight leading characters, then two for each of the three bytes. The lead is the same for both
  // texts, so it does not depend on the content; 616263 is "abc" in plain hex.
  ASSERT_EQ(a.Text.size(), 8u + 6u);
  EXPECT_EQ(a.Text[3], '2');
  EXPECT_EQ(a.Text.substr(0, 8), b.Text.substr(0, 8));
  EXPECT_NE(a.Text, b.Text);
  EXPECT_EQ(a.Text.find("616263"), std::string::npos);
}

TEST(NodeTreeTest, WindowPlacementKeepsNormalBoundsWhileMaximized) {
  TXMLNode settings;
  TFakeWindow window;
  EXPECT_FALSE(SaveWindowPlacement(&settings, nullptr, false));
  EXPECT_FALSE(RestoreWindowPlacement(&settings, &window, {}));

  EXPECT_TRUE(SaveWindowPlacement(&settings, &window, false));
  window.Rect = {0, 0, 800, 600};
  window.Maximized = true;
  // While the window is maximized, its bounds of 800 by 600 go into separate entries and the
  // normal ones stay: left 10, height 220 - 20 = 200. Restoring sets the normal bounds and the
  // maximized state.
  EXPECT_TRUE(SaveWindowPlacement(&settings, &window, false));
  EXPECT_EQ(settings.ChildText("mx"), "1");
  EXPECT_EQ(settings.ChildInt("lx", -1), 10);
  EXPECT_EQ(settings.ChildInt("hy", -1), 200);
  EXPECT_EQ(settings.ChildInt("mx_wx", -1), 800);

  TFakeWindow restored;
  restored.Rect = {};
  EXPECT_TRUE(RestoreWindowPlacement(&settings, &restored, {}));
  EXPECT_EQ(restored.Rect, (TRect{10, 20, 110, 220}));
  EXPECT_TRUE(restored.Maximized);
}

TEST(NodeTreeTest, WindowPlacementFitsTheWindowAndSavesTheFileItBelongsTo) {
  TTempFolder folder;
  TXmlFile file;
  file.FileName = folder / "setup.db";
  TXMLNode* placement = file.AddChild("window");
  TFakeWindow window;
  window.Rect = {900, 600, 1100, 800};
  // The last argument also saves the file that the node belongs to, found from a node below the
  // root.
  EXPECT_TRUE(SaveWindowPlacement(placement, &window, true));
  TXmlFile reloaded;
  EXPECT_TRUE(reloaded.Open(file.FileName).Ok());
  EXPECT_EQ(reloaded.ChildInt("window>lx", -1), 900);

  TFakeWindow restored;
  EXPECT_TRUE(RestoreWindowPlacement(reloaded.FindChild("window"), &restored, {{0, 0, 1000, 700}}));
  // The window overlaps the area by 100 on the right and at the bottom, so it is shifted by that
  // much each way and keeps its size of 200 by 200.
  EXPECT_EQ(restored.Rect, (TRect{800, 500, 1000, 700}));
}

TEST(NodeTreeTest, BinaryPayloadKindsGiveTheirSizeAndType) {
  TTempFolder folder;
  TXMLNode node;
  EXPECT_FALSE(node.HasBinary());
  node.SetBinary(std::make_unique<TXMLBinaryInfo>());
  node.Binary()->Kind = TXMLBinaryInfo::bkWideText;
  node.Binary()->WideText = u"ab";
  EXPECT_EQ(node.BinarySize(), 4);
  EXPECT_EQ(node.BinaryType(), "WS");

  node.SaveBinaryToFile(folder / "wide.bin");
  std::string bytes;
  ASSERT_TRUE(LoadTextFile(folder / "wide.bin", bytes));
  EXPECT_EQ(bytes, std::string("a\0b\0", 4));

  // Moving writes the bytes out and leaves a reference to the file, so type and size now come from
  // the file's extension and length.
  node.MoveBinaryToFile(folder / "moved.jpg");
  EXPECT_EQ(node.Binary()->Kind, TXMLBinaryInfo::bkFile);
  EXPECT_EQ(node.BinaryType(), "jpg");
  EXPECT_EQ(node.BinarySize(), 4);
  node.Binary()->FileName = folder / "missing.jpg";
  EXPECT_EQ(node.BinarySize(), -1);
  EXPECT_FALSE(node.HasBinary());
  // The failure is reported twice, by the exception and by the code left in the payload, and no
  // empty target file remains.
  EXPECT_THROW(node.SaveBinaryToFile(folder / "copy.jpg"), TStreamError);
  EXPECT_EQ(node.Binary()->ErrorCode, 23);
  EXPECT_FALSE(FileExists(folder / "copy.jpg"));

  // Plain text and a payload exclude each other, so setting the text drops the payload.
  node.SetText("text");
  EXPECT_EQ(node.Binary(), nullptr);
  node.SetBinaryFile(folder / "x.png");
  EXPECT_EQ(node.Binary(), nullptr);
  // Without a payload an empty file is still created; the default of -1 tells it apart from no
  // file at all.
  node.SaveBinaryToFile(folder / "empty.bin");
  EXPECT_EQ(FileSize(folder / "empty.bin", -1), 0);
}

}  // namespace
