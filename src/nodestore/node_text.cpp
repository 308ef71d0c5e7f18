// The node text format: the writers (AsText, WriteNode) and the reader (LoadFromStream and
// its recursive parse step).
#include <cstring>

#include "nodestore/app_xml.h"
#include "nodestore/node_arena.h"
#include "nodestore/node_internals.h"
#include "nodestore/value_codec.h"
#include "util/text_utils.h"

namespace nd = nodestore_detail;

namespace nodestore_detail {

// Marks the node and its ancestors as loading while it lives, and counts the open element.
class TLoadScope {
 public:
  TLoadScope(TXMLNode& node, int& depth) : m_node(node), m_depth(depth) {
    for (TXMLNode* n = &m_node; n; n = n->m_parent) ++n->m_loadDepth;
    ++m_depth;
  }
  ~TLoadScope() { End(); }
  TLoadScope(const TLoadScope&) = delete;
  TLoadScope& operator=(const TLoadScope&) = delete;

  void End() {
    if (m_ended) return;
    m_ended = true;
    for (TXMLNode* n = &m_node; n; n = n->m_parent) --n->m_loadDepth;
    --m_depth;
  }

 private:
  TXMLNode& m_node;
  int& m_depth;
  bool m_ended = false;
};

}  // namespace nodestore_detail

namespace {

// The reading state of one whole parse: the block last read from the stream and the text
// being collected.
struct TReadBuffer {
  explicit TReadBuffer(TStream& stream) : Stream(stream) {}

  TStream& Stream;
  std::string Block;
  std::size_t Next = 0;  // first unread byte of Block
  std::string Text;      // the current tag text
  std::string Value;     // the current element's text
  int Depth = 0;         // elements open in this parse
  // Whether a node read in this parse stamps; without one, the tree read has stamping off
  // throughout and the outermost element need not walk it.
  bool StampingMet = false;
  // The parse's first error, which ends it; Ok and empty while there is none.
  TLoadStatus Status = TLoadStatus::Ok;
  std::string Error;

  bool Failed() const { return !Error.empty(); }
  // Keeps the first error only: what follows it is its consequence.
  void SetError(TLoadStatus status, const std::string& message) {
    if (Failed()) return;
    Status = status;
    Error = message;
  }
};

constexpr std::size_t kReadBlockSize = 5000;
constexpr std::size_t kWriteBufferSize = 1024;
// Bounds that keep hostile input from exhausting memory or the stack; real files stay far
// below them.
constexpr std::size_t kMaxTagBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxTextBytes = std::size_t{1} << 28;
constexpr int kMaxDepth = 400;
constexpr int kMaxAttributes = 1000;
constexpr int kMaxCommentNumber = 1000000;
constexpr std::size_t kShownBufferBytes = 200;

const char kMissingStartTag[] = "Missing <tag> start tag";
const char kMissingTagEnd[] = "Missing > at end of tag";
const char kMissingEndTag[] = "Missing </tag> end tag";
const char kBinaryNotClosed[] = "Binary data not followed by closing tag";

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool HasVisibleChild(const TXMLNode& node) {
  for (int i = 0; i < node.Count(); ++i)
    if (!nd::IsTransient(node.Child(i)->Tag)) return true;
  return false;
}

// ---- writing ----

// A value between double quotes, or apostrophes when it holds a double quote; empty when it
// holds both and cannot be written.
std::string Quoted(const std::string& value) {
  if (value.find('"') == std::string::npos) return '"' + value + '"';
  if (value.find('\'') == std::string::npos) return '\'' + value + '\'';
  return {};
}

void AppendAttribute(std::string& out, const std::string& line) {
  if (line.empty() || line[0] == '?' || line[0] == '!') return;
  // The reader ends a tag at the first ">", so a line with an angle bracket would spill its
  // rest into the element; it is left out instead.
  if (line.find_first_of("<>") != std::string::npos) return;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos || equals == 0) {
    out += ' ';
    out += line;
    return;
  }
  const std::string name = Trim(line.substr(0, equals));
  const std::string value = Trim(line.substr(equals + 1));
  if (name.empty() || value.empty()) return;
  const std::string quoted = Quoted(value);
  if (quoted.empty()) return;
  out += ' ';
  out += name;
  out += '=';
  out += quoted;
}

