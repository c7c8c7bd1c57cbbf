// The XML document model: nodes behind reference-counted interfaces (IXMLNode and the kind
// interfaces), node lists and attribute maps, the document with its parser and serialiser, the
// encoded text stream they read and write through, errors, and the path-query subset.
//
// Ownership: a node lives while a counted reference (IPtr) to it exists. A parent holds its
// children and attributes counted; a child's parent link, every node's owner-document link and
// the binding layer's host links are weak: they read empty once their target has died, so no
// stale link is ever followed. A document lives while its creator holds it; nodes handed out
// earlier do not keep it alive. Objects of these classes are always held through IPtr: a
// counted object starts with no count, and the first IPtr takes it to one.
//
// All text inside the model is UTF-16 (WideString).
#pragma once

#include "Classes.h"
#include "XMLLookupTables.h"

#include <memory>

class IXMLNode;
class IXMLNodeList;
class IXMLNamedNodeMap;
class IXMLNodeEnumerator;
class IXMLAttrNode;
class IXMLElementNode;
class IXMLText;
class IXMLCDATASectionNode;
class IXMLCommentNode;
class IXMLDocumentType;
class IXMLDocumentFragmentNode;
class IXMLProcessingInstructionNode;
class IXMLDocumentNode;
class IXMLParseError;
class IXMLCharacterStream;
class TXMLNode;
class TXMLDocument;

enum TXMLNodeType : unsigned char {
    ELEMENT_NODE = 1,
    ATTRIBUTE_NODE = 2,
    TEXT_NODE = 3,
    CDATA_SECTION_NODE = 4,
    ENTITY_REFERENCE_NODE = 5,
    ENTITY_NODE = 6,
    PROCESSING_INSTRUCTION_NODE = 7,
    COMMENT_NODE = 8,
    DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10,
    DOCUMENT_FRAGMENT_NODE = 11,
    NOTATION_NODE = 12,
};

// The names that messages use for the node types, indexed by type (entry 0 is empty).
extern const char* const XMLNodeTypeNames[13];

// 0 nothing added; 1 a line break before nested markup; 2 line breaks and two blanks per level.
using TXMLOutputFormat = unsigned char;

// =============================================================================================
// Characters, names, tables and small text routines

inline bool IsXMLWhitespace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
inline bool IsXMLLetter(wchar_t c) { return XMLCharClassTable[static_cast<std::uint16_t>(c)] & xcLetter; }
inline bool IsXMLChar(wchar_t c) { return XMLCharClassTable[static_cast<std::uint16_t>(c)] & xcChar; }
inline bool IsXMLNameChar(wchar_t c) { return XMLCharClassTable[static_cast<std::uint16_t>(c)] & xcNameChar; }
inline bool IsXMLNameStart(wchar_t c, bool first)
{
    return first ? (IsXMLLetter(c) || c == L'_' || c == L':') : IsXMLNameChar(c);
}
inline bool IsQuoteChar(wchar_t c) { return c == L'"' || c == L'\''; }

// Names compare without regard to case; every lookup by name in the model uses this.
bool SameXMLName(std::wstring_view a, std::wstring_view b);
bool NodeHasName(IXMLNode* node, std::wstring_view name);

// The binding layer's registry of node classes by child tag name.
struct TNodeClassInfo {
    WideString TagName;
    TClass NodeClass;   // a class derived from TXMLNode, or none
};
using TNodeClassArray = std::vector<TNodeClassInfo>;
// Exact tag match: a class replaces the row's class, none removes the row; no match appends.
void SetNodeClassEntry(TNodeClassArray& registry, TClass nodeClass, const WideString& tagName);

struct TCodePage {
    WORD CodePage;
    const wchar_t* Name;
};
extern const TCodePage XMLCodePageTable[23];

struct TCharRef {
    wchar_t Char;
    const wchar_t* Name;
};
extern const TCharRef XMLEntityTable[101];

// Encoding name to code page (ASCII letters compare without case); false leaves codePage alone.
bool LookupCodePage(std::wstring_view name, WORD& codePage);
// The encoding name of a code page in the table, or the number as text.
WideString CodePageName(WORD codePage);
// Entity name to character, exact case.
bool FindEntityChar(std::wstring_view name, wchar_t& ch);

// Text safe for element content and attribute values; each line end (CR, LF or a pair of them)
// becomes "&#10;".
WideString EscapeXMLText(std::wstring_view text, bool escapeApostrophe);
// CR LF and lone CR become LF.
WideString NormalizeLineEnds(const WideString& text);
// Every LF becomes CR LF.
WideString ExpandLineFeeds(const WideString& text);
// Without leading and trailing space, tab, CR and LF.
WideString TrimXMLWhitespace(std::wstring_view text);

// The code page that an xml declaration's encoding names (target "xml" in any case).
bool DeclarationCodePage(IXMLProcessingInstructionNode* pi, WORD& codePage);
bool DeclarationCodePage(std::wstring_view target, std::wstring_view data, WORD& codePage);
// A pseudo-attribute's value in declaration data, or def when the name does not occur.
WideString PseudoAttributeValue(std::wstring_view name, std::wstring_view data, const WideString& def);
// Appends name="value" (after a blank when text is not empty); nothing for an empty value.
void AppendPseudoAttribute(WideString& text, std::wstring_view name, std::wstring_view value);

// Reads the rest of a character or entity reference after "&", up to and including ";", and
// returns the code point it stands for (above U+FFFF for characters beyond the first plane).
// Errors raise EXMLException with DOM code 5.
char32_t ReadReference(IXMLCharacterStream* stream);
// Appends a code point as one UTF-16 unit or a surrogate pair.
void AppendCodePoint(WideString& text, char32_t cp);

// =============================================================================================
// Errors

extern const char* const DOMErrorTexts[11];   // indexed by DOM code; entry 0 is empty

