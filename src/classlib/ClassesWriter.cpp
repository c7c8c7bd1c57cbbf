// Writing form streams value by value, through the encoder the form compiler uses too.
#include "Classes.h"

#include <algorithm>
#include <cmath>

// Turns a component tree into the bytes of a form stream. The methods for single values append
// encoded bytes to FOut through Encode, and FlushBuffer hands what is pending to FStream.
// WriteRootComponent sets FRoot and descends: WriteComponent frames a component and its children,
// WriteProperties goes through the properties, and WriteProperty picks an encoding by type kind.
// FRoot decides how references and event handlers are named; FPropPath holds the name prefix while
// a nested object is written.
KV_REGISTER(TWriter, c) {}

TWriter::TWriter(TStream* stream, int bufSize) : TFiler(stream, bufSize)
{
    FOut.Bytes.reserve(static_cast<size_t>(FBufSize) * 2);
}

TWriter::~TWriter()
{
    // No exception may leave a destructor, so a failed write is swallowed here. A caller that must
    // learn of it flushes first, as WriteComponentToStream does.
    try {
        FlushBuffer();
    } catch (const Exception&) {
    }
}

void TWriter::FlushBuffer()
{
    if (FOut.Bytes.empty())
        return;
    // Swapped out before the write: if WriteBuffer raises, FOut is already empty and the
    // destructor does not send the same bytes again.
    std::string bytes;
    bytes.swap(FOut.Bytes);
    FStream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TWriter::Write(const void* buffer, Integer count)
{
    Encode([&](TFormEncoder& e) { e.Bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(count)); });
}

Int64 TWriter::Position() const
{
    // Counts the bytes still pending, so no flush is needed: 100 in the stream and 20 in FOut give
    // 120.
    return FStream->Position() + static_cast<Int64>(FOut.Bytes.size());
}

void TWriter::WritePrefix(TFilerFlags flags, int childPos)
{
    Encode([&](TFormEncoder& e) { e.WritePrefix(static_cast<unsigned>(flags.Bits()), childPos); });
}

void TWriter::WriteStr(const AnsiString& s)
{
    Encode([&](TFormEncoder& e) { e.WriteStr(s); });
}

void TWriter::WriteValue(TValueType type)
{
    Encode([&](TFormEncoder& e) { e.WriteValue(type); });
}

void TWriter::WriteInteger(Int64 value)
{
    Encode([&](TFormEncoder& e) { e.WriteInteger(value); });
}

void TWriter::WriteFloat(double value)
{
    Encode([&](TFormEncoder& e) { e.WriteExtended(value); });
}

void TWriter::WriteSingle(float value)
{
    Encode([&](TFormEncoder& e) { e.WriteSingle(value); });
}

void TWriter::WriteDouble(double value)
{
    Encode([&](TFormEncoder& e) { e.WriteDouble(value); });
}

void TWriter::WriteCurrency(double value)
{
    // Written as a negation so that NaN, which fails every comparison, is rejected too. The limit
    // keeps the scaled value below 9.2e18, within a 64-bit integer.
    if (!(std::fabs(value) < 9.2e14))
        throw EWriteError("Currency value out of range");
    // Scaled to whole ten-thousandths: 1.5 becomes 15000.
    Encode([&](TFormEncoder& e) { e.WriteCurrency(std::llround(value * 10000)); });
}

void TWriter::WriteDate(double value)
{
    Encode([&](TFormEncoder& e) { e.WriteDate(value); });
}

void TWriter::WriteString(const AnsiString& s)
{
    Encode([&](TFormEncoder& e) { e.WriteString(s); });
}

void TWriter::WriteWideString(const WideString& s)
{
    Encode([&](TFormEncoder& e) { e.WriteWideString(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size())); });
}

void TWriter::WriteUTF8String(const AnsiString& s)
{
    Encode([&](TFormEncoder& e) { e.WriteUTF8String(s); });
}

void TWriter::WriteIdent(const AnsiString& ident)
{
    Encode([&](TFormEncoder& e) { e.WriteIdent(ident); });
}

void TWriter::WriteBoolean(bool value)
{
    Encode([&](TFormEncoder& e) { e.WriteBoolean(value); });
}

void TWriter::WriteSet(const std::vector<AnsiString>& names)
{
    Encode([&](TFormEncoder& e) { e.WriteSet(names); });
}

void TWriter::WriteBinary(const void* data, size_t count)
{
    Encode([&](TFormEncoder& e) { e.WriteBinary(data, count); });
}

// ---------------------------------------------------------------------------------------------
// Components

void TWriter::WriteRootComponent(TComponent* root)
{
    // Set before anything is written, because naming references and handlers and listing children
    // all depend on it.
    FRoot = root;
    WriteSignature();
    WriteComponent(root);
}

void TWriter::WriteComponent(TComponent* component)
{
    component->SetWriting(true);
    try {
        WritePrefix({}, 0);
        WriteStr(component->ClassName());
        WriteStr(component->Name());
        WriteProperties(component);
        // Ends the properties; the second list end, below, ends the children. Both are written
        // even when there is nothing before them.
        WriteListEnd();
        component->GetChildren([this](TComponent* child) { WriteComponent(child); }, FRoot);
        WriteListEnd();
    } catch (...) {
        component->SetWriting(false);
        throw;
    }
    component->SetWriting(false);
}

void TWriter::WriteProperties(TPersistent* instance)
{
    for (const TPropInfo* prop : GetPropList(instance->ClassType()))
        WriteProperty(instance, prop);
    // The object calls back into DefineProperty and DefineBinaryProperty, whose entries therefore
    // follow the published properties.
    instance->DefineProperties(this);
}