void AppendOpeningTag(std::string& out, const TXMLNode& node, bool selfClosing,
                      const std::string& mode, bool withPayload) {
  out += '<';
  out += node.Tag.empty() ? std::string_view("xml") : node.Tag.view();
  for (const std::string& line : node.Attributes()) AppendAttribute(out, line);
  if (node.UniqueId() != 0) out += " UNI=\"" + std::to_string(node.UniqueId()) + '"';
  if (!mode.empty()) out += " EN=" + mode;
  if (node.Level() == 0) out += " V=2";
  if (withPayload) {
    out += " BINARY_SIZE=\"" + std::to_string(node.BinarySize()) + '"';
    const std::string type = Quoted(node.BinaryType());
    out += " BINARY_TYPE=" + (type.empty() ? std::string("\"\"") : type);
    if (node.Binary()->UserNumber != 0)
      out += " BINARY_INFO=\"" + std::to_string(node.Binary()->UserNumber) + '"';
  }
  if (selfClosing) out += " /";
  out += '>';
}

std::string OpeningTag(const TXMLNode& node, bool selfClosing, const std::string& mode,
                       bool withPayload) {
  std::string out;
  AppendOpeningTag(out, node, selfClosing, mode, withPayload);
  return out;
}

void AppendClosingTag(std::string& out, const TXMLNode& node) {
  out += "</";
  out += node.Tag.view();
  out += '>';
}

std::string ClosingTag(const TXMLNode& node) {
  std::string out;
  AppendClosingTag(out, node);
  return out;
}

void EndLine(std::string& out, const std::string& unit) {
  if (!unit.empty()) out += "\r\n";
}

void AppendLine(std::string& out, const std::string& line, const std::string& unit) {
  out += line;
  EndLine(out, unit);
}

// Where AsText's lines go: one growing text, or pieces handed to a sink once they are large.
struct TTextOut {
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;

  std::string Text;
  const std::function<void(const std::string&)>* Sink = nullptr;

  void PieceDone() {
    if (Sink == nullptr || Text.size() < kPieceSize) return;
    (*Sink)(Text);
    Text.clear();
  }
};

// An upper bound of what AsText writes for the subtree, so that its text is allocated once.
std::size_t EstimatedTextSize(const TXMLNode& node, std::size_t prefixSize, std::size_t unitSize) {
  std::size_t size = node.Text.size() + 2 * (prefixSize + node.Tag.size()) + 32;
  for (const std::string& line : node.Attributes()) size += line.size() + 3;
  for (int i = 0; i < node.Count(); ++i)
    size += EstimatedTextSize(*node.Child(i), prefixSize + unitSize, unitSize);
  return size;
}

// Appends the subtree's lines; prefix is the indentation of this node and is restored before
// returning.
void AppendElementText(const TXMLNode& node, std::string& prefix, const std::string& unit,
                       bool isStart, TTextOut& text) {
  if (node.Tag.empty() || (!isStart && nd::IsTransient(node.Tag))) return;
  std::string& out = text.Text;
  out += prefix;
  if (HasVisibleChild(node)) {
    AppendOpeningTag(out, node, false, "", false);
    EndLine(out, unit);
    const std::size_t depth = prefix.size();
    if (unit != "\r") prefix += unit;
    for (int i = 0; i < node.Count(); ++i)
      AppendElementText(*node.Child(i), prefix, unit, false, text);
    prefix.resize(depth);
    out += prefix;
    AppendClosingTag(out, node);
  } else if (node.Tag == "!") {
    out += node.Text;
  } else if (!node.Text.empty()) {
    std::string mode;
    const std::string encoded = EncodeValue(node.Text, mode);
    AppendOpeningTag(out, node, false, mode, false);
    out += encoded;
    AppendClosingTag(out, node);
  } else {
    AppendOpeningTag(out, node, true, "", false);
  }
  EndLine(out, unit);
  text.PieceDone();
}

// The header lines and the subtree of AsText.
void WriteNodeText(const TXMLNode& node, const std::string& unit, TTextOut& text) {
  std::string pairs;
  std::string comments;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const std::string name = node.AttributeName(i);
    if (name.starts_with("?xml_")) {
      const std::string value = Quoted(node.AttributeValue(i));
      if (value.empty()) continue;
      if (!pairs.empty()) pairs += ' ';
      pairs += name.substr(5) + "=" + value;
    } else if (name.starts_with("!comment")) {
      if (!comments.empty()) comments += "\r\n";
      comments += "<!-- " + Trim(node.AttributeValue(i)) + " -->";
    }
  }
  if (!pairs.empty()) AppendLine(text.Text, "<?xml " + Trim(pairs) + " ?>", unit);
  if (!comments.empty()) AppendLine(text.Text, comments, unit);
  std::string prefix;
  AppendElementText(node, prefix, unit, true, text);
}

