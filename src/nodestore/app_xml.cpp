/*
 * Builds and edits a tree in which a node owns its children and has a pointer back to its parent.
 * Path reads and writes come down to Walk, which takes the first child with a tag at each step.
 * New and adopted nodes both enter through AttachChild, and text and attribute edits end in
 * SetModified, which flags the way up and notifies the root, and in Stamp, which writes the time
 * upwards. Rarely used data lies in a side record made on demand. While a load runs, attaching a
 * child neither numbers it nor reports the change.
 */
#include "nodestore/app_xml.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "nodestore/node_arena.h"
#include "nodestore/node_internals.h"
#include "nodestore/value_codec.h"
#include "nodestore/xml_file.h"
#include "platform/platform.h"
#include "util/codecs.h"
#include "util/desktop.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The part of a path after its first ">" is cut to this length.
constexpr std::size_t kMaxPathRest = 1000;
constexpr std::size_t kFirstChildren = 4;

// Handles come from a counter that never goes back, so the handle of a freed node can never
// name a later one. Only nodes that were asked for a handle are registered. The registry is
// never destroyed: nodes in static objects may outlive any static registry.
struct THandleRegistry {
  // Raised before use, so the first handle is 1 and 0 stays free to mean that no handle was drawn.
  std::uint64_t LastHandle = 0;
  std::unordered_map<std::uint64_t, TXMLNode*> Nodes;
};

THandleRegistry& Handles() {
  static THandleRegistry* registry = new THandleRegistry;
  return *registry;
}

TXMLNode* FirstChildTagged(const TXMLNode& node, const std::string& tag) {
  for (int i = 0; i < node.Count(); ++i)
    if (node.Child(i)->Tag == tag) return node.Child(i);
  return nullptr;
}

// A child's text as reads give it out: decoded into scratch when the child is marked "e=x".
std::string_view TextAsRead(const TXMLNode& child, std::string& scratch) {
  // GetAttribute gives the raw rest of the line, so the mark counts only when the value is exactly
  // x. The view returned points into the child or into scratch, and scratch must therefore live as
  // long as the view.
  if (child.GetAttribute("e") != "x") return child.Text;
  scratch = DecodeEntities(child.Text);
  return scratch;
}

// Follows the path from the node; with create, missing nodes are added, the last one with
// lastText.
TXMLNode* Walk(TXMLNode& node, const std::string& path, bool create, const std::string& lastText) {
  // This also ends the recursion: for "a>" the rest is empty and the node found for "a" is the
  // result.
  if (Trim(path).empty()) return &node;
  const std::size_t separator = path.find('>');
  if (separator == std::string::npos) {
    if (TXMLNode* found = FirstChildTagged(node, path)) return found;
    return create ? node.AddChild(path, lastText) : nullptr;
  }
  const std::string first = Trim(path.substr(0, separator));
  // Only the first ">" splits here and the recursion handles the others: "a > b>c" gives first "a"
  // and rest "b>c".
  const std::string rest = Trim(path.substr(separator + 1, kMaxPathRest));
  // An empty first segment stays at the same node, so ">a" finds what "a" finds.
  TXMLNode* next = first.empty() ? &node : FirstChildTagged(node, first);
  if (!next && create) next = node.AddChild(first);
  if (!next) return nullptr;
  return Walk(*next, rest, create, lastText);
}

// The attribute line's name matches (ASCII case ignored); lines without "=" never match.
bool LineHasName(const std::string& line, const std::string& name) {
  // The "=" must stand right after the name's length, so "t" does not match "tm=5" although it
  // begins the line.
  const std::size_t equals = line.find('=');
  return equals != std::string::npos && equals == name.size() &&
         SameText(line.substr(0, equals), name);
}

