// The node tree: tagged nodes with ordered attributes, a text value or ordered owned children,
// path queries with ">" and typed reads with defaults; its text form (writer and reader); the
// child factory; change tracking; handles for links; window placement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodestore/node_stream.h"

class IWindow;
class TXMLNode;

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

// The ordered list of child nodes plus two fields that other parts hang on it.
class TXMLNodeList : public TLinkable {
 public:
  TLinkable* Link = nullptr;  // not owned
  bool Stamping = false;

 protected:
  std::vector<std::unique_ptr<TXMLNode>> m_children;
};

// Reading state shared by one whole parse: the 5000-byte block buffer and the current text.
struct TReadBuffer;

class TXMLNode : public TXMLNodeList {
 public:
  using TNodeEvent = std::function<void(TXMLNode*)>;

  // Tag is the given one, or "item" when it is empty (a constructor cannot reach a subclass's
  // DefaultTag, so a subclass with its own default passes it).
  explicit TXMLNode(const std::string& tag = std::string());
  // Frees the children (last to first), the payload and KeptStream, and forgets the handle.
  // Unlike Clear it sends no change notifications.
  ~TXMLNode() override;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  // A node of tag "X" loaded from node text; the tag becomes the one read.
  static std::unique_ptr<TXMLNode> CreateFromText(const std::string& text);

  bool Modified = false;
  int Level = 0;
  TXMLNode* Parent = nullptr;  // not owned
  std::vector<std::string> Attributes;
  std::string Tag;
  std::string Text;
  TNodeEvent OnChange;
  TNodeEvent OnChildrenChange;
  std::unique_ptr<TStream> KeptStream;
  std::unique_ptr<TXMLBinaryInfo> Binary;
  int LoadDepth = 0;
  std::uint32_t UniqueId = 0;
  std::uint32_t NextUniqueId = 0;

  // ---- virtual operations ----
  virtual void SetText(const std::string& text);
  virtual void SetScrambledText(const std::string& text);
  // Runs after the node was attached to a parent. Empty in the base.
  virtual void Attached() {}
  virtual std::string DefaultTag() const { return "item"; }
  // The stream that LoadFromFile parses; throws when the file cannot be opened or decoded.
  virtual std::unique_ptr<TStream> OpenReadStream(const std::filesystem::path& fileName);
  // A new, unattached node for a child with this tag. The base asks the parent, and at a root
  // constructs a plain node.
  virtual std::unique_ptr<TXMLNode> CreateChild(const std::string& tag);
  virtual void LoadWithSubFiles(const std::filesystem::path& fileName);
  virtual void SaveWithSubFiles(const std::filesystem::path& fileName);
  virtual void Clear(bool keepAttributes = false);
  // Parses one element from the stream's position into the node. Payload sections refer to the
  // stream, which must outlive them. Parse errors are left in XmlParseError().
  virtual void LoadFromStream(TStream& stream);
  // The recursive parse step; openingTag is null for the outermost element.
  virtual void ReadNode(TStream& stream, const std::string* openingTag, TReadBuffer& buffer,
                        std::string version);
  // Writes the subtree with indent blanks per Level (0: one unbroken line).
  virtual void WriteNode(TStream& stream, int indent);
  // Loads the tree from a file; a missing file gives an empty tree. Throws on open or decode
  // failures; parse errors are left in XmlParseError().
  virtual void LoadFromFile(const std::filesystem::path& fileName);
  // Clear, then load from the stream; with keep the node owns the stream as KeptStream.
  virtual bool AttachStream(std::unique_ptr<TStream> stream, bool keep);
  virtual void SaveToFile(const std::filesystem::path& fileName);
  // The safe save: write "<name>.new", keep or drop the old file, rename, optionally check.
  // File-system failures throw; the old file is intact until the new one is complete.
  virtual void SaveToFileEx(const std::filesystem::path& fileName, int indent, bool keepBackup,
                            bool check);
  virtual void Changed();
  virtual void SetBinaryFile(const std::filesystem::path& fileName);
  virtual void SaveBinaryToFile(const std::filesystem::path& fileName);
  virtual void MoveBinaryToFile(const std::filesystem::path& fileName);

