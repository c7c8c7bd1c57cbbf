// The parser: the content parser and the reader of each node kind. One character at a time
// through the encoded text stream; tokens gather in the stream's output buffer.
#include "KVxmldom.h"

namespace {

// Gives null when the node is not a TXMLNode, so callers must test the result before using it.
TXMLNode* AsNode(IXMLNode* node) { return dynamic_cast<TXMLNode*>(node); }

// Appends the character a reference stands for to the token being read.
void AppendReference(IXMLCharacterStream* stream)
{
    // Text beyond 0xFFFF is stored as a surrogate pair. For example, 0x1F600 less 0x10000 is
    // 0xF600; its upper bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00. The
    // result goes straight to the output buffer and never passes through the caller's state
    // machine, so a referenced "<" or quote is plain data and ends nothing.
    char32_t cp = ReadReference(stream);
    if (cp >= 0x10000) {
        cp -= 0x10000;
        stream->AppendOutput(wchar_t(0xD800 + (cp >> 10)));
        stream->AppendOutput(wchar_t(0xDC00 + (cp & 0x3FF)));
    } else {
        stream->AppendOutput(wchar_t(cp));
    }
}

// Nesting of ParseContent, counted on the stream's level so that it dies with the stream.
class TNestingGuard {
public:
    // ParseNodeContent and TXMLElement::ReadNode call each other once per open element, so this
    // limit also bounds the call stack. The document's own content passes through the same guard
    // and counts as a level.
    explicit TNestingGuard(IXMLCharacterStream* stream) : FStream(stream)
    {
        FStream->IncIndent();
        Integer level = FStream->IndentLevel();
        if (level > MaxXMLNestingDepth && level != IndentZeroAfterNesting) {
            // A constructor that throws gets no destructor call, so the level just added has to be
            // taken back here before the error is raised.
            FStream->DecIndent();
            RaiseXMLCode(5, 3, "Elements are nested too deeply");
        }
    }
    ~TNestingGuard() { FStream->DecIndent(); }
    // A copy would lower the level a second time when it is destroyed.
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
    IXMLCharacterStream* FStream;
};

// The node is attached to its parent before it is read, so its reader can already reach the owner
// and can remove itself again. The caller's hold keeps the returned raw pointer valid until the
// next call replaces it.
template <class T, class... A>
T* AppendNew(TXMLNode* parent, IPtr<IXMLNode>& hold, A&&... args)
{
    T* node = new T(std::forward<A>(args)...);
    hold = IPtr<IXMLNode>(node);
    parent->AdoptChild(node, hold);
    return node;
}

void ParseNodeContent(TXMLNode* parent, IXMLCharacterStream* stream);

} // namespace

void ParseContent(IXMLNode* parent, IXMLCharacterStream* stream)
{
    // A node of another implementation is passed over without an error, and nothing is read from
    // the stream.
    if (TXMLNode* node = AsNode(parent))
        ParseNodeContent(node, stream);
}