// The text of bytes that are not UTF-8, read as the Western code page's first 256 characters.
std::u16string Latin1ToUtf16(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  // The step through unsigned char is needed where char is signed: byte E9 must become U+00E9, not
  // the sign-extended FFE9.
  for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

// The scrambled form: marker, two hexadecimal digits per byte, each character from the ninth
// on raised by an amount that repeats every 32 positions.
constexpr char kScrambleMarker[] = "#vx?kq1#";
// Index of the "?" in the marker, which SetScrambledText overwrites with a digit.
constexpr int kScrambleDigitPosition = 3;

// Takes a position counted from 1 and gives 0 to 18: position 9 gives 63 % 19 = 6, position 10
// gives 70 % 19 = 13. A hexadecimal digit raised by at most 18 is still a 7-bit character.
int ScrambleShift(std::size_t position) {
  return static_cast<int>((position % 32) * 7 % 19);
}

}  // namespace

// ---- construction ----

void* TXMLNode::operator new(std::size_t size) {
  return nodestore_detail::AllocateNode(size);
}

void TXMLNode::operator delete(void* node) noexcept {
  nodestore_detail::FreeNode(node);
}

TXMLNode::TXMLNode(const std::string& tag)
    : Tag(tag.empty() ? std::string_view("item") : std::string_view(tag)) {}

TXMLNode::~TXMLNode() {
  // Without this the registry would keep a pointer to freed memory and NodeFromHandle would hand
  // it out.
  if (m_side && m_side->Handle != 0) Handles().Nodes.erase(m_side->Handle);
  FreeContent();
}

// A large tree's memory is mostly its nodes: a node is nine words.
static_assert(sizeof(TXMLNode) <= 9 * sizeof(void*));

// Const because HandleString draws a handle on a const node. Setters such as SetLink first test
// for a value or an existing record, so clearing something that was not set allocates nothing.
TXMLNode::TSideRecord& TXMLNode::Side() const {
  if (!m_side) m_side = std::make_unique<TSideRecord>();
  return *m_side;
}

std::unique_ptr<TXMLNode> TXMLNode::CreateFromText(const std::string& text) {
  auto node = std::make_unique<TXMLNode>("X");
  // A constructor has no result to give; the tree holds what was read.
  static_cast<void>(node->LoadFromText(text));
  return node;
}

void TXMLNode::FreeContent() {
  // Each child leaves the list before it is freed, so the list is never seen half-changed.
  while (!m_children.empty()) {
    std::unique_ptr<TXMLNode> child = std::move(m_children.back());
    m_children.pop_back();
  }
  Text.clear();
  if (m_side) {
    // The payload goes before the stream because a section payload holds an unowned pointer to a
    // stream, which may be this one.
    m_side->Binary.reset();
    m_side->KeptStream.reset();
  }
}

void TXMLNode::Clear(bool keepAttributes) {
  // Noted before FreeContent empties both. Attributes or a payload alone do not count as content
  // here.
  const bool hadContent = !m_children.empty() || !Text.empty();
  if (!keepAttributes && m_side) m_side->Attributes.clear();
  FreeContent();
  if (hadContent) SetModified();
}

// The question climbs until an override answers or the root makes a plain node, so one override at
// the root can choose the node class for its whole tree.
std::unique_ptr<TXMLNode> TXMLNode::CreateChild(const std::string& tag) {
  if (m_parent) return m_parent->CreateChild(tag);
  return std::make_unique<TXMLNode>(tag);
}

// ---- children ----

TXMLNode* TXMLNode::Child(int index) const {
  if (index < 0) return m_children.empty() ? nullptr : m_children.back().get();
  if (index >= Count()) return nullptr;
  return m_children[static_cast<std::size_t>(index)].get();
}

