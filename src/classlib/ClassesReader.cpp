// Reading form streams: values, and the components they describe.
//
// The byte layout of a form stream (integers little-endian):
//
//   stream     "TPF0" object
//   object     [prefix] name(class) name(object) property... 0 object... 0
//   prefix     present only when a flag is set: one byte 0xF0 + flags (bit 0 inherited, bit 1
//              child position, bit 2 inline); with bit 1 an integer value (the child's
//              position) follows
//   name       one length byte (0 to 239: the first byte of a class name is never taken for a
//              prefix) and that many 8-bit characters. A list of properties or children ends
//              with the byte 0, which reads as an empty name and as vaNull alike
//   property   name(the property, dotted for a sub-object's: Font.Height) value
//   value      one byte of value type, then by type:
//      0 vaNull        nothing; ends lists, collections and items
//      1 vaList        value... 0
//      2 vaInt8        1 byte, signed
//      3 vaInt16       2 bytes, signed
//      4 vaInt32       4 bytes, signed
//      5 vaExtended    10 bytes, the x87 80-bit float: 64-bit mantissa with its leading bit,
//                      then 15 bits of exponent (bias 16383) with the sign in the top bit
//      6 vaString      one length byte, 8-bit characters
//      7 vaIdent       one length byte, 8-bit characters
//      8 vaFalse       nothing
//      9 vaTrue        nothing
//     10 vaBinary      32-bit byte count, the bytes
//     11 vaSet         name... 0 (the names of the elements present)
//     12 vaLString     32-bit byte count, 8-bit characters
//     13 vaNil         nothing
//     14 vaCollection  item... 0; item = [integer value: the item's index] 1 property... 0
//     15 vaSingle      4-byte IEEE float
//     16 vaCurrency    8-byte signed integer of ten-thousandths
//     17 vaDate        8-byte IEEE double, days since 30 December 1899
//     18 vaWString     32-bit count of UTF-16 units, 2 bytes each
//     19 vaInt64       8 bytes, signed
//     20 vaUTF8String  32-bit byte count, UTF-8 characters
//     21 vaDouble      8-byte IEEE double
//   Every other type byte is an error.
#include "Classes.h"

#include <algorithm>
#include <bit>

KV_REGISTER(TFiler, c) {}
KV_REGISTER(TReader, c) {}

HINSTANCE HInstance = GetModuleHandleA(nullptr);

TFiler::TFiler(TStream* stream, int bufSize) : FStream(stream), FBufSize(std::max(bufSize, 16)) {}

namespace {

bool IsIntegerType(TValueType t)
{
    return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64;
}

bool IsTextType(TValueType t)
{
    return t == vaString || t == vaLString || t == vaWString || t == vaUTF8String;
}

AnsiString ComponentDisplayName(TComponent* c)
{
    return c->Name().empty() ? c->ClassName() : c->Name();
}

// A component of a registered class, made as New makes it.
TComponent* CreateComponent(const AnsiString& className, TComponent* owner)
{
    TClass cls = FindClass(className);
    if (!cls->InheritsFrom(TComponent::StaticClass()) || !cls->Construct)
        throw EReadError(Format("Class %s cannot be created from a form stream", className));
    return Constructed(static_cast<TComponent*>(cls->Construct(owner)));
}

// The resource type of form streams (RT_RCDATA).
const char* const FormResourceType = MAKEINTRESOURCEA(10);

} // namespace

TReader::TReader(TStream* stream, int bufSize) : TFiler(stream, bufSize), FBuffer(static_cast<size_t>(FBufSize))
{
    FBufStart = stream->Position();
}

TReader::~TReader()
{
    FStream->SetPosition(Position());
}