// The WriteNode form: output gathered in a small buffer, flushed after each element.
class TNodeWriter {
 public:
  TNodeWriter(TStream& stream, int indent) : m_stream(stream), m_indent(indent) {}

  void Write(TXMLNode& node) {
    if (node.Tag.empty()) node.Tag = "UnKnown";
    if (nd::IsTransient(node.Tag)) return;
    const std::string prefix(static_cast<std::size_t>(std::max(0, node.Level() * m_indent)), ' ');
    const std::string lineEnd = m_indent > 0 ? "\r\n" : "";
    const std::filesystem::path subFile = SubFileToWrite(node);
    if (!subFile.empty()) {
      Put(prefix + OpeningTag(node, false, "", false) + ClosingTag(node) + lineEnd);
      Flush();
      if (!nd::SubFiles().Checking) nd::SaveSubFile(node, subFile);
    } else if (HasVisibleChild(node)) {
      Put(prefix + OpeningTag(node, false, "", false) + lineEnd);
      Flush();
      for (int i = 0; i < node.Count(); ++i) Write(*node.Child(i));
      Put(prefix + ClosingTag(node) + lineEnd);
    } else if (node.Tag == "!") {
      Put(prefix + node.Text + lineEnd);
    } else if (!node.Text.empty()) {
      std::string mode;
      const std::string encoded = EncodeValue(node.Text, mode);
      Put(prefix + OpeningTag(node, false, mode, false));
      Put(encoded);
      Put(ClosingTag(node) + lineEnd);
    } else if (nd::PayloadWritable(node)) {
      WritePayload(node, prefix, lineEnd);
    } else {
      Put(prefix + OpeningTag(node, true, "", false) + lineEnd);
    }
    Flush();
  }

  void Flush() {
    if (m_buffer.empty()) return;
    m_stream.WriteText(m_buffer);
    m_buffer.clear();
  }

 private:
  static std::filesystem::path SubFileToWrite(const TXMLNode& node) {
    const nd::TSubFileState& state = nd::SubFiles();
    if (state.Saves != 0) return {};
    return nd::SubFileOf(node.GetAttribute("_sub"));
  }

  void Put(const std::string& text) {
    if (text.size() > kWriteBufferSize) {
      Flush();
      m_stream.WriteText(text);
      return;
    }
    if (m_buffer.size() + text.size() > kWriteBufferSize) Flush();
    m_buffer += text;
  }

  void WritePayload(TXMLNode& node, const std::string& prefix, const std::string& lineEnd) {
    const std::int64_t size = node.BinarySize();
    Put(prefix + OpeningTag(node, false, "", true));
    Flush();
    const std::int64_t offset = m_stream.Position();
    nd::CopyPayload(*node.Binary(), size, m_stream);
    nd::RecordPlacement(m_stream, node, offset, size);
    if (auto* file = dynamic_cast<TwsFileStream*>(&m_stream)) ++file->PayloadCount;
    Put(ClosingTag(node) + lineEnd);
  }

  TStream& m_stream;
  int m_indent;
  std::string m_buffer;
};

// ---- reading ----

std::string PositionText(const TStream& stream) {
  try {
    return " - Position: " + std::to_string(stream.Position());
  } catch (const std::exception&) {
    return " - position unknown (stream error)";
  }
}

void Fail(TReadBuffer& buffer, const std::string& message) {
  buffer.SetError(TLoadStatus::ParseError, message + PositionText(buffer.Stream));
}

// An exception inside a parse step is recorded with the step's code; what to show is the
// caller's to decide. The parse then stops with the error, so that a stream that keeps failing
// cannot keep the parse going round.
void ReportUnexpected(TReadBuffer& buffer, const std::string& code, const std::exception& error) {
  buffer.SetError(TLoadStatus::Unexpected, "Unexpected error " + code + ": " + error.what());
}

bool Refill(TReadBuffer& buffer) {
  buffer.Block.resize(kReadBlockSize);
  const std::size_t got = buffer.Stream.Read(buffer.Block.data(), kReadBlockSize);
  buffer.Block.resize(got);
  buffer.Next = 0;
  return got > 0;
}