namespace {

// Reads children into parent until the matching end tag or the end of the input. Each node reader
// consumes its own closing mark, so this loop resumes in sContent right behind the node.
void ParseNodeContent(TXMLNode* parent, IXMLCharacterStream* stream)
{
    TXMLDocument* doc = parent->OwnerDoc();
    TNestingGuard nesting(stream);
    enum { sContent, sMarkup, sEndTag, sEndTagBlank, sDeclaration } state = sContent;
    IPtr<IXMLNode> hold;
    // The name leaves the output buffer at the first blank or ">", and is kept here so that it can
    // still be compared after any blanks, as in "</a  >".
    WideString endTag;
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sContent:
            if (c == L'<') {
                state = sMarkup;
            } else if (!IsXMLWhitespace(c)) {
                // The character goes back so that the text reader sees it itself; an "&" in first
                // place must be handled there as a reference. Blanks met in this state start no
                // node, so "<a> <b/></a>" gives a only the child b.
                stream->UnreadChar();
                AppendNew<TXMLText>(parent, hold, doc, WideString())->ReadNode(parent, stream);
            }
            break;
        case sMarkup:
            if (IsXMLWhitespace(c))
                break;
            if (c == L'!') {
                state = sDeclaration;
            } else if (c == L'/') {
                stream->ClearOutput();
                state = sEndTag;
            } else if (c == L'?') {
                AppendNew<TXMLProcessingInstruction>(parent, hold, doc, WideString(), WideString())
                    ->ReadNode(parent, stream);
                state = sContent;
            } else if (IsXMLLetter(c) || c == L'_') {
                // The first letter of the name is already consumed, so it is put in the buffer
                // here. TXMLElement::ReadNode counts on this and does not clear the buffer at its
                // start.
                stream->ClearOutput();
                stream->AppendOutput(c);
                AppendNew<TXMLElement>(parent, hold, doc, WideString())->ReadNode(parent, stream);
                state = sContent;
            } else {
                RaiseXMLCode(5, 9);
            }
            break;
        case sEndTag:
            if (c == L'>' || IsXMLWhitespace(c)) {
                endTag = stream->TakeOutput();
                if (c == L'>') {
                    // The tag must close the element now being read: in "<a><b></a>" the inner
                    // call has b as parent, meets "a" and raises the error. A match returns to the
                    // element's reader, which then returns to the level above.
                    if (endTag == parent->StoredName())
                        return;
                    RaiseXMLCode(3, 67, endTag, parent->StoredName());
                }
                state = sEndTagBlank;   // blanks may stand before the ">"
            } else {
                stream->AppendOutput(c);
            }
            break;
        case sEndTagBlank:
            if (c == L'>') {
                if (endTag == parent->StoredName())
                    return;
                RaiseXMLCode(3, 67, endTag, parent->StoredName());
            }
            if (!IsXMLWhitespace(c))
                RaiseXMLCode(5, 53);
            break;
        case sDeclaration:
            if (c == L'-') {
                wchar_t next;
                if (!stream->NextChar(next) || next != L'-')
                    throw EXMLInvalidNode(Format("Invalid node %s", stream->TakeOutput()));
                AppendNew<TXMLComment>(parent, hold, doc, WideString())->ReadNode(parent, stream);
                state = sContent;
            } else if (c == L'D' || c == L'[') {
                WideString word;
                // Both "OCTYPE" and "CDATA[" are six characters long, so one read serves either
                // case. A short read means that the input ended, which is reported apart from an
                // unknown word.
                bool full = stream->ReadText(word, 6);
                if (c == L'D' && full && word == L"OCTYPE") {
                    stream->ClearOutput();
                    TXMLDocumentType* docType = AppendNew<TXMLDocumentType>(parent, hold, doc, WideString());
                    docType->ReadNode(parent, stream);
                    // The document type is both a child in the tree and the document's registered
                    // type. It is registered only after it was read completely, and hold still
                    // refers to it because its reader creates no nodes here.
                    if (doc)
                        doc->SetDocType(Supports<IXMLDocumentType>(hold));
                    state = sContent;
                } else if (c == L'[' && full && word == L"CDATA[") {
                    stream->ClearOutput();
                    AppendNew<TXMLCDATASection>(parent, hold, doc, WideString())->ReadNode(parent, stream);
                    state = sContent;
                } else if (!full) {
                    RaiseXMLCode(5, 56);
                } else {
                    RaiseXMLCode(5, 6, WideString(L"<!") + c + word);
                }
            } else {
                // Markup declarations outside a document type and other "<!" constructs are
                // not read by this parser: an error rather than a silent skip.
                RaiseXMLCode(5, 6, WideString(L"<!") + c);
            }
            break;
        }
    }
    // The end of the input: unclosed elements simply end, but not a tag cut in two.
    if (state == sEndTag || state == sEndTagBlank)
        RaiseXMLCode(5, 53);
    if (state != sContent)
        RaiseXMLCode(5, 47);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TXMLDocument::ReadNode(IXMLNode*, IXMLCharacterStream* stream) { ParseNodeContent(this, stream); }

void TXMLDocumentFragment::ReadNode(IXMLNode*, IXMLCharacterStream* stream) { ParseNodeContent(this, stream); }

// Expects the first character of the name in the output buffer. Returns after "/>" or after the
// element's content and end tag have been read.
void TXMLElement::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    enum { sName, sAttributes, sEmptyEnd } state = sName;
    TXMLDocument* doc = OwnerDoc();
    IPtr<IXMLNode> attr;
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sName:
            if (IsXMLWhitespace(c)) {
                FNodeName = stream->TakeOutput();
                state = sAttributes;
            } else if (c == L'/') {
                FNodeName = stream->TakeOutput();
                state = sEmptyEnd;
            } else if (c == L'>') {
                // The name must be stored before the content is read, since the end tag is checked
                // against it.
                FNodeName = stream->TakeOutput();
                ParseNodeContent(this, stream);
                return;
            } else if (IsXMLNameChar(c)) {
                stream->AppendOutput(c);
            } else {
                RaiseXMLCode(5, 10);
            }
            break;
        case sAttributes:
            if (IsXMLWhitespace(c))
                break;
            if (c == L'/') {
                state = sEmptyEnd;
            } else if (c == L'>') {
                ParseNodeContent(this, stream);
                return;
            } else if (IsXMLLetter(c) || c == L'_') {
                // As with elements, the first letter is handed over in the buffer, and
                // TXMLAttr::ReadNode adds to it. That reader stops right behind the closing quote,
                // so this loop stays in sAttributes.
                stream->ClearOutput();
                stream->AppendOutput(c);
                TXMLAttr* node = new TXMLAttr(doc, WideString());
                attr = IPtr<IXMLNode>(node);
                EnsureAttributeMap()->Add(attr);
                node->ReadNode(this, stream);
            } else {
                RaiseXMLCode(5, 9);
            }
            break;
        case sEmptyEnd:
            // Nothing may stand between "/" and ">"; a blank there gets an error code of its own.
            if (c == L'>')
                return;
            RaiseXMLCode(5, IsXMLWhitespace(c) ? 24 : 15);
        }
    }
    RaiseXMLCode(5, 52);   // the input ended inside the start tag
}

