// The language-file export: its switches, the conversion of form streams to XML, and the export
// of this program's form resources (the browser window's and the test form's).
#include "LangTestForms.h"
#include "TestStreams.h"

#include <gtest/gtest.h>


namespace {

// A form stream of one object "Thing" of class TThing whose properties the callback writes.
std::string ThingStream(const std::function<void(TFormEncoder&)>& properties, const std::string& name = "Thing",
                        unsigned flags = 0, int childPos = 0)
{
    // The bytes follow the order in which a form stream is read: signature, prefix, class name,
    // object name, properties, children. The callback writes only name and value pairs. The two
    // list ends below are both needed, the first for the property list and the second for the
    // empty child list.
    TFormEncoder e;
    e.WriteSignature();
    e.WritePrefix(flags, childPos);
    e.WriteStr("TThing");
    e.WriteStr(name);
    properties(e);
    e.WriteListEnd();   // properties
    e.WriteListEnd();   // children
    return e.Bytes;
}

// Returns the XML as written, with its character references and line breaks still visible.
// ConvertElement parses the XML instead, which hides those details, so a test of the exact
// spelling has to use this one.
WideString ConvertText(const std::string& stream, bool stringsOnly)
{
    TStringStream input(stream);
    TOwned<TMemoryStream> output(New<TMemoryStream>());
    ConvertFormStream(&input, output.get(), stringsOnly);
    return FormStreamToText(output.get());
}

// Only the root element is returned. The local document pointer is released here, so callers go on
// reading attributes and children through the element alone.
IPtr<IXMLNode> ConvertElement(const std::string& stream, bool stringsOnly)
{
    TStringStream input(stream);
    IPtr<IXMLDocumentNode> document = FormResourceToXML(&input, stringsOnly);
    return document->DocumentElement();
}

// The element below node at the path of element names ("Forms/frmWebPage/actWeb").
IPtr<IXMLNode> At(IXMLNode* node, const std::vector<const wchar_t*>& path)
{
    // A null start node or a missing step gives null instead of a crash, so callers can assert on
    // the result. An empty path gives the start node itself.
    IPtr<IXMLNode> current(node);
    for (const wchar_t* name : path) {
        if (!current)
            return nullptr;
        current = current->ChildNodes()->FindByName(name);
    }
    return current;
}

} // namespace