struct TErrorInfo {
    Integer Code;
    const char* Message;
};
extern const TErrorInfo XMLErrorTable[131];

// Failures of the document model: a DOM code (1 to 10, 0 for plain messages) and the XML error
// code whose table row formed the message.
class EXMLException : public Exception {
public:
    // The message is XMLErrorTable[xmlCode] formatted with args.
    EXMLException(Integer domCode, const std::vector<TVarRec>& args, Integer xmlCode);
    explicit EXMLException(const AnsiString& message) : Exception(message) {}
    Integer DOMCode() const { return FDOMCode; }
    Integer XMLCode() const { return FXMLCode; }
    const char* ClassName() const override { return "EXMLException"; }

private:
    Integer FDOMCode = 0;
    Integer FXMLCode = 0;
};

// The parser's general exception "Invalid node %s" for "<!-" not followed by "-": a class-library
// exception, not an EXMLException, and the one failure that leaves a load instead of being
// recorded as its parse error.
KV_DECLARE_EXCEPTION(EXMLInvalidNode, Exception);

[[noreturn]] void RaiseXMLError(const AnsiString& message);
template <class... A>
[[noreturn]] void RaiseXMLErrorFmt(std::string_view fmt, const A&... args)
{
    throw EXMLException(Format(fmt, args...));
}
// Raises EXMLException with both codes; the message is the table's row formatted with args.
template <class... A>
[[noreturn]] void RaiseXMLCode(Integer domCode, Integer xmlCode, const A&... args)
{
    throw EXMLException(domCode, std::vector<TVarRec>{TVarRec(args)...}, xmlCode);
}
// The class library's assertion failure "NYI - <operation>" for operations the model lacks.
[[noreturn]] void XMLNotImplemented(const char* operation);

class IXMLParseError : public virtual IInterface {
public:
    virtual Integer ErrorCode() = 0;
    virtual Integer FilePosition() = 0;
    virtual Integer Line() = 0;
    virtual Integer LinePosition() = 0;
    virtual AnsiString Reason() = 0;
    virtual WideString SourceText() = 0;
    virtual AnsiString URL() = 0;
};

// The record of a document's last failed load; a successful load leaves it as it was.
class TXMLParseError : public TInterfacedObject, public IXMLParseError {
public:
    Integer ErrorCode() override { return FErrorCode; }
    Integer FilePosition() override { return FFilePosition; }
    Integer Line() override { return FLine; }
    Integer LinePosition() override { return FLinePosition; }
    AnsiString Reason() override { return FReason; }
    WideString SourceText() override { return FSourceText; }
    AnsiString URL() override { return FURL; }

    void SetErrorCode(Integer v) { FErrorCode = v; }
    void SetFilePosition(Integer v) { FFilePosition = v; }
    void SetLine(Integer v) { FLine = v; }
    void SetLinePosition(Integer v) { FLinePosition = v; }
    void SetReason(const AnsiString& v) { FReason = v; }
    void SetSourceText(const WideString& v) { FSourceText = v; }
    void SetURL(const AnsiString& v) { FURL = v; }

private:
    Integer FErrorCode = 0;
    Integer FFilePosition = 0;
    Integer FLine = 0;
    Integer FLinePosition = 0;
    AnsiString FReason;
    WideString FSourceText;
    AnsiString FURL;
};

// =============================================================================================
// The encoded text stream

// The character reader and writer through which every node kind reads and writes itself.
class IXMLCharacterStream : public virtual IInterface {
public:
    virtual WORD CodePage() = 0;
    virtual void SetCodePage(WORD codePage) = 0;
    virtual TXMLOutputFormat OutputFormat() = 0;
    virtual void SetOutputFormat(TXMLOutputFormat format) = 0;
    virtual void IncIndent() = 0;
    virtual void DecIndent() = 0;
    // The nesting level: -1 at creation, IndentZeroAfterNesting once the outermost level closed.
    virtual Integer IndentLevel() = 0;
    virtual void BreakLine(bool forceBreak) = 0;
    virtual void UnreadChar() = 0;
    // False at the end of the input.
    virtual bool NextChar(wchar_t& c) = 0;
    virtual bool ReadText(WideString& text, Integer count) = 0;
    virtual void AppendOutput(wchar_t c) = 0;
    virtual WideString TakeOutput() = 0;
    virtual Integer OutputLength() = 0;
    virtual void ClearOutput() = 0;
    virtual void WriteText(std::wstring_view text) = 0;
};

constexpr Integer IndentZeroAfterNesting = 2147483647;

// The stream over a byte stream (not owned). Reading: a byte-order mark (FF FE, FE FF, EF BB BF)
// decides the encoding and is skipped, else the code page given; UTF-8, UTF-16 and the
// platform's 8-bit and multi-byte code pages decode to UTF-16, characters beyond U+FFFF as
// surrogate pairs. Writing: the byte stream is emptied, 1200 and 65001 begin with their mark,
// 8-bit code pages write none and raise XML error 130 for a character they cannot hold.
class TXMLTextStream : public TInterfacedObject, public IXMLCharacterStream {
public:
    TXMLTextStream(TStream* stream, WORD codePage, bool writeMode);
    ~TXMLTextStream() override;

    WORD CodePage() override { return FCodePage; }
    // Reading: later bytes decode in the new code page, unless a byte-order mark or UTF-16 text
    // already fixed the encoding (then the switch is ignored). Unknown code pages: XML error 68.
    void SetCodePage(WORD codePage) override;
    TXMLOutputFormat OutputFormat() override { return FOutputFormat; }
    void SetOutputFormat(TXMLOutputFormat format) override { FOutputFormat = format; }
    void IncIndent() override;
    void DecIndent() override;
    Integer IndentLevel() override { return FIndentLevel; }
    void BreakLine(bool forceBreak) override;
    void UnreadChar() override;
    bool NextChar(wchar_t& c) override;
    bool ReadText(WideString& text, Integer count) override;
    void AppendOutput(wchar_t c) override;
    WideString TakeOutput() override;
    Integer OutputLength() override { return FOutputPos + 1; }
    void ClearOutput() override { FOutputPos = -1; }
    void WriteText(std::wstring_view text) override;