// Continues the name whose first character the element reader left in the buffer, then reads the
// equals sign and the quoted value. Blanks are allowed on both sides of the equals sign.
void TXMLAttr::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    enum { sName, sBeforeEquals, sBeforeValue, sValue } state = sName;
    wchar_t quote = 0;
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sName:
            if (IsXMLWhitespace(c)) {
                FNodeName = stream->TakeOutput();
                state = sBeforeEquals;
            } else if (c == L'=') {
                FNodeName = stream->TakeOutput();
                state = sBeforeValue;
            } else if (IsXMLNameChar(c)) {
                stream->AppendOutput(c);
            } else {
                RaiseXMLCode(5, 10);
            }
            break;
        case sBeforeEquals:
            if (c == L'=')
                state = sBeforeValue;
            else if (!IsXMLWhitespace(c))
                RaiseXMLCode(5, 4);
            break;
        case sBeforeValue:
            if (IsQuoteChar(c)) {
                // Only the same kind of quote ends the value, so a="it's" yields it's.
                quote = c;
                stream->ClearOutput();
                state = sValue;
            } else if (!IsXMLWhitespace(c)) {
                RaiseXMLCode(5, 7);
            }
            break;
        case sValue:
            if (c == quote) {
                FNodeValue = stream->TakeOutput();
                return;
            }
            if (c == L'&')
                AppendReference(stream);
            else if (c == L'<')
                RaiseXMLCode(5, 11);
            else
                stream->AppendOutput(c);
            break;
        }
    }
    // Input that ends inside the quotes is told apart from input that ends before the value has
    // begun.
    RaiseXMLCode(5, state == sValue ? 54 : 52);
}

// Reads up to the next "<" and fills this node, or takes it out of parent again if nothing
// remains.
void TXMLText::ReadNode(IXMLNode* parent, IXMLCharacterStream* stream)
{
    stream->ClearOutput();
    wchar_t c;
    for (;;) {
        // Text that runs to the end of the input is cut off: the document is incomplete.
        if (!stream->NextChar(c))
            RaiseXMLCode(5, 47);
        if (c == L'<') {
            // The "<" belongs to the markup that follows, so it is given back for ParseNodeContent
            // to see.
            stream->UnreadChar();
            break;
        }
        if (c == L'&')
            AppendReference(stream);
        else
            stream->AppendOutput(c);
    }
    // RemoveChild can drop the parent's reference while this method is still running, so the node
    // holds one on itself until it returns.
    IPtr<IXMLNode> self(this);
    if (stream->OutputLength() == 0) {
        parent->RemoveChild(self);
        return;
    }
    TXMLDocument* doc = OwnerDoc();
    WideString value = stream->TakeOutput();
    // Without an owner document the text is trimmed too.
    if (!(doc && doc->PreserveWhiteSpace()))
        value = TrimXMLWhitespace(value);
    SetNodeValue(value);
    // Tested after trimming, because text can turn out blank only then. In "<a>&#32;</a>" the "&"
    // starts a text node, the reference adds one space, trimming leaves nothing and the node is
    // removed.
    if (FNodeValue.empty())
        parent->RemoveChild(self);
}

