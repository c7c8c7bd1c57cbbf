// The document: factories, the document element, declaration values, the parse-error record,
// loading and saving.
#include "KVxmldom.h"

#include "KVClasses.h"
#include "WideFileUtils.h"


// Implements the document node of an XML tree: it makes the other node types, finds or replaces
// the single root element, edits the xml declaration and fills itself from text, a stream or a
// file. Load and LoadXML both put their input into a memory stream and hand it to LoadFromStream,
// which empties the child list and lets ReadNode build the tree. Failures become a false result
// plus a filled FParseError; EXMLInvalidNode alone is rethrown to the caller. FLoadURL is set only
// while a file is loading, because the error record copies it.
KV_REGISTER(TXMLDocument, c) {}

TXMLDocument::TXMLDocument() : FParseError(new TXMLParseError)
{
    // A document is its own owner, while the nodes from the factories below receive it through
    // their constructors.
    SetOwner(this);
    FNodeType = DOCUMENT_NODE;
    FNodeName = L"#document";
}

TXMLDocument::~TXMLDocument() = default;

IPtr<IXMLDocumentNode> TXMLDocument::CreateWithRoot(const WideString& rootName)
{
    IPtr<TXMLDocument> doc(new TXMLDocument);
    doc->AdoptChild(IPtr<IXMLNode>(doc->CreateElement(rootName)));
    return IPtr<IXMLDocumentNode>(doc.get());
}

// ---------------------------------------------------------------------------------------------
// The document element

IPtr<IXMLNode> TXMLDocument::FindDocumentElement(const WideString& name, bool create)
{
    if (TXMLNodeList* children = OwnChildList())
        for (const IPtr<IXMLNode>& child : children->Items())
            if (child->NodeType() == ELEMENT_NODE)
                return child;
    if (!create)
        return nullptr;
    return AppendChild(IPtr<IXMLNode>(CreateElement(name)));
}

IPtr<IXMLNode> TXMLDocument::DocumentElement() { return FindDocumentElement(WideString(), false); }

void TXMLDocument::SetDocumentElement(const IPtr<IXMLNode>& node)
{
    TXMLNodeList* children = EnsureChildList();
    // The new root takes the old one's place, so its siblings keep their order. With children
    // [declaration, old], i is 1: the insert gives [declaration, new, old] and the delete removes
    // index 2. CheckInsertion comes first so that a refusal by exception leaves the list
    // untouched.
    for (Integer i = 0; i < children->Count(); ++i) {
        if (children->Items()[static_cast<size_t>(i)]->NodeType() == ELEMENT_NODE) {
            CheckInsertion(node.get());
            children->Insert(i, node);
            children->Delete(i + 1);
            node->SetParentNode(this);
            return;
        }
    }
    AppendChild(node);
}

IPtr<IXMLNode> TXMLDocument::BindDocumentElement(const WideString& tagName, TClass nodeClass)
{
    RegisterChildNode(tagName, nodeClass);
    return FindDocumentElement(tagName, true);
}

WideString TXMLDocument::Text()
{
    IPtr<IXMLNode> element = DocumentElement();
    return element ? element->Text() : WideString();
}

IPtr<IXMLNodeList> TXMLDocument::GetElementsByTagName(const WideString& name)
{
    if (IPtr<IXMLNode> element = DocumentElement())
        return element->GetElementsByTagName(name);
    // Without a root the caller gets an empty list, not null.
    return IPtr<IXMLNodeList>(new TXMLNodeList);
}

// ---------------------------------------------------------------------------------------------
// Factories

IPtr<IXMLAttrNode> TXMLDocument::CreateAttribute(const WideString& name)
{
    return IPtr<IXMLAttrNode>(new TXMLAttr(this, name));
}

IPtr<IXMLCDATASectionNode> TXMLDocument::CreateCDATASection(const WideString& data)
{
    return IPtr<IXMLCDATASectionNode>(new TXMLCDATASection(this, data));
}

IPtr<IXMLCommentNode> TXMLDocument::CreateComment(const WideString& data)
{
    return IPtr<IXMLCommentNode>(new TXMLComment(this, data));
}

IPtr<IXMLDocumentType> TXMLDocument::CreateDocType(const WideString& data)
{
    // Unlike the other factories, this one also keeps the new node in the document; a second call
    // replaces the one held.
    FDocType = IPtr<IXMLDocumentType>(new TXMLDocumentType(this, data));
    return FDocType;
}