// The last step of both InsertChild and AdoptChild, which set the parent and level beforehand. The
// raw pointer is taken first because the owning one is moved into the list. During a load the
// numbering and the notices are skipped, but Attached still runs.
TXMLNode* TXMLNode::AttachChild(std::unique_ptr<TXMLNode> child, int index) {
  TXMLNode* node = child.get();
  // Most nodes that have children have a few; one allocation holds them.
  if (m_children.empty()) m_children.reserve(kFirstChildren);
  if (index < 0 || index >= Count())
    m_children.push_back(std::move(child));
  else
    m_children.insert(m_children.begin() + index, std::move(child));
  if (!IsLoading()) {
    // The child gets the current number and the counter moves on: with 7 stored, the child becomes
    // 7 and the next one 8. A counter of 0 means that children are not numbered.
    if (m_side && m_side->NextUniqueId != 0) node->SetUniqueId(m_side->NextUniqueId++);
    ChildrenChanged();
    SetModified();
  }
  node->Attached();
  return node;
}

TXMLNode* TXMLNode::InsertChild(const std::string& tag, const std::string& text, int index) {
  std::unique_ptr<TXMLNode> child;
  try {
    child = CreateChild(tag);
    if (!child) return nullptr;
    // Level and parent are set before SetText, so the change it reports climbs to the root and
    // Services can be reached from the child. If something here throws, the child is freed before
    // it was ever in the list.
    child->m_level = m_level + 1;
    child->m_parent = this;
    // A constructor cannot reach the subclass's DefaultTag; the made node can.
    child->Tag = tag.empty() ? child->DefaultTag() : std::string_view(tag);
    child->SetText(text);
  } catch (const std::exception&) {
    return nullptr;
  }
  TXMLNode* node = AttachChild(std::move(child), index);
  // A new node starts with Stamping off, so SetText above wrote no time. The first stamp comes
  // here, when the child is in the list, and goes on to the ancestors that have Stamping.
  if (Stamping && !nodestore_detail::IsTransient(node->Tag)) {
    node->SetStamping(true);
    node->Stamp();
  }
  return node;
}

TXMLNode* TXMLNode::AddChild(const std::string& tag, const std::string& text) {
  return InsertChild(tag, text, -1);
}

TXMLNode* TXMLNode::AdoptChild(std::unique_ptr<TXMLNode> node, int index) {
  if (!node) return nullptr;
  node->m_level = m_level + 1;
  node->m_parent = this;
  return AttachChild(std::move(node), index);
}

void TXMLNode::DeleteChild(int index) {
  if (index < 0 || index >= Count()) return;
  // The child is taken out of the list and freed before the notices go out, so handlers see the
  // list without it and without an empty slot.
  std::unique_ptr<TXMLNode> child = std::move(m_children[static_cast<std::size_t>(index)]);
  m_children.erase(m_children.begin() + index);
  child.reset();
  ChildrenChanged();
  Stamp();
}

void TXMLNode::RemoveChild(TXMLNode* node) {
  if (node && node->m_parent == this) DeleteChild(node->IndexInParent());
}

std::unique_ptr<TXMLNode> TXMLNode::DetachChild(TXMLNode* node) {
  if (!node || node->m_parent != this) return nullptr;
  const int index = node->IndexInParent();
  if (index < 0) return nullptr;
  std::unique_ptr<TXMLNode> child = std::move(m_children[static_cast<std::size_t>(index)]);
  m_children.erase(m_children.begin() + index);
  // From here on the child is a root of its own: its later changes do not climb into this tree,
  // and it no longer finds Services through it.
  child->m_parent = nullptr;
  child->m_level = 0;
  nodestore_detail::OwnPayloads(*child);
  ChildrenChanged();
  return child;
}

// With a parent the object is destroyed inside this call, so the caller must not touch the node
// afterwards.
void TXMLNode::DeleteSelf() {
  if (m_parent) m_parent->RemoveChild(this);
}

