// The node tree: tagged nodes with ordered attributes, a text value or ordered owned children,
// path queries with ">" and typed reads with defaults; its text form (writer and reader); the
// child factory; change tracking; handles for links; window placement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodestore/node_stream.h"
#include "nodestore/node_string.h"
#include "platform/platform.h"
class TXMLNode;

namespace nodestore_detail {
class TLoadScope;
}

// How a load ended. A parse error stops the parse without an exception; the nodes read so far
// stay in the tree.
enum class TLoadStatus {
  Ok,          // the element was read whole, or there was nothing to read
  ParseError,  // the text breaks off, is malformed or exceeds a bound
  Unexpected,  // an exception inside a parse step stopped the parse
};

// The outcome of a load, the only place its parse error is kept: its status, the message
// (empty when Ok), and the byte of the text where the parse stopped: the first one it did not
// take, or -1 when the stream could not tell. The message's own position is the end of the last
// block read.
struct [[nodiscard]] TLoadResult {
  TLoadStatus Status = TLoadStatus::Ok;
  std::string Message;
  std::int64_t Position = 0;

  bool Ok() const { return Status == TLoadStatus::Ok; }
};

// Base of every object that a node's Link may refer to.
class TLinkable {
 public:
  virtual ~TLinkable() = default;
};

// A binary payload of a leaf.
struct TXMLBinaryInfo {
  enum TKind { bkNone = 0, bkMemory = 1, bkSection = 2, bkFile = 3, bkWideText = 4 };
  static constexpr std::int64_t kPositionUnknown = -2;
  static constexpr std::int64_t kOnlyTypeKnown = -3;

  int ErrorCode = 0;  // 3 delete, 5 free, 21/22/23/234 writing kind 1/2/3/4
  TKind Kind = bkNone;
  int UserNumber = 0;                               // written as "BINARY_INFO"
  TStream* SectionStream = nullptr;                 // kind 2, not owned
  std::int64_t SectionSize = 0;                     // kind 2
  std::int64_t SectionPosition = kPositionUnknown;  // kind 2
  std::unique_ptr<TMemoryStream> Memory;            // kind 1
  std::u16string WideText;                          // kind 4
  std::filesystem::path FileName;                   // kind 3
  std::string Type;                                 // file extension without dot
};

// The ordered list of child nodes.
class TXMLNodeList : public TLinkable {
 protected:
  std::vector<std::unique_ptr<TXMLNode>> m_children;
};

class TXMLNode : public TXMLNodeList {
 public:
  // A handler of a node's changes, called with the node.
  using TNodeEvent = std::function<void(TXMLNode*)>;

  // A node made while a tree is read lies in the parse's blocks of memory, any other on the
  // heap; either is freed by delete. Node classes need no more than a pointer's alignment.
  static void* operator new(std::size_t size);
  static void operator delete(void* node) noexcept;

  // Tag is the given one, or "item" when it is empty. A constructor cannot reach a subclass's
  // DefaultTag: a subclass with its own default passes it (InsertChild applies it to children).
  explicit TXMLNode(const std::string& tag = std::string());
  // Frees the children (last to first), the payload and KeptStream, and forgets the handle.
  // Unlike Clear it sends no change notifications.
  ~TXMLNode() override;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  // A node of tag "X" loaded from node text; the tag becomes the one read. A text that breaks
  // off gives the part read: a caller that must know the parse error uses LoadFromText.
  static std::unique_ptr<TXMLNode> CreateFromText(const std::string& text);

  TNodeString Tag;
  TNodeString Text;
  bool Modified : 1 = false;
  // Whether changes write the time into "tm".
  bool Stamping : 1 = false;

 private:
  struct TSideRecord;
  // A large tree is mostly its nodes: the fields are ordered so that the flags and the level
  // share one word, and what few nodes have lies in a side record.
  int m_level : 30 = 0;
  int m_loadDepth = 0;
  TXMLNode* m_parent = nullptr;  // not owned
  mutable std::unique_ptr<TSideRecord> m_side;

 public:
  // The node that owns this one; none for a root.
  TXMLNode* Parent() const { return m_parent; }
  // The depth below the root (0 for a root).
  int Level() const { return m_level; }
  // How many elements being parsed lie in this node's subtree, the node included.
  int LoadDepth() const { return m_loadDepth; }