enum class TReadResult { rrFound, rrEnd, rrTooLong };

// Appends the bytes up to and including the next stop byte to the text (or only passes over
// them without one), refilling the block as needed.
TReadResult ReadUntil(TReadBuffer& buffer, char stop, std::size_t limit, std::string* text) {
  for (;;) {
    if (buffer.Next >= buffer.Block.size() && !Refill(buffer)) return TReadResult::rrEnd;
    const char* start = buffer.Block.data() + buffer.Next;
    const std::size_t available = buffer.Block.size() - buffer.Next;
    const void* hit = std::memchr(start, stop, available);
    const std::size_t taken =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - start) + 1 : available;
    if (text) {
      if (text->size() + taken > limit) return TReadResult::rrTooLong;
      text->append(start, taken);
    }
    buffer.Next += taken;
    if (hit) return TReadResult::rrFound;
  }
}

// ReadUntil that sets the parse error when the stop byte does not come.
bool Expect(TReadBuffer& buffer, char stop, const char* missing, std::string* text) {
  const bool isTag = stop == '>';
  switch (ReadUntil(buffer, stop, isTag ? kMaxTagBytes : kMaxTextBytes, text)) {
    case TReadResult::rrFound:
      return true;
    case TReadResult::rrEnd:
      Fail(buffer, missing);
      break;
    case TReadResult::rrTooLong:
      Fail(buffer, isTag ? "Tag too long" : "Text too long");
      break;
  }
  return false;
}

std::int64_t UnreadPosition(const TReadBuffer& buffer) {
  return buffer.Stream.Position() - static_cast<std::int64_t>(buffer.Block.size() - buffer.Next);
}

void Skip(TReadBuffer& buffer, std::int64_t count) {
  if (count <= static_cast<std::int64_t>(buffer.Block.size() - buffer.Next)) {
    buffer.Next += static_cast<std::size_t>(count);
    return;
  }
  buffer.Stream.SetPosition(UnreadPosition(buffer) + count);
  buffer.Block.clear();
  buffer.Next = 0;
}

// The payload's bytes follow the opening tag; they are passed over, not read.
bool SkipPayload(TXMLBinaryInfo& payload, TReadBuffer& buffer) {
  const std::int64_t position = UnreadPosition(buffer);
  payload.SectionPosition = position;
  if (payload.SectionSize < 0 || payload.SectionSize > buffer.Stream.Size() - position) {
    payload.SectionSize = 0;
    buffer.SetError(TLoadStatus::ParseError, kBinaryNotClosed);
    return false;
  }
  Skip(buffer, payload.SectionSize);
  return true;
}

// The outermost opening tag; declarations and comments before it are set aside.
void ReadFirstTag(TReadBuffer& buffer, std::string& declaration, std::string& comments) {
  for (;;) {
    buffer.Text.clear();
    if (!Expect(buffer, '<', kMissingStartTag, nullptr)) return;
    buffer.Text.assign(1, '<');
    if (!Expect(buffer, '>', kMissingTagEnd, &buffer.Text)) return;
    if (buffer.Text.starts_with("<?")) {
      declaration = buffer.Text;
      buffer.Text.clear();
    } else if (buffer.Text.starts_with("<!")) {
      comments += buffer.Text + "\r\n";
      buffer.Text.clear();
    }
    if (!buffer.Text.empty()) return;
  }
}

struct TAttributeRead {
  std::string Name;
  std::string Value;
  bool HasValue = false;
};

// Reads the next attribute of the inner tag text from position; false ends the list.
bool NextAttribute(const std::string& inner, std::size_t& position, TAttributeRead& read) {
  const std::size_t size = inner.size();
  std::size_t p = position;
  while (p < size && IsBlank(inner[p])) ++p;
  if (p >= size) return false;
  const std::size_t start = p;
  while (p < size && inner[p] != '=' && !IsBlank(inner[p])) ++p;
  read.Name = Trim(inner.substr(start, p - start));
  read.Value.clear();
  read.HasValue = false;
  if (p < size && IsBlank(inner[p])) {
    while (p < size && IsBlank(inner[p])) ++p;
    if (p >= size || inner[p] != '=') {
      position = p;
      return true;
    }
  }
  if (p >= size) {
    position = p;
    return true;
  }
  ++p;  // past "="
  while (p < size && IsBlank(inner[p])) ++p;
  if (p >= size) return false;
  if (inner[p] == '"' || inner[p] == '\'') {
    const std::size_t close = inner.find(inner[p], p + 1);
    if (close == std::string::npos) return false;
    read.Value = inner.substr(p + 1, close - p - 1);
    position = close + 1;
  } else {
    std::size_t end = p;
    while (end < size && !IsBlank(inner[end])) ++end;
    read.Value = inner.substr(p, end - p);
    position = end + 1;
  }
  read.HasValue = true;
  return true;
}

