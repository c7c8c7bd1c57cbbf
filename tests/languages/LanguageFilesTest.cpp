// Language files: the scan, what a file holds, selection and strings.
#include "KVSkinEngine.h"
#include "LangTestForms.h"

#include <gtest/gtest.h>

namespace {

const std::string Valid = LanguageFile(
    R"(Id="EN" name="English" LocaleName="Own name" LangID="1033" CodePage="1252")",
    R"(<Default><Font Name="Arial" Size="12" Color="clRed" Style="Bold Italic"/><Help file="help\lang.chm"/></Default>
<Strings><Greeting>  Hello, world  </Greeting><Padded><![CDATA[  padded  ]]></Padded><Mixed>a<![CDATA[<b>]]>c</Mixed><Empty/></Strings>)");

// The charset of the system's ANSI code page, for the code pages whose charset is known here.
bool SystemCharset(Integer& charset)
{
    const std::pair<UINT, Integer> known[] = {{1252, ANSI_CHARSET},  {1250, EASTEUROPE_CHARSET},
                                              {1251, RUSSIAN_CHARSET}, {1253, GREEK_CHARSET},
                                              {932, SHIFTJIS_CHARSET}, {936, GB2312_CHARSET}};
    for (const auto& [codePage, value] : known)
        if (codePage == GetACP()) {
            charset = value;
            return true;
        }
    return false;
}

} // namespace

TEST(LanguageFiles, ScanKeepsValidFilesAndReportsUnreadableOnes)
{
    TReportedErrors errors;
    struct Case {
        const char* label;
        std::string text;
        int listed;            // 1 kept, 0 skipped, -1 either (the parser decides)
        const char* report;    // what the application's handler hears of it, or null
    };
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<Deep>";
        for (int i = 0; i < levels; ++i)
            text += "</Deep>";
        return text;
    };
    const Case cases[] = {
        {"valid", Valid, 1, nullptr},
        {"root named otherwise", R"(<Language Id="X" name="Other"/>)", 0, nullptr},
        {"root in other letter case", R"(<languageresource ID="lc" NAME="Lower"/>)", 1, nullptr},
        {"name empty", LanguageFile(R"(Id="NN" name="")", ""), 0, nullptr},
        {"name missing", LanguageFile(R"(Id="NM")", ""), 0, nullptr},
        {"not XML", "just some text", 0, nullptr},
        {"empty file", "", 0, nullptr},
        {"bad colour", LanguageFile(R"(Id="BC" name="Bad")", R"(<Default><Font Color="clNoSuchColour"/></Default>)"),
         0, "clNoSuchColour"},
        // 1,000 levels with the root: as deep as the parser reads.
        {"1000-level nested element",
         LanguageFile(R"(Id="DP" name="Deep")", "<Strings>" + nested(998) + "</Strings>"), 1, nullptr},
        {"deeper than the parser reads",
         LanguageFile(R"(Id="DD" name="Deeper")", "<Strings>" + nested(1500) + "</Strings>"), -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TLanguageFolder folder;
        folder.Write(L"lang.dat", c.text);
        folder.Write(L"ignored.txt", Valid);   // not matched by the mask
        errors.Messages.clear();
        const int listed = folder.Load();
        EXPECT_EQ(LanguageMgr()->List()->Count(), listed);
        if (c.listed >= 0) {
            EXPECT_EQ(listed, c.listed);
        }
        if (c.report) {
            ASSERT_EQ(errors.Messages.size(), 1u);
            EXPECT_NE(errors.Messages[0].find(c.report), std::string::npos) << errors.Messages[0];
        } else {
            EXPECT_TRUE(errors.Messages.empty());
        }
        // The scan keeps no document loaded.
        if (listed) {
            EXPECT_FALSE(LanguageMgr()->List()->Items(0)->Document());
        }
    }
}

