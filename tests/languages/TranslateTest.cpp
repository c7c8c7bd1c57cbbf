// Translating a form through its published properties.
#include "LangTestForms.h"

#include <gtest/gtest.h>

namespace {

class TranslateTest : public testing::Test {
protected:
    // Translates the test form with a language whose file holds defaults and this "Forms" part.
    void Translate(const std::string& forms, const std::string& defaults = "")
    {
        Folder.Write(L"t.dat", LanguageFile(R"(Id="T" name="Test" LangID="1031")",
                                            "<Default>" + defaults + "</Default><Forms>" + forms + "</Forms>"));
        ASSERT_EQ(Folder.Load(), 1);
        ASSERT_TRUE(SelectLanguage("T"));
        TranslateForm(Form.get());
    }

    TLanguageFolder Folder;
    TOwned<TLangTestForm> Form{NewTestForm()};
};

} // namespace

TEST_F(TranslateTest, PropertiesOfTheFormAndItsComponents)
{
    Translate(R"(<LangForm Caption="Translated form" Name="Renamed" NoSuchProperty="x">
  <Pages Caption="Seiten">
    <PageOne Caption="Seite eins"><btnOk Caption="Ja" Hint="Bestätigen"/></PageOne>
    <TPage Caption="page two" Hint="Zweite Seite"/>
  </Pages>
  <Scroller><edtName Text="Name"/></Scroller>
  <Actions><actOpen Caption="Öffnen"/></Actions>
  <actOpen Hint="Datei öffnen"/>
  <NoSuchComponent Caption="x"/>
  <Box Width="wide" Height="$20" Color="clRed" Big="12345678901234" Wide="breit" Secret="psst"
       Flag="True" Kind="lkFancy" Letter="z" Ratio="2.5"/>
</LangForm>)");
    EXPECT_EQ(Form->Caption(), "Translated form");
    EXPECT_EQ(Form->Name(), "LangForm");   // "Name" is never set
    EXPECT_EQ(Form->Pages->Caption(), "Seiten");
    EXPECT_EQ(Form->PageOne->Caption(), "Seite eins");
    EXPECT_EQ(Form->btnOk->Caption(), "Ja");
    EXPECT_EQ(Form->btnOk->Hint(), WideToAnsi(L"Bestätigen"));
    // A page found by its caption, in any letter case.
    EXPECT_EQ(Form->PageTwo->Caption(), "page two");
    EXPECT_EQ(Form->PageTwo->Hint(), "Zweite Seite");
    EXPECT_EQ(Form->edtName->Text(), "Name");
    EXPECT_EQ(Form->actOpen->Caption(), WideToAnsi(L"Öffnen"));
    EXPECT_EQ(Form->actOpen->Hint(), WideToAnsi(L"Datei öffnen"));

    TLangBox* box = Form->Box;
    EXPECT_EQ(box->Width(), 0);    // an integer that is no number
    EXPECT_EQ(box->Height(), 32);  // hexadecimal
    EXPECT_EQ(box->Color(), clRed);
    EXPECT_EQ(box->Big, 12345678901234);
    EXPECT_EQ(box->Wide, L"breit");
    EXPECT_EQ(box->Secret, "psst");   // a write-only text
    // Booleans, enumerations, characters and floats are not set.
    EXPECT_FALSE(box->Flag);
    EXPECT_EQ(box->Kind, lkPlain);
    EXPECT_EQ(box->Letter, 'a');
    EXPECT_EQ(box->Ratio, 1.5);
}

TEST_F(TranslateTest, SubObjectsStringListsAndCollections)
{
    TLangBox* box = Form->Box;
    box->Items()->Add();
    box->Items()->Add();
    box->Font()->SetSize(8);
    Translate(R"(<LangForm><Box>
  <Font Size="12" Color="clBlue"/>
  <Font.Size Size="30"/>
  <Data Text="data" Count="$10"><Inner Text="inner"/></Data>
  <Data.Inner Count="7"/>
  <Lines>one&#10;two&#13;&#10;three</Lines>
  <WideLines>ä&#10;ö</WideLines>
  <Items><item Caption="eins" Title="Titel"/><item Number="22"/><item Caption="drei"/><item Caption="vier"/></Items>
</Box></LangForm>)");
    EXPECT_EQ(box->Font()->Size(), 12);
    EXPECT_EQ(box->Font()->Color(), clBlue);
    EXPECT_EQ(box->Data()->Text, "data");
    EXPECT_EQ(box->Data()->Count, 16);
    EXPECT_EQ(box->Data()->Inner()->Text, "inner");
    EXPECT_EQ(box->Data()->Inner()->Count, 7);
    ASSERT_EQ(box->Lines()->Count(), 3);
    EXPECT_EQ(box->Lines()->Strings(2), "three");
    ASSERT_EQ(box->WideLines()->Count(), 2);
    EXPECT_EQ(box->WideLines()->Strings(0), L"ä");
    // Items pair with the element's children in order; an element too many is left over.
    TLangItems* items = box->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Item(0)->Caption, "eins");
    EXPECT_EQ(items->Item(0)->Title, L"Titel");
    EXPECT_EQ(items->Item(0)->Number, 1);
    EXPECT_EQ(items->Item(1)->Caption, "");
    EXPECT_EQ(items->Item(1)->Number, 22);
    EXPECT_EQ(items->Item(2)->Caption, "drei");
}

