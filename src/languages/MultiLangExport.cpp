// The language-file export: the program's form resources converted to XML and written as one
// language file, chosen by a command-line switch at start-up.
#include "MultiLang.h"

#include "WideFileUtils.h"

#include <bit>
#include <cstring>

// Reads binary form streams value by value, writes them as wide-character XML text, parses that
// text and gathers the elements into one language document. A start-up switch sets everything
// going: LoadLanguages asks MakeLanguageResource, which parses the command line, lists the
// program's form resources, converts each into the document's Forms element and saves the result
// before the program halts. StringsOnlyMode is set by the switch and read later by
// ExportFormResource, so the command line must be parsed before any resource is exported.
bool StringsOnlyMode = false;

namespace {

const char* const FormResourceType = MAKEINTRESOURCEA(10);   // RT_RCDATA

// The conversion of one form stream to XML text. The stream is read value by value; its object
// becomes an element, its simple properties attributes, its lists and collections child
// elements (a second pass over the properties) and its child objects nested elements.
class TFormStreamConverter {
public:
    TFormStreamConverter(TStream* input, TStream* output, bool stringsOnly)
        : FReader(input, 4096), FOutput(output), FStringsOnly(stringsOnly)
    {
    }

    void Convert()
    {
        // The signature has to be consumed first, because WriteObject expects the reader to stand
        // at an object's prefix. The last Flush hands over the text still below WriteWide's
        // threshold.
        FReader.ReadSignature();
        WriteObject();
        Flush();
    }

private:
    // ---- writing

    void WriteWide(std::wstring_view text)
    {
        // Skipped text leaves FWritten unchanged too, which is how WriteComplexProperty can tell
        // that a property produced nothing.
        if (FSilent > 0)
            return;
        FText += text;
        FWritten += text.size();
        // A piece is appended whole before the test, so the buffer may pass the limit: 2000
        // characters held plus 100 new ones are flushed together as 2100.
        if (FText.size() >= 2048)
            Flush();
    }
    void WriteAnsi(std::string_view text) { WriteWide(AnsiToWide(text)); }
    void Flush()
    {
        FOutput->WriteBuffer(FText.data(), static_cast<Integer>(FText.size() * sizeof(wchar_t)));
        FText.clear();
    }
    void WriteIndent() { WriteWide(WideString(static_cast<size_t>(2 * FLevel), L' ')); }
    void WriteNewLine()
    {
        WriteWide(L"\r\n");
        WriteIndent();
    }
    void WriteAttribute(std::wstring_view name, std::wstring_view value)
    {
        WriteWide(L" ");
        WriteWide(name);
        WriteWide(L"=\"");
        WriteWide(EscapeXMLText(value, true));
        WriteWide(L"\"");
    }

    // ---- reading values. The type of a value is its byte's low 7 bits.

    std::uint8_t ReadByte()
    {
        std::uint8_t b;
        FReader.Read(&b, 1);
        return b;
    }
    // Looks at the type without consuming it, while ReadType consumes it. Callers rely on the
    // difference to choose a branch and still leave the whole value for WriteValue or SkipValue.
    int NextType() { return FReader.NextValue() & 0x7F; }
    int ReadType() { return ReadByte() & 0x7F; }
    // A zero byte ends property lists, value lists, collections and child objects alike. This only
    // peeks, so each loop that stops on it must be followed by ReadEndOfList to step over the
    // byte.
    bool EndOfList() { return FReader.NextValue() == vaNull; }
    void ReadEndOfList()
    {
        if (ReadByte() != vaNull)
            throw EReadError("Invalid property value");
    }
    // A little-endian number, as Windows keeps them.
    template <class T>
    T ReadLE()
    {
        T value;
        FReader.Read(&value, sizeof value);
        return value;
    }
    // A 32-bit count, checked against what the stream still holds.
    size_t ReadCount(int unit)
    {
        // The product is formed in 64 bits, since a count near 4294967295 times 2 would wrap in
        // 32. The test comes before the caller allocates, so a damaged count raises an error and
        // not a huge allocation. The reader's position is used because the stream's own may run
        // ahead by what is buffered.
        Int64 count = ReadLE<std::uint32_t>();
        if (count * unit > FReader.Stream()->Size() - FReader.Position())
            throw EReadError("Stream read error");
        return static_cast<size_t>(count);
    }
    std::string ReadCounted()
    {
        std::string bytes(ReadCount(1), '\0');
        FReader.Read(bytes.data(), static_cast<Integer>(bytes.size()));
        return bytes;
    }
    // An integer value of type 2, 3, 4 or 19 after its type.
    Int64 ReadIntegerOf(int type)
    {
        switch (type) {
        case vaInt8: return ReadLE<std::int8_t>();
        case vaInt16: return ReadLE<std::int16_t>();
        case vaInt32: return ReadLE<std::int32_t>();
        // Any other type is read as 64 bits, so callers check with IsIntegerType first or arrive
        // from a matching case label.
        default: return ReadLE<std::int64_t>();
        }
    }
    static bool IsIntegerType(int type) { return type == vaInt8 || type == vaInt16 || type == vaInt32 || type == vaInt64; }
    static bool IsTextType(int type)
    {
        return type == vaString || type == vaLString || type == vaWString || type == vaUTF8String;
    }