  // ---- children ----
  int Count() const { return static_cast<int>(m_children.size()); }
  // The child at index; a negative index gives the last child; none when out of range.
  TXMLNode* Child(int index) const;
  TXMLNode* InsertChild(const std::string& tag, const std::string& text, int index);
  TXMLNode* AddChild(const std::string& tag, const std::string& text = std::string());
  // Attaches an existing node without copying; the caller detached it from any parent first.
  TXMLNode* AdoptChild(std::unique_ptr<TXMLNode> node, int index);
  void DeleteChild(int index);
  void RemoveChild(TXMLNode* node);
  // Takes a child out without freeing it; none when it is not a child of this node.
  std::unique_ptr<TXMLNode> DetachChild(TXMLNode* node);
  void DeleteSelf();
  // Throw std::out_of_range for an index out of range; the children stay as they were.
  void MoveChild(int from, int to);
  void ExchangeChildren(int i, int j);
  int IndexInParent() const;
  bool IsFirst() const;
  bool IsLast() const;
  bool IsOnlyChild() const;
  bool MoveUp();
  bool MoveDown();
  int TotalCount() const;

  // ---- paths ----
  TXMLNode* FindChild(const std::string& path, bool create = false);
  TXMLNode* ChildByPath(const std::string& path, const std::string& defaultText = std::string());
  std::string ChildText(const std::string& path, const std::string& defaultText = std::string());
  std::u16string ChildTextW(const std::string& path,
                            const std::u16string& defaultText = std::u16string());
  std::string ChildTextAnsi(const std::string& path,
                            const std::string& defaultText = std::string());
  int ChildInt(const std::string& path, int defaultValue);
  bool ChildBool(const std::string& path, bool defaultValue);
  bool HasContent(const std::string& path);

  // ---- text ----
  const std::string& GetText() const { return Text; }
  std::u16string GetTextW() const;
  void SetTextW(const std::u16string& text);
  void SetInt(int value);
  void SetBool(bool value);
  bool IsTrue() const;

  // ---- attributes ----
  std::string GetAttribute(const std::string& name) const;
  void SetAttribute(const std::string& name, const std::string& value);
  void DeleteAttribute(const std::string& name);
  int AttributeCount() const { return static_cast<int>(Attributes.size()); }
  std::string AttributeName(int index) const;
  std::string AttributeValue(int index) const;
  void ClearAttributes();

  // ---- copying ----
  void CopyFrom(const TXMLNode& source);

  // ---- change tracking and stamps ----
  void SetModified();
  void SetStamping(bool on);
  void Stamp();

  // ---- binary payload ----
  bool HasBinary() const;
  std::int64_t BinarySize() const;
  std::string BinaryType() const;
  void ClearBinary();

  // ---- links and handles ----
  void SetLink(TLinkable* object) { Link = object; }
  TXMLNode* LinkedNode() const;
  // Decimal identity of this node, unique among living nodes and never reused.
  std::string HandleString() const;

  // ---- text form ----
  // The subtree as text with header lines; lines end in CR LF unless the unit is empty.
  std::string AsText(const std::string& indentUnit) const;
  // Clear, then parse the text (when not empty).
  void LoadFromText(const std::string& text);

  // Whether this node or an ancestor is being parsed.
  bool IsLoading() const;

 protected:
  void ChildrenChanged();

 private:
  void FreeContent();
  TXMLNode* AttachChild(std::unique_ptr<TXMLNode> child, int index);

  mutable std::uint64_t m_handle = 0;  // 0 until a handle is asked for
};

// The node whose handle this is, or none (also for a handle of a node that no longer exists).
TXMLNode* NodeFromHandle(const std::string& handle);

// The library's current parse error: empty, or the message of the last failed parse.
const std::string& XmlParseError();

bool SaveWindowPlacement(TXMLNode* node, IWindow* window, bool saveFile);
bool RestoreWindowPlacement(TXMLNode* node, IWindow* window, bool fitToScreen);