TEST(LanguageFiles, AValidFileReadsRootDefaultsAndStrings)
{
    TLanguageFolder folder;
    folder.Write(L"English.dat", Valid);
    ASSERT_EQ(folder.Load(), 1);
    ASSERT_TRUE(SelectLanguage("en"));   // Ids compare without regard to case
    TLanguageItem* item = LanguageMgr()->Current();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), "EN");
    EXPECT_EQ(item->Name(), L"English");
    EXPECT_EQ(item->LangID(), 1033);
    EXPECT_EQ(SkinEngine->LangID(), 1033);   // the skin engine maps its parts for it
    EXPECT_EQ(item->CodePage(), 1252);
    EXPECT_EQ(item->FullPath(), folder.Path() + L"English.dat");
    EXPECT_EQ(item->Folder(), folder.Path());
    EXPECT_EQ(item->HelpFile(), folder.Path() + L"help\\lang.chm");
    // The system's display name of the locale replaces the file's own.
    EXPECT_NE(item->LocaleName(), L"Own name");
    EXPECT_EQ(item->LocaleName(), LocaleIdToName(1033));
    EXPECT_NE(item->LocaleName().find(L"English"), WideString::npos);

    TFont* font = item->Font();
    EXPECT_EQ(font->Name(), "Arial");
    EXPECT_EQ(font->Size(), 12);
    EXPECT_EQ(font->Color(), clRed);
    EXPECT_EQ(font->Style(), (TFontStyles{fsBold, fsItalic}));

    struct Case {
        const wchar_t* id;
        const wchar_t* expected;
    };
    const Case strings[] = {
        // Trailing blanks are kept; the parser drops the blanks that begin a text, so leading
        // ones need a CDATA section.
        {L"Greeting", L"Hello, world  "},
        {L"greeting", L"Hello, world  "},   // names in any letter case
        {L"Padded", L"  padded  "},
        {L"Mixed", L"a<b>c"},                 // text and CDATA
        {L"Empty", L""},
        {L"Missing", L"default"},
    };
    for (const Case& c : strings) {
        SCOPED_TRACE(WideToAnsi(c.id));
        EXPECT_EQ(GetLangString(c.id, L"default"), c.expected);
    }
}