// What a tag says about the element besides its attributes.
struct TTagInfo {
  bool SelfClosing = false;
  std::string Mode;
  std::string SubFileName;
};

void HandleAttribute(TXMLNode& node, const TAttributeRead& read, TStream& stream, TTagInfo& info,
                     std::string& version) {
  const std::string& name = read.Name;
  const std::string& value = read.Value;
  if (name == "UNI") {
    int number = 0;
    if (!TryTextToInt(value, number)) return;
    node.SetUniqueId(static_cast<std::uint32_t>(number));
    if (node.Parent() && node.UniqueId() >= node.Parent()->NextUniqueId())
      node.Parent()->SetNextUniqueId(node.UniqueId() + 1);
  } else if (name == "BINARY_SIZE") {
    const std::int64_t size = TextToInt64(value, -1);
    if (size < 0) return;
    const std::string type = node.Binary() ? node.Binary()->Type : std::string();
    node.Clear(true);
    auto payload = std::make_unique<TXMLBinaryInfo>();
    payload->Kind = TXMLBinaryInfo::bkSection;
    payload->SectionStream = &stream;
    payload->SectionSize = size;
    payload->Type = type;
    node.SetBinary(std::move(payload));
    ++stream.SectionsMade;
    if (auto* file = dynamic_cast<TwsFileStream*>(&stream)) ++file->PayloadCount;
  } else if (name == "BINARY_TYPE") {
    if (!node.Binary()) {
      auto payload = std::make_unique<TXMLBinaryInfo>();
      payload->Kind = TXMLBinaryInfo::bkSection;
      payload->SectionStream = &stream;
      payload->SectionPosition = TXMLBinaryInfo::kOnlyTypeKnown;
      node.SetBinary(std::move(payload));
      ++stream.SectionsMade;
    }
    const std::size_t dot = value.rfind('.');
    node.Binary()->Type = dot == std::string::npos ? value : value.substr(dot + 1);
  } else if (name == "BINARY_INFO") {
    int number = 0;
    TXMLBinaryInfo* payload = node.Binary();
    if (payload && TryTextToInt(value, number)) payload->UserNumber = number;
  } else if (name == "EN") {
    info.Mode = value;
  } else if (name == "V") {
    version = value;
  } else if (!name.empty()) {
    if (read.HasValue && !value.empty())
      node.SetAttribute(name, value);
    else
      node.MutableAttributes().push_back(name);
    if (name == "_sub" && nd::SubFiles().Loads == 0) info.SubFileName = value;
  }
}

// Takes the tag and the attributes from an opening tag text such as <a x="1" />.
TTagInfo ParseTagText(TXMLNode& node, const std::string& tagText, TStream& stream,
                      std::string& version) {
  TTagInfo info;
  if (tagText == "<>" || tagText.size() <= 2) return info;
  info.SelfClosing = tagText[tagText.size() - 2] == '/';
  const std::string inner = Trim(tagText.substr(1, tagText.size() - (info.SelfClosing ? 3 : 2)));
  std::size_t blank = 0;
  while (blank < inner.size() && !IsBlank(inner[blank])) ++blank;
  // An element without a name keeps the tag it has; a node's tag is never empty.
  if (blank > 0) node.Tag = inner.substr(0, blank);
  std::size_t position = blank;
  TAttributeRead read;
  for (int count = 0; count < kMaxAttributes && NextAttribute(inner, position, read); ++count)
    HandleAttribute(node, read, stream, info, version);
  return info;
}

void StoreDeclaration(TXMLNode& node, const std::string& declaration) {
  if (declaration.empty()) return;
  const std::string version = TagAttribute(declaration, "version");
  if (!version.empty()) node.SetAttribute("?xml_version", version);
  const std::string encoding = TagAttribute(declaration, "encoding");
  if (!encoding.empty()) node.SetAttribute("?xml_encoding", encoding);
  node.SetAttribute("?xml", declaration);
}

