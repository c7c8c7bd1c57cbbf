// The product's own language files, as the build places them beside the programs.
#include "LangTestForms.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::wstring Shipped = TestProgramFolder() + L"Languages\\";

bool HasElementChildren(IXMLNode* node)
{
    IPtr<IXMLNodeList> children = node->ChildNodes();
    for (Integer i = 0; i < children->Count(); ++i)
        if (children->Item(i)->NodeType() == ELEMENT_NODE)
            return true;
    return false;
}

// A string list's lines as its text gives them: split at line feeds, carriage returns dropped,
// no line after a last line feed.
std::vector<std::wstring> Lines(const WideString& text)
{
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n')
            lines.emplace_back();
        else if (c != L'\r')
            lines.back() += c;
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// Every text a user sees that the export writes below element, by place:
// "frmWebPage/actWeb/actHome@Hint" for the Caption, Hint and Text attributes, and
// "frmWebPage/lstSites/Items.Strings#0" for the items of a string list (an element without
// element children whose text is the list's lines). An element repeated under one parent (a
// collection's items) is numbered from its second on: "Items/item", "Items/item[1]".
void CollectTexts(IXMLNode* element, const std::wstring& path, std::map<std::wstring, std::wstring>& texts)
{
    IPtr<IXMLNamedNodeMap> attributes = element->Attributes();
    for (Integer i = 0; i < attributes->Count(); ++i) {
        IPtr<IXMLNode> a = attributes->Item(i);
        if (a->NodeName() == L"Caption" || a->NodeName() == L"Hint" || a->NodeName() == L"Text")
            texts[path + L"@" + a->NodeName()] = a->NodeValue();
    }
    IPtr<IXMLNodeList> children = element->ChildNodes();
    std::map<std::wstring, int> seen;
    for (Integer i = 0; i < children->Count(); ++i) {
        IPtr<IXMLNode> child = children->Item(i);
        if (child->NodeType() != ELEMENT_NODE)
            continue;
        const int n = seen[child->NodeName()]++;
        const std::wstring place = path + L"/" + child->NodeName() + (n ? L"[" + std::to_wstring(n) + L"]" : L"");
        if (!HasElementChildren(child.get()) && child->NodeValue().find_first_not_of(L" \t\r\n") != WideString::npos) {
            std::vector<std::wstring> lines = Lines(child->NodeValue());
            for (size_t line = 0; line < lines.size(); ++line)
                texts[place + L"#" + std::to_wstring(line)] = lines[line];
        } else {
            CollectTexts(child.get(), place, texts);
        }
    }
}

// The texts of the browser window's form resource, exported strings only.
std::map<std::wstring, std::wstring> FormTexts()
{
    TResourceStream stream(HInstance, "TFRMWEBPAGE", MAKEINTRESOURCEA(10));
    IPtr<IXMLNode> form = FormResourceToXML(&stream, true)->DocumentElement();
    std::map<std::wstring, std::wstring> texts;
    CollectTexts(form.get(), form->NodeName(), texts);
    return texts;
}

std::map<std::wstring, std::wstring> FileTexts(const std::wstring& file)
{
    IPtr<IXMLDocumentNode> document = LoadXMLDocumentFromFile(Shipped + file);
    IPtr<IXMLNode> form = document ? document->SelectSingleNode(L"/LanguageResource/Forms/frmWebPage") : nullptr;
    std::map<std::wstring, std::wstring> texts;
    if (form)
        CollectTexts(form.get(), L"frmWebPage", texts);
    return texts;
}

} // namespace

TEST(ShippedLanguages, BothLoadWithTheirStringsAndFonts)
{
    ASSERT_EQ(LanguageMgr()->LoadLanguages(Shipped + L"*.dat"), 2);
    struct Case {
        const char* id;
        Integer langId;
        const wchar_t* newPage;
    };
    const Case cases[] = {{"EN", 1033, L"New tab"}, {"DE", 1031, L"Neuer Tab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(SelectLanguage(c.id));
        TLanguageItem* item = LanguageMgr()->Current();
        EXPECT_EQ(item->LangID(), c.langId);
        EXPECT_FALSE(item->Name().empty());
        EXPECT_EQ(GetLangString(L"INF_Browser_NewPage", L"missing"), c.newPage);
        EXPECT_EQ(GetLangString(L"INF_Browser_DefaultSite", L"missing"), L"www.quillmoor.example");
        // The browser window's font.
        EXPECT_EQ(item->Font()->Name(), "Tahoma");
        EXPECT_EQ(item->Font()->Size(), 8);
        EXPECT_EQ(item->Font()->Charset(), DEFAULT_CHARSET);
    }
}

TEST(ShippedLanguages, EveryTextOfTheBrowserWindowIsTranslated)
{
    const std::map<std::wstring, std::wstring> form = FormTexts();
    ASSERT_TRUE(form.count(L"frmWebPage@Caption"));
    ASSERT_TRUE(form.count(L"frmWebPage/actWeb/actList@Hint"));
    const std::map<std::wstring, std::wstring> english = FileTexts(L"English.dat");
    const std::map<std::wstring, std::wstring> german = FileTexts(L"Deutsch.dat");
    std::set<std::wstring> formKeys, englishKeys, germanKeys;
    for (const auto& [key, text] : form)
        formKeys.insert(key);
    for (const auto& [key, text] : english)
        englishKeys.insert(key);
    for (const auto& [key, text] : german)
        germanKeys.insert(key);
    // The same places as the form resource: nothing missing, nothing stale.
    EXPECT_EQ(englishKeys, formKeys);
    EXPECT_EQ(germanKeys, formKeys);
    for (const auto& [key, text] : form) {
        SCOPED_TRACE(WideToAnsi(key));
        EXPECT_EQ(english.count(key) ? english.at(key) : L"", text);   // English is the resource's own text
        EXPECT_FALSE(german.count(key) && german.at(key).empty());
        EXPECT_NE(german.count(key) ? german.at(key) : L"", text);
    }
}