void TReader::Read(void* buffer, Integer count)
{
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
        if (FBufPos == FBufEnd) {
            FBufStart += FBufEnd;
            Integer n = FStream->Read(FBuffer.data(), FBufSize);
            if (n <= 0)
                throw EReadError("Stream read error");
            FBufPos = 0;
            FBufEnd = n;
        }
        Integer n = std::min(count, FBufEnd - FBufPos);
        std::memcpy(out, FBuffer.data() + FBufPos, static_cast<size_t>(n));
        FBufPos += n;
        out += n;
        count -= n;
    }
}

Int64 TReader::Position() const
{
    return FBufStart + FBufPos;
}

void TReader::SetPosition(Int64 position)
{
    if (position >= FBufStart && position <= FBufStart + FBufEnd) {
        FBufPos = static_cast<Integer>(position - FBufStart);
        return;
    }
    FStream->SetPosition(position);
    FBufStart = position;
    FBufPos = FBufEnd = 0;
}

std::uint8_t TReader::ReadByte()
{
    std::uint8_t b;
    Read(&b, 1);
    return b;
}

namespace {

template <class T>
T ReadLE(TReader& r)
{
    std::uint8_t bytes[sizeof(T)];
    r.Read(bytes, sizeof bytes);
    std::uint64_t v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = (v << 8) | bytes[i];
    return static_cast<T>(v);
}

// A 32-bit count of what follows, checked against what the stream still holds, so a broken
// stream raises instead of asking for gigabytes.
Int64 ReadCount(TReader& r, int unit)
{
    Int64 count = ReadLE<std::uint32_t>(r);
    if (count * unit > r.Stream()->Size() - r.Position())
        throw EReadError("Stream read error");
    return count;
}

// The bytes of a vaLString, vaUTF8String or vaBinary value after its type.
std::string ReadCountedBytes(TReader& r)
{
    std::string bytes(static_cast<size_t>(ReadCount(r, 1)), '\0');
    r.Read(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
}

void SkipBytes(TReader& r, Int64 count)
{
    char scratch[256];
    while (count > 0) {
        Integer n = static_cast<Integer>(std::min<Int64>(count, sizeof scratch));
        r.Read(scratch, n);
        count -= n;
    }
}

} // namespace

void TReader::PropValueError()
{
    throw EReadError("Invalid property value");
}

TValueType TReader::NextValue()
{
    TValueType t = static_cast<TValueType>(ReadByte());
    --FBufPos;   // the byte just read is still in the buffer
    return t;
}

TValueType TReader::ReadValue()
{
    return static_cast<TValueType>(ReadByte());
}

void TReader::CheckValue(TValueType type)
{
    if (ReadValue() != type) {
        SetPosition(Position() - 1);
        PropValueError();
    }
}

bool TReader::EndOfList()
{
    return NextValue() == vaNull;
}

void TReader::ReadSignature()
{
    char sig[4];
    Read(sig, 4);
    if (std::memcmp(sig, FilerSignature, 4) != 0)
        throw EReadError("Invalid stream format");
}

void TReader::ReadPrefix(TFilerFlags& flags, int& childPos)
{
    flags = {};
    childPos = 0;
    std::uint8_t b = static_cast<std::uint8_t>(NextValue());
    if ((b & 0xF0) != 0xF0)
        return;
    ReadByte();
    flags = TFilerFlags::FromBits(b & 7);
    if (flags.Contains(ffChildPos))
        childPos = ReadInteger();
}

AnsiString TReader::ReadStr()
{
    std::uint8_t n = ReadByte();
    AnsiString s(n, '\0');
    Read(s.data(), n);
    return s;
}

Integer TReader::ReadInteger()
{
    Int64 v = ReadInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        PropValueError();
    return static_cast<Integer>(v);
}

Int64 TReader::ReadInt64()
{
    switch (NextValue()) {
    case vaInt8: ReadValue(); return ReadLE<std::int8_t>(*this);
    case vaInt16: ReadValue(); return ReadLE<std::int16_t>(*this);
    case vaInt32: ReadValue(); return ReadLE<std::int32_t>(*this);
    case vaInt64: ReadValue(); return ReadLE<std::int64_t>(*this);
    default: PropValueError();
    }
}

double TReader::ReadFloat()
{
    switch (NextValue()) {
    case vaExtended: {
        ReadValue();
        std::uint8_t bytes[10];
        Read(bytes, sizeof bytes);
        return ExtendedToDouble(bytes);
    }
    case vaSingle: return ReadSingle();
    case vaDouble: return ReadDouble();
    case vaCurrency: return ReadCurrency();
    case vaDate: return ReadDate();
    default: return static_cast<double>(ReadInt64());
    }
}

float TReader::ReadSingle()
{
    CheckValue(vaSingle);
    return std::bit_cast<float>(ReadLE<std::uint32_t>(*this));
}

double TReader::ReadDouble()
{
    CheckValue(vaDouble);
    return std::bit_cast<double>(ReadLE<std::uint64_t>(*this));
}

double TReader::ReadCurrency()
{
    CheckValue(vaCurrency);
    return static_cast<double>(ReadLE<std::int64_t>(*this)) / 10000.0;
}

double TReader::ReadDate()
{
    CheckValue(vaDate);
    return std::bit_cast<double>(ReadLE<std::uint64_t>(*this));
}

WideString TReader::ReadWideString()
{
    switch (NextValue()) {
    case vaWString: {
        ReadValue();
        Int64 n = ReadCount(*this, 2);
        WideString s(static_cast<size_t>(n), L'\0');
        for (wchar_t& c : s)
            c = static_cast<wchar_t>(ReadLE<std::uint16_t>(*this));
        return s;
    }
    case vaUTF8String:
        ReadValue();
        return UTF8Decode(ReadCountedBytes(*this));
    default:
        return AnsiToWide(ReadString());
    }
}

AnsiString TReader::ReadString()
{
    TValueType t = ReadValue();
    switch (t) {
    case vaString: return ReadStr();
    case vaLString: return ReadCountedBytes(*this);
    // A UTF-8 text read as 8-bit text goes through the wide form.
    case vaUTF8String: return WideToAnsi(UTF8Decode(ReadCountedBytes(*this)));
    case vaWString:
        SetPosition(Position() - 1);
        return WideToAnsi(ReadWideString());
    default:
        SetPosition(Position() - 1);
        PropValueError();
    }
}

AnsiString TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default:
        SetPosition(Position() - 1);
        PropValueError();
    }
}