    // Byte position of the reader, less the held character's bytes while one waits for a reread.
    Int64 InputPosition() const;
    // The text of the current line up to the read position.
    WideString CurrentLineText();
    WideString PreviousOutput() const { return WideString(FPreviousBuffer.data(), FPreviousLength); }
    // The held character; XML error 23 when none is held.
    wchar_t TakeUndoChar();
    Integer Line() const { return FLine; }
    Integer LinePosition() const { return FLinePosition; }
    Integer OutputCapacity() const { return static_cast<Integer>(FOutput.size()); }
    // Writes what is buffered to the byte stream (done at destruction too, errors then dropped).
    void Flush();

private:
    enum TDecoder { dcUTF8, dcUTF16LE, dcUTF16BE, dcSingleByte, dcDoubleByte, dcWhole };
    bool Fill(size_t need);
    bool Decode(wchar_t& c);
    bool DecodeUTF8(wchar_t& c);
    bool DecodeDoubleByte(wchar_t& c);
    bool DecodeWhole(wchar_t& c);
    void SelectDecoder();
    void ConvertAndWrite(bool final);

    TStream* FStream;
    bool FWriteMode;
    WORD FCodePage;
    bool FEncodingFixed = false;    // a byte-order mark or UTF-16 text chose it
    TDecoder FDecoder = dcUTF8;
    std::vector<unsigned char> FBuf;
    size_t FBufPos = 0;
    size_t FBufLen = 0;
    Int64 FBufBase = 0;             // byte position of FBuf[0]
    bool FEndOfBytes = false;
    wchar_t FPendingLow = 0;        // second half of a surrogate pair, served next
    wchar_t FSingleByte[256] = {};
    bool FLeadByte[256] = {};
    std::vector<wchar_t> FWhole;    // code pages decoded in one piece
    size_t FWholePos = 0;

    std::vector<wchar_t> FOutput;
    std::vector<wchar_t> FPreviousBuffer;   // holds the token taken last
    size_t FPreviousLength = 0;
    Integer FOutputPos = -1;

    wchar_t FPreviousChar = 0;
    void Count(wchar_t c);
    Integer FPreviousBytes = 0;     // encoded length of the previous character
    bool FReadFromUndo = false;
    bool FCanUndo = false;
    bool FAtEnd = false;            // the last read found the end of the input

    Integer FIndentLevel = -1;
    TXMLOutputFormat FOutputFormat = 0;
    Integer FLinePosition = 0;
    Integer FLine = 0;
    Int64 FLineStart = 0;

    WideString FPending;            // written text not yet converted
};

// =============================================================================================
// Node lists and attribute maps

class IXMLCustomList : public virtual IInterface {
public:
    virtual Integer Count() = 0;
    // EListError "List index out of bounds (%d)" outside 0 to Count - 1.
    virtual IPtr<IXMLNode> Item(Integer index) = 0;
    // FindByName, or EXMLException "Node \"%s\" not found".
    virtual IPtr<IXMLNode> GetByName(const WideString& name) = 0;
    virtual Integer Add(const IPtr<IXMLNode>& node) = 0;
    virtual Integer IndexOf(IXMLNode* node) = 0;
    virtual void Insert(Integer index, const IPtr<IXMLNode>& node) = 0;
    virtual Integer Remove(IXMLNode* node) = 0;
    virtual void Delete(Integer index) = 0;
    virtual void Clear() = 0;
    virtual IPtr<IXMLNode> FindByName(const WideString& name) = 0;
    virtual Integer IndexOfName(const WideString& name) = 0;
    virtual Integer RemoveByName(const WideString& name) = 0;
    virtual IPtr<IXMLNodeEnumerator> GetEnumerator() = 0;
};

class IXMLNodeList : public virtual IXMLCustomList {
public:
    virtual IPtr<IXMLNode> AddNode(const IPtr<IXMLNode>& node) = 0;
    virtual void Reset() = 0;
    virtual IPtr<IXMLNode> NextNode() = 0;
};

class IXMLNamedNodeMap : public virtual IXMLCustomList {
public:
    virtual IPtr<IXMLNode> GetNamedItem(const WideString& name) = 0;
    virtual void SetNamedItem(const IPtr<IXMLNode>& node) = 0;
    virtual IPtr<IXMLNode> RemoveNamedItem(const WideString& name) = 0;
};

class IXMLNodeEnumerator : public virtual IInterface {
public:
    virtual IPtr<IXMLNode> Current() = 0;
    virtual bool MoveNext() = 0;
};

// An ordered list of counted node references. Adding or removing never changes a node's parent.
class TXMLCustomList : public TInterfacedObject, public virtual IXMLCustomList {
public:
    ~TXMLCustomList() override;
    Integer Count() override { return static_cast<Integer>(FItems.size()); }
    IPtr<IXMLNode> Item(Integer index) override;
    IPtr<IXMLNode> GetByName(const WideString& name) override;
    Integer Add(const IPtr<IXMLNode>& node) override;
    Integer IndexOf(IXMLNode* node) override;
    void Insert(Integer index, const IPtr<IXMLNode>& node) override;
    Integer Remove(IXMLNode* node) override;
    void Delete(Integer index) override;
    void Clear() override;
    IPtr<IXMLNode> FindByName(const WideString& name) override;
    Integer IndexOfName(const WideString& name) override;
    Integer RemoveByName(const WideString& name) override;
    IPtr<IXMLNodeEnumerator> GetEnumerator() override;