IPtr<IXMLDocumentFragmentNode> TXMLDocument::CreateDocumentFragment()
{
    return IPtr<IXMLDocumentFragmentNode>(new TXMLDocumentFragment(this));
}

IPtr<IXMLElementNode> TXMLDocument::CreateElement(const WideString& tagName)
{
    return IPtr<IXMLElementNode>(new TXMLElement(this, tagName));
}

IPtr<IXMLNode> TXMLDocument::CreateEntityReference(const WideString&) { XMLNotImplemented("CreateEntityReference"); }

IPtr<IXMLProcessingInstructionNode> TXMLDocument::CreateProcessingInstruction(const WideString& target,
                                                                              const WideString& data)
{
    return IPtr<IXMLProcessingInstructionNode>(new TXMLProcessingInstruction(this, target, data));
}

IPtr<IXMLText> TXMLDocument::CreateTextNode(const WideString& data) { return IPtr<IXMLText>(new TXMLText(this, data)); }

// ---------------------------------------------------------------------------------------------
// The xml declaration

IPtr<IXMLProcessingInstructionNode> TXMLDocument::DeclarationNode()
{
    TXMLNodeList* children = OwnChildList();
    if (!children || children->Count() == 0)
        return nullptr;
    const IPtr<IXMLNode>& first = children->Items()[0];
    if (first->NodeType() != PROCESSING_INSTRUCTION_NODE || first->NodeName() != L"xml")
        return nullptr;
    return Supports<IXMLProcessingInstructionNode>(first);
}

WideString TXMLDocument::DeclarationValue(const wchar_t* name)
{
    IPtr<IXMLProcessingInstructionNode> decl = DeclarationNode();
    return decl ? PseudoAttributeValue(name, decl->Data(), WideString()) : WideString();
}