bool TReader::ReadBoolean()
{
    TValueType t = NextValue();
    if (t != vaTrue && t != vaFalse)
        PropValueError();
    ReadValue();
    return t == vaTrue;
}

std::vector<AnsiString> TReader::ReadSet()
{
    CheckValue(vaSet);
    std::vector<AnsiString> names;
    for (AnsiString n = ReadStr(); !n.empty(); n = ReadStr())
        names.push_back(n);
    return names;
}

std::string TReader::ReadBinary()
{
    CheckValue(vaBinary);
    return ReadCountedBytes(*this);
}

void TReader::SkipValue()
{
    TValueType t = ReadValue();
    switch (t) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil: break;
    case vaList:
        while (!EndOfList())
            SkipValue();
        ReadListEnd();
        break;
    case vaInt8: SkipBytes(*this, 1); break;
    case vaInt16: SkipBytes(*this, 2); break;
    case vaInt32:
    case vaSingle: SkipBytes(*this, 4); break;
    case vaExtended: SkipBytes(*this, 10); break;
    case vaString:
    case vaIdent: SkipBytes(*this, ReadByte()); break;
    case vaBinary:
    case vaLString:
    case vaUTF8String: SkipBytes(*this, ReadCount(*this, 1)); break;
    case vaWString: SkipBytes(*this, 2 * ReadCount(*this, 2)); break;
    case vaSet:
        while (!ReadStr().empty()) {
        }
        break;
    case vaCollection:
        while (!EndOfList()) {
            if (IsIntegerType(NextValue()))
                SkipValue();
            ReadListBegin();
            while (!EndOfList())
                SkipProperty();
            ReadListEnd();
        }
        ReadListEnd();
        break;
    case vaCurrency:
    case vaDate:
    case vaInt64:
    case vaDouble: SkipBytes(*this, 8); break;
    default: throw EReadError(Format("Invalid value type %d", static_cast<int>(t)));
    }
}