  // ---- virtual operations ----
  // Sets the text of a leaf (nothing on a node with children or for the same text), drops its
  // payload, marks it modified and stamps it.
  virtual void SetText(const std::string& text);
  // Stores the text in the scrambled form through SetText; nothing turns it back.
  virtual void SetScrambledText(const std::string& text);
  // Runs after the node was attached to a parent. Empty in the base.
  virtual void Attached() {}
  // The services of the program around the tree, as its root was given them: the clock that
  // stamps, the window system that a failed write of a sub-file asks and that a save keeps
  // alive. None for a tree whose root has none: stamps then take the system clock, and a failed
  // sub-file write is not offered again.
  virtual const TPlatform* Services() const { return m_parent ? m_parent->Services() : nullptr; }
  virtual std::string DefaultTag() const { return "item"; }
  // The stream that LoadFromFile parses; throws when the file cannot be opened or decoded.
  virtual std::unique_ptr<TStream> OpenReadStream(const std::filesystem::path& fileName);
  // A new, unattached node for a child with this tag. The base asks the parent, and at a root
  // constructs a plain node.
  virtual std::unique_ptr<TXMLNode> CreateChild(const std::string& tag);
  // LoadFromFile and SaveToFileEx (no backup, with check) while nodes with a "_sub" attribute
  // keep their content in "_sub/<name>.xmlsub" beside the file. Failures as those operations.
  virtual TLoadResult LoadWithSubFiles(const std::filesystem::path& fileName);
  virtual void SaveWithSubFiles(const std::filesystem::path& fileName);
  // Frees the children, text, payload and KeptStream, and the attributes unless kept; Tag,
  // Link, UniqueId and Stamping stay. Marks the node modified when it had content.
  virtual void Clear(bool keepAttributes = false);
  // Parses one element from the stream's position into the node. Payload sections refer to the
  // stream, which must outlive them.
  virtual TLoadResult LoadFromStream(TStream& stream);
  // Writes the subtree with indent blanks per Level (0: one unbroken line), payloads included.
  // Throws TStreamError when the stream or a payload fails.
  virtual void WriteNode(TStream& stream, int indent);
  // Loads the tree from a file; a missing file gives an empty tree (Ok). Throws on open or
  // decode failures.
  virtual TLoadResult LoadFromFile(const std::filesystem::path& fileName);
  // Clear, then load from the stream (none: Ok); with keep the node owns the stream as
  // KeptStream.
  virtual TLoadResult AttachStream(std::unique_ptr<TStream> stream, bool keep);
  // SaveToFileEx without indent, backup or check.
  virtual void SaveToFile(const std::filesystem::path& fileName);
  // The safe save: write "<name>.new", keep or drop the old file, rename, optionally check.
  // File-system failures throw; the old file is intact until the new one is complete.
  virtual void SaveToFileEx(const std::filesystem::path& fileName, int indent, bool keepBackup,
                            bool check);
  // Fires OnChange, then the parent's Changed.
  virtual void Changed();
  // Makes an existing payload refer to the file (nothing without a payload).
  virtual void SetBinaryFile(const std::filesystem::path& fileName);
  // Writes the payload's bytes to the file (an empty file without payload), replacing it only
  // when complete. Throws TStreamError and records the payload's ErrorCode on failure.
  virtual void SaveBinaryToFile(const std::filesystem::path& fileName);
  virtual void MoveBinaryToFile(const std::filesystem::path& fileName);