    // Reads one value without writing it.
    void SkipValue()
    {
        // Skipping is WriteValue with output turned off, so both consume exactly the same bytes
        // and a new value type needs adding only there. FSilent is a counter and not a flag
        // because a skipped list skips its own values through this method again.
        ++FSilent;
        try {
            WriteValue();
        } catch (...) {
            --FSilent;
            throw;
        }
        --FSilent;
    }

    // ---- the writers

    void WriteObject()
    {
        // Starts afresh for each object. The nested WriteObject calls below reset it as well, so
        // the result is copied into a local before any child is read.
        FComplexCount = 0;
        AnsiString tag = WriteObjectHeader();
        ++FLevel;
        // Marks the first property so that the second pass can return to it. XML attributes must
        // all precede the closing bracket of the start tag, while lists become child elements,
        // hence one pass for each kind.
        const Int64 properties = FReader.Position();
        while (!EndOfList())
            WriteProperty(false);
        ReadEndOfList();
        const bool complex = FComplexCount > 0;
        bool opened = false;
        if (complex) {
            // The second pass reads the same properties again, including their end mark, and so
            // leaves the reader where the first pass did: at the child objects.
            FReader.SetPosition(properties);
            WriteWide(L">\r\n");
            opened = true;
            while (!EndOfList())
                WriteComplexProperty();
            ReadEndOfList();
        }
        bool children = false;
        while (!EndOfList()) {
            // The start tag is still open here when there was no list or collection, and the first
            // child closes it. Later children find it closed.
            if (!opened)
                WriteWide(L">\r\n");
            opened = children = true;
            WriteObject();
        }
        ReadEndOfList();
        --FLevel;
        // An object with only a Caption becomes one self-closed element such as <TLabel Name="L1"
        // Caption="Hi"/>. With a list, a collection or a child, the start tag is already closed
        // and a separate end tag is needed.
        if (!complex && !children) {
            WriteWide(L"/>\r\n");
        } else {
            WriteNewLine();
            WriteWide(L"</");
            WriteAnsi(tag);
            WriteWide(L">\r\n");
        }
    }

    AnsiString WriteObjectHeader()
    {
        TFilerFlags flags;
        int childPos = 0;
        FReader.ReadPrefix(flags, childPos);
        AnsiString className = FReader.ReadStr();
        AnsiString objectName = FReader.ReadStr();
        // An object without a name goes by its class name, both in error messages and as the
        // element name in strings-only mode. The returned string must equal the tag written here,
        // since WriteObject closes the element with it.
        FObjectName = objectName.empty() ? className : objectName;
        WriteIndent();
        WriteWide(L"<");
        if (FStringsOnly) {
            WriteAnsi(FObjectName);
            return FObjectName;
        }
        WriteAnsi(className);
        if (flags.Contains(ffInherited))
            WriteAttribute(L"FilerFlags", L"inherited");
        else if (flags.Contains(ffInline))
            WriteAttribute(L"FilerFlags", L"inline");
        if (flags.Contains(ffChildPos))
            WriteAttribute(L"ChildPos", IntToStrW(childPos));
        if (!objectName.empty())
            WriteAttribute(L"Name", AnsiToWide(objectName));
        return className;
    }

