// The serialiser: every node kind writes itself through the encoded text stream; the walk over
// the tree keeps its own stack.
#include "KVxmldom.h"

#include "KVClasses.h"

namespace {

TXMLNode* AsNode(IXMLNode* node) { return dynamic_cast<TXMLNode*>(node); }

bool IsTextLike(IXMLNode* node)
{
    TXMLNodeType t = node->NodeType();
    return t == TEXT_NODE || t == CDATA_SECTION_NODE;
}

} // namespace

void TXMLNode::WriteToStream(IXMLCharacterStream* stream) { WriteNode(stream); }

bool TXMLNode::WriteOpen(IXMLCharacterStream* stream, int&)
{
    if (ReadableChildList()->Count() == 0)
        return false;
    stream->IncIndent();
    return true;
}

void TXMLNode::WriteClose(IXMLCharacterStream* stream, int) { stream->DecIndent(); }

void TXMLNode::WriteNode(IXMLCharacterStream* stream)
{
    struct Frame {
        TXMLNode* Node;
        IPtr<IXMLNode> Hold;
        IPtr<IXMLNodeList> Children;
        Integer Next;
        int State;
    };
    int state = 0;
    if (!WriteOpen(stream, state))
        return;
    std::vector<Frame> stack;
    stack.push_back({this, IPtr<IXMLNode>(this), ChildNodes(), 0, state});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.Next >= top.Children->Count()) {
            top.Node->WriteClose(stream, top.State);
            stack.pop_back();
            continue;
        }
        if (top.Next > 0)
            top.Node->WriteBetween(stream);
        IPtr<IXMLNode> child = top.Children->Item(top.Next++);
        TXMLNode* node = AsNode(child.get());
        int childState = 0;
        if (node && node->WriteOpen(stream, childState)) {
            IPtr<IXMLNodeList> grandChildren = node->ChildNodes();
            stack.push_back({node, child, grandChildren, 0, childState});   // `top` is stale from here
        }
    }
}

WideString TXMLNode::XML()
{
    TOwned<TMemoryStream> bytes(new TMemoryStream);
    IPtr<TXMLTextStream> stream(new TXMLTextStream(bytes.get(), 1200, true));
    WriteNode(stream.get());
    stream->Flush();
    stream.reset();
    const auto* data = static_cast<const wchar_t*>(bytes->Memory());
    size_t units = static_cast<size_t>(bytes->Size()) / 2;
    return units > 1 ? WideString(data + 1, units - 1) : WideString();
}

namespace {

// Mixed content is written as it stands: line breaks added among its text would become part of
// that text when the file is read again, and grow with every save. Turns the added breaks off
// when children mix text with other nodes; the result is the format to put back afterwards, or
// -1 when nothing changed.
int PlainFormatForMixedContent(IXMLCharacterStream* stream, const std::vector<IPtr<IXMLNode>>& children)
{
    if (children.size() > 1 && stream->OutputFormat() != 0) {
        for (const IPtr<IXMLNode>& child : children) {
            if (IsTextLike(child.get())) {
                int previous = stream->OutputFormat();
                stream->SetOutputFormat(0);
                return previous;
            }
        }
    }
    return -1;
}

} // namespace

bool TXMLElement::WriteOpen(IXMLCharacterStream* stream, int& state)
{
    stream->BreakLine(false);
    stream->WriteText(L"<");
    stream->WriteText(FNodeName);
    IPtr<IXMLNamedNodeMap> attrs = Attributes();
    for (Integer i = 0; i < attrs->Count(); ++i)
        attrs->Item(i)->WriteToStream(stream);
    const auto& children = ReadableChildList()->Items();
    if (children.empty() || (children.size() == 1 && IsTextLike(children[0].get()) && children[0]->Text().empty())) {
        if (stream->OutputFormat() == 2)
            stream->WriteText(L" ");
        stream->WriteText(L"/>");
        return false;
    }
    stream->WriteText(L">");
    state = PlainFormatForMixedContent(stream, children);
    stream->IncIndent();
    return true;
}