void TXMLNode::MoveChild(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count())
    throw std::out_of_range("Child index out of bounds (" + std::to_string(from) + ", " +
                            std::to_string(to) + ")");
  // The rotation shifts the nodes in between by one place and leaves the moved child at index to.
  // With a b c d, moving 0 to 2 gives b c a d, and moving 3 to 1 gives a d b c. SetModified
  // reports it, so OnChildrenChange handlers are not called for a new order.
  const auto first = m_children.begin();
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else if (from > to)
    std::rotate(first + to, first + from, first + from + 1);
  SetModified();
}

void TXMLNode::ExchangeChildren(int i, int j) {
  if (i < 0 || i >= Count() || j < 0 || j >= Count())
    throw std::out_of_range("Child index out of bounds (" + std::to_string(i) + ", " +
                            std::to_string(j) + ")");
  std::swap(m_children[static_cast<std::size_t>(i)], m_children[static_cast<std::size_t>(j)]);
  SetModified();
}

int TXMLNode::IndexInParent() const {
  // The -1 for a root lets IsFirst, MoveUp and MoveDown answer false without a test of their own.
  // Past their position check, m_parent is known to be set.
  if (!m_parent) return -1;
  const auto& siblings = m_parent->m_children;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return static_cast<int>(i);
  return -1;
}

bool TXMLNode::IsFirst() const {
  return IndexInParent() == 0;
}

bool TXMLNode::IsLast() const {
  return m_parent && m_parent->Child(-1) == this;
}

bool TXMLNode::IsOnlyChild() const {
  return m_parent && m_parent->Count() == 1;
}

bool TXMLNode::MoveUp() {
  const int position = IndexInParent();
  if (position <= 0) return false;
  m_parent->MoveChild(position, position - 1);
  return true;
}

bool TXMLNode::MoveDown() {
  const int position = IndexInParent();
  if (position < 0 || position >= m_parent->Count() - 1) return false;
  m_parent->MoveChild(position, position + 1);
  return true;
}

int TXMLNode::TotalCount() const {
  int total = Count();
  for (const auto& child : m_children) total += child->TotalCount();
  return total;
}

// ---- paths ----

TXMLNode* TXMLNode::FindChild(const std::string& path, bool create) {
  try {
    return Walk(*this, path, create, std::string());
  } catch (const std::exception&) {
    // Nodes that Walk had already added for the earlier part of the path stay in the tree.
    return nullptr;
  }
}