TEST(LanguageFiles, FontAttributes)
{
    Integer systemCharset = ANSI_CHARSET;
    const bool knownSystem = SystemCharset(systemCharset);
    TFont defaults;
    struct Case {
        const char* font;
        Integer charset;   // -1: the system's charset
        const char* name;
        int size;
        TFontStyles style;
    };
    const Case cases[] = {
        {R"(<Font/>)", DEFAULT_CHARSET, "MS Sans Serif", defaults.Size(), {}},
        {R"(<Font Charset="SYMBOL_CHARSET" Name="Wingdings" Size="20"/>)", SYMBOL_CHARSET, "Wingdings", 20, {}},
        {R"(<Font Charset="NO_SUCH_CHARSET" Size="big" Style="underline"/>)", DEFAULT_CHARSET, "MS Sans Serif",
         defaults.Size(), {fsUnderline}},
        {R"(<Font Size="$10" Style="STRIKEOUT bold"/>)", DEFAULT_CHARSET, "MS Sans Serif", defaults.Size(),
         {fsStrikeOut, fsBold}},
        // A national charset gives way to the charset of the system's code page: never a code
        // page number stored as a charset.
        {R"(<Font Charset="GB2312_CHARSET"/>)", GetACP() == 936 ? GB2312_CHARSET : -1, "MS Sans Serif",
         defaults.Size(), {}},
        {R"(<Font Charset="RUSSIAN_CHARSET"/>)", GetACP() == 1251 ? RUSSIAN_CHARSET : -1, "MS Sans Serif",
         defaults.Size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        TLanguageFolder folder;
        folder.Write(L"f.dat", LanguageFile(R"(Id="F" name="Font")", std::string("<Default>") + c.font + "</Default>"));
        ASSERT_EQ(folder.Load(), 1);
        ASSERT_TRUE(SelectLanguage("F"));
        TFont* font = LanguageMgr()->Current()->Font();
        if (c.charset >= 0) {
            EXPECT_EQ(font->Charset(), c.charset);
        } else if (knownSystem) {
            EXPECT_EQ(font->Charset(), systemCharset);
        }
        EXPECT_NE(font->Charset(), static_cast<TFontCharset>(GetACP()));
        EXPECT_EQ(font->Name(), c.name);
        EXPECT_EQ(font->Size(), c.size);
        EXPECT_EQ(font->Style(), c.style);
    }
}

TEST(LanguageFiles, SelectionByIdAndFallbacks)
{
    TLanguageFolder folder;
    folder.Write(L"a.dat", LanguageFile(R"(Id="EN" name="First")", "<Strings><Who>first</Who></Strings>"));
    folder.Write(L"b.dat", LanguageFile(R"(Id="en" name="Second")", "<Strings><Who>second</Who></Strings>"));
    folder.Write(L"c.dat", LanguageFile(R"(Id="de" name="Deutsch" LangID="x" CodePage="")", ""));
    folder.Write(L"d.dat", LanguageFile(R"(Id="XX" name="")", ""));
    // Named but without Id, and with an empty Id: listed, but no Id selects them.
    folder.Write(L"e.dat", LanguageFile(R"(name="No Id")", "<Strings><Who>no id</Who></Strings>"));
    folder.Write(L"f.dat", LanguageFile(R"(Id="" name="Empty Id")", "<Strings><Who>empty id</Who></Strings>"));
    ASSERT_EQ(folder.Load(), 5);
    TLanguageList* list = LanguageMgr()->List();

    // No language yet: the defaults.
    EXPECT_EQ(LanguageMgr()->Current(), nullptr);
    EXPECT_EQ(GetLangString(L"Who", L"nobody"), L"nobody");

    // Two files with one Id: the one the folder search found first.
    ASSERT_TRUE(SelectLanguage("EN"));
    const int first = list->IndexOfId("en");
    EXPECT_EQ(LanguageMgr()->Current(), list->Items(first));
    EXPECT_EQ(LanguageMgr()->CurrentIndex(), first);
    EXPECT_EQ(GetLangString(L"Who", L"nobody"), WideString(list->Items(first)->Name() == L"First" ? L"first" : L"second"));

    // Numbers that are no numbers read as 0.
    ASSERT_TRUE(SelectLanguage("DE"));
    EXPECT_EQ(LanguageMgr()->Current()->LangID(), 0);
    EXPECT_EQ(SkinEngine->LangID(), 0);
    EXPECT_EQ(LanguageMgr()->Current()->CodePage(), 0);
    TLanguageItem* german = LanguageMgr()->Current();

    // An unknown Id, the empty one and the Id of a file without name select nothing; the current
    // language stays.
    for (const char* id : {"fr", "", "XX"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(SelectLanguage(id));
        EXPECT_EQ(LanguageMgr()->Current(), german);
        EXPECT_EQ(GetLangString(L"Who", L"nobody"), L"nobody");
    }
    EXPECT_EQ(list->IndexOfId(""), -1);

    // The selected documents stay loaded, the others are not.
    EXPECT_TRUE(list->Items(first)->Document());
    EXPECT_TRUE(german->Document());

    // An empty mask: no language current, the list as it was.
    EXPECT_EQ(LanguageMgr()->LoadLanguages(L""), 0);
    EXPECT_EQ(LanguageMgr()->Current(), nullptr);
    EXPECT_EQ(list->Count(), 5);
}

TEST(LanguageFiles, AFileThatVanishedAfterTheScan)
{
    TLanguageFolder folder;
    std::wstring path = folder.Write(L"gone.dat", LanguageFile(R"(Id="GO" name="Gone")",
                                                               "<Strings><S>text</S></Strings><Forms><LangForm "
                                                               "Caption=\"changed\"/></Forms>"));
    ASSERT_EQ(folder.Load(), 1);
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    // It becomes current without a document: strings fall back and no form is translated.
    EXPECT_FALSE(SelectLanguage("GO"));
    ASSERT_NE(LanguageMgr()->Current(), nullptr);
    EXPECT_EQ(LanguageMgr()->Current()->Name(), L"Gone");
    EXPECT_EQ(GetLangString(L"S", L"fallback"), L"fallback");
    TOwned<TLangTestForm> form(NewTestForm());
    TranslateForm(form.get());
    EXPECT_EQ(form->Caption(), "Original form");
}

TEST(LanguageFiles, LocaleNames)
{
    EXPECT_NE(LocaleIdToName(1033).find(L"English"), WideString::npos);
    EXPECT_FALSE(LocaleIdToName(1031).empty());
    // Numbers that name no locale, and the system's stand-ins for the current locales.
    for (Integer id : {0, 1, 0x400, 0x800, 0x7FFFFFFF, -1})
        EXPECT_EQ(LocaleIdToName(id), L"") << id;
}

TEST(LanguageFiles, TheManagerIsOneSharedInstance)
{
    TLanguageMgr* manager = LanguageMgr();
    EXPECT_EQ(LanguageMgr(), manager);
    EXPECT_EQ(manager->List()->Manager(), manager);
}