void TXMLElement::WriteClose(IXMLCharacterStream* stream, int state)
{
    stream->DecIndent();
    const auto& children = ReadableChildList()->Items();
    if (!(children.size() == 1 && IsTextLike(children[0].get())))
        stream->BreakLine(false);
    if (state >= 0)
        stream->SetOutputFormat(static_cast<TXMLOutputFormat>(state));
    stream->WriteText(L"</");
    stream->WriteText(FNodeName);
    stream->WriteText(L">");
}

bool TXMLAttr::WriteOpen(IXMLCharacterStream* stream, int&)
{
    WideString text = L" ";
    text += NodeName();
    text += L"=\"";
    text += EscapeXMLText(NodeValue(), false);
    text += L'"';
    stream->WriteText(text);
    return false;
}

bool TXMLProcessingInstruction::WriteOpen(IXMLCharacterStream* stream, int&)
{
    // Data holding "?>" would end the instruction early and spill the rest as markup.
    if (FNodeValue.find(L"?>") != WideString::npos)
        RaiseXMLCode(5, 31);
    stream->BreakLine(false);
    stream->WriteText(L"<?");
    stream->WriteText(FNodeName);
    stream->WriteText(L" ");
    stream->WriteText(FNodeValue);
    stream->WriteText(L"?>");
    return false;
}

bool TXMLText::WriteOpen(IXMLCharacterStream* stream, int&)
{
    stream->WriteText(EscapeXMLText(ExpandLineFeeds(FNodeValue), true));
    return false;
}

bool TXMLCDATASection::WriteOpen(IXMLCharacterStream* stream, int&)
{
    stream->BreakLine(true);
    stream->WriteText(L"<![CDATA[");
    stream->WriteText(FNodeValue);
    stream->WriteText(L"]]>");
    return false;
}

bool TXMLDocumentType::WriteOpen(IXMLCharacterStream* stream, int&)
{
    stream->BreakLine(false);
    stream->WriteText(L"<!DOCTYPE ");
    stream->WriteText(FNodeValue);
    stream->WriteText(L">");
    return false;
}

bool TXMLComment::WriteOpen(IXMLCharacterStream* stream, int&)
{
    // "--" inside a comment, or "-" at its end, would make the file unreadable as XML.
    if (FNodeValue.find(L"--") != WideString::npos || (!FNodeValue.empty() && FNodeValue.back() == L'-'))
        RaiseXMLCode(5, 8);
    stream->BreakLine(true);
    stream->WriteText(L"<!--");
    stream->WriteText(ExpandLineFeeds(FNodeValue));
    stream->WriteText(L"-->");
    return false;
}

// ---------------------------------------------------------------------------------------------
// The document

bool TXMLDocument::WriteOpen(IXMLCharacterStream* stream, int& state)
{
    const auto& children = ReadableChildList()->Items();
    if (children.empty())
        return false;
    // Text beside the document element follows the rule of text inside elements.
    state = PlainFormatForMixedContent(stream, children);
    stream->IncIndent();
    return true;
}

void TXMLDocument::WriteBetween(IXMLCharacterStream* stream) { stream->BreakLine(true); }

void TXMLDocument::WriteClose(IXMLCharacterStream* stream, int state)
{
    stream->DecIndent();
    if (state >= 0)
        stream->SetOutputFormat(static_cast<TXMLOutputFormat>(state));
}

void TXMLDocument::SaveToStream(TStream* stream, TXMLOutputFormat format, WORD codePage)
{
    WORD declared;
    WideString encoding = Encoding();
    if (!encoding.empty() && LookupCodePage(encoding, declared))
        codePage = declared;
    IPtr<TXMLTextStream> writer(new TXMLTextStream(stream, codePage, true));
    writer->SetOutputFormat(format);
    WriteNode(writer.get());
    writer->Flush();
}

void TXMLDocument::Save(const WideString& fileName, TXMLOutputFormat format, WORD codePage)
{
    // The whole text is made first: a document that cannot be written leaves an existing file
    // as it was.
    TOwned<TMemoryStream> bytes(new TMemoryStream);
    SaveToStream(bytes.get(), format, codePage);
    TWideFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes->Memory(), static_cast<Integer>(bytes->Size()));
}

bool SaveXMLDocumentToFile(const IPtr<IXMLDocumentNode>& document, const WideString& fileName)
{
    if (!document)
        return false;
    try {
        document->Save(fileName, 2, 65001);
        return true;
    } catch (const Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;   // out of memory among them
    }
}
