/*
 * Pins the text format of node trees in both directions: what the writer emits, what the reader
 * accepts and how a broken parse reports itself. Many tests build a tree, compare its text with a
 * literal and parse that text again, so a change to either side shows up. Small helpers wrap the
 * entry points for parsing and writing. Subclasses of the node and the stream make a hook or a
 * read fail, or a factory preset a flag, in the middle of a parse.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes/fake_platform.h"
#include "fakes/node_tags.h"
#include "nodestore/app_xml.h"

namespace {

// Gives no access to the parse error; tests that need it go through ParseError with a node of
// their own.
std::unique_ptr<TXMLNode> Parse(const std::string& text) {
  return TXMLNode::CreateFromText(text);
}

// The parse error of the text; empty when it reads whole.
std::string ParseError(const std::string& text, TXMLNode& node) {
  return node.LoadFromText(text).Message;
}

std::string ParseError(const std::string& text) {
  TXMLNode node;
  return ParseError(text, node);
}

// Takes the node by non-const reference because WriteNode may change it: a root without a tag is
// given one while it is written.
std::string Written(TXMLNode& node, int indent) {
  TMemoryStream stream;
  node.WriteNode(stream, indent);
  return stream.Bytes();
}

TEST(NodeTextTest, WritesTheModeThatLeavesNoAngleBracketAndReadsItBack) {
  // Text without angle brackets is written as it is, even "50%". Otherwise EN=S turns < and > into
  // square brackets; if the text already has a square bracket, EN=C uses curly ones; if it has
  // both kinds, EN=U writes < as %3C and, to stay reversible, % as %25. So "a<[b" becomes "a{[b",
  // while "a<[b}" must become "a%3C[b}".
  const struct {
    const char* Text;
    const char* Written;
  } cases[] = {
      {"a<b", "<t EN=S>a[b</t>"},         {"a<[b", "<t EN=C>a{[b</t>"},
      {"a<[b}", "<t EN=U>a%3C[b}</t>"},   {"50%", "<t>50%</t>"},
      {"5%<[{", "<t EN=U>5%25%3C[{</t>"}, {"x > y & \"z\"", "<t EN=S>x ] y & \"z\"</t>"},
  };
  for (const auto& c : cases) {
    TXMLNode root("r");
    root.AddChild("t", c.Text);
    EXPECT_EQ(root.AsText(""), std::string("<r V=2>") + c.Written + "</r>") << c.Text;
    EXPECT_EQ(Parse(root.AsText(""))->ChildText("t"), c.Text);
    EXPECT_EQ(Parse(root.AsText("\t"))->ChildText("t"), c.Text);
  }
}

TEST(NodeTextTest, ReadsEveryModeNameWithoutRegardToCase) {
  // The word EN must be in capitals, but its value may be in any case. The entity modes decode
  // &lt;, &gt; and &amp; and leave &quot; alone, and an unknown mode such as Q leaves the text as
  // it stands.
  const std::pair<const char*, const char*> cases[] = {
      {"<t en=s>a[b]</t>", "a[b]"},  // "en" is no format word: an ordinary attribute
      {"<t EN=s>a[b]</t>", "a<b>"},
      {"<t EN=url>%3c%41</t>", "<A"},
      {"<t EN=Html>&lt;&amp;&quot;</t>", "<&&quot;"},
      {"<t EN=XML>&gt;</t>", ">"},
      {"<t EN=Q>a[b</t>", "a[b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Parse(text)->Text, expected) << text;
}

TEST(NodeTextTest, WritesAttributesThatCanBeReadBackAndSkipsTheOthers) {
  TXMLNode node("n");
  // Filling the list directly stores entries just as given, without going through SetAttribute. On
  // writing, a value is trimmed and gets single quotes if it holds double ones. Entries are
  // skipped when their value is empty, holds both quote kinds or contains >, and when they start
  // with ? or ! like the two here.
  node.MutableAttributes() = {"a= spaced ", "q=say \"hi\"", "both='\"", "empty=", "=lead",
                              "bare",       "?xml=decl",    "!c=x",     "gt=a>b"};
  EXPECT_EQ(node.AsText(""), "<n a=\"spaced\" q='say \"hi\"' =lead bare V=2 />");
  const auto read = Parse(node.AsText(""));
  EXPECT_EQ(read->GetAttribute("a"), "spaced");
  EXPECT_EQ(read->GetAttribute("q"), "say \"hi\"");
  EXPECT_EQ(read->Text, "");
}

TEST(NodeTextTest, AnEmptyLeafIsSelfClosingEvenWithAttributes) {
  TXMLNode root("r");
  root.AddChild("e")->SetAttribute("k", "v");
  EXPECT_EQ(root.AsText(""), "<r V=2><e k=\"v\" /></r>");
  const auto read = Parse(root.AsText(""));
  EXPECT_EQ(read->FindChild("e")->Text, "");
  EXPECT_EQ(read->FindChild("e")->GetAttribute("k"), "v");
}

// An empty unit gives one line, a tab indents by level, and "\r" gives line breaks without indent.
// Nodes whose tag starts with ~ are left out together with all they contain.
TEST(NodeTextTest, AsTextLaysOutLinesByTheIndentUnit) {
  TXMLNode root("r");
  TXMLNode* group = root.AddChild("g");
  group->AddChild("a", "1");
  group->AddChild("~hidden", "x");
  root.AddChild("~gone")->AddChild("deep");
  root.AddChild("b");
  EXPECT_EQ(root.AsText(""), "<r V=2><g><a>1</a></g><b /></r>");
  EXPECT_EQ(root.AsText("\t"), "<r V=2>\r\n\t<g>\r\n\t\t<a>1</a>\r\n\t</g>\r\n\t<b />\r\n</r>\r\n");
  EXPECT_EQ(root.AsText("\r"), "<r V=2>\r\n<g>\r\n<a>1</a>\r\n</g>\r\n<b />\r\n</r>\r\n");
  EXPECT_EQ(group->AsText(""), "<g><a>1</a></g>");
  // A ~ node is skipped only as a child; asked for its own text, it answers. WriteNode differs
  // here and writes nothing for such a node.
  EXPECT_EQ(root.FindChild("~gone")->AsText(""), "<~gone><deep /></~gone>");
}

TEST(NodeTextTest, WriteNodeIndentsByLevelAndNamesNamelessNodes) {
  TXMLNode root("r");
  TXMLNode* group = root.AddChild("g");
  group->AddChild("a", "x<y");
  group->AddChild("!", "<!-- kept -->");
  root.AddChild("~t");
  EXPECT_EQ(Written(root, 0), "<r V=2><g><a EN=S>x[y</a><!-- kept --></g></r>");
  EXPECT_EQ(Written(root, 2),
            "<r V=2>\r\n  <g>\r\n    <a EN=S>x[y</a>\r\n    <!-- kept -->\r\n  </g>\r\n</r>\r\n");
  // The indent is spaces per level, and the level counts from the root of the tree, not from the
  // node written: the group at level 1 starts with one space and its child has two. A node tagged
  // "!" is written as its bare text.
  EXPECT_EQ(Written(*group, 1), " <g>\r\n  <a EN=S>x[y</a>\r\n  <!-- kept -->\r\n </g>\r\n");
  EXPECT_EQ(Written(*root.Child(-1), 0), "");

  TXMLNode nameless;
  nameless.Tag.clear();
  EXPECT_EQ(Written(nameless, 0), "<UnKnown V=2 />");
  // The substitute tag stays in the node after writing.
  EXPECT_EQ(nameless.Tag, "UnKnown");

  const std::string longText(3000, 'z');
  group->AddChild("long", longText);
  EXPECT_EQ(Parse(Written(root, 0))->ChildText("g>long"), longText);
}

TEST(NodeTextTest, DropsStrayTextBetweenChildrenButKeepsALeafsBytes) {
  TXMLNode a;
  EXPECT_EQ(ParseError("junk<a> <b>1</b> x <c/>\r\n</a>", a), "");
  EXPECT_EQ(a.Tag, "a");
  EXPECT_EQ(Tags(a), "b c");
  EXPECT_EQ(a.ChildText("b"), "1");
  // The default is for a missing child; c exists and is empty, so its empty text wins.
  EXPECT_EQ(a.ChildText("c", "none"), "");
  EXPECT_EQ(a.Text, "");

  EXPECT_EQ(Parse("<t>line 1\r\n  line 2 </t>")->Text, "line 1\r\n  line 2 ");
  EXPECT_EQ(Parse("<t></t>")->Text, "");
}

TEST(NodeTextTest, CommentsAndTheDeclarationBeforeTheRootBecomeRootAttributes) {
  const auto root =
      Parse("<?xml version=\"1.0\" encoding='UTF-8'?>\r\n<!-- note -->\r\n<r><a>1</a></r>");
  EXPECT_EQ(root->GetAttribute("!comment1"), "note");
  EXPECT_EQ(root->GetAttribute("?xml_version"), "1.0");
  EXPECT_EQ(root->GetAttribute("?xml_encoding"), "UTF-8");
  EXPECT_EQ(root->GetAttribute("?xml"), "<?xml version=\"1.0\" encoding='UTF-8'?>");
  // The declaration is rebuilt from the separate version and encoding attributes, not from the
  // stored original, which is why the single quotes around UTF-8 have become double ones.
  EXPECT_EQ(root->AsText("\t"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!-- note -->\r\n<r V=2>\r\n"
            "\t<a>1</a>\r\n</r>\r\n");
  EXPECT_EQ(Parse(root->AsText("\t"))->AsText("\t"), root->AsText("\t"));

  TXMLNode quoted("q");
  quoted.SetAttribute("?xml_version", "1\"0");
  // A value holding both quote kinds cannot be quoted, so the encoding is left out of the
  // declaration.
  quoted.SetAttribute("?xml_encoding", "'\"");
  EXPECT_EQ(quoted.AsText(""), "<?xml version='1\"0' ?><q V=2 />");

  const auto joined = Parse("<!-- one --><!-- two --><r/>");
  // Neighbouring comments share one attribute, so there is no second one. They are written with a
  // line break between them even in the one-line layout.
  EXPECT_EQ(joined->GetAttribute("!comment2"), "");
  EXPECT_EQ(joined->AsText(""), "<!-- one -->\r\n<!-- two --><r V=2 />");
}

TEST(NodeTextTest, InsideAnElementACommentStaysAndAProcessingInstructionGoes) {
  const auto root = Parse("<r><?pi x?><!-- c --><a/></r>");
  EXPECT_EQ(Tags(*root), "! a");
  // The comment becomes a child tagged "!" whose text includes its delimiters, so writing needs
  // only that text.
  EXPECT_EQ(root->Child(0)->Text, "<!-- c -->");
  EXPECT_EQ(root->AsText(""), "<r V=2><!-- c --><a /></r>");
}

TEST(NodeTextTest, ReadsAttributesWithAndWithoutQuotesAndConsumesFormatWords) {
  const auto n = Parse("<n a=1 b = \"two words\" c='x\"y' flag d=\"\" UNI=\"4\" V=2 e=\"open/>");
  // UNI and V are consumed by the reader, UNI as the node's number, and do not show up as
  // attributes. An empty quoted value leaves the bare name d, and the value of e, whose quote is
  // never closed, drops that attribute.
  EXPECT_EQ(n->Attributes(),
            (std::vector<std::string>{"a=1", "b=two words", "c=x\"y", "flag", "d"}));
  EXPECT_EQ(n->UniqueId(), 4u);

  EXPECT_EQ(Parse("<n a= />")->Attributes(), std::vector<std::string>{});
  // A repeated name keeps its first spelling and takes the last value.
  EXPECT_EQ(Parse("<n A=1 a=2/>")->Attributes(), std::vector<std::string>{"A=2"});
  EXPECT_EQ(Parse("<n\ta=1\r\nb=2 >t</n>")->Attributes(), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(NodeTextTest, ReadUniNumbersContinueForChildrenAddedLater) {
  const auto root = Parse("<r><a UNI=\"3\"/><b UNI=\"9\"/><c UNI=\"5\"/></r>");
  // Counting goes on from the highest number read, 9, not from the last one, 5.
  EXPECT_EQ(root->NextUniqueId(), 10u);
  EXPECT_EQ(root->AddChild("d")->UniqueId(), 10u);
  EXPECT_EQ(root->AsText(""),
            "<r V=2><a UNI=\"3\" /><b UNI=\"9\" /><c UNI=\"5\" /><d UNI=\"10\" /></r>");
}

TEST(NodeTextTest, OnlyTheRootCarriesTheVersion) {
  TXMLNode root("r");
  TXMLNode* a = root.AddChild("a");
  a->AddChild("b", "1");
  EXPECT_EQ(root.AsText(""), "<r V=2><a><b>1</b></a></r>");
  EXPECT_EQ(a->AsText(""), "<a><b>1</b></a>");
  EXPECT_EQ(Written(*a, 0), "<a><b>1</b></a>");
}

TEST(NodeTextTest, ReportsWhereTheTextBreaksOffAndKeepsWhatWasRead) {
  const std::string truncated = "<r><a>1</a><b>2</b>";
  TXMLNode root;
  EXPECT_EQ(ParseError(truncated, root),
            "Missing </tag> end tag - Position: " + std::to_string(truncated.size()));
  EXPECT_EQ(Tags(root), "a b");

  // Each text breaks off at its end, so each position equals its length; "no tag here" gives 11.
  // The tag names in the messages are fixed words, not the tag concerned.
  const std::pair<const char*, const char*> cases[] = {
      {"no tag here", "Missing <tag> start tag - Position: 11"},
      {"<r", "Missing > at end of tag - Position: 2"},
      {"<r><a>1</a", "Missing > at end of tag - Position: 10"},
      {"<r><a>text", "Missing </tag> end tag - Position: 10"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(ParseError(text), error) << text;
  EXPECT_EQ(ParseError("<r/>"), "");
}

TEST(NodeTextTest, ALoadGivesItsStatusMessageAndTheByteWhereTheParseStopped) {
  TFakePlatform platform;
  const struct {
    const char* Text;
    TLoadStatus Status;
    const char* Message;
    std::int64_t Position;
  } cases[] = {
      {"<r><a>1</a><b>2</b>", TLoadStatus::ParseError, "Missing </tag> end tag - Position: 19", 19},
      {"<r><a>1</a", TLoadStatus::ParseError, "Missing > at end of tag - Position: 10", 10},
      {"<r/>", TLoadStatus::Ok, "", 4},
      // The stream was read to its end; the parse stopped after the element.
      {"<r><a>1</a></r> and more", TLoadStatus::Ok, "", 15},
  };
  // For the last case the element is 3 + 8 + 4 = 15 bytes long. What follows it is not an error,
  // and the position stays at 15 rather than moving to the end of the text.
  for (const auto& c : cases) {
    TXMLNode node;
    const TLoadResult result = node.LoadFromText(c.Text);
    EXPECT_EQ(result.Status, c.Status) << c.Text;
    EXPECT_EQ(result.Ok(), c.Status == TLoadStatus::Ok) << c.Text;
    EXPECT_EQ(result.Message, c.Message) << c.Text;
    EXPECT_EQ(result.Position, c.Position) << c.Text;
  }
  EXPECT_TRUE(platform.Ui.Messages.empty());
}

TEST(NodeTextTest, ReadsTextsAndTagsThatCrossBlockBoundaries) {
  TXMLNode root("r");
  const std::string text(12000, 'x');
  root.AddChild("t", text)->SetAttribute("long", std::string(7000, 'v'));
  // Five hundred short elements of varying length follow the long ones, so wherever the reader's
  // blocks end, all of them must still come out whole.
  for (int i = 0; i < 500; ++i) root.AddChild("n" + std::to_string(i), std::to_string(i));
  const auto read = Parse(root.AsText("\t"));
  EXPECT_EQ(read->ChildText("t"), text);
  EXPECT_EQ(read->FindChild("t")->GetAttribute("long").size(), 7000u);
  EXPECT_EQ(read->ChildText("n499"), "499");
  EXPECT_EQ(read->AsText("\t"), root.AsText("\t"));
}

TEST(NodeTextTest, LeavesTransientAndEmptyTaggedNodesOut) {
  TXMLNode root("r");
  root.AddChild("~t", "x");
  TXMLNode* nameless = root.AddChild("n");
  nameless->Tag.clear();
  // The nameless child is not written but still makes the root use separate start and end tags.
  // Once it is deleted, the ~ child alone does not count and the short form returns.
  EXPECT_EQ(root.AsText(""), "<r V=2></r>");
  root.DeleteChild(1);
  EXPECT_EQ(root.AsText(""), "<r V=2 />");
}

TEST(NodeTextTest, PayloadBytesTravelBetweenTheirTagsAndReadBack) {
  TXMLNode root("r");
  TXMLNode* leaf = root.AddChild("pic");
  leaf->SetBinary(std::make_unique<TXMLBinaryInfo>());
  leaf->Binary()->Kind = TXMLBinaryInfo::bkMemory;
  // The bytes hold a closing tag of their own, which the reader must pass over.
  const std::string bytes("<\0>\xFF</pic>x", 11);
  leaf->Binary()->Memory = std::make_unique<TMemoryStream>(bytes);
  leaf->Binary()->Type = "png";
  leaf->Binary()->UserNumber = 7;
  const std::string written = Written(root, 2);
  // The payload is written raw, with no line break or indent between its tags, because its 11
  // bytes are counted exactly by BINARY_SIZE.
  EXPECT_EQ(written, "<r V=2>\r\n  <pic BINARY_SIZE=\"11\" BINARY_TYPE=\"png\" BINARY_INFO=\"7\">" +
                         bytes + "</pic>\r\n</r>\r\n");
  // AsText leaves out the payload and its attributes alike.
  EXPECT_EQ(root.AsText(""), "<r V=2><pic /></r>");

  // The text's stream is gone after the load, so the payload must hold its own bytes.
  TXMLNode read;
  EXPECT_EQ(ParseError(written, read), "");
  const TXMLNode* pic = read.FindChild("pic");
  ASSERT_TRUE(pic->HasBinary());
  EXPECT_EQ(pic->BinaryType(), "png");
  EXPECT_EQ(pic->Binary()->UserNumber, 7);
  EXPECT_EQ(Written(read, 2), written);
}

TEST(NodeTextTest, BinaryTypeAloneKnowsOnlyTheTypeAndKeepsTheLastDotPart) {
  TXMLNode read;
  EXPECT_EQ(ParseError("<r><p BINARY_TYPE=\"photo.jpg\"></p><q BINARY_SIZE=\"3\"/></r>", read), "");
  EXPECT_EQ(read.FindChild("p")->BinaryType(), "jpg");
  EXPECT_FALSE(read.FindChild("p")->HasBinary());
  EXPECT_FALSE(read.FindChild("q")->HasBinary());  // its bytes were never there
  // The BINARY words were consumed on reading and, without a payload, are not written back.
  EXPECT_EQ(Written(read, 0), "<r V=2><p /><q /></r>");
}

TEST(NodeTextTest, HostileInputEndsInAParseErrorAndNothingWorse) {
  const std::string deep = std::string(2 << 20, '<') + "a>";
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "<a>";
  std::string closers = "<a>";
  for (int i = 0; i < 5000; ++i) closers += "</b>";
  std::string garbage;
  // 7919 is odd, so the product modulo 256 runs through all 256 byte values in turn. The garbage
  // is the same on every run.
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  std::string manyAttributes = "<a";
  // The remainder leaves 3000 different names among 50000 attributes. Repeats replace earlier
  // values, which is where the limit of 3000 checked below comes from.
  for (int i = 0; i < 50000; ++i) manyAttributes += " x" + std::to_string(i % 3000) + "=1";
  manyAttributes += "/>";

  const struct {
    std::string Text;
    const char* Error;
  } cases[] = {
      {nested, "Elements nested too deeply"},
      {closers, "Elements nested too deeply"},
      {"<a>" + std::string(2 << 20, 'x'), "Missing </tag> end tag"},
      {"<a " + std::string(2 << 20, 'x') + ">", "Tag too long"},
      {deep, "Tag too long"},
      {"<a BINARY_SIZE=\"99999999999\">ab</a>", "Binary data not followed by closing tag"},
      {"<a BINARY_SIZE=\"3\">abc<b/></a>", "Binary data not followed by closing tag"},
      {"<a BINARY_SIZE=\"-5\">abc</a>", ""},
      {"<r><a BINARY_SIZE=\"9223372036854775807\">x</a></r>",
       "Binary data not followed by closing tag"},
      {garbage, ""},
      {manyAttributes, ""},
      {std::string("<a>\0\0</a>", 9), ""},
  };
  for (const auto& c : cases) {
    TXMLNode node;
    const std::string error = ParseError(c.Text, node);
    // Every text starts with an empty string, so a case with an empty Error accepts any message
    // and asks only that the parse comes to an end.
    EXPECT_TRUE(error.starts_with(c.Error)) << c.Text.substr(0, 40) << ": " << error;
    EXPECT_LE(node.AttributeCount(), 3000);
    node.AsText("\t");  // whatever was read can be written
  }
}

// A data node whose hook fails for one tag, as a faulty subclass might.
class TFaultyNode : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // The hook runs when the node is already in its parent, so a throw here still leaves "bad" among
  // the children.
  void Attached() override {
    if (Tag == "bad") throw std::runtime_error("cannot attach");
  }
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override {
    return std::make_unique<TFaultyNode>(tag);
  }
};

TEST(NodeTextTest, AFailureInsideAParseStepIsReportedWithItsCodeAndStopsTheParse) {
  TFakePlatform platform;
  TFaultyNode root;
  const TLoadResult result = root.LoadFromText("<r><ok/><bad/><after/></r>");
  EXPECT_EQ(result.Status, TLoadStatus::Unexpected);
  // The exception does not leave the load; it is turned into a status, and its text ends the
  // message. The child after "bad" is never read.
  EXPECT_EQ(result.Message, "Unexpected error kvzXML 2.1.3 err = 20 Buf = <bad/>: cannot attach");
  EXPECT_EQ(result.Position, 14);  // just past <bad/>
  EXPECT_EQ(Tags(root), "ok bad");
  EXPECT_TRUE(platform.Ui.Messages.empty());  // what to show is the caller's to decide
}

// A stream whose reads fail, as a vanished network file would.
class TFailingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::size_t Read(void*, std::size_t) override { throw TStreamError("read failed"); }
};

TEST(NodeTextTest, AStreamThatFailsToReadEndsTheParseAtOnce) {
  TFakePlatform platform;
  TFailingStream stream("<r/>");
  TXMLNode node;
  const TLoadResult result = node.LoadFromStream(stream);
  EXPECT_EQ(result.Status, TLoadStatus::Unexpected);
  // A failed read ends in the same status as a failed parse step, but with a message of its own
  // that has no tag text.
  EXPECT_EQ(result.Message, "Unexpected error 1: read failed");
  EXPECT_TRUE(platform.Ui.Messages.empty());
}

// A tree whose factory makes nodes tagged "s" that stamp from the start.
class TStampingFactory : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override {
    std::unique_ptr<TXMLNode> node = TXMLNode::CreateChild(tag);
    if (tag == "s") node->Stamping = true;
    return node;
  }
};

// Adds one digit per descendant, parents before their children. The starting node itself is not
// included.
void CollectStamping(const TXMLNode& node, std::string& flags) {
  for (int i = 0; i < node.Count(); ++i) {
    flags += node.Child(i)->Stamping ? '1' : '0';
    CollectStamping(*node.Child(i), flags);
  }
}

TEST(NodeTextTest, AParseLeavesEveryNodeReadWithTheStampingOfTheNodeReadInto) {
  for (const bool stamping : {false, true}) {
    for (const char* text :
         {"<r><a><b>1</b><!-- c --></a><c/></r>", "<r><a><s><b>1</b></s></a><!-- c --><s/></r>"}) {
      TStampingFactory root("r");
      root.Stamping = stamping;
      EXPECT_EQ(root.LoadFromText(text).Message, "") << text;
      std::string flags;
      CollectStamping(root, flags);
      // Each digit must equal the root's setting, in both directions: the second text has five
      // descendants, so it gives "11111" or "00000" although the factory switches stamping on for
      // "s".
      EXPECT_EQ(flags, std::string(flags.size(), stamping ? '1' : '0')) << text;
      EXPECT_EQ(root.Stamping, stamping) << text;
    }
  }
}

}  // namespace