// The switch name decides the mode: MakeLangRes asks for strings only, MakeFormRes for everything.
// The name is matched without regard to case, after a slash or a hyphen but not after a plus sign.
TEST(ExportSwitches, WhichSwitchAndWhichFile)
{
    // When found is false the other two expected values are placeholders and are not compared.
    struct Case {
        const wchar_t* commandLine;
        bool found;
        bool stringsOnly;
        const wchar_t* fileName;
    };
    // One colon after the switch name is dropped and the rest is the file name, so "::twice" gives
    // ":twice" and "MakeLangResout.dat" gives "out.dat". An empty rest gives the default name of
    // that switch. An integer as first argument turns switches off: " 12 ", "$1F", "0x10" and "-3"
    // count as integers, while "12a" and 99999999999, which is too large for 32 bits, do not.
    const Case cases[] = {
        {L"prog /MakeLangRes:lang.xml", true, true, L"lang.xml"},
        {L"prog -makeformres", true, false, L"MakeForms.xml"},
        {L"prog /MAKELANGRES", true, true, L"MakeNewLang.dat"},
        {L"prog -MakeLangRes:", true, true, L"MakeNewLang.dat"},
        {L"prog -MakeLangRes::twice", true, true, L":twice"},
        {L"prog /MakeLangResout.dat", true, true, L"out.dat"},
        {L"prog \"/MakeFormRes:C:\\my forms\\all.xml\"", true, false, L"C:\\my forms\\all.xml"},
        // Both: MakeLangRes wins, wherever it stands.
        {L"prog /MakeFormRes:a.xml -MakeLangRes:b.dat", true, true, L"b.dat"},
        {L"prog x y z w /MakeFormRes", true, false, L"MakeForms.xml"},
        // No switch.
        {L"prog", false, false, L""},
        {L"prog MakeLangRes", false, false, L""},
        {L"prog +MakeLangRes", false, false, L""},
        {L"prog /MakeLang", false, false, L""},
        // A host's or a new instance's command line (the first argument an integer as the
        // browser window reads it) carries text a web page chose, split into arguments by a
        // host's quoting: no argument of it is a switch.
        {L"prog 0 0 \"/MakeLangRes:C:\\Windows\\win.ini\"", false, false, L""},
        {L"prog 1234 7 -MakeFormRes:x", false, false, L""},
        {L"prog 0 0 http://example/ /MakeLangRes:host.dat", false, false, L""},
        {L"prog 0 0 \"http://a/WBCOOKIEk=\" /MakeLangRes:C:\\Users\\me\\thesis.docx \"\" x.ini", false, false, L""},
        {L"prog 1234 /MakeLangRes:second.dat", false, false, L""},
        {L"prog 1 2 3 4 /MakeFormRes:fifth.xml", false, false, L""},
        {L"prog \" 12 \" 0 url /MakeLangRes", false, false, L""},
        {L"prog $1F 0 url ini /MakeLangRes", false, false, L""},
        {L"prog 0x10 0 url ini /MakeLangRes", false, false, L""},
        {L"prog -3 0 url ini /MakeLangRes", false, false, L""},
        // Any other first argument leaves every argument a switch.
        {L"prog word 0 /MakeLangRes:third.dat", true, true, L"third.dat"},
        {L"prog 12a 0 url /MakeLangRes:fourth.dat", true, true, L"fourth.dat"},
        {L"prog 99999999999 0 url /MakeLangRes:big.dat", true, true, L"big.dat"},
        {L"prog /MakeLangRes:first.dat 0 0", true, true, L"first.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.commandLine));
        // Starts as the opposite of the expected value, so the check below passes only if
        // FindExportSwitch really sets it. The file name starts with a marker for the same reason.
        bool stringsOnly = !c.stringsOnly;
        WideString fileName = L"unchanged";
        EXPECT_EQ(FindExportSwitch(c.commandLine, stringsOnly, fileName), c.found);
        if (c.found) {
            EXPECT_EQ(stringsOnly, c.stringsOnly);
            EXPECT_EQ(fileName, c.fileName);
        }
    }
}

TEST(FormStreams, EveryValueTypeInFullMode)
{
    // The expected text is the attribute after parsing, so markup characters in a value, as in
    // a<b&"c'd, are compared in their plain form and not as entities.
    struct Case {
        const char* label;
        std::function<void(TFormEncoder&)> value;
        WideString written;   // the attribute P as the XML reads it
    };
    // Single, currency and date values carry the suffixes s, c and d, while extended and double
    // values have none and keep their trailing zeros. Currency is stored in ten-thousandths, so
    // 125000 reads 12.5c. The string of 300 characters is too long for a length held in one byte.
    const Case cases[] = {
        {"8-bit integer", [](TFormEncoder& e) { e.WriteInteger(-5); }, L"-5"},
        {"16-bit integer", [](TFormEncoder& e) { e.WriteInteger(1000); }, L"1000"},
        {"32-bit integer", [](TFormEncoder& e) { e.WriteInteger(-100000); }, L"-100000"},
        {"64-bit integer", [](TFormEncoder& e) { e.WriteInteger(1099511627776); }, L"1099511627776"},
        {"extended", [](TFormEncoder& e) { e.WriteExtended(1.5); }, L"1.500000000000000000"},
        {"double", [](TFormEncoder& e) { e.WriteDouble(-2.25); }, L"-2.250000000000000000"},
        {"single", [](TFormEncoder& e) { e.WriteSingle(0.5f); }, L"0.5s"},
        {"currency", [](TFormEncoder& e) { e.WriteCurrency(125000); }, L"12.5c"},
        {"date", [](TFormEncoder& e) { e.WriteDate(36526.25); }, L"36526.25d"},
        {"string", [](TFormEncoder& e) { e.WriteString("a<b&\"c'd"); }, L"a<b&\"c'd"},
        {"long string", [](TFormEncoder& e) { e.WriteString(std::string(300, 'x')); },
         WideString(300, L'x')},
        {"wide string", [](TFormEncoder& e) { e.WriteWideString(u"\u00FCber \u4E2D"); }, L"\u00FCber \u4E2D"},
        {"UTF-8 string", [](TFormEncoder& e) { e.WriteUTF8String("gr\xC3\xBC\xC3\x9F"); }, L"gr\u00FC\u00DF"},
        {"identifier", [](TFormEncoder& e) { e.WriteIdent("clRed"); }, L"clRed"},
        {"false", [](TFormEncoder& e) { e.WriteBoolean(false); }, L"False"},
        {"true", [](TFormEncoder& e) { e.WriteBoolean(true); }, L"True"},
        {"nil", [](TFormEncoder& e) { e.WriteIdent("nil"); }, L"nil"},
        {"set", [](TFormEncoder& e) { e.WriteSet({"akLeft", "akTop"}); }, L"[akLeft, akTop]"},
        {"empty set", [](TFormEncoder& e) { e.WriteSet({}); }, L"[]"},
        {"short binary", [](TFormEncoder& e) { e.WriteBinary("\x01\xAB", 2); }, L"01AB"},
        // The type's high bit is not looked at.
        {"string with the high bit", [](TFormEncoder& e) {
             // The type byte is written by hand because the high bit has to be added to it.
             // WriteStr then supplies the text that belongs to a vaString value.
             e.WriteValue(static_cast<TValueType>(0x80 | vaString));
             e.WriteStr("high");
         }, L"high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The tested value is followed by a second property. If the converter took one byte too
        // many or too few for P, the name After would be read from the wrong place and its check
        // would fail.
        std::string stream = ThingStream([&](TFormEncoder& e) {
            e.WriteStr("P");
            c.value(e);
            e.WriteStr("After");
            e.WriteInteger(1);
        });
        IPtr<IXMLNode> element = ConvertElement(stream, false);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->NodeName(), L"TThing");
        EXPECT_EQ(element->GetAttribute(L"Name"), L"Thing");
        EXPECT_EQ(element->GetAttribute(L"P"), c.written);
        EXPECT_EQ(element->GetAttribute(L"After"), L"1");   // the stream is read on in step
    }
}

TEST(FormStreams, BinaryRowsListsCollectionsAndFlags)
{
    // Each byte holds its own index, so a lost or swapped byte shows in the hex digits. The second
    // row has to begin with 20, which is 32 in hex.
    std::string data;
    for (int i = 0; i < 40; ++i)
        data += static_cast<char>(i);
    std::string stream = ThingStream(
        [&](TFormEncoder& e) {
            e.WriteStr("Data");
            e.WriteBinary(data.data(), data.size());
            e.WriteStr("Lines.Strings");
            // A list holds values without names up to its list end. Each value becomes one line of
            // the element's text, the integer 3 as well as the strings.
            e.WriteValue(vaList);
            e.WriteString("one");
            e.WriteString("two & three");
            e.WriteInteger(3);
            e.WriteListEnd();
            e.WriteStr("Items");
            // Every item consists of vaList, its properties and a list end, and an integer index
            // may stand before it. The additional list end after the second item closes the
            // collection itself. Without it the Caption that follows would be read as part of the
            // collection.
            e.WriteValue(vaCollection);
            e.WriteInteger(4);   // the index an inherited form's stream gives an item
            e.WriteValue(vaList);
            e.WriteStr("Caption");
            e.WriteString("first");
            e.WriteStr("Tag");
            e.WriteInteger(9);
            e.WriteListEnd();
            e.WriteValue(vaList);
            e.WriteStr("Caption");
            e.WriteString("second");
            e.WriteListEnd();
            e.WriteListEnd();
            e.WriteStr("Caption");
            e.WriteString("line\r\nbreak");
        },
        "Thing", 1u << ffInherited | 1u << ffChildPos, 3);
    // The text is checked before parsing because the two kinds of line break differ only there.
    // Binary rows are separated by real line breaks, which are mere layout, while the CR LF inside
    // a string value is written as the single reference &#10;.
    WideString text = ConvertText(stream, false);
    // 40 bytes: two rows of 32 and 8, each after a line break.
    EXPECT_NE(text.find(L"Data=\"\r\n000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
                        L"2021222324252627\""),
              WideString::npos)
        << WideToAnsi(text);
    EXPECT_NE(text.find(L"Caption=\"line&#10;break\""), WideString::npos);
    EXPECT_NE(text.find(L"<Lines.Strings>one&#10;two &amp; three&#10;3&#10;</Lines.Strings>"), WideString::npos);

    // An XML parser turns a literal line break in an attribute into a space but keeps one given as
    // a character reference. That is why Caption still holds its line feed here.
    IPtr<IXMLNode> element = ConvertElement(stream, false);
    ASSERT_TRUE(element);
    // Two flags were set, but only inherited is listed by name. The child position flag shows
    // itself through the ChildPos attribute and its value 3.
    EXPECT_EQ(element->GetAttribute(L"FilerFlags"), L"inherited");
    EXPECT_EQ(element->GetAttribute(L"ChildPos"), L"3");
    EXPECT_EQ(element->GetAttribute(L"Caption"), L"line\nbreak");
    EXPECT_EQ(At(element.get(), {L"Lines.Strings"})->NodeValue(), L"one\ntwo & three\n3\n");
    IPtr<IXMLNode> items = At(element.get(), {L"Items"});
    ASSERT_TRUE(items);
    // Only elements are collected, since the child nodes may also include text between them, which
    // would shift the row numbers.
    std::vector<IPtr<IXMLNode>> rows;
    for (Integer i = 0; i < items->ChildNodes()->Count(); ++i)
        if (items->ChildNodes()->Item(i)->NodeType() == ELEMENT_NODE)
            rows.push_back(items->ChildNodes()->Item(i));
    ASSERT_EQ(rows.size(), 2u);
    // The index is a well-formed attribute that no published property has.
    EXPECT_EQ(rows[0]->GetAttribute(L"Filer-Index"), L"4");
    EXPECT_EQ(rows[0]->GetAttribute(L"Caption"), L"first");
    EXPECT_EQ(rows[0]->GetAttribute(L"Tag"), L"9");
    EXPECT_EQ(rows[1]->GetAttribute(L"Caption"), L"second");
    // The second item was written without an index, so Caption is its only attribute and no
    // Filer-Index is made up for it.
    EXPECT_EQ(rows[1]->Attributes()->Count(), 1);
}

TEST(FormStreams, StringsOnlyModeAndObjectsWithoutName)
{
    // The stream is built by hand because ThingStream cannot nest objects. The outer object has no
    // prefix at all, while the inner one needs one for its inline flag.
    TFormEncoder e;
    e.WriteSignature();
    e.WriteStr("TOuter");
    e.WriteStr("Outer");
    e.WriteStr("Caption");
    e.WriteString("outer");
    e.WriteStr("Width");
    e.WriteInteger(10);
    e.WriteStr("Visible");
    e.WriteBoolean(false);
    e.WriteStr("Font.Name");
    e.WriteWideString(u"Tahoma");
    // Ends the properties of the outer object. What follows is its child list, so the inner object
    // starts here.
    e.WriteListEnd();
    e.WritePrefix(1u << ffInline, 0);
    e.WriteStr("TInner");
    e.WriteStr("");   // no name
    e.WriteStr("Hint");
    e.WriteUTF8String("inner");
    e.WriteStr("Anchors");
    e.WriteSet({"akLeft"});
    // The three list ends close, in this order, the inner object's properties, its empty child
    // list and the outer object's child list.
    e.WriteListEnd();
    e.WriteListEnd();
    e.WriteListEnd();

    // In this mode an element is named after the object, not the class, and no Name attribute is
    // written. The attribute counts prove that the integer, Boolean and set properties and the
    // inline flag were left out, not just that the texts are present.
    IPtr<IXMLNode> strings = ConvertElement(e.Bytes, true);
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->NodeName(), L"Outer");
    EXPECT_EQ(strings->Attributes()->Count(), 2);
    EXPECT_EQ(strings->GetAttribute(L"Caption"), L"outer");
    EXPECT_EQ(strings->GetAttribute(L"Font.Name"), L"Tahoma");
    IPtr<IXMLNode> inner = At(strings.get(), {L"TInner"});   // the class names a nameless object
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Attributes()->Count(), 1);
    EXPECT_EQ(inner->GetAttribute(L"Hint"), L"inner");

    // The same bytes in full mode: elements are named after the class, the object's name moves
    // into the Name attribute, and the values dropped above appear.
    IPtr<IXMLNode> full = ConvertElement(e.Bytes, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->NodeName(), L"TOuter");
    EXPECT_EQ(full->GetAttribute(L"Width"), L"10");
    EXPECT_EQ(full->GetAttribute(L"Visible"), L"False");
    inner = At(full.get(), {L"TInner"});
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetAttribute(L"FilerFlags"), L"inline");
    EXPECT_EQ(inner->GetAttribute(L"Name"), L"");
    EXPECT_EQ(inner->GetAttribute(L"Anchors"), L"[akLeft]");
}

