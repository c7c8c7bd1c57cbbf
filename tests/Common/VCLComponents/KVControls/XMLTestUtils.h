// Helpers shared by the XML document model's tests: byte strings in and out of the model.
#pragma once

#include "ChildProcess.h"
#include "KVxmldom.h"

#include <memory>
#include <string>

// The UTF-16 little-endian bytes of a text, without a byte-order mark.
inline std::string Utf16Bytes(std::wstring_view text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

inline std::string Utf8Bytes(std::wstring_view text) { return UTF8Encode(text); }

inline TMemoryStream* NewByteStream(const std::string& bytes)
{
    auto* m = new TMemoryStream;
    if (!bytes.empty())
        m->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    m->SetPosition(0);
    return m;
}

inline std::string StreamBytes(TMemoryStream* m)
{
    return std::string(static_cast<const char*>(m->Memory()), static_cast<size_t>(m->Size()));
}

// A read stream over its own bytes.
struct TByteReader {
    TOwned<TMemoryStream> Bytes;
    IPtr<TXMLTextStream> Text;
    TXMLTextStream* get() const { return Text.get(); }
    TXMLTextStream* operator->() const { return Text.get(); }
};

inline TByteReader ReadStream(const std::string& bytes, WORD codePage)
{
    TByteReader r;
    r.Bytes.reset(NewByteStream(bytes));
    r.Text = IPtr<TXMLTextStream>(new TXMLTextStream(r.Bytes.get(), codePage, false));
    return r;
}

inline WideString ReadAllChars(TXMLTextStream* s)
{
    WideString text;
    wchar_t c;
    while (s->NextChar(c))
        text += c;
    return text;
}

// A document loaded from bytes; ok receives the load's result.
inline IPtr<IXMLDocumentNode> LoadBytes(const std::string& bytes, WORD codePage, bool* ok = nullptr)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    TOwned<TMemoryStream> m(NewByteStream(bytes));
    bool result = doc->LoadFromStream(m.get(), codePage);
    if (ok)
        *ok = result;
    return doc;
}

// A document's bytes as SaveToStream writes them.
inline std::string SaveBytes(IXMLDocumentNode* doc, TXMLOutputFormat format, WORD codePage)
{
    TOwned<TMemoryStream> m(new TMemoryStream);
    doc->SaveToStream(m.get(), format, codePage);
    return StreamBytes(m.get());
}

inline std::string Narrow(std::wstring_view s) { return UTF8Encode(s); }

// The whole content of a file.
inline std::string ReadFileBytes(const WideString& path)
{
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    std::string bytes(static_cast<size_t>(f.Size()), '\0');
    if (!bytes.empty())
        f.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
}