void TReader::SkipProperty()
{
    ReadStr();
    SkipValue();
}

// ---------------------------------------------------------------------------------------------
// Components

void TReader::DefineProperty(const AnsiString& name, const TReaderProc& readData, const TWriterProc&, bool)
{
    if (!FDefinedFound && readData && SameText(name, FDefinedName)) {
        FDefinedFound = true;
        readData(this);
    }
}

void TReader::DefineBinaryProperty(const AnsiString& name, const TStreamProc& readData, const TStreamProc&, bool)
{
    if (!FDefinedFound && readData && SameText(name, FDefinedName)) {
        FDefinedFound = true;
        std::string bytes = ReadBinary();
        TMemoryStream data;
        data.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
        data.SetPosition(0);
        readData(&data);
    }
}

void TReader::ReadProperty(TPersistent* instance)
{
    AnsiString name = ReadStr();
    try {
        ReadNamedProperty(instance, name);
    } catch (const Exception& e) {
        throw EReadError(Format("Error reading %s.%s: %s", FObjectName, name, e.Message()));
    }
}

void TReader::ReadNamedProperty(TPersistent* instance, const AnsiString& name)
{
    FPropName = name;
    // Dotted names reach sub-objects: Font.Height is the Height of the Font property's object.
    TPersistent* target = instance;
    std::string_view path = FPropName;
    for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
        std::string_view head = path.substr(0, dot);
        const TPropInfo* p = GetPropInfo(target, head);
        if (!p || p->Type()->Kind != tkClass)
            throw EPropertyError(Format("Property %s does not exist", AnsiString(head)));
        target = dynamic_cast<TPersistent*>(typinfo_detail::FromValue<TObject*>(GetPropValue(target, p)));
        if (!target)
            PropValueError();
        path = path.substr(dot + 1);
    }
    if (const TPropInfo* p = GetPropInfo(target, path)) {
        ReadPropertyValue(target, p);
        return;
    }
    FDefinedName = AnsiString(path);
    FDefinedFound = false;
    target->DefineProperties(this);
    if (!FDefinedFound)
        throw EPropertyError(Format("Property %s does not exist", FDefinedName));
}