void StoreComments(TXMLNode& node, const std::string& comments) {
  std::string text = Trim(comments);
  const std::size_t first = text.find_first_not_of("!-<");
  text.erase(0, first == std::string::npos ? text.size() : first);
  const std::size_t last = text.find_last_not_of("\r\n!->");
  text.erase(last == std::string::npos ? 0 : last + 1);
  text = Trim(text);
  if (text.empty()) return;
  for (int number = 1; number <= kMaxCommentNumber; ++number) {
    const std::string name = "!comment" + std::to_string(number);
    if (node.GetAttribute(name).empty()) {
      node.SetAttribute(name, text);
      return;
    }
  }
}

// The tag name in a child's opening tag text; empty when the text is not well formed.
std::string ChildTagName(const std::string& text, TReadBuffer& buffer) {
  try {
    if (text.size() < 3 || text.front() != '<' || text.back() != '>' ||
        text.find_first_of("<>", 1) != text.size() - 1)
      return {};
  } catch (const std::exception& error) {
    ReportUnexpected(buffer, "B2N.1", error);
    return {};
  }
  try {
    std::size_t end = 1;
    while (end < text.size() - 1 && !IsBlank(text[end])) ++end;
    std::string name = text.substr(1, end - 1);
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
  } catch (const std::exception& error) {
    ReportUnexpected(buffer, "B2N.2", error);
    return {};
  }
}

void ReadNode(TXMLNode& node, TStream& stream, const std::string* openingTag, TReadBuffer& buffer,
              std::string version);

void ReadChild(TXMLNode& node, TStream& stream, TReadBuffer& buffer, const std::string& version) {
  int stage = 0;
  try {
    stage = 10;
    if (node.Binary()) {
      buffer.SetError(TLoadStatus::ParseError, kBinaryNotClosed);
      return;
    }
    if (buffer.Text.starts_with("<!")) {
      const TXMLNode* comment = node.AddChild("!", buffer.Text);
      if (comment && comment->Stamping) buffer.StampingMet = true;
      return;
    }
    stage = 1;
    if (buffer.Text.starts_with("<?")) return;
    stage = 20;
    const std::string tagText = buffer.Text;
    TXMLNode* child = node.AddChild(ChildTagName(tagText, buffer));
    stage = 21;
    if (child) {
      ReadNode(*child, stream, &tagText, buffer, version);
      if (child->Stamping) buffer.StampingMet = true;
    }
    stage = 22;
  } catch (const std::exception& error) {
    ReportUnexpected(buffer,
                     "kvzXML 2.1.3 err = " + std::to_string(stage) +
                         " Buf = " + buffer.Text.substr(0, kShownBufferBytes),
                     error);
  }
}

bool IsClosingTag(const std::string& text, std::string_view tag) {
  return text.size() == tag.size() + 3 && text.compare(0, 2, "</") == 0 &&
         text.compare(2, tag.size(), tag) == 0 && text.back() == '>';
}

void ReadContent(TXMLNode& node, TStream& stream, TReadBuffer& buffer, const std::string& version,
                 const std::string& mode) {
  try {
    while (!buffer.Failed()) {
      try {
        if (node.Binary() && !SkipPayload(*node.Binary(), buffer)) return;
        // The text is collected in the parse's own string, which keeps its room from one text
        // to the next; a leaf takes a copy of exactly the text's size.
        std::string& candidate = buffer.Value;
        candidate.clear();
        try {
          if (!Expect(buffer, '<', kMissingEndTag, &candidate)) return;
          candidate.pop_back();
          buffer.Text.assign(1, '<');
          if (!Expect(buffer, '>', kMissingTagEnd, &buffer.Text)) return;
        } catch (const std::exception& error) {
          ReportUnexpected(buffer, "2.1.1", error);
          return;
        }
        if (IsClosingTag(buffer.Text, node.Tag)) {
          try {
            if (node.Count() == 0 && !node.Binary()) {
              if (!version.empty() || !mode.empty())
                node.Text = mode.empty() ? candidate : DecodeValue(candidate, mode);
              else
                node.SetText(candidate);
            }
          } catch (const std::exception& error) {
            ReportUnexpected(buffer, "2.1.2", error);
          }
          return;
        }
        ReadChild(node, stream, buffer, version);
      } catch (const std::exception& error) {
        ReportUnexpected(buffer, "2.1", error);
      }
    }
  } catch (const std::exception& error) {
    ReportUnexpected(buffer, "2", error);
  }
}