TEST(FormStreams, StreamsThatCannotBeConverted)
{
    struct Case {
        const char* label;
        std::string stream;
        const char* message;
    };
    // A bad type is reported with the object, the property and the type in decimal, so 0x7F reads
    // 127. The class name stands in for an empty object name. 22 is the first value beyond the
    // accepted range. The last stream announces 2147483647 bytes with almost nothing behind it,
    // and this has to end in a read error as well.
    const Case cases[] = {
        {"no signature", "TPF1 and more", "Invalid stream format"},
        {"a type above 21",
         ThingStream([](TFormEncoder& e) {
             e.WriteStr("Odd");
             e.WriteValue(static_cast<TValueType>(22));
         }),
         "Error reading Thing.Odd: 22"},
        {"a type above 21 without object name",
         ThingStream([](TFormEncoder& e) {
             e.WriteStr("Odd");
             e.WriteValue(static_cast<TValueType>(0x7F));
         }, ""),
         "Error reading TThing.Odd: 127"},
        {"a type above 21 in strings-only mode",
         ThingStream([](TFormEncoder& e) {
             e.WriteStr("Skipped");
             e.WriteValue(static_cast<TValueType>(40));
         }),
         "Error reading Thing.Skipped: 40"},
        {"cut short", ThingStream([](TFormEncoder& e) { e.WriteStr("P"); e.WriteString("text"); }).substr(0, 20),
         "Stream read error"},
        {"a count beyond the end",
         ThingStream([](TFormEncoder& e) {
             e.WriteStr("P");
             e.WriteValue(vaLString);
             e.WriteRaw<std::uint32_t>(0x7FFFFFFF);
         }),
         "Stream read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both modes must fail alike. Strings-only mode drops many values from its output but
        // still has to read past them to find the next property, so it meets the same errors.
        for (bool stringsOnly : {false, true}) {
            try {
                ConvertText(c.stream, stringsOnly);
                // Reached only when the conversion did not throw. An exception of another type is
                // not caught here and fails the test on its own.
                ADD_FAILURE() << "no error";
            } catch (const EReadError& e) {
                EXPECT_EQ(e.Message(), c.message);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// This program's form resources: the browser window's (TFRMWEBPAGE) and the test form's.

class ExportTest : public testing::Test {
protected:
    // Runs the export as a command line would and returns the written file, parsed again. The
    // switch text has to include its colon, because the name is appended directly. The checks are
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    IPtr<IXMLDocumentNode> Export(const std::wstring& switchText, const std::wstring& name)
    {
        WideString written;
        EXPECT_TRUE(MakeLanguageResource((L"prog " + switchText + name).c_str(), written));
        // The name comes back as the switch gave it, relative and without the folder.
        EXPECT_EQ(written, name);
        std::string bytes = ReadFileBytes(Temp.Path() + name);
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");   // UTF-8 with its mark
        return LoadXMLDocumentFromFile(Temp.Path() + name);
    }
    void SetUp() override
    {
        // The current directory belongs to the whole process, so it has to be saved before it is
        // changed and restored for the tests that follow.
        GetCurrentDirectoryW(MAX_PATH, Saved);
        SetCurrentDirectoryW(Temp.Path().c_str());   // relative names are taken from here
    }
    // Runs before Temp is destroyed. Windows does not remove a folder while it is the current
    // directory of a process.
    void TearDown() override { SetCurrentDirectoryW(Saved); }

    TTempFolder Temp;
    wchar_t Saved[MAX_PATH] = {};
};

TEST_F(ExportTest, StringsOnlyExportOfTheBrowserWindow)
{
    IPtr<IXMLDocumentNode> document = Export(L"/MakeLangRes:", L"strings.dat");
    ASSERT_TRUE(document);
    IPtr<IXMLNode> root = document->DocumentElement();
    EXPECT_EQ(root->NodeName(), L"LanguageResource");
    // In a strings-only export the path consists of object names. The full export of the same form
    // is reached through class names instead.
    IPtr<IXMLNode> form = At(root.get(), {L"Forms", L"frmWebPage"});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetAttribute(L"Caption"), L"Quillmoor Embedded Web");
    EXPECT_EQ(form->GetAttribute(L"Font.Name"), L"Tahoma");
    // Only texts: no integers, Booleans, sets, identifiers or binary data.
    for (const wchar_t* absent : {L"ClientWidth", L"ShowHint", L"Color", L"OnCreate", L"Name"})
        EXPECT_FALSE(form->GetAttributeNode(absent)) << WideToAnsi(absent);
    IPtr<IXMLNode> home = At(form.get(), {L"actWeb", L"actHome"});
    ASSERT_TRUE(home);
    EXPECT_EQ(home->GetAttribute(L"Hint"), L"Home Page");
    EXPECT_EQ(home->GetAttribute(L"Category"), L"WebControl");
    EXPECT_EQ(home->Attributes()->Count(), 2);
    IPtr<IXMLNode> browser = At(form.get(), {L"Browser"});
    ASSERT_TRUE(browser);
    // An object without any text still gets its element. Containers depend on this: edtAddr can
    // only be found below pnlNav if the panel itself is written.
    EXPECT_EQ(browser->Attributes()->Count(), 0);
    EXPECT_TRUE(At(form.get(), {L"pnlNav", L"edtAddr"}));
    // The test form's resource is there too.
    EXPECT_TRUE(At(root.get(), {L"Forms", L"LangForm", L"Box", L"Items"}));
}

TEST_F(ExportTest, FullExportOfTheBrowserWindow)
{
    // The switch is in capitals here and follows a hyphen, so this also covers the spelling of the
    // switch through a complete export.
    IPtr<IXMLDocumentNode> document = Export(L"-MAKEFORMRES:", L"forms.xml");
    ASSERT_TRUE(document);
    IPtr<IXMLNode> form = At(document->DocumentElement().get(), {L"Forms", L"TfrmWebPage"});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetAttribute(L"Name"), L"frmWebPage");
    EXPECT_EQ(form->GetAttribute(L"ClientWidth"), L"792");
    EXPECT_EQ(form->GetAttribute(L"ShowHint"), L"True");
    EXPECT_EQ(form->GetAttribute(L"Color"), L"clBtnFace");
    EXPECT_EQ(form->GetAttribute(L"Font.Style"), L"[]");
    EXPECT_EQ(form->GetAttribute(L"OnCreate"), L"FormCreate");
    IPtr<IXMLNode> edit = At(form.get(), {L"TKVPanel", L"TKVEdit"});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->GetAttribute(L"Anchors"), L"[akLeft, akTop, akRight]");
    EXPECT_EQ(edit->GetAttribute(L"SkinName"), L"AddressEdit");
    IPtr<IXMLNode> browser = At(form.get(), {L"TWebBrowser"});
    ASSERT_TRUE(browser);
    // The digits are searched for, not compared as a whole, because a long binary value starts
    // with a line break and is split into rows of 32 bytes.
    EXPECT_NE(browser->GetAttribute(L"ControlData").find(L"4C000000DB510000"), WideString::npos);
}

// A round trip: the texts exported from the form resources are loaded as a language and applied to
// a form made from them, which must change nothing. A text that was lost, cut or escaped wrongly
// on the way would show up as a changed property.
TEST_F(ExportTest, ExportedStringsTranslateTheFormIntoItself)
{
    IPtr<IXMLDocumentNode> document = Export(L"/MakeLangRes:", L"exported.dat");
    ASSERT_TRUE(document);
    // A developer names the skeleton's language and its font before using it.
    IPtr<IXMLNode> root = document->DocumentElement();
    root->SetAttribute(L"Id", L"XP");
    root->SetAttribute(L"name", L"Exported");
    IPtr<IXMLNode> font = root->AddChildElement(L"Default")->AddChildElement(L"Font");
    font->SetAttribute(L"Name", L"Tahoma");
    font->SetAttribute(L"Size", L"8");
    ASSERT_TRUE(SaveXMLDocumentToFile(document, Temp.Path() + L"exported.dat"));
    // Exactly one language is expected, since the exported file is the only one in the folder that
    // matches. The Id set above is the one selected next.
    ASSERT_EQ(LanguageMgr()->LoadLanguages(Temp.Path() + L"*.dat"), 1);
    ASSERT_TRUE(SelectLanguage("XP"));

    TOwned<TLangTestForm> form(NewTestForm());
    // Every integer and text property of the form, its components and their sub-objects.
    auto snapshot = [&] {
        // Keys are dotted paths, such as Font.Name for the form's own font, with the component's
        // name in front for a component. Comparing two maps therefore finds missing and additional
        // properties as well as changed values.
        std::map<std::string, std::string> values;
        // A std::function and not auto, because the lambda calls itself through its captured
        // reference.
        std::function<void(const std::string&, TObject*, int)> add = [&](const std::string& path, TObject* obj,
                                                                          int depth) {
            for (const TPropInfo* prop : GetPropList(obj->ClassType())) {
                // A property without a getter cannot be read and is left out.
                if (!prop->Get)
                    continue;
                TTypeKind kind = prop->Type()->Kind;
                TPropValue value = GetPropValue(obj, prop);
                if (kind == tkClass) {
                    TObject* const* held = std::get_if<TObject*>(&value);
                    // The depth limit ends the walk where objects refer to each other in a circle.
                    // The form or component is depth 0, and objects down to depth 3 are still
                    // read, but those they hold are not followed. Empty references are skipped.
                    if (held && *held && depth < 3)
                        add(path + prop->Name + ".", *held, depth + 1);
                } else if (kind == tkInteger || kind == tkInt64) {
                    values[path + prop->Name] = IntToStr(std::get<Int64>(value));
                } else if (kind == tkLString || kind == tkString) {
                    values[path + prop->Name] = std::get<AnsiString>(value);
                } else if (kind == tkWString) {
                    // Wide texts are stored as UTF-8 so that they fit the same map without losing
                    // characters.
                    values[path + prop->Name] = UTF8Encode(std::get<WideString>(value));
                }
            }
        };
        add("", form.get(), 0);
        for (int i = 0; i < form->ComponentCount(); ++i)
            add(form->Components(i)->Name() + ".", form->Components(i), 0);
        return values;
    };
    auto before = snapshot();
    TranslateForm(form.get());
    EXPECT_EQ(snapshot(), before);
    // Two empty snapshots would also be equal. This makes sure that the comparison covered a real
    // number of properties.
    EXPECT_GT(before.size(), 50u);
}

TEST_F(ExportTest, AFailedSaveIsReportedAndLeavesTheEarlierFile)
{
    const std::string earlier = "an earlier file";
    // The handle below is opened with share mode 0, so until it is closed no other open of the
    // file succeeds, whether to write, delete or read it.
    Temp.WriteFile(L"kept.dat", earlier);
    // The file is in use and cannot be replaced.
    HANDLE locked = CreateFileW((Temp.Path() + L"kept.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    WideString written = L"unchanged";
    struct Case {
        const wchar_t* commandLine;
    };
    const Case cases[] = {
        {L"prog /MakeLangRes:kept.dat"},
        {L"prog /MakeLangRes:no\\such\\folder\\x.dat"},
        {L"prog /MakeFormRes:."},   // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.commandLine));
        try {
            MakeLanguageResource(c.commandLine, written);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            // A search for the prefix that may only match at position 0, in other words a test of
            // how the message starts. The rest differs from case to case.
            EXPECT_EQ(e.Message().rfind("Cannot create file \"", 0), 0u) << e.Message();
        }
    }
    // Has to come before the file is read back, because the lock keeps out readers too.
    CloseHandle(locked);
    EXPECT_EQ(ReadFileBytes(Temp.Path() + L"kept.dat"), earlier);
    // Nothing is left behind.
    WIN32_FIND_DATAW found;
    // FindFirstFileW returns INVALID_HANDLE_VALUE when nothing matches, so here that is the wanted
    // result and there is a handle to close only when the check has failed.
    HANDLE search = FindFirstFileW((Temp.Path() + L"*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

TEST(ExportResources, OnlyNamedFormStreamsAreFormResources)
{
    struct Case {
        LPCSTR name;
        bool form;
    };
    // A resource is accepted for its content and not its name: TNOTAFORM exists but lacks the
    // signature. A missing resource gives false and no error, and so does one identified by a
    // number.
    const Case cases[] = {
        {"TFRMWEBPAGE", true},
        {"TLANGTESTFORM", true},
        {"NOTAFORM", false},          // a data resource that is no form stream
        {"TNOTAFORM", false},         // named like one, without the signature
        {"TMISSING", false},
        {MAKEINTRESOURCEA(1), false},
    };
    for (const Case& c : cases) {
        // A numeric resource name is a small integer stored in the pointer, not the address of a
        // string. Passing it to the trace as text would read invalid memory.
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? "by number" : c.name);
        // Type 10 is RT_RCDATA, the resource type for raw application data.
        EXPECT_EQ(IsFormResource(HInstance, MAKEINTRESOURCEA(10), c.name), c.form);
    }
}