void TReader::ReadPropertyValue(TPersistent* instance, const TPropInfo* prop)
{
    const TTypeInfo* type = prop->Type();
    TValueType t = NextValue();
    switch (type->Kind) {
    case tkInteger:
    case tkInt64:
        if (t == vaIdent) {
            // Integers that streams write as identifiers: colours, character sets.
            AnsiString ident = ReadIdent();
            Integer v = 0;
            if (!type->IdentToInt || !type->IdentToInt(ident, v))
                PropValueError();
            SetPropValue(instance, prop, Int64(v));
        } else
            SetPropValue(instance, prop, ReadInt64());
        break;
    case tkChar:
    case tkWChar:
        if (IsTextType(t)) {
            WideString w = ReadWideString();
            AnsiString a = WideToAnsi(w);
            if (w.size() != 1)
                PropValueError();
            SetPropValue(instance, prop, Int64(type->Kind == tkChar ? static_cast<unsigned char>(a[0]) : w[0]));
        } else
            SetPropValue(instance, prop, ReadInt64());
        break;
    case tkEnumeration: {
        Int64 v;
        if (t == vaFalse || t == vaTrue)
            v = ReadBoolean();
        else {
            v = GetEnumValue(type, ReadIdent());
            if (v < 0)
                PropValueError();
        }
        SetPropValue(instance, prop, v);
        break;
    }
    case tkSet: {
        const TTypeInfo* element = type->ElementType ? type->ElementType() : nullptr;
        std::uint64_t bits = 0;
        for (const AnsiString& n : ReadSet()) {
            int v = GetEnumValue(element, n);
            if (v < 0 || v >= 64)
                PropValueError();
            bits |= std::uint64_t(1) << v;
        }
        SetPropValue(instance, prop, static_cast<Int64>(bits));
        break;
    }
    case tkFloat:
        SetPropValue(instance, prop, ReadFloat());
        break;
    case tkString:
    case tkLString:
        SetPropValue(instance, prop, ReadString());
        break;
    case tkWString:
        SetPropValue(instance, prop, ReadWideString());
        break;
    case tkClass:
        if (t == vaNil) {
            ReadValue();
            SetPropValue(instance, prop, static_cast<TObject*>(nullptr));
        } else if (t == vaIdent) {
            // A component named in the stream may come later: set once everything is read.
            FFixups.push_back({instance, prop, FObjectName, FPropName, ReadIdent()});
        } else if (t == vaCollection) {
            auto* collection = dynamic_cast<TCollection*>(typinfo_detail::FromValue<TObject*>(GetPropValue(instance, prop)));
            if (!collection)
                PropValueError();
            ReadCollection(collection);
        } else
            PropValueError();
        break;
    case tkMethod:
        if (t == vaNil) {
            ReadValue();
            SetPropValue(instance, prop, TMethodValue{});
        } else {
            AnsiString name = ReadIdent();
            TMethodValue method = MethodByName(FRoot, name);
            if (!method)
                throw EReadError(Format("Method %s not found", name));
            SetPropValue(instance, prop, method);
        }
        break;
    default:
        PropValueError();
    }
}

void TReader::ReadCollection(TCollection* collection)
{
    CheckValue(vaCollection);
    collection->BeginUpdate();
    try {
        collection->Clear();
        while (!EndOfList()) {
            if (IsIntegerType(NextValue()))
                ReadInteger();   // the item's index matters only to inherited forms
            ReadListBegin();
            TCollectionItem* item = collection->Add();
            while (!EndOfList())
                ReadNamedProperty(item, ReadStr());
            ReadListEnd();
        }
        ReadListEnd();
    } catch (...) {
        collection->EndUpdate();
        throw;
    }
    collection->EndUpdate();
}

TComponent* TReader::ReadComponent(TComponent* component)
{
    TFilerFlags flags;
    int childPos = 0;
    ReadPrefix(flags, childPos);
    AnsiString className = ReadStr();
    AnsiString name = ReadStr();
    TComponent* result = component;
    bool created = false;
    if (!result && flags.Contains(ffInherited)) {
        result = FOwner ? FOwner->FindComponent(name) : nullptr;
        if (!result)
            throw EReadError(Format("Ancestor for '%s' not found", name));
    } else if (!result) {
        result = CreateComponent(className, FOwner);
        created = true;
    }
    try {
        result->SetLoading(true);
        result->SetReading(true);
        if (created)
            result->SetName(name);
        FLoaded.push_back(result);
        if (created && FParent)
            result->SetParentComponent(FParent);
        if (flags.Contains(ffChildPos) && FParent)
            FParent->SetChildOrder(result, childPos);
        FObjectName = ComponentDisplayName(result);
        while (!EndOfList())
            ReadProperty(result);
        ReadListEnd();
        TComponent* savedOwner = FOwner;
        TComponent* savedParent = FParent;
        if (TComponent* childOwner = result->GetChildOwner())
            FOwner = childOwner;
        FParent = result->GetChildParent();
        try {
            while (!EndOfList())
                ReadComponent(nullptr);
            ReadListEnd();
        } catch (...) {
            FOwner = savedOwner;
            FParent = savedParent;
            throw;
        }
        FOwner = savedOwner;
        FParent = savedParent;
        result->SetReading(false);
    } catch (...) {
        if (created) {
            FLoaded.erase(std::remove(FLoaded.begin(), FLoaded.end(), result), FLoaded.end());
            Free(result);
        }
        throw;
    }
    return result;
}