TXMLNode* TXMLNode::ChildByPath(const std::string& path, const std::string& defaultText) {
  try {
    return Walk(*this, path, true, defaultText);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string TXMLNode::ChildText(const std::string& path, const std::string& defaultText) {
  // A plain tag is looked up directly, and this branch decodes a child marked "e=x"; a path with
  // ">" gives the text as it is stored.
  if (path.find('>') == std::string::npos) {
    const TXMLNode* child = FirstChildTagged(*this, path);
    if (!child) return defaultText;
    std::string decoded;
    return std::string(TextAsRead(*child, decoded));
  }
  const TXMLNode* node = FindChild(path);
  return node ? node->Text : defaultText;
}

std::string_view TXMLNode::ChildTextView(const std::string& tag, std::string& scratch) {
  const TXMLNode* child = FirstChildTagged(*this, tag);
  return child ? TextAsRead(*child, scratch) : std::string_view();
}

std::u16string TXMLNode::ChildTextW(const std::string& path, const std::u16string& defaultText) {
  const std::string text = ChildText(path, Utf16ToUtf8(defaultText));
  std::u16string wide = Utf8ToUtf16(text);
  // An empty result for a text that is not empty is taken to mean that the bytes are not UTF-8.
  // They are then read one character per byte.
  if (wide.empty() && !text.empty()) wide = Latin1ToUtf16(text);
  return wide;
}

// The result is UTF-8: the round trip through ChildTextW also converts stored bytes that had to be
// read as Latin-1.
std::string TXMLNode::ChildTextAnsi(const std::string& path, const std::string& defaultText) {
  return Utf16ToUtf8(ChildTextW(path, Utf8ToUtf16(defaultText)));
}

int TXMLNode::ChildInt(const std::string& path, int defaultValue) {
  int value = defaultValue;
  // A missing node reads as an empty text. When the conversion fails the default is returned,
  // whatever was left in value.
  return TryTextToInt(ChildText(path), value) ? value : defaultValue;
}

bool TXMLNode::ChildBool(const std::string& path, bool defaultValue) {
  const TXMLNode* node = FindChild(path);
  // The default stands for a missing node only; a node that exists with an empty text gives false
  // even when the default is true.
  return node ? node->IsTrue() : defaultValue;
}

bool TXMLNode::HasContent(const std::string& path) {
  const TXMLNode* node = FindChild(path);
  return node && (!node->Text.empty() || node->Count() > 0);
}

// ---- text ----

std::u16string TXMLNode::GetTextW() const {
  return Utf8ToUtf16(Text);
}

void TXMLNode::SetText(const std::string& text) {
  if (!m_children.empty() || Text == text) return;
  Text = text;
  // With a payload present this reports a change of its own, so the root's Changed can run twice
  // for one call. Text is stored first, so handlers find the new one both times.
  ClearBinary();
  SetModified();
  Stamp();
}

void TXMLNode::SetTextW(const std::u16string& text) {
  SetText(Utf16ToUtf8(text));
}

void TXMLNode::SetInt(int value) {
  SetText(std::to_string(value));
}

void TXMLNode::SetBool(bool value) {
  if (m_children.empty()) SetText(value ? "1" : "0");
}

bool TXMLNode::IsTrue() const {
  return !Text.empty() && Text != "0";
}

void TXMLNode::SetScrambledText(const std::string& text) {
  std::string scrambled = kScrambleMarker;
  scrambled[kScrambleDigitPosition] = '2';
  scrambled.reserve(scrambled.size() + 2 * text.size());
  for (const char c : text) {
    AppendHexByte(scrambled, static_cast<unsigned char>(c));
  }
  // One less than the array's size, which counts the closing zero: 9 - 1 = 8. The marker itself is
  // not shifted.
  const std::size_t markerLength = sizeof(kScrambleMarker) - 1;
  // Positions count from 1, hence i + 1: the digit "4" at index 8 has position 9, is raised by 6
  // and becomes ":".
  for (std::size_t i = markerLength; i < scrambled.size(); ++i)
    scrambled[i] = static_cast<char>(scrambled[i] + ScrambleShift(i + 1));
  SetText(scrambled);
}

// ---- attributes ----

const std::vector<std::string>& TXMLNode::Attributes() const {
  // The result is a reference, so a node without a side record needs an empty list that outlives
  // the call.
  static const std::vector<std::string> none;
  return m_side ? m_side->Attributes : none;
}

std::string TXMLNode::GetAttribute(const std::string& name) const {
  if (name.empty()) return {};
  // The first matching line wins, and what follows its "=" is given untouched, whereas
  // AttributeValue trims and removes quotes.
  for (const std::string& line : Attributes())
    if (LineHasName(line, name)) return line.substr(name.size() + 1);
  return {};
}

void TXMLNode::SetAttribute(const std::string& name, const std::string& value) {
  const std::string trimmed = Trim(name);
  if (trimmed.empty()) return;
  bool changed = true;
  std::vector<std::string>& attributes = MutableAttributes();
  const auto found = std::find_if(attributes.begin(), attributes.end(),
                                  [&](const auto& line) { return LineHasName(line, trimmed); });
  if (found == attributes.end()) {
    attributes.push_back(trimmed + "=" + value);
  } else {
    // The stored spelling of the name is kept: setting "tm" to 2 on the line "Tm=1" gives "Tm=2".
    std::string line = found->substr(0, trimmed.size() + 1) + value;
    changed = line != *found;
    *found = std::move(line);
  }
  // Stamp itself writes "tm" through this method. Without the exception it would be called again
  // from within itself, and stamping would mark nodes as modified.
  if (changed && !SameText(trimmed, "tm")) {
    SetModified();
    Stamp();
  }
}

// Unlike SetAttribute this neither marks the node modified nor stamps it. The name is compared
// with its case, and duplicate lines go together.
void TXMLNode::DeleteAttribute(const std::string& name) {
  if (!m_side) return;
  const std::string prefix = name + "=";
  std::erase_if(m_side->Attributes,
                [&](const std::string& line) { return line.starts_with(prefix); });
}

std::string TXMLNode::AttributeName(int index) const {
  if (index < 0 || index >= AttributeCount()) return {};
  const std::string& line = m_side->Attributes[static_cast<std::size_t>(index)];
  // A line without "=" is a name as a whole, since the search then gives npos and substr takes the
  // entire line.
  return Trim(line.substr(0, line.find('=')));
}

std::string TXMLNode::AttributeValue(int index) const {
  if (index < 0 || index >= AttributeCount()) return {};
  const std::string& line = m_side->Attributes[static_cast<std::size_t>(index)];
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {};
  std::string value = Trim(line.substr(equals + 1));
  // The size test keeps a lone quote from serving as both ends. One matching pair is removed, so
  // ""a"" keeps its inner quotes and "a' stays as it is.
  if (value.size() > 1 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

void TXMLNode::ClearAttributes() {
  if (m_side) m_side->Attributes.clear();
}

// ---- copying ----

void TXMLNode::CopyFrom(const TXMLNode& source) {
  // Clearing this node would free a source that lies inside it, and a source that holds this
  // node would grow with every child copied into it, without end; such a source is copied
  // aside first.
  bool overlaps = false;
  for (const TXMLNode* node = &source; node && !overlaps; node = node->m_parent)
    overlaps = node == this;
  for (const TXMLNode* node = m_parent; node && !overlaps; node = node->m_parent)
    overlaps = node == &source;
  if (overlaps) {
    // The temporary copy is a root outside both trees, so neither the inner nor the following call
    // finds an overlap again.
    TXMLNode copy(source.Tag);
    copy.CopyFrom(source);
    CopyFrom(copy);
    return;
  }
  Clear(false);
  if (source.Count() > 0) {
    for (const auto& sourceChild : source.m_children) {
      // The list was just cleared, so a match means that the source repeats a tag. Source children
      // a=1, b=2, a=3 give a=3, b=2: the last value in the first one's place.
      TXMLNode* target = FirstChildTagged(*this, sourceChild->Tag);
      if (!target) target = AddChild(sourceChild->Tag);
      if (target) target->CopyFrom(*sourceChild);
    }
    return;
  }
  // A leaf hands over its text and attributes; payload, link, handlers and handle stay with the
  // source.
  Text = source.Text;
  if (!source.Attributes().empty()) MutableAttributes() = source.Attributes();
}

// ---- change tracking and stamps ----

void TXMLNode::SetModified() {
  // The flags are set on the whole way up before the notice goes out, so a handler at the root
  // finds them in place. OnChange of a node below the root is not called from here.
  TXMLNode* root = this;
  for (TXMLNode* node = this; node; node = node->m_parent) {
    node->Modified = true;
    root = node;
  }
  root->Changed();
}

void TXMLNode::SetOnChange(TNodeEvent handler) {
  if (handler || m_side) Side().OnChange = std::move(handler);
}

void TXMLNode::SetOnChildrenChange(TNodeEvent handler) {
  if (handler || m_side) Side().OnChildrenChange = std::move(handler);
}

void TXMLNode::SetUniqueId(std::uint32_t id) {
  if (id != 0 || m_side) Side().UniqueId = id;
}

void TXMLNode::SetNextUniqueId(std::uint32_t id) {
  if (id != 0 || m_side) Side().NextUniqueId = id;
}

void TXMLNode::Changed() {
  if (m_side && m_side->OnChange) m_side->OnChange(this);
  if (m_parent) m_parent->Changed();
}

void TXMLNode::ChildrenChanged() {
  if (IsLoading()) return;
  for (TXMLNode* node = this; node; node = node->m_parent) {
    // SetModified climbs to the root itself, so the root's Changed runs once per level: a change
    // at level 2 calls it three times. Handlers must bear repeated calls.
    node->SetModified();
    if (node->m_side && node->m_side->OnChildrenChange) node->m_side->OnChildrenChange(node);
  }
}

void TXMLNode::SetStamping(bool on) {
  Stamping = on;
  // Children that InsertChild makes later take the setting over unless their tag is transient;
  // adopted ones keep their own.
  for (const auto& child : m_children) child->SetStamping(on);
}

void TXMLNode::Stamp() {
  if (nodestore_detail::IsTransient(Tag) || !Stamping) return;
  const TPlatform* services = Services();
  IClock& clock =
      services != nullptr && services->Clock != nullptr ? *services->Clock : SystemClock();
  // Read once, so the node and its ancestors carry the same time. The climb ends at the first node
  // without Stamping, even when nodes above it have it.
  const std::string now = DateTimeSecondsText(clock.Now(), "-");
  for (TXMLNode* node = this; node && node->Stamping; node = node->m_parent)
    node->SetAttribute("tm", now);
}

bool TXMLNode::IsLoading() const {
  // A parse is counted in the ancestors of the node it reads too (see LoadDepth), so nodes beside
  // the one being loaded also give true.
  for (const TXMLNode* node = this; node; node = node->m_parent)
    if (node->m_loadDepth >= 1) return true;
  return false;
}

// ---- binary payload ----

void TXMLNode::SetBinary(std::unique_ptr<TXMLBinaryInfo> payload) {
  if (payload || m_side) Side().Binary = std::move(payload);
}

void TXMLNode::SetKeptStream(std::unique_ptr<TStream> stream) {
  if (stream || m_side) Side().KeptStream = std::move(stream);
}

std::unique_ptr<TStream> TXMLNode::TakeKeptStream() {
  // The node is left without a stream. The caller must keep the taken one alive while section
  // payloads still point into it.
  return m_side ? std::move(m_side->KeptStream) : nullptr;
}

bool TXMLNode::HasBinary() const {
  const TXMLBinaryInfo* payload = Binary();
  // The size test also rules out a missing payload file, for which BinarySize gives -1.
  return payload && payload->Kind != TXMLBinaryInfo::bkNone && BinarySize() > 0;
}

std::int64_t TXMLNode::BinarySize() const {
  const TXMLBinaryInfo* payload = Binary();
  if (!payload) return 0;
  switch (payload->Kind) {
    case TXMLBinaryInfo::bkMemory:
      return payload->Memory ? payload->Memory->Size() : 0;
    case TXMLBinaryInfo::bkSection:
      return payload->SectionSize;
    case TXMLBinaryInfo::bkFile:
      return FileSize(payload->FileName, -1);
    case TXMLBinaryInfo::bkWideText:
      // Two bytes per UTF-16 unit: three units give 6.
      return 2 * static_cast<std::int64_t>(payload->WideText.size());
    case TXMLBinaryInfo::bkNone:
      break;
  }
  return 0;
}

std::string TXMLNode::BinaryType() const {
  const TXMLBinaryInfo* payload = Binary();
  if (!payload) return {};
  if (payload->Kind == TXMLBinaryInfo::bkWideText) return "WS";
  if (payload->Kind == TXMLBinaryInfo::bkFile && payload->Type.empty()) {
    const std::string extension = ExtractExtension(payload->FileName);
    // The extension comes with its dot, which is cut off. The test for empty is needed because
    // substr(1) throws on an empty string.
    return extension.empty() ? extension : extension.substr(1);
  }
  return payload->Type;
}

void TXMLNode::ClearBinary() {
  if (!Binary()) return;
  m_side->Binary.reset();
  SetModified();
}

// ---- links and handles ----

void TXMLNode::SetLink(TLinkable* object) {
  // The object is not owned and the node does not learn of its end, so the link must be reset
  // before the object is freed; LinkedNode would otherwise cast a dangling pointer.
  if (object || m_side) Side().Link = object;
}

TXMLNode* TXMLNode::LinkedNode() const {
  return dynamic_cast<TXMLNode*>(Link());
}

std::string TXMLNode::HandleString() const {
  std::uint64_t& handle = Side().Handle;
  if (handle == 0) {
    THandleRegistry& registry = Handles();
    handle = ++registry.LastHandle;
    // The registry holds a plain pointer, which the destructor removes. The cast is needed because
    // NodeFromHandle gives the node out for changing.
    registry.Nodes.emplace(handle, const_cast<TXMLNode*>(this));
  }
  return std::to_string(handle);
}

TXMLNode* NodeFromHandle(const std::string& handle) {
  std::size_t start = 0;
  bool negative = false;
  if (!handle.empty() && (handle[0] == '+' || handle[0] == '-')) {
    negative = handle[0] == '-';
    start = 1;
  }
  // Ends an empty text and a sign without digits.
  if (start >= handle.size()) return nullptr;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < handle.size(); ++i) {
    const char c = handle[i];
    if (c < '0' || c > '9') return nullptr;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying whether value * 10 + digit still fits. The largest number ends in
    // 5, so after 1844674407370955161 a 5 is taken and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return nullptr;
    value = value * 10 + digit;
  }
  if (negative && value != 0) return nullptr;  // handles are positive
  const auto& nodes = Handles().Nodes;
  const auto found = nodes.find(value);
  return found == nodes.end() ? nullptr : found->second;
}

// ---- window placement ----

bool SaveWindowPlacement(TXMLNode* node, IWindow* window, bool saveFile) {
  if (!node || !window) return false;
  const bool maximized = window->IsMaximized();
  if (TXMLNode* flag = node->ChildByPath("mx")) flag->SetBool(maximized);
  const TRect bounds = window->Bounds();
  // Bounds of a maximized window go under names of their own, so the normal bounds stored earlier
  // survive.
  const std::string prefix = maximized ? "mx_" : "";
  const std::pair<const char*, int> values[] = {
      {"lx", bounds.Left}, {"ty", bounds.Top}, {"wx", bounds.Width()}, {"hy", bounds.Height()}};
  for (const auto& [name, value] : values)
    if (TXMLNode* child = node->ChildByPath(prefix + name)) child->SetInt(value);
  if (saveFile) {
    // The search starts at the node itself and stops at the nearest file. With none on the way up
    // nothing is saved, and the result is still true.
    for (TXMLNode* owner = node; owner; owner = owner->Parent()) {
      if (auto* file = dynamic_cast<TXmlFile*>(owner)) {
        file->Save();
        break;
      }
    }
  }
  return true;
}

bool RestoreWindowPlacement(TXMLNode* node, IWindow* window, const std::vector<TRect>& workAreas) {
  if (!node || !window) return false;
  bool applied = false;
  // The left edge decides whether bounds were stored; other missing values read as 0. The "mx_"
  // bounds are not used here.
  if (node->FindChild("lx")) {
    const int left = node->ChildInt("lx", 0);
    const int top = node->ChildInt("ty", 0);
    // Sizes are stored but edges are needed: left 100 and width 800 give right 900.
    window->SetBounds({left, top, left + node->ChildInt("wx", 0), top + node->ChildInt("hy", 0)});
    applied = true;
  }
  if (node->FindChild("mx")) {
    window->SetMaximized(node->ChildBool("mx", false));
    applied = true;
  }
  // Comes last, so that it judges the window as the stored values left it.
  if (FitWindowToScreen(*window, workAreas)) applied = true;
  return applied;
}