// Starts behind "<?" and reads the target and then the data, using the buffer for one after the
// other.
void TXMLProcessingInstruction::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    enum { sTargetStart, sTarget, sBeforeData, sData, sQuestion } state = sTargetStart;
    stream->ClearOutput();
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sTargetStart:
            if (!IsXMLNameStart(c, true))
                RaiseXMLCode(5, 9);
            stream->AppendOutput(c);
            state = sTarget;
            break;
        case sTarget:
            if (IsXMLWhitespace(c)) {
                FNodeName = stream->TakeOutput();
                state = sBeforeData;
            } else if (c == L'?') {
                FNodeName = stream->TakeOutput();   // an instruction without data
                state = sQuestion;
            } else if (IsXMLNameChar(c)) {
                stream->AppendOutput(c);
            } else {
                RaiseXMLCode(5, 10);
            }
            break;
        case sBeforeData:
            if (c == L'?') {
                state = sQuestion;
            } else if (!IsXMLWhitespace(c)) {
                if (!IsXMLChar(c))
                    RaiseXMLCode(5, 10);   // the first data character is data like the rest
                stream->AppendOutput(c);
                state = sData;
            }
            break;
        case sData:
            if (c == L'?')
                state = sQuestion;
            else if (IsXMLChar(c))
                stream->AppendOutput(c);
            else
                RaiseXMLCode(5, 10);
            break;
        case sQuestion:
            if (c == L'>') {
                FNodeValue = stream->TakeOutput();
                WORD codePage;
                // The code page is switched as soon as the instruction closes, before the next
                // character is asked for, so that what follows is read with the declared encoding.
                if (DeclarationCodePage(FNodeName, FNodeValue, codePage))
                    stream->SetCodePage(codePage);
                return;
            }
            stream->AppendOutput(L'?');
            if (c != L'?') {
                stream->AppendOutput(c);
                state = sData;
            }
            break;
        }
    }
    RaiseXMLCode(5, 51);
}

void TXMLComment::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    enum { sText, sDash, sDashes } state = sText;
    stream->ClearOutput();
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sText:
            if (c == L'-')
                state = sDash;
            else
                stream->AppendOutput(c);
            break;
        // A single dash is held back until the next character shows whether it is text, so "a-b"
        // is kept whole.
        case sDash:
            if (c == L'-') {
                state = sDashes;
            } else {
                stream->AppendOutput(L'-');
                stream->AppendOutput(c);
                state = sText;
            }
            break;
        case sDashes:
            if (c == L'>') {
                SetNodeValue(stream->TakeOutput());
                return;
            }
            break;   // what follows "--" up to the next ">" is dropped
        }
    }
    RaiseXMLCode(5, 55);
}

// Everything up to "]]>" is taken literally; "&" and "<" have no meaning here.
void TXMLCDATASection::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    enum { sText, sBracket, sBrackets } state = sText;
    stream->ClearOutput();
    wchar_t c;
    while (stream->NextChar(c)) {
        switch (state) {
        case sText:
            if (c == L']')
                state = sBracket;
            else
                stream->AppendOutput(c);
            break;
        case sBracket:
            if (c == L']') {
                state = sBrackets;
            } else {
                stream->AppendOutput(L']');
                stream->AppendOutput(c);
                state = sText;
            }
            break;
        case sBrackets:
            if (c == L'>') {
                SetNodeValue(stream->TakeOutput());
                return;
            }
            // Of three brackets in a row only the first is surely text, as the last two may still
            // begin the end mark. So "a]]]>" gives "a]", while "a]]b" puts both brackets back
            // before the b.
            stream->AppendOutput(L']');
            if (c != L']') {
                stream->AppendOutput(L']');
                stream->AppendOutput(c);
                state = sText;
            }
            break;
        }
    }
    RaiseXMLCode(5, 58);
}

// Keeps everything after "DOCTYPE" as one raw string, without leading blanks and without parsing
// the declarations inside it.
void TXMLDocumentType::ReadNode(IXMLNode*, IXMLCharacterStream* stream)
{
    stream->ClearOutput();
    bool started = false;
    Integer depth = 0;
    wchar_t c;
    while (stream->NextChar(c)) {
        if (!started && IsXMLWhitespace(c))
            continue;
        started = true;
        // A ">" inside brackets closes an inner declaration, not the document type. In "r
        // [<!ELEMENT r ANY>]>" depth is 1 at the first ">" and 0 at the second, which ends the
        // node.
        if (c == L'>' && depth <= 0) {
            SetNodeValue(stream->TakeOutput());
            return;
        }
        stream->AppendOutput(c);
        if (c == L'[') {
            ++depth;
        } else if (c == L']') {
            --depth;
        } else if (IsQuoteChar(c)) {
            // A quoted literal is copied in one go, so brackets and ">" within it neither change
            // depth nor end the node.
            wchar_t q;
            bool closed = false;
            while (!closed && stream->NextChar(q)) {
                stream->AppendOutput(q);
                closed = q == c;
            }
            // The input ended within the literal; this leaves the outer loop and reaches the error
            // below.
            if (!closed)
                break;
        }
    }
    RaiseXMLCode(5, 56);
}