// Switches stamping off for a parse and sets the node and all it read back afterwards. Nested
// elements set back only their own flag: the outermost element sets the whole tree once it is
// read, and nothing reads the flags of finished elements before that. When no node read stamps,
// the tree has stamping off throughout and the walk is left out.
class TStampingScope {
 public:
  TStampingScope(TXMLNode& node, TReadBuffer& buffer)
      : m_node(node), m_buffer(buffer), m_stamping(node.Stamping), m_outermost(buffer.Depth == 0) {
    node.Stamping = false;
  }
  ~TStampingScope() {
    if (m_outermost && (m_stamping || m_buffer.StampingMet))
      m_node.SetStamping(m_stamping);
    else
      m_node.Stamping = m_stamping;
  }
  TStampingScope(const TStampingScope&) = delete;
  TStampingScope& operator=(const TStampingScope&) = delete;

 private:
  TXMLNode& m_node;
  TReadBuffer& m_buffer;
  bool m_stamping;
  bool m_outermost;
};

// The recursive parse step: reads one element into the node; openingTag is null for the
// outermost element.
void ReadNode(TXMLNode& node, TStream& stream, const std::string* openingTag, TReadBuffer& buffer,
              std::string version) {
  node.Clear(false);
  if (buffer.Failed()) return;
  if (buffer.Depth >= kMaxDepth) {
    Fail(buffer, "Elements nested too deeply");
    return;
  }
  TStampingScope stamping(node, buffer);
  nd::TLoadScope loading(node, buffer.Depth);

  std::string declaration;
  std::string comments;
  std::string tagText;
  if (openingTag) {
    tagText = *openingTag;
  } else {
    try {
      ReadFirstTag(buffer, declaration, comments);
      tagText = buffer.Text;
    } catch (const std::exception& error) {
      ReportUnexpected(buffer, "1", error);
    }
  }
  TTagInfo info;
  if (!buffer.Failed()) {
    info = ParseTagText(node, tagText, stream, version);
    StoreDeclaration(node, declaration);
    StoreComments(node, comments);
  }
  if (version == "?") version.clear();
  if (!info.SelfClosing) ReadContent(node, stream, buffer, version, info.Mode);
  // A payload whose bytes were never reached has none.
  TXMLBinaryInfo* payload = node.Binary();
  if (payload && payload->Kind == TXMLBinaryInfo::bkSection && payload->SectionPosition < 0)
    payload->SectionSize = 0;
  loading.End();
  // A failed parse of the sub-file ends the parse that named it.
  if (!info.SubFileName.empty()) {
    const TLoadResult subFile = nd::LoadSubFile(node, info.SubFileName);
    if (!subFile.Ok()) buffer.SetError(subFile.Status, subFile.Message);
  }
}

// The first byte that the parse did not take; -1 when the stream cannot tell.
std::int64_t StopPosition(const TReadBuffer& buffer) {
  try {
    return UnreadPosition(buffer);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

std::string TXMLNode::AsText(const std::string& indentUnit) const {
  TTextOut text;
  text.Text.reserve(EstimatedTextSize(*this, 0, indentUnit.size()));
  WriteNodeText(*this, indentUnit, text);
  return std::move(text.Text);
}

void TXMLNode::WriteText(const std::string& indentUnit,
                         const std::function<void(const std::string&)>& sink) const {
  TTextOut text;
  text.Sink = &sink;
  text.Text.reserve(2 * TTextOut::kPieceSize);
  WriteNodeText(*this, indentUnit, text);
  if (!text.Text.empty()) sink(text.Text);
}

void TXMLNode::WriteNode(TStream& stream, int indent) {
  TNodeWriter writer(stream, indent);
  writer.Write(*this);
  writer.Flush();
}

TLoadResult TXMLNode::LoadFromText(const std::string& text) {
  Clear(false);
  if (text.empty()) return {};
  TMemoryStream stream(text);
  TLoadResult result = LoadFromStream(stream);
  nd::DetachPayloads(*this, stream);
  return result;
}

TLoadResult TXMLNode::LoadFromStream(TStream& stream) {
  // The nodes read come from large blocks rather than one heap allocation each: a large tree
  // touches far fewer new pages.
  const nd::TNodeArenaScope arena;
  TReadBuffer buffer(stream);
  ReadNode(*this, stream, nullptr, buffer, "?");
  return {buffer.Status, buffer.Error, StopPosition(buffer)};
}