// An empty result makes WriteProperty leave the reference out. For Edit1 owned by Frame1, itself
// owned by the root, the loop yields "Frame1.Edit1"; an unnamed owner on the way gives an empty
// result.
AnsiString TWriter::ReferenceName(TComponent* component) const
{
    if (component == FRoot)
        return FRoot->Name();
    // The path of names below the root, or Owner.Name for a component of another root.
    AnsiString path = component->Name();
    for (TComponent* owner = component->Owner(); owner && owner != FRoot; owner = owner->Owner()) {
        if (!owner->Owner() || owner->Name().empty())
            return owner->Name().empty() ? AnsiString() : owner->Name() + "." + path;
        path = owner->Name() + "." + path;
    }
    return component->Name().empty() ? AnsiString() : path;
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo* prop)
{
    // A write-only property has nothing to write.
    if (!prop->Get || !prop->IsStored(instance))
        return;
    const TTypeInfo* type = prop->Type();
    TPropValue value = prop->Get(instance);
    AnsiString name = FPropPath + prop->Name;
    // Object and method properties are handled before the setter test below, so a nested object
    // without a setter still has its contents written. A null object matches none of the casts and
    // writes nothing.
    if (type->Kind == tkClass) {
        TObject* obj = typinfo_detail::FromValue<TObject*>(value);
        if (auto* component = dynamic_cast<TComponent*>(obj)) {
            AnsiString ref = prop->Set ? ReferenceName(component) : AnsiString();
            if (!ref.empty()) {
                WriteStr(name);
                WriteIdent(ref);
            }
        } else if (auto* collection = dynamic_cast<TCollection*>(obj)) {
            WriteStr(name);
            WriteValue(vaCollection);
            // Names inside an item are relative to that item, so the prefix is cleared for the
            // items and put back afterwards.
            AnsiString saved = std::exchange(FPropPath, AnsiString());
            for (int i = 0; i < collection->Count(); ++i) {
                WriteListBegin();
                WriteProperties(collection->Items(i));
                WriteListEnd();
            }
            FPropPath = saved;
            WriteListEnd();
        } else if (auto* sub = dynamic_cast<TPersistent*>(obj)) {
            // Nested objects are flattened into dotted names: Color inside Font is written as
            // "Font.Color".
            AnsiString saved = std::exchange(FPropPath, name + ".");
            WriteProperties(sub);
            FPropPath = saved;
        }
        return;
    }
    if (type->Kind == tkMethod) {
        AnsiString method = PublishedMethodName(FRoot, std::get<TMethodValue>(value));
        if (!method.empty()) {
            WriteStr(name);
            WriteIdent(method);
        }
        return;
    }
    if (!prop->Set)
        return;
    switch (type->Kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: {
        Int64 v = std::get<Int64>(value);
        // Without a declared default the value is written whatever it is.
        if (prop->Default && *prop->Default == v)
            return;
        WriteStr(name);
        AnsiString ident;
        if (type->Kind == tkEnumeration && type == BooleanTypeInfo())
            WriteBoolean(v != 0);
        else if (type->Kind == tkEnumeration)
            WriteIdent(GetEnumName(type, v));
        else if (type->Kind == tkSet) {
            const TTypeInfo* element = type->ElementType ? type->ElementType() : nullptr;
            std::vector<AnsiString> names;
            // Each set bit stands for the element with that ordinal: 5 gives the names of elements
            // 0 and 2.
            for (int i = 0; i < 64; ++i)
                if (static_cast<std::uint64_t>(v) & (std::uint64_t(1) << i))
                    names.push_back(GetEnumName(element, i));
            WriteSet(names);
        } else if (type->Kind == tkChar)
            WriteString(AnsiString(1, static_cast<char>(v)));
        else if (type->Kind == tkWChar)
            WriteWideString(WideString(1, static_cast<wchar_t>(v)));
        else if (type->IntToIdent && v >= INT32_MIN && v <= INT32_MAX && type->IntToIdent(static_cast<Integer>(v), ident))
            WriteIdent(ident);
        else
            WriteInteger(v);
        return;
    }
    // Floats are not compared with a default, so zero is written too.
    case tkFloat:
        WriteStr(name);
        WriteFloat(std::get<double>(value));
        return;
    case tkString:
    case tkLString: {
        AnsiString s = typinfo_detail::FromValue<AnsiString>(value);
        if (!s.empty()) {
            WriteStr(name);
            WriteString(s);
        }
        return;
    }
    case tkWString: {
        WideString s = typinfo_detail::FromValue<WideString>(value);
        if (s.empty())
            return;
        WriteStr(name);
        // Text made only of ASCII characters goes out as a plain string; a single character from
        // 0x80 up selects the wide form.
        if (std::all_of(s.begin(), s.end(), [](wchar_t c) { return c < 0x80; }))
            WriteString(WideToAnsi(s));
        else
            WriteWideString(s);
        return;
    }
    default:
        return;
    }
}

void WriteComponentToStream(TStream* stream, TComponent* root)
{
    TWriter writer(stream);
    writer.WriteRootComponent(root);
    writer.FlushBuffer();
}

void TWriter::DefineProperty(const AnsiString& name, const TReaderProc&, const TWriterProc& writeData, bool hasData)
{
    if (hasData && writeData) {
        WriteStr(FPropPath + name);
        // Only the name has been written so far; the callback must supply the value.
        writeData(this);
    }
}

void TWriter::DefineBinaryProperty(const AnsiString& name, const TStreamProc&, const TStreamProc& writeData, bool hasData)
{
    if (hasData && writeData) {
        // Collected in memory first, because WriteBinary needs the size. If the callback raises,
        // no name without a value is left behind.
        TMemoryStream data;
        writeData(&data);
        WriteStr(FPropPath + name);
        WriteBinary(data.Memory(), static_cast<size_t>(data.Size()));
    }
}