void TXMLDocument::SetDeclarationValue(const WideString& value, int which)
{
    IPtr<IXMLProcessingInstructionNode> decl = DeclarationNode();
    WideString data = decl ? decl->Data() : WideString();
    WideString values[3] = {
        decl ? PseudoAttributeValue(L"version", data, L"1.0") : WideString(L"1.0"),
        decl ? PseudoAttributeValue(L"encoding", data, WideString()) : WideString(),
        decl ? PseudoAttributeValue(L"standalone", data, WideString()) : WideString(),
    };
    values[which] = value;
    WideString newData;
    AppendPseudoAttribute(newData, L"version", values[0]);
    AppendPseudoAttribute(newData, L"encoding", values[1]);
    AppendPseudoAttribute(newData, L"standalone", values[2]);
    IPtr<IXMLNode> pi(CreateProcessingInstruction(L"xml", newData));
    if (decl) {
        ReplaceChild(pi, IPtr<IXMLNode>(decl));
    } else {
        // Index 0 is required, since DeclarationNode looks nowhere else.
        EnsureChildList()->Insert(0, pi);
        pi->SetParentNode(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

void TXMLDocument::RecordParseError(Integer code, const WideString& sourceText)
{
    FParseError->SetErrorCode(code);
    // Codes 0 to 130 index the message table; a code outside it, such as 131 or -1, gets an empty
    // reason.
    FParseError->SetReason(code >= 0 && code <= 130 ? XMLErrorTable[code].Message : "");
    FParseError->SetSourceText(sourceText);
    FParseError->SetURL(WideToAnsi(FLoadURL));
}

void TXMLDocument::RecordParseError(TXMLTextStream* stream, const EXMLException& e)
{
    // No stream means that reading never began, so all positions are 0. With a stream the line is
    // stored one higher than its count, so the first line is recorded as 1.
    if (!stream) {
        FParseError->SetFilePosition(0);
        FParseError->SetLine(0);
        FParseError->SetLinePosition(0);
        RecordParseError(e.XMLCode(), WideString());
        return;
    }
    FParseError->SetFilePosition(static_cast<Integer>(stream->InputPosition()));
    FParseError->SetLine(stream->Line() + 1);
    FParseError->SetLinePosition(stream->LinePosition());
    // The source text falls back in steps: the current line, then the previous output, then a
    // single character taken back from the stream.
    WideString source = stream->CurrentLineText();
    if (source.empty())
        source = stream->PreviousOutput();
    if (source.empty()) {
        try {
            source = WideString(1, stream->TakeUndoChar());
        } catch (const EXMLException&) {
            // Nothing was read at all: the record keeps an empty source text.
        }
    }
    RecordParseError(e.XMLCode(), source);
}

namespace {

// The text of the exception being handled, for a failure that is not the document's own.
AnsiString CurrentFailureText()
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

} // namespace

void TXMLDocument::RecordLoadFailure(TXMLTextStream* stream, Integer code)
{
    try {
        // Code 90 marks an unreadable file: there is no position to report, so the failure's own
        // message becomes the source text.
        if (code == 90) {
            FParseError->SetFilePosition(0);
            FParseError->SetLine(0);
            FParseError->SetLinePosition(0);
            RecordParseError(code, AnsiToWide(CurrentFailureText()));
        } else {
            RecordParseError(stream, EXMLException(5, {CurrentFailureText()}, code));
        }
    } catch (...) {
        // Out of memory again while writing the record: the code at least says the load failed.
        FParseError->SetErrorCode(code);
    }
}

bool TXMLDocument::LoadFromStream(TStream* stream, WORD codePage)
{
    // Declared outside the try so that the handlers can ask it for the position; it is still null
    // if its constructor threw.
    IPtr<TXMLTextStream> reader;
    bool ok = true;
    try {
        // The old children go before reading starts, so a failed load does not bring them back.
        EnsureChildList()->Clear();
        reader = IPtr<TXMLTextStream>(new TXMLTextStream(stream, codePage, false));
        ReadNode(this, reader.get());
    } catch (const EXMLInvalidNode&) {
        // The parser's general exception for "<!-" leaves the load as it is.
        FLoadURL.clear();
        throw;
    } catch (const EXMLException& e) {
        RecordParseError(reader.get(), e);
        ok = false;
    } catch (...) {
        // Every other failure (a stream that cannot be read, memory, any error of the code
        // below) is recorded like malformed input.
        RecordLoadFailure(reader.get(), 3);
        ok = false;
    }
    // Cleared only after the handlers have run, because RecordParseError copies it into the
    // record.
    FLoadURL.clear();
    return ok;
}

bool TXMLDocument::Load(const WideString& fileName)
{
    FLoadURL = fileName;
    try {
        TOwned<TMemoryStream> bytes(new TMemoryStream);
        try {
            TWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
            bytes->SetSize(file.Size());   // one allocation for the whole file
            bytes->SetPosition(0);
            bytes->CopyFrom(&file, 0);
        } catch (const EStreamError&) {
            // A file that cannot be read is a failed load like any other, with its own code.
            RecordLoadFailure(nullptr, 90);
            FLoadURL.clear();
            return false;
        }
        // The copy leaves the position at the end, so it is rewound for the parser. Code page
        // 65001 is UTF-8.
        bytes->SetPosition(0);
        return LoadFromStream(bytes.get(), 65001);
    } catch (const EXMLInvalidNode&) {
        throw;
    } catch (...) {
        RecordLoadFailure(nullptr, 3);
        FLoadURL.clear();
        return false;
    }
}

bool TXMLDocument::LoadXML(const WideString& text)
{
    TOwned<TMemoryStream> bytes;
    try {
        bytes.reset(new TMemoryStream);
        // The UTF-16 little-endian byte order mark, matching code page 1200 below. With 2-byte
        // characters, a text of 3 makes a stream of 2 + 6 = 8 bytes.
        static const unsigned char bom[] = {0xFF, 0xFE};
        bytes->WriteBuffer(bom, 2);
        if (!text.empty())
            bytes->WriteBuffer(text.data(), static_cast<Integer>(text.size() * sizeof(wchar_t)));
        bytes->SetPosition(0);
    } catch (...) {
        // No room for the copy of the text: a failed load like any other.
        RecordLoadFailure(nullptr, 3);
        return false;
    }
    // Outside the try, so an exception that LoadFromStream lets through reaches the caller and is
    // not recorded as code 3.
    return LoadFromStream(bytes.get(), 1200);
}

IPtr<IXMLDocumentNode> NewXMLDocumentFromText(const WideString& text)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    // The result is dropped: malformed text still yields a document, and the failure shows only in
    // its parse error.
    doc->LoadXML(text);
    return doc;
}

IPtr<IXMLDocumentNode> LoadXMLDocumentFromFile(const WideString& fileName)
{
    // Null means just that the file does not exist; one that exists but fails to load still
    // returns a document holding the error record.
    if (!WideFileExists(fileName))
        return nullptr;
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    doc->Load(fileName);
    return doc;
}