    void WriteProperty(bool noLeadingBlank)
    {
        FPropName = FReader.ReadStr();
        const int type = NextType();
        // In strings-only mode every value that is not text is read past as well. The value must
        // be consumed in either case, or the next ReadStr would take its bytes for a property
        // name.
        if (type == vaList || type == vaCollection || (FStringsOnly && !IsTextType(type))) {
            // Lists and collections come in the second pass; SkipValue counts them.
            SkipValue();
            return;
        }
        if (!noLeadingBlank)
            WriteWide(L" ");
        WriteAnsi(FPropName);
        WriteWide(L"=\"");
        // The value goes straight between the quotes, so WriteValue has to escape text itself,
        // quotation marks included.
        WriteValue();
        WriteWide(L"\"");
    }

    void WriteComplexProperty()
    {
        FPropName = FReader.ReadStr();
        const int type = NextType();
        if (type == vaList) {
            // Steps over the type byte that NextType only looked at, so that the loop starts at
            // the first value.
            ReadByte();
            WriteWide(L"<");
            WriteAnsi(FPropName);
            WriteWide(L">");
            ++FLevel;
            while (!EndOfList()) {
                WriteValue();
                // Every value is followed by a line break, the last one included: the values One
                // and Two give two lines, each with its own end.
                WriteWide(EscapeXMLText(L"\n", false));
            }
            ReadEndOfList();
            --FLevel;
            WriteWide(L"</");
            WriteAnsi(FPropName);
            WriteWide(L">");
        } else if (type == vaCollection) {
            ReadByte();
            // Copied because WriteProperty puts each item property's name into FPropName, and the
            // end tag would otherwise carry the last of those names.
            const AnsiString name = FPropName;
            WriteIndent();
            WriteWide(L"<");
            WriteAnsi(name);
            WriteWide(L">");
            ++FLevel;
            while (!EndOfList()) {
                WriteNewLine();
                // The blank after the tag name stands in for the one WriteProperty would put
                // before the first attribute. The item is closed as an empty element, so only its
                // simple properties appear in it.
                WriteWide(L"<item ");
                // An item's index (streams of inherited forms) as an attribute that no published
                // property can have, so translation passes it over.
                if (IsIntegerType(NextType()))
                    WriteWide(L"Filer-Index=\"" + IntToStrW(ReadIntegerOf(ReadType())) + L"\" ");
                if (ReadType() != vaList)
                    throw EReadError("Invalid property value");
                ++FLevel;
                bool first = true;
                while (!EndOfList()) {
                    // Measured with FWritten and not with the buffer's length, which falls back to
                    // 0 at a flush. If the first property is a number in strings-only mode,
                    // nothing is written and the next property still counts as the first.
                    const size_t before = FWritten;
                    WriteProperty(first);
                    // The first property written goes without a leading blank.
                    first = first && FWritten == before;
                }
                ReadEndOfList();
                --FLevel;
                WriteWide(L"/>");
            }
            ReadEndOfList();
            --FLevel;
            WriteNewLine();
            WriteWide(L"</");
            WriteAnsi(name);
            WriteWide(L">");
        } else {
            // Simple properties were already written as attributes in the first pass and are only
            // stepped over here.
            SkipValue();
        }
    }