    // The entries, for the model's own walks.
    const std::vector<IPtr<IXMLNode>>& Items() const { return FItems; }
    void Reserve(size_t count) { FItems.reserve(count); }
    // The node whose child list this is; none for attribute maps and result lists. Each entry of
    // a child list counts as one membership of its node (TXMLNode::ChildListEntries), and a node
    // that leaves the last child list holding it loses its parent link.
    TXMLNode* ChildOwner() const { return FChildOwner; }
    void SetChildOwner(TXMLNode* owner);
    // Add for a node the caller already has as a TXMLNode.
    void AddChild(TXMLNode* node, const IPtr<IXMLNode>& hold);

protected:
    void CheckIndex(Integer index) const;
    void Entered(IXMLNode* node);
    void Left(IXMLNode* node);
    std::vector<IPtr<IXMLNode>> FItems;
    TXMLNode* FChildOwner = nullptr;
};

class TXMLNodeList : public TXMLCustomList, public IXMLNodeList {
public:
    IPtr<IXMLNode> AddNode(const IPtr<IXMLNode>& node) override;
    void Reset() override { FNextNode = 0; }
    IPtr<IXMLNode> NextNode() override;

private:
    Integer FNextNode = 0;
};

class TXMLNamedNodeMap : public TXMLCustomList, public IXMLNamedNodeMap {
public:
    IPtr<IXMLNode> GetNamedItem(const WideString& name) override;
    void SetNamedItem(const IPtr<IXMLNode>& node) override;
    IPtr<IXMLNode> RemoveNamedItem(const WideString& name) override;
};

// Walks a list from before its first entry; it holds the list for as long as it lives.
class TXMLNodeListEnumerator : public TInterfacedObject, public IXMLNodeEnumerator {
public:
    explicit TXMLNodeListEnumerator(IXMLCustomList* list) : FList(list) {}
    IPtr<IXMLNode> Current() override;
    bool MoveNext() override;

private:
    Integer FIndex = -1;
    IPtr<IXMLCustomList> FList;
};

// Releases nodes so that the destruction of a deep tree never recurses: each dying list hands
// its entries to one loop per thread instead of freeing them in place.
void ReleaseNodesDeferred(std::vector<IPtr<IXMLNode>>& nodes);

// =============================================================================================
// Nodes

class IXMLNode : public virtual IInterface {
public:
    virtual IPtr<IXMLNamedNodeMap> Attributes() = 0;
    virtual IPtr<IXMLNodeList> ChildNodes() = 0;
    virtual IPtr<IXMLNode> FirstChild() = 0;
    virtual IPtr<IXMLNode> LastChild() = 0;
    virtual IPtr<IXMLNode> NextSibling() = 0;
    virtual WideString NodeName() = 0;
    virtual TXMLNodeType NodeType() = 0;
    virtual WideString NodeValue() = 0;
    virtual IPtr<IXMLDocumentNode> OwnerDocument() = 0;
    virtual IPtr<IXMLNode> ParentNode() = 0;
    virtual IPtr<IXMLNode> PreviousSibling() = 0;
    virtual void SetNodeValue(const WideString& value) = 0;
    virtual void SetParentNode(IXMLNode* parent) = 0;
    virtual IPtr<IXMLNode> InsertBefore(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& refChild) = 0;
    virtual IPtr<IXMLNode> ReplaceChild(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& oldChild) = 0;
    virtual IPtr<IXMLNode> RemoveChild(const IPtr<IXMLNode>& oldChild) = 0;
    virtual IPtr<IXMLNode> AppendChild(const IPtr<IXMLNode>& newChild) = 0;
    virtual bool HasChildNodes() = 0;
    virtual bool IsTextOnly() = 0;
    virtual IPtr<IXMLNode> CloneNode(bool deep) = 0;
    virtual IPtr<IXMLNode> CloneNodeTo(IXMLDocumentNode* document, bool deep) = 0;
    virtual WideString GetAttribute(const WideString& name) = 0;
    virtual void SetAttribute(const WideString& name, const WideString& value) = 0;
    virtual void RemoveAttribute(const WideString& name) = 0;
    virtual IPtr<IXMLAttrNode> GetAttributeNode(const WideString& name) = 0;
    virtual void SetAttributeNode(const IPtr<IXMLAttrNode>& attr) = 0;
    virtual void RemoveAttributeNode(const IPtr<IXMLAttrNode>& attr) = 0;
    virtual IPtr<IXMLNodeList> GetElementsByTagName(const WideString& name) = 0;
    virtual WideString Text() = 0;
    virtual void SetText(const WideString& text) = 0;
    virtual WideString XML() = 0;
    virtual void WriteToStream(IXMLCharacterStream* stream) = 0;
    virtual bool IsEmpty() = 0;
    virtual IPtr<IXMLNode> WrappedNode() = 0;
    virtual IPtr<IXMLNode> SelectSingleNode(const WideString& path) = 0;
    virtual IPtr<IXMLNodeList> SelectNodes(const WideString& path) = 0;
    virtual WideString ChildNodeValue(const WideString& name) = 0;
    virtual void SetChildNodeValue(const WideString& name, const WideString& value) = 0;
    virtual IPtr<IXMLNode> AddChildElement(const WideString& name) = 0;
    virtual IPtr<IXMLNode> FindOrAddChild(const WideString& name) = 0;
    virtual IPtr<IXMLAttrNode> FindOrAddAttribute(const WideString& name, const WideString& value) = 0;
};

// The model's internal interface: link resets and the data-binding layer (wrapped nodes, hosted
// nodes and node classes registered by child tag name). The system registers no class.
class IXMLNodeBinding : public virtual IXMLNode {
public:
    virtual void ClearOwnerDocument() = 0;
    virtual void ClearParent() = 0;
    virtual void RegisterChildNode(const WideString& tagName, TClass nodeClass) = 0;
    virtual void RegisterChildNodes(const std::vector<WideString>& tagNames, const std::vector<TClass>& nodeClasses) = 0;
    virtual IPtr<IXMLNode> CreateHostedNode(TClass nodeClass, const GUID& identifier, const WideString& itemTag) = 0;
    virtual void SetBindingValue(NativeInt value) = 0;
};