void TReader::ClearLoading()
{
    for (TComponent* c : FLoaded) {
        c->SetReading(false);
        c->SetLoading(false);
    }
    FLoaded.clear();
    FFixups.clear();
}

void TReader::FixupReferences()
{
    std::vector<Fixup> fixups;
    fixups.swap(FFixups);
    for (const Fixup& f : fixups) {
        // A reference names the root, a component of the root, or (dotted) a component owned
        // by one of those.
        TComponent* target = nullptr;
        std::string_view path = f.Reference;
        size_t dot = path.find('.');
        std::string_view first = path.substr(0, dot);
        target = SameText(first, FRoot->Name()) ? FRoot : FRoot->FindComponent(first);
        while (target && dot != std::string_view::npos) {
            path = path.substr(dot + 1);
            dot = path.find('.');
            target = target->FindComponent(path.substr(0, dot));
        }
        try {
            if (!target)
                throw EReadError(Format("Component %s not found", f.Reference));
            SetPropValue(f.Instance, f.Prop, static_cast<TObject*>(target));
        } catch (const Exception& e) {
            throw EReadError(Format("Error reading %s.%s: %s", f.ObjectName, f.PropName, e.Message()));
        }
    }
}

TComponent* TReader::ReadRootComponent(TComponent* root)
{
    ReadSignature();
    TFilerFlags flags;
    int childPos = 0;
    ReadPrefix(flags, childPos);
    AnsiString className = ReadStr();
    AnsiString name = ReadStr();
    bool created = false;
    if (!root) {
        root = CreateComponent(className, nullptr);
        created = true;
    }
    FRoot = root;
    FOwner = root;
    FParent = root->GetChildParent();
    FLoaded.clear();
    FFixups.clear();
    try {
        root->SetLoading(true);
        root->SetReading(true);
        FLoaded.push_back(root);
        // Two roots of one class under one owner (two windows of a form) get distinct names.
        AnsiString unique = name;
        for (int i = 1; root->Owner() && !unique.empty(); ++i) {
            TComponent* other = root->Owner()->FindComponent(unique);
            if (!other || other == root)
                break;
            unique = Format("%s_%d", name, i);
        }
        root->SetName(unique);
        FObjectName = ComponentDisplayName(root);
        while (!EndOfList())
            ReadProperty(root);
        ReadListEnd();
        while (!EndOfList())
            ReadComponent(nullptr);
        ReadListEnd();
        FixupReferences();
        for (TFieldBase* field : root->Fields())
            if (!field->Component())
                throw EReadError(Format("Field %s.%s has no component of class %s in the form resource",
                                        root->ClassName(), field->Name(), field->FieldClass()->Name));
        root->SetReading(false);
        // Loaded in reading order: a parent before its children.
        std::vector<TComponent*> loaded;
        loaded.swap(FLoaded);
        try {
            for (TComponent* c : loaded)
                c->Loaded();
        } catch (...) {
            FLoaded.swap(loaded);
            throw;
        }
    } catch (...) {
        ClearLoading();
        if (created)
            Free(root);
        throw;
    }
    return root;
}

// ---------------------------------------------------------------------------------------------

TComponent* ReadComponentFromStream(TStream* stream, TComponent* instance)
{
    TReader reader(stream);
    return reader.ReadRootComponent(instance);
}

bool InitInheritedComponent(TComponent* instance, TClass rootAncestor)
{
    for (TClass cls = instance->ClassType(); cls && cls != rootAncestor; cls = cls->Parent) {
        if (!FindResourceA(HInstance, cls->Name, FormResourceType))
            continue;
        TResourceStream stream(HInstance, cls->Name, FormResourceType);
        ReadComponentFromStream(&stream, instance);
        return true;
    }
    return false;
}