    void WriteValue()
    {
        // Consumes one whole value, type byte included, whether or not output is on. An unknown
        // type has to raise an error, because its length is not known and the reader could not
        // find the next value.
        const int type = ReadType();
        switch (type) {
        case vaNull: WriteWide(L"Null"); break;
        case vaIdent: WriteAnsi(FReader.ReadStr()); break;
        case vaFalse: WriteWide(L"False"); break;
        case vaTrue: WriteWide(L"True"); break;
        case vaNil: WriteWide(L"nil"); break;
        case vaList:
            // The values of a list met here stay silent even when the caller is writing, so a list
            // inside a list adds no text of its own. WriteComplexProperty writes the outer list's
            // values itself.
            while (!EndOfList())
                SkipValue();
            ReadEndOfList();
            ++FComplexCount;
            break;
        case vaCollection:
            while (!EndOfList()) {
                // Each item is an optional integer index, a list mark, then pairs of name and
                // value up to an end mark. WriteComplexProperty reads the same layout, so the two
                // must change together.
                if (IsIntegerType(NextType()))
                    ReadIntegerOf(ReadType());
                if (ReadType() != vaList)
                    throw EReadError("Invalid property value");
                while (!EndOfList()) {
                    FReader.ReadStr();
                    SkipValue();
                }
                ReadEndOfList();
            }
            ReadEndOfList();
            ++FComplexCount;
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32:
        case vaInt64: WriteWide(IntToStrW(ReadIntegerOf(type))); break;
        case vaExtended: {
            std::uint8_t bytes[10];
            FReader.Read(bytes, sizeof bytes);
            WriteAnsi(FloatToStrF(ExtendedToDouble(bytes), ffFixed, 16, 18));
            break;
        }
        case vaDouble: WriteAnsi(FloatToStrF(std::bit_cast<double>(ReadLE<std::uint64_t>()), ffFixed, 16, 18)); break;
        case vaString: WriteWide(EscapeXMLText(AnsiToWide(FReader.ReadStr()), true)); break;
        case vaLString: WriteWide(EscapeXMLText(AnsiToWide(ReadCounted()), true)); break;
        case vaUTF8String: WriteWide(EscapeXMLText(UTF8Decode(ReadCounted()), true)); break;
        case vaWString: {
            // The count is in 16-bit units and not bytes, so ReadCount checks twice as many bytes:
            // 5 characters need 10 bytes left in the stream.
            WideString text(ReadCount(2), L'\0');
            for (wchar_t& c : text)
                c = static_cast<wchar_t>(ReadLE<std::uint16_t>());
            WriteWide(EscapeXMLText(text, true));
            break;
        }
        case vaBinary: WriteBinary(); break;
        case vaSet: {
            WriteWide(L"[");
            bool first = true;
            // A set is a run of names ended by an empty one, with no count before it. Two names
            // give [akLeft, akTop] and an empty set gives [].
            for (AnsiString name = FReader.ReadStr(); !name.empty(); name = FReader.ReadStr()) {
                if (!first)
                    WriteWide(L", ");
                WriteAnsi(name);
                first = false;
            }
            WriteWide(L"]");
            break;
        }
        case vaSingle: WriteAnsi(FloatToStr(std::bit_cast<float>(ReadLE<std::uint32_t>())) + "s"); break;
        // Currency is stored as a whole number of ten-thousandths, so 15000 becomes 1.5 with the
        // suffix c. The suffixes s, c and d tell single, currency and date values apart from plain
        // floating-point ones.
        case vaCurrency: WriteAnsi(FloatToStr(static_cast<double>(ReadLE<std::int64_t>()) / 10000.0) + "c"); break;
        case vaDate: WriteAnsi(FloatToStr(std::bit_cast<double>(ReadLE<std::uint64_t>())) + "d"); break;
        default:
            throw EReadError(Format("Error reading %s%s%s: %s", FObjectName, ".", FPropName, IntToStr(type)));
        }
    }

    // The bytes in rows of 32 as upper-case hexadecimal pairs; every row after a line break when
    // there is more than one row's worth.
    void WriteBinary()
    {
        const size_t count = ReadCount(1);
        ++FLevel;
        std::uint8_t row[32];
        for (size_t left = count; left > 0;) {
            // Tests the total and not what is left, so a short last row gets its break too: 40
            // bytes give rows of 32 and 8, each on a new line. Exactly 32 bytes also start on a
            // new line, while 31 stay on the current one.
            if (count >= 32)
                WriteWide(L"\r\n");
            const size_t n = std::min<size_t>(left, sizeof row);
            FReader.Read(row, static_cast<Integer>(n));
            WideString hex;
            for (size_t i = 0; i < n; ++i)
                hex += AnsiToWide(IntToHex(row[i], 2));
            WriteWide(hex);
            left -= n;
        }
        --FLevel;
    }