class IXMLElementNode : public virtual IXMLNode {
public:
    virtual void SetTagName(const WideString& name) = 0;
};

class IXMLAttrNode : public virtual IXMLNode {
public:
    virtual WideString Name() = 0;
    virtual bool Specified() = 0;
    virtual WideString Value() = 0;
    virtual void SetValue(const WideString& value) = 0;
};

class IXMLProcessingInstructionNode : public virtual IXMLNode {
public:
    virtual WideString Data() = 0;
    virtual WideString Target() = 0;
};

class IXMLCharacterData : public virtual IXMLNode {
public:
    virtual WideString Data() = 0;
    virtual Integer Length() = 0;
    virtual void SetData(const WideString& value) = 0;
    virtual WideString SubstringData(Integer offset, Integer count) = 0;
    virtual void AppendData(const WideString& data) = 0;
    virtual void InsertData(Integer offset, const WideString& data) = 0;
    virtual void DeleteData(Integer offset, Integer count) = 0;
    virtual void ReplaceData(Integer offset, Integer count, const WideString& data) = 0;
};

class IXMLText : public virtual IXMLCharacterData {
public:
    virtual IPtr<IXMLText> SplitText(Integer offset) = 0;
};

class IXMLCDATASectionNode : public virtual IXMLText {};
class IXMLDocumentType : public virtual IXMLText {};
class IXMLCommentNode : public virtual IXMLCharacterData {};
class IXMLDocumentFragmentNode : public virtual IXMLNode {};

class IXMLDocumentNode : public virtual IXMLNode {
public:
    virtual IPtr<IXMLDocumentType> DocType() = 0;
    // The first element child; none when the document has no element.
    virtual IPtr<IXMLNode> DocumentElement() = 0;
    virtual void SetDocumentElement(const IPtr<IXMLNode>& node) = 0;
    virtual bool PreserveWhiteSpace() = 0;
    virtual void SetPreserveWhiteSpace(bool value) = 0;
    virtual IPtr<IXMLAttrNode> CreateAttribute(const WideString& name) = 0;
    virtual IPtr<IXMLCDATASectionNode> CreateCDATASection(const WideString& data) = 0;
    virtual IPtr<IXMLCommentNode> CreateComment(const WideString& data) = 0;
    virtual IPtr<IXMLDocumentType> CreateDocType(const WideString& data) = 0;
    virtual IPtr<IXMLDocumentFragmentNode> CreateDocumentFragment() = 0;
    virtual IPtr<IXMLElementNode> CreateElement(const WideString& tagName) = 0;
    virtual IPtr<IXMLNode> CreateEntityReference(const WideString& name) = 0;
    virtual IPtr<IXMLProcessingInstructionNode> CreateProcessingInstruction(const WideString& target, const WideString& data) = 0;
    virtual IPtr<IXMLText> CreateTextNode(const WideString& data) = 0;
    // Loads replace the tree; false when the input is malformed (ParseError says why).
    virtual bool Load(const WideString& fileName) = 0;
    virtual bool LoadFromStream(TStream* stream, WORD codePage) = 0;
    virtual void Save(const WideString& fileName, TXMLOutputFormat format, WORD codePage) = 0;
    virtual void SaveToStream(TStream* stream, TXMLOutputFormat format, WORD codePage) = 0;
    virtual bool LoadXML(const WideString& text) = 0;
    virtual IPtr<IXMLNode> BindDocumentElement(const WideString& tagName, TClass nodeClass) = 0;
    virtual IPtr<IXMLParseError> ParseError() = 0;
    virtual WideString Version() = 0;
    virtual WideString Encoding() = 0;
    virtual WideString Standalone() = 0;
    virtual void SetVersion(const WideString& value) = 0;
    virtual void SetEncoding(const WideString& value) = 0;
    virtual void SetStandalone(const WideString& value) = 0;
};

// The base of every node kind.
class TXMLNode : public TInterfacedObject, public virtual IXMLNodeBinding {
    KV_CLASS(TXMLNode, TInterfacedObject)
public:
    // A free node without kind, for classes of the binding layer made by class reference.
    TXMLNode();
    TXMLNode(IXMLNode* parent, TXMLDocument* ownerDocument);
    ~TXMLNode() override;

    // A node of nodeClass (registered, default-constructible, derived from TXMLNode) that
    // wraps another node: its lists are built from the wrapped node's.
    static IPtr<IXMLNode> CreateWrapping(TClass nodeClass, const IPtr<IXMLNode>& wrapped, TXMLDocument* ownerDocument,
                                         IXMLNode* parent);
    // A node of nodeClass hosted by the topmost host above host: it shares that host's lists.
    static IPtr<IXMLNode> CreateHosted(TClass nodeClass, TXMLNode* host);