TEST_F(TranslateTest, CollectionItemsPairWithChildNodesOfEveryKind)
{
    // Text and comments between the item elements are child nodes too and take items: the first
    // item gets the text, the second the first element, the third the comment. Line breaks
    // between markup are no nodes of the document.
    Form->Box->Items()->Add();
    Form->Box->Items()->Add();
    Translate("<LangForm><Box><Items>\r\n  note<item Caption=\"eins\"/><!-- remark -->\r\n"
              "  <item Caption=\"zwei\"/>\r\n</Items></Box></LangForm>");
    TLangItems* items = Form->Box->Items();
    EXPECT_EQ(items->Item(0)->Caption, "first");
    EXPECT_EQ(items->Item(1)->Caption, "eins");
    EXPECT_EQ(items->Item(2)->Caption, "");
}

TEST_F(TranslateTest, AValueThatCannotBeSetEndsItsElement)
{
    Translate(R"(<LangForm>
  <PageTwo Hint="before" Color="clNoSuchColour" Caption="after"><btnOk Caption="child"/></PageTwo>
  <Box Big="not a number" Caption="after"/>
  <PageOne Caption="next element"/>
</LangForm>)");
    EXPECT_EQ(Form->PageTwo->Hint(), "before");
    EXPECT_EQ(Form->PageTwo->Caption(), "Page Two");
    EXPECT_EQ(Form->btnOk->Caption(), "OK");
    EXPECT_EQ(Form->Box->Caption(), "Box");
    EXPECT_EQ(Form->PageOne->Caption(), "next element");
}

TEST_F(TranslateTest, TheFormFoundByItsClassNamesComponentsByTheirNameAttribute)
{
    Translate(R"(<TLangTestForm name="LangForm" Caption="By class">
  <TAction name="actOpen" Hint="by name"/>
  <TButton Caption="no name attribute"/>
</TLangTestForm>)");
    EXPECT_EQ(Form->Caption(), "By class");
    EXPECT_EQ(Form->actOpen->Hint(), "by name");
    EXPECT_EQ(Form->btnOk->Caption(), "OK");
    EXPECT_TRUE(LanguageMgr()->Current()->NameAttrMode());
}

TEST_F(TranslateTest, TheDefaultFontAndAFileWithoutFormElement)
{
    Form->Font()->SetColor(clGreen);
    TMessageRecorder recorder(Form.get());
    Translate("<OtherForm Caption=\"not ours\"/>", R"(<Font Name="Arial" Size="14" Color="clRed" Style="bold"/>)");
    EXPECT_EQ(Form->Caption(), "Original form");
    // Charset, face and size are copied; colour and style are not.
    EXPECT_EQ(Form->Font()->Name(), "Arial");
    EXPECT_EQ(Form->Font()->Size(), 14);
    EXPECT_EQ(Form->Font()->Color(), clGreen);
    EXPECT_TRUE(Form->Font()->Style().Empty());
    // The broadcast happens all the same.
    EXPECT_FALSE(recorder.Names(WM_LANGUAGECHANGED).empty());
}

TEST_F(TranslateTest, NestingAsDeepAsTheParserReads)
{
    // The walk keeps its own stack: a chain of 990 elements that each resolve to a component.
    std::string chain;
    for (int i = 0; i < 990; ++i)
        chain += "<btnOk>";
    chain += "<btnOk Caption=\"deep\"/>";
    for (int i = 0; i < 990; ++i)
        chain += "</btnOk>";
    Translate("<LangForm>" + chain + "</LangForm>");
    EXPECT_EQ(Form->btnOk->Caption(), "deep");
}

TEST(PropertyPaths, ResolveToPersistentObjects)
{
    TOwned<TLangTestForm> form(NewTestForm());
    TLangBox* box = form->Box;
    struct Case {
        const char* path;
        TObject* expected;
    };
    const Case cases[] = {
        {"Font", box->Font()},
        {"Data", box->Data()},
        {"Data.Inner", box->Data()->Inner()},
        {"Lines.Strings", box->Lines()},   // no such property after a step: the object reached
        {"Font.Size", nullptr},           // a property of no class type
        {"Size", nullptr},                // nothing published, no step taken
        {"Data.Text.More", nullptr},
        {"Buddy", nullptr},               // a class property holding nothing
        {"", nullptr},
        {"Data..Inner", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolvePropertyPath(box, c.path), c.expected);
    }
    EXPECT_EQ(FindPageByCaption(form->Pages, L"PAGE ONE"), form->PageOne.get());
    EXPECT_EQ(FindPageByCaption(form->Pages, L"Page Three"), nullptr);
    EXPECT_EQ(FindPageByCaption(form->actOpen, L"Open"), nullptr);   // no windowed control
}