    TReader FReader;
    TStream* FOutput;
    bool FStringsOnly;
    WideString FText;          // written, not yet flushed
    size_t FWritten = 0;       // characters written in all
    int FSilent = 0;           // above 0 while a value is skipped
    // Nesting depth; WriteIndent puts two blanks for each level.
    int FLevel = 0;
    // Lists and collections read since the current object's header, nested ones included;
    // WriteObject only asks whether it is above 0.
    int FComplexCount = 0;
    AnsiString FObjectName;    // for the error message
    AnsiString FPropName;
};

// Writes the document as UTF-8 with its mark, indented, to a new file beside the target and
// then puts it in the target's place, so a failure leaves an earlier file as it was.
void SaveLanguageFile(const IPtr<IXMLDocumentNode>& document, const WideString& fileName)
{
    WideString target = WideExpandFileName(fileName);
    if (target.empty())
        target = fileName;
    auto fail = [&](DWORD error) {
        // Always throws, so nothing after a call to it runs.
        throw EFCreateError(Format("Cannot create file \"%s\". %s", WideToAnsi(target), SysErrorMessage(error)));
    };
    TOwned<TMemoryStream> bytes(New<TMemoryStream>());
    // The document is serialised in memory first, so a failure there happens before any file has
    // been created.
    document->SaveToStream(bytes.get(), 2, 65001);
    // The temporary file lies in the target's folder, because MoveFileExW without the copy flag
    // cannot move a file to another volume. The process number keeps two running exports from
    // writing the same temporary file.
    const WideString temp = target + L"." + IntToStrW(GetCurrentProcessId()) + L".tmp";
    HANDLE file = WideCreateFile(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(GetLastError());
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(bytes->Size());
    // WriteFile can succeed and still write less than asked, so the byte count is compared as
    // well.
    BOOL ok = WriteFile(file, bytes->Memory(), size, &written, nullptr) && written == size;
    DWORD error = ok ? 0 : GetLastError();
    // The file was opened without sharing and must be closed before it can be moved. A failed
    // close counts only if the write succeeded, so that the first error is the one reported.
    if (!CloseHandle(file) && ok) {
        ok = FALSE;
        error = GetLastError();
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = FALSE;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        // The error was saved earlier because DeleteFileW may change the last error. After a short
        // write it can be 0, and a general write fault is reported in its place.
        fail(error ? error : ERROR_WRITE_FAULT);
    }
}

} // namespace

void ConvertFormStream(TStream* input, TStream* output, bool stringsOnly)
{
    TFormStreamConverter(input, output, stringsOnly).Convert();
}

WideString FormStreamToText(TCustomMemoryStream* stream)
{
    // The converter's output is raw 16-bit characters without a byte order mark, so half the byte
    // size is the length; an odd last byte would be dropped.
    WideString text(static_cast<size_t>(stream->Size() / 2), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), stream->Memory(), text.size() * sizeof(wchar_t));
    return text;
}

IPtr<IXMLDocumentNode> FormResourceToXML(TStream* stream, bool stringsOnly)
{
    TOwned<TMemoryStream> text(New<TMemoryStream>());
    ConvertFormStream(stream, text.get(), stringsOnly);
    return NewXMLDocumentFromText(FormStreamToText(text.get()));
}

bool IsFormResource(HMODULE module, LPCSTR type, LPCSTR name)
{
    // The order matters: an integer resource name is a number in the pointer's place, and reading
    // name[0] from it would access an invalid address.
    if (IS_INTRESOURCE(name) || name[0] != 'T')
        return false;
    try {
        TResourceStream stream(module, AnsiString(name), type);
        char signature[4];
        // A resource shorter than four bytes fails the length test before the comparison. One that
        // cannot be opened ends in the handler and counts as no form.
        return stream.Read(signature, 4) == 4 && std::memcmp(signature, FilerSignature, 4) == 0;
    } catch (...) {
        return false;
    }
}

bool ExportFormResource(HMODULE module, const AnsiString& name, IXMLNode* root)
{
    TResourceStream stream(module, name, FormResourceType);
    IPtr<IXMLNode> forms = root->FindOrAddChild(L"Forms");
    IPtr<IXMLDocumentNode> converted = FormResourceToXML(&stream, StringsOnlyMode);
    IPtr<IXMLNode> element = converted->DocumentElement();
    if (!element) {
        OutputDebugStringA(Format("Form resource %s gave no XML element; not exported", name).c_str());
        return false;
    }
    forms->ChildNodes()->RemoveByName(AnsiToWide(name));
    // A deep copy made for the target document, since the converted element belongs to a document
    // of its own that is released when this function returns.
    forms->AppendChild(element->CloneNodeTo(root->OwnerDocument().get(), true));
    return true;
}