    IPtr<IXMLNamedNodeMap> Attributes() override;
    IPtr<IXMLNodeList> ChildNodes() override;
    IPtr<IXMLNode> FirstChild() override;
    IPtr<IXMLNode> LastChild() override;
    IPtr<IXMLNode> NextSibling() override;
    WideString NodeName() override;
    TXMLNodeType NodeType() override;
    WideString NodeValue() override;
    IPtr<IXMLDocumentNode> OwnerDocument() override;
    IPtr<IXMLNode> ParentNode() override;
    IPtr<IXMLNode> PreviousSibling() override;
    void SetNodeValue(const WideString& value) override;
    void SetParentNode(IXMLNode* parent) override;
    IPtr<IXMLNode> InsertBefore(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& refChild) override;
    IPtr<IXMLNode> ReplaceChild(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& oldChild) override;
    IPtr<IXMLNode> RemoveChild(const IPtr<IXMLNode>& oldChild) override;
    IPtr<IXMLNode> AppendChild(const IPtr<IXMLNode>& newChild) override;
    bool HasChildNodes() override;
    bool IsTextOnly() override;
    IPtr<IXMLNode> CloneNode(bool deep) override;
    IPtr<IXMLNode> CloneNodeTo(IXMLDocumentNode* document, bool deep) override;
    WideString GetAttribute(const WideString& name) override;
    void SetAttribute(const WideString& name, const WideString& value) override;
    void RemoveAttribute(const WideString& name) override;
    IPtr<IXMLAttrNode> GetAttributeNode(const WideString& name) override;
    void SetAttributeNode(const IPtr<IXMLAttrNode>& attr) override;
    void RemoveAttributeNode(const IPtr<IXMLAttrNode>& attr) override;
    IPtr<IXMLNodeList> GetElementsByTagName(const WideString& name) override;
    WideString Text() override;
    void SetText(const WideString& text) override;
    WideString XML() override;
    void WriteToStream(IXMLCharacterStream* stream) override;
    bool IsEmpty() override;
    IPtr<IXMLNode> WrappedNode() override { return FBinding ? FBinding->Wrapped : nullptr; }
    IPtr<IXMLNode> SelectSingleNode(const WideString& path) override;
    IPtr<IXMLNodeList> SelectNodes(const WideString& path) override;
    WideString ChildNodeValue(const WideString& name) override;
    void SetChildNodeValue(const WideString& name, const WideString& value) override;
    IPtr<IXMLNode> AddChildElement(const WideString& name) override;
    IPtr<IXMLNode> FindOrAddChild(const WideString& name) override;
    IPtr<IXMLAttrNode> FindOrAddAttribute(const WideString& name, const WideString& value) override;

    void ClearOwnerDocument() override;
    void ClearParent() override;
    void RegisterChildNode(const WideString& tagName, TClass nodeClass) override;
    void RegisterChildNodes(const std::vector<WideString>& tagNames, const std::vector<TClass>& nodeClasses) override;
    IPtr<IXMLNode> CreateHostedNode(TClass nodeClass, const GUID& identifier, const WideString& itemTag) override;
    void SetBindingValue(NativeInt value) override;

    // Writes the node and everything below it; the walk keeps its own stack, so the depth of
    // the tree never reaches the machine stack.
    void WriteNode(IXMLCharacterStream* stream);
    // Reads the node's syntax after the parser recognised its kind (nothing for the base).
    virtual void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream);
    virtual void SetChildNodes(const IPtr<IXMLNodeList>& list);

    // For the model's own code: the stored name, the document (or none), the own lists.
    const WideString& StoredName() const { return FNodeName; }
    const WideString& StoredValue() const { return FNodeValue; }
    TXMLDocument* OwnerDoc() const { return FOwnerLink.Alive() ? FOwnerDoc : nullptr; }
    TXMLNodeList* OwnChildList() const { return FChildren.get(); }
    TXMLNamedNodeMap* OwnAttributeMap() const { return FAttributes.get(); }
    TXMLNodeList* EnsureChildList();
    TXMLNamedNodeMap* EnsureAttributeMap();
    // Appends a child and sets its parent link.
    void AdoptChild(const IPtr<IXMLNode>& child);
    void AdoptChild(TXMLNode* child, const IPtr<IXMLNode>& hold);
    TXMLNode* ParentLink() const { return FParentLink.Alive() ? FParent : nullptr; }
    // How many entries of child lists hold this node (one node may be in several lists).
    Integer ChildListEntries() const { return FChildListEntries; }
    void EnterChildList() { ++FChildListEntries; }
    // Drops one entry; after the last one the parent link is cleared.
    void LeaveChildList();
    // The list that navigation reads: the host's for a hosted node, else the own one (made
    // when missing, rebuilt when a node class registration outdated it).
    TXMLNodeList* ReadableChildList();

protected:
    // The writer's pieces: WriteOpen writes what comes before the children and answers whether
    // the children follow; WriteBetween goes between two children; WriteClose ends the node.
    // state carries what WriteOpen must hand to WriteClose.
    virtual bool WriteOpen(IXMLCharacterStream* stream, int& state);
    virtual void WriteBetween(IXMLCharacterStream*) {}
    virtual void WriteClose(IXMLCharacterStream* stream, int state);

    void SetOwner(TXMLDocument* document);
    bool HasOwnChildren() const { return FChildren && FChildren->Count() > 0; }
    // Raises DOM code 3 when this node is child or lies in child's subtree (its children and
    // attributes, and theirs): the insertion would make the tree a loop.
    void CheckInsertion(IXMLNode* child);
    // Makes list the own child list, its entries counting as this node's children.
    void InstallChildList(const IPtr<TXMLNodeList>& list);

    WideString FNodeName;
    WideString FNodeValue;
    TXMLNodeType FNodeType = TXMLNodeType(0);

private:
    struct TBinding {
        IPtr<IXMLNode> Wrapped;
        TNodeClassArray ChildNodeClasses;
        TXMLNode* Host = nullptr;
        TWeakLink<IInterface> HostLink;
        std::vector<std::pair<TXMLNode*, TWeakLink<IInterface>>> Hosted;
        NativeInt Value = 0;
        bool ChildListOutdated = false;
    };
    TBinding& Binding();
    TXMLNode* HostNode() const;

    IPtr<IXMLNodeList> BuildChildList();
    IPtr<IXMLNamedNodeMap> BuildAttributeMap();
    IPtr<IXMLNode> WrapChildNode(const IPtr<IXMLNode>& child);
    void InitWrapping(const IPtr<IXMLNode>& wrapped, TXMLDocument* ownerDocument, IXMLNode* parent);

    TXMLDocument* FOwnerDoc = nullptr;
    TWeakLink<IInterface> FOwnerLink;
    TXMLNode* FParent = nullptr;
    TWeakLink<IInterface> FParentLink;
    Integer FChildListEntries = 0;
    IPtr<TXMLNodeList> FChildren;
    IPtr<TXMLNamedNodeMap> FAttributes;
    std::unique_ptr<TBinding> FBinding;
};