  // ---- children ----
  int Count() const { return static_cast<int>(m_children.size()); }
  // The child at index; a negative index gives the last child; none when out of range.
  TXMLNode* Child(int index) const;
  // Creates the child through CreateChild and inserts it at index (appends when the index is
  // out of range); numbers it, notifies and stamps as the node asks. None when creation fails.
  TXMLNode* InsertChild(const std::string& tag, const std::string& text, int index);
  TXMLNode* AddChild(const std::string& tag, const std::string& text = std::string());
  // Attaches an existing node without copying; the caller detached it from any parent first.
  TXMLNode* AdoptChild(std::unique_ptr<TXMLNode> node, int index);
  // Frees the child at index (nothing when out of range); RemoveChild and DeleteSelf likewise
  // for a given child and for the node itself (a root stays).
  void DeleteChild(int index);
  void RemoveChild(TXMLNode* node);
  // Takes a child out without freeing it; none when it is not a child of this node. Payloads
  // that lay in a stream of this tree get their own copy of the bytes.
  std::unique_ptr<TXMLNode> DetachChild(TXMLNode* node);
  void DeleteSelf();
  // Throw std::out_of_range for an index out of range; the children stay as they were.
  void MoveChild(int from, int to);
  void ExchangeChildren(int i, int j);
  // Position in the parent, -1 for a root.
  int IndexInParent() const;
  bool IsFirst() const;
  bool IsLast() const;
  bool IsOnlyChild() const;
  // Moves the node one place within its parent; false when it cannot move.
  bool MoveUp();
  bool MoveDown();
  // All descendants, not counting the node.
  int TotalCount() const;

  // ---- paths ----
  // A path joins tags with ">"; segments are trimmed, a path without ">" is compared as given,
  // the first child with the tag wins and an empty path is the node itself.
  // The node at the path, created with empty texts when asked; none when missing.
  TXMLNode* FindChild(const std::string& path, bool create = false);
  // The node at the path, created when missing; a created last node gets the default text.
  TXMLNode* ChildByPath(const std::string& path, const std::string& defaultText = std::string());
  // Typed reads of the node at the path; the default when there is none or it does not parse.
  std::string ChildText(const std::string& path, const std::string& defaultText = std::string());
  // ChildText of the first direct child with the tag, without copying: the child's own text,
  // or scratch holding its decoded form; empty when there is none. Valid while neither changes.
  std::string_view ChildTextView(const std::string& tag, std::string& scratch);
  std::u16string ChildTextW(const std::string& path,
                            const std::u16string& defaultText = std::u16string());
  std::string ChildTextAnsi(const std::string& path,
                            const std::string& defaultText = std::string());
  int ChildInt(const std::string& path, int defaultValue);
  bool ChildBool(const std::string& path, bool defaultValue);
  // Whether the node at the path exists and has text or children.
  bool HasContent(const std::string& path);

  // ---- text ----
  const TNodeString& GetText() const { return Text; }
  std::u16string GetTextW() const;
  void SetTextW(const std::u16string& text);
  void SetInt(int value);
  void SetBool(bool value);  // "1" or "0", only on a node without children
  bool IsTrue() const;       // text neither empty nor "0"

  // ---- attributes ----
  // Lines "name=value"; names are looked up without regard to ASCII case. The lines as they
  // are, to read, and to change (which makes the side record).
  const std::vector<std::string>& Attributes() const;
  std::vector<std::string>& MutableAttributes() { return Side().Attributes; }
  std::string GetAttribute(const std::string& name) const;  // empty when missing
  // Replaces or appends the value (the name trimmed; an empty name does nothing); a change
  // other than of "tm" marks the node modified and stamps it.
  void SetAttribute(const std::string& name, const std::string& value);
  // Removes every line that begins with exactly the name and "=".
  void DeleteAttribute(const std::string& name);
  int AttributeCount() const { return static_cast<int>(Attributes().size()); }
  // Name and value of the line at index, trimmed (the value without one pair of quotes); empty
  // out of range.
  std::string AttributeName(int index) const;
  std::string AttributeValue(int index) const;
  void ClearAttributes();

  // ---- copying ----
  // Replaces the content with the source's; children are matched by tag, so of several source
  // children with one tag the last wins. Attributes are copied for leaves only. A source that
  // holds this node or lies inside it is copied as it was before the call.
  void CopyFrom(const TXMLNode& source);

  // ---- change tracking and stamps ----
  // The handler that Changed calls, and the one ChildrenChanged calls on the node and each
  // ancestor; an empty function removes it.
  void SetOnChange(TNodeEvent handler);
  void SetOnChildrenChange(TNodeEvent handler);
  // The number written as "UNI"; 0 for none.
  std::uint32_t UniqueId() const { return m_side ? m_side->UniqueId : 0; }
  void SetUniqueId(std::uint32_t id);
  // The UniqueId that the next child attached outside a parse gets; 0: children get none.
  std::uint32_t NextUniqueId() const { return m_side ? m_side->NextUniqueId : 0; }
  void SetNextUniqueId(std::uint32_t id);
  // Marks the node and its ancestors modified, then calls Changed at the root.
  void SetModified();
  // Sets Stamping on the node and all descendants.
  void SetStamping(bool on);
  // Writes the local time of the tree's clock (Services) into "tm" of the node and its
  // ancestors while they have Stamping.
  void Stamp();