BOOL CALLBACK EnumFormResource(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    // Nothing that can raise runs here: an exception must not cross the system's frames.
    try {
        // Integer names are passed over because they are not strings. The others are stored as
        // copies in the caller's vector. If storing one fails, that name is left out and the
        // enumeration goes on.
        if (!IS_INTRESOURCE(name))
            reinterpret_cast<std::vector<AnsiString>*>(param)->push_back(name);
    } catch (...) {
    }
    return TRUE;
}

bool FindExportSwitch(const wchar_t* commandLine, bool& stringsOnly, WideString& fileName)
{
    // A host's and the new-instance command lines begin with the host window's number, read as
    // the browser window reads it (from the 8-bit command line). They carry text a web page chose
    // (the start URL with its cookies), which a host's quoting may split into arguments of their
    // own: no argument of such a command line is a switch.
    Integer number;
    if (TryStrToInt(Trim(ParamStrOf(WideToAnsi(commandLine).c_str(), 1)), number))
        return false;
    const int count = ParamCountOf(commandLine);
    auto find = [&](const wchar_t* name, WideString& value) {
        for (int i = 1; i <= count; ++i)
            if (WideMatchCmdLineSwitch(ParamStrOf(commandLine, i), name, {'-', '/'}, true, value))
                return true;
        return false;
    };
    WideString value;
    const wchar_t* defaultName;
    // MakeLangRes is looked for first and so wins when both switches are given, whatever their
    // order. Without either, stringsOnly and fileName keep the caller's values.
    if (find(L"MakeLangRes", value)) {
        stringsOnly = true;
        defaultName = L"MakeNewLang.dat";
    } else if (find(L"MakeFormRes", value)) {
        stringsOnly = false;
        defaultName = L"MakeForms.xml";
    } else {
        return false;
    }
    // Only one leading colon goes, so :C:\out.xml keeps the colon of its drive. A bare colon
    // leaves an empty value, which is why the default name is chosen after this step.
    if (!value.empty() && value[0] == L':')
        value.erase(0, 1);
    fileName = value.empty() ? WideString(defaultName) : value;
    return true;
}

bool MakeLanguageResource(const wchar_t* commandLine, WideString& fileName)
{
    // Stays empty unless the file has been saved, so a caller never sees a name for a file that
    // was not written.
    fileName.clear();
    WideString name;
    if (!FindExportSwitch(commandLine, StringsOnlyMode, name))
        return false;
    IPtr<IXMLDocumentNode> document = TXMLDocument::CreateWithRoot(L"LanguageResource");
    IPtr<IXMLNode> root = document->DocumentElement();
    std::vector<AnsiString> names;
    // The names are collected first and converted afterwards, because conversion can raise and
    // must not do so inside the system's callback. A failed enumeration returns false before any
    // file is touched.
    if (!EnumResourceNamesA(HInstance, FormResourceType, &EnumFormResource, reinterpret_cast<LONG_PTR>(&names)))
        return false;
    for (const AnsiString& resource : names)
        if (IsFormResource(HInstance, FormResourceType, resource.c_str()))
            ExportFormResource(HInstance, resource, root.get());
    SaveLanguageFile(document, name);
    fileName = name;
    return true;
}

bool MakeLanguageResource(WideString& fileName)
{
    return MakeLanguageResource(GetCommandLineW(), fileName);
}

int LoadLanguages(const WideString& mask)
{
    int count = LanguageMgr()->LoadLanguages(mask);
    WideString fileName;
    // Without an export switch this returns false and start-up continues with the languages
    // loaded. After an export the message is shown and Halt ends the program, so the count is not
    // returned.
    if (MakeLanguageResource(fileName)) {
        WideString text = L"Make language resource file successfully complete.\r\n" + fileName;
        MessageBoxW(nullptr, text.c_str(), L"Information", MB_ICONINFORMATION);
        Halt(0);
    }
    return count;
}