// The base of classes that the binding layer hosts: it receives CreateHostedNode's identifier
// and item tag.
class TXMLHostedNode : public TXMLNode {
    KV_CLASS(TXMLHostedNode, TXMLNode)
public:
    TXMLHostedNode() = default;
    const GUID& Identifier() const { return FIdentifier; }
    const WideString& ItemTag() const { return FItemTag; }

private:
    friend class TXMLNode;
    GUID FIdentifier{};
    WideString FItemTag;
};

class TXMLElement : public TXMLNode, public IXMLElementNode {
    KV_CLASS(TXMLElement, TXMLNode)
public:
    TXMLElement(TXMLDocument* owner, const WideString& tagName);
    void SetTagName(const WideString& name) override { FNodeName = name; }
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
    void WriteClose(IXMLCharacterStream* stream, int state) override;
};

class TXMLAttr : public TXMLNode, public IXMLAttrNode {
    KV_CLASS(TXMLAttr, TXMLNode)
public:
    TXMLAttr(TXMLDocument* owner, const WideString& name);
    WideString Name() override { return FNodeName; }
    bool Specified() override { return FSpecified; }
    WideString Value() override { return NodeValue(); }
    void SetValue(const WideString& value) override { SetNodeValue(value); }
    void SetNodeValue(const WideString& value) override;
    WideString Text() override;
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;
    // The parser names an attribute once its name is read.
    void SetName(const WideString& name) { FNodeName = name; }

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;

private:
    bool FSpecified = true;
};

class TXMLProcessingInstruction : public TXMLNode, public IXMLProcessingInstructionNode {
    KV_CLASS(TXMLProcessingInstruction, TXMLNode)
public:
    TXMLProcessingInstruction(TXMLDocument* owner, const WideString& target, const WideString& data);
    WideString Data() override { return FNodeValue; }
    WideString Target() override { return FNodeName; }
    WideString NodeValue() override { return FNodeValue; }
    void SetNodeValue(const WideString& value) override { FNodeValue = value; }
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
};

// Text, CDATA section, comment and document type keep their data as the node value.
class TXMLCharacterData : public TXMLNode, public virtual IXMLCharacterData {
    KV_CLASS(TXMLCharacterData, TXMLNode)
public:
    WideString Data() override { return FNodeValue; }
    Integer Length() override { return static_cast<Integer>(FNodeValue.size()); }
    void SetData(const WideString& value) override { FNodeValue = value; }
    WideString SubstringData(Integer offset, Integer count) override;
    void AppendData(const WideString& data) override;
    void InsertData(Integer offset, const WideString& data) override;
    void DeleteData(Integer offset, Integer count) override;
    void ReplaceData(Integer offset, Integer count, const WideString& data) override;
    // Stores NormalizeLineEnds (value).
    void SetNodeValue(const WideString& value) override;
    void ReadNode(IXMLNode*, IXMLCharacterStream*) override {}

protected:
    // The subclass's own value rule applies from the start: each constructor stores its data
    // itself, after the kind is set.
    TXMLCharacterData(TXMLDocument* owner, TXMLNodeType type, const wchar_t* name);
};

class TXMLText : public TXMLCharacterData, public virtual IXMLText {
    KV_CLASS(TXMLText, TXMLCharacterData)
public:
    TXMLText(TXMLDocument* owner, const WideString& data);
    IPtr<IXMLText> SplitText(Integer offset) override;
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    TXMLText(TXMLDocument* owner, TXMLNodeType type, const wchar_t* name) : TXMLCharacterData(owner, type, name) {}
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
};

class TXMLCDATASection : public TXMLText, public IXMLCDATASectionNode {
    KV_CLASS(TXMLCDATASection, TXMLText)
public:
    // XML error 50 when data holds "]]>"; nothing is made then.
    TXMLCDATASection(TXMLDocument* owner, const WideString& data);
    void SetNodeValue(const WideString& value) override;
    void SetData(const WideString& value) override { SetNodeValue(value); }
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
};

class TXMLDocumentType : public TXMLText, public IXMLDocumentType {
    KV_CLASS(TXMLDocumentType, TXMLText)
public:
    TXMLDocumentType(TXMLDocument* owner, const WideString& data);
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
};

class TXMLComment : public TXMLCharacterData, public IXMLCommentNode {
    KV_CLASS(TXMLComment, TXMLCharacterData)
public:
    TXMLComment(TXMLDocument* owner, const WideString& data);
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
};

class TXMLDocumentFragment : public TXMLNode, public IXMLDocumentFragmentNode {
    KV_CLASS(TXMLDocumentFragment, TXMLNode)
public:
    explicit TXMLDocumentFragment(TXMLDocument* owner);
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;
};

// =============================================================================================
// The document

class TXMLDocument : public TXMLNode, public IXMLDocumentNode {
    KV_CLASS(TXMLDocument, TXMLNode)
public:
    TXMLDocument();
    ~TXMLDocument() override;
    // A document with one element of that name.
    static IPtr<IXMLDocumentNode> CreateWithRoot(const WideString& rootName);

    IPtr<IXMLDocumentNode> OwnerDocument() override { return nullptr; }
    WideString Text() override;
    IPtr<IXMLNodeList> GetElementsByTagName(const WideString& name) override;
    void ReadNode(IXMLNode* parent, IXMLCharacterStream* stream) override;