  // ---- binary payload ----
  // The payload; none for a node without one.
  TXMLBinaryInfo* Binary() const { return m_side ? m_side->Binary.get() : nullptr; }
  void SetBinary(std::unique_ptr<TXMLBinaryInfo> payload);
  // The stream that the node owns and its payloads may lie in; none unless kept.
  TStream* KeptStream() const { return m_side ? m_side->KeptStream.get() : nullptr; }
  void SetKeptStream(std::unique_ptr<TStream> stream);
  std::unique_ptr<TStream> TakeKeptStream();
  // A payload of some kind with a size above 0.
  bool HasBinary() const;
  // In bytes; -1 for a payload file that is missing.
  std::int64_t BinarySize() const;
  // The extension without dot; "WS" for wide text.
  std::string BinaryType() const;
  void ClearBinary();

  // ---- links and handles ----
  // The object the node refers to; none unless set.
  TLinkable* Link() const { return m_side ? m_side->Link : nullptr; }
  void SetLink(TLinkable* object);
  // Link when it is a node, else none.
  TXMLNode* LinkedNode() const;
  // Decimal identity of this node, unique among living nodes and never reused.
  std::string HandleString() const;

  // ---- text form ----
  // The subtree as text with header lines; lines end in CR LF unless the unit is empty.
  // Payloads are not written.
  std::string AsText(const std::string& indentUnit) const;
  // The same text handed to the sink in consecutive pieces of about 1 MiB, so that a large
  // tree is never held as one text.
  void WriteText(const std::string& indentUnit,
                 const std::function<void(const std::string& piece)>& sink) const;
  // Clear, then parse the text (when not empty; an empty text is Ok without a parse).
  TLoadResult LoadFromText(const std::string& text);

  // Whether this node or an ancestor is being parsed.
  bool IsLoading() const;

 protected:
  void ChildrenChanged();

 private:
  void FreeContent();
  TXMLNode* AttachChild(std::unique_ptr<TXMLNode> child, int index);

  // The parse counts itself in LoadDepth of the node it reads and of its ancestors.
  friend class nodestore_detail::TLoadScope;

  // What few nodes have: made when the first of it is set, or when a handle is asked for.
  struct TSideRecord {
    TLinkable* Link = nullptr;  // not owned
    std::uint32_t UniqueId = 0;
    std::uint32_t NextUniqueId = 0;
    // The identity is fixed from the start for all that can be seen; the number is only drawn
    // when it is first asked for.
    std::uint64_t Handle = 0;  // 0 until a handle is asked for
    std::vector<std::string> Attributes;
    TNodeEvent OnChange;
    TNodeEvent OnChildrenChange;
    // Before the payload, which may lie in it: the payload goes first.
    std::unique_ptr<TStream> KeptStream;
    std::unique_ptr<TXMLBinaryInfo> Binary;
  };
  // The side record, made when there is none.
  TSideRecord& Side() const;
};

// The node whose handle this is, or none (also for a handle of a node that no longer exists).
TXMLNode* NodeFromHandle(const std::string& handle);

// Asked with a question such as "Error (1) writing file F\r\nTry again?" when a sub-file could
// not be written; true writes it once more. The program's owner sets it (the window asks the
// user); with none set, a failed sub-file write gives up at once and the old sub-file stays.
using TSubFileRetry = std::function<bool(const std::string& question)>;
void SetSubFileRetry(TSubFileRetry retry);

// Stores whether the window is maximized ("mx") and its bounds ("lx", "ty", "wx", "hy", or the
// "mx_" ones while maximized) below the node; with saveFile the nearest TXmlFile is saved.
// False without a window.
bool SaveWindowPlacement(TXMLNode* node, IWindow* window, bool saveFile);
// Applies the stored bounds and maximized state, then fits the window onto one of the work areas
// (none: it is not fitted); whether anything was applied or moved.
bool RestoreWindowPlacement(TXMLNode* node, IWindow* window, const std::vector<TRect>& workAreas);