    IPtr<IXMLDocumentType> DocType() override { return FDocType; }
    IPtr<IXMLNode> DocumentElement() override;
    void SetDocumentElement(const IPtr<IXMLNode>& node) override;
    bool PreserveWhiteSpace() override { return FPreserveWhiteSpace; }
    void SetPreserveWhiteSpace(bool value) override { FPreserveWhiteSpace = value; }
    IPtr<IXMLAttrNode> CreateAttribute(const WideString& name) override;
    IPtr<IXMLCDATASectionNode> CreateCDATASection(const WideString& data) override;
    IPtr<IXMLCommentNode> CreateComment(const WideString& data) override;
    IPtr<IXMLDocumentType> CreateDocType(const WideString& data) override;
    IPtr<IXMLDocumentFragmentNode> CreateDocumentFragment() override;
    IPtr<IXMLElementNode> CreateElement(const WideString& tagName) override;
    IPtr<IXMLNode> CreateEntityReference(const WideString& name) override;
    IPtr<IXMLProcessingInstructionNode> CreateProcessingInstruction(const WideString& target, const WideString& data) override;
    IPtr<IXMLText> CreateTextNode(const WideString& data) override;
    bool Load(const WideString& fileName) override;
    bool LoadFromStream(TStream* stream, WORD codePage) override;
    void Save(const WideString& fileName, TXMLOutputFormat format, WORD codePage) override;
    void SaveToStream(TStream* stream, TXMLOutputFormat format, WORD codePage) override;
    bool LoadXML(const WideString& text) override;
    IPtr<IXMLNode> BindDocumentElement(const WideString& tagName, TClass nodeClass) override;
    IPtr<IXMLParseError> ParseError() override { return FParseError; }
    WideString Version() override { return DeclarationValue(L"version"); }
    WideString Encoding() override { return DeclarationValue(L"encoding"); }
    WideString Standalone() override { return DeclarationValue(L"standalone"); }
    void SetVersion(const WideString& value) override { SetDeclarationValue(value, 0); }
    void SetEncoding(const WideString& value) override { SetDeclarationValue(value, 1); }
    void SetStandalone(const WideString& value) override { SetDeclarationValue(value, 2); }

    // The first element child, or a new one of that name appended when create is set.
    IPtr<IXMLNode> FindDocumentElement(const WideString& name, bool create);
    // The class registered for a node at document level: always none.
    TClass DocumentNodeClass(IXMLNode*) { return nullptr; }
    // The file name while Load runs.
    const WideString& LoadURL() const { return FLoadURL; }
    void SetDocType(const IPtr<IXMLDocumentType>& docType) { FDocType = docType; }

protected:
    bool WriteOpen(IXMLCharacterStream* stream, int& state) override;
    void WriteBetween(IXMLCharacterStream* stream) override;
    void WriteClose(IXMLCharacterStream* stream, int state) override;

private:
    IPtr<IXMLProcessingInstructionNode> DeclarationNode();
    WideString DeclarationValue(const wchar_t* name);
    void SetDeclarationValue(const WideString& value, int which);
    void RecordParseError(TXMLTextStream* stream, const EXMLException& e);
    void RecordParseError(Integer code, const WideString& sourceText);
    // Records the exception being handled as the load's failure with that code (3, or 90 for a
    // file that cannot be read).
    void RecordLoadFailure(TXMLTextStream* stream, Integer code);

    IPtr<IXMLDocumentType> FDocType;
    IPtr<TXMLParseError> FParseError;
    bool FPreserveWhiteSpace = true;
    WideString FLoadURL;
};

// The deepest element nesting the parser reads; deeper input is a parse error.
constexpr Integer MaxXMLNestingDepth = 1000;

// Reads markup and text into parent until its end tag or the end of the input.
void ParseContent(IXMLNode* parent, IXMLCharacterStream* stream);

// A new document filled from text; the caller owns it.
IPtr<IXMLDocumentNode> NewXMLDocumentFromText(const WideString& text);
// None when the file does not exist; otherwise a new document after its load, whatever the
// load's result (ParseError tells). The caller owns it.
IPtr<IXMLDocumentNode> LoadXMLDocumentFromFile(const WideString& fileName);
// Saves as UTF-8 (or the declaration's encoding) indented by two blanks per level; false when
// the file could not be written.
bool SaveXMLDocumentToFile(const IPtr<IXMLDocumentNode>& document, const WideString& fileName);

// =============================================================================================
// Path queries

enum TXPathPredicateKind : unsigned char { pkEquals, pkNotEquals, pkHasAttribute, pkNoAttribute, pkAttributeStep, pkIndex };

struct TXPathPredicate {
    WideString Name;
    WideString Value;
    TXPathPredicateKind Kind;
};

// One step of a path: its name, whether it is a descendant step ("//"), and its tests.
class TXPathMatch {
public:
    void Parse(std::wstring_view step);
    void AddPredicate(const WideString& name, const WideString& value, TXPathPredicateKind kind);
    const WideString& Name() const { return FName; }
    bool Descendant() const { return FDescendant; }
    const std::vector<std::pair<WideString, TXPathPredicate>>& Predicates() const { return FPredicates; }

private:
    std::vector<std::pair<WideString, TXPathPredicate>> FPredicates;
    WideString FName;
    bool FDescendant = false;
};

// A small path language after XPath location paths: "/" steps, "//" descendant steps, "*",
// [@a="v"], [@a!="v"], [@a], [!a], [n] and a final step@attribute.
class TXPathLite {
public:
    explicit TXPathLite(const WideString& path);
    void Parse(const WideString& path);
    IPtr<IXMLNodeList> Evaluate(IXMLNode* start, bool firstOnly);
    const std::vector<std::pair<WideString, std::unique_ptr<TXPathMatch>>>& Steps() const { return FSteps; }

    std::vector<IPtr<IXMLNode>> MatchStep(IXMLNode* node, size_t stepIndex, bool firstOnly);
    static std::vector<IPtr<IXMLNode>> SelectChildrenByName(IXMLNode* node, const WideString& name);
    static std::vector<IPtr<IXMLNode>> SelectDescendants(IXMLNode* node, const WideString& name, bool firstOnly);

private:
    std::vector<std::pair<WideString, std::unique_ptr<TXPathMatch>>> FSteps;
};
