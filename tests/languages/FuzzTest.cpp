// Language files are outside input: broken ones, loaded and applied to a form, neither crash
// nor hang the program.
#include "LangTestForms.h"

#include <gtest/gtest.h>

#include <random>

TEST(LanguageFuzz, TruncatedAndMutatedFilesLoadAndTranslateSafely)
{
    const std::string original = LanguageFile(
        R"(Id="FZ" name="Fuzz" LangID="2052" CodePage="936" LocaleName="x")",
        R"(<Default><Font Charset="GB2312_CHARSET" Name="SimSun" Size="9" Color="clNavy" Style="bold"/><Help file="h.chm"/></Default>
<Strings><A>  one  </A><B><![CDATA[two]]></B></Strings>
<Forms>
  <LangForm Caption="Fuzzed" Width="300">
    <Pages Caption="p"><PageOne Caption="1"><btnOk Caption="ok" Hint="h"/></PageOne><TPage Caption="Page Two" Hint="t"/></Pages>
    <Box Big="1" Color="clRed" Wide="w"><Font Size="10"/><Data Text="d"><Inner Count="2"/></Data>
      <Lines>a&#10;b</Lines><Items><item Caption="i"/><item Caption="j"/></Items></Box>
    <Scroller><edtName Text="e"/></Scroller>
    <Actions><actOpen Caption="o" Hint="oh"/></Actions>
  </LangForm>
  <TLangTestForm name="LangForm"><TButton name="btnOk" Caption="by name"/></TLangTestForm>
</Forms>)");
    const std::string significant = "<>&\"'/=! \r\n[]#;x0";
    std::mt19937 random(20240611);   // fixed: every run sees the same files
    auto below = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };

    TReportedErrors errors;
    TLanguageFolder folder;
    TOwned<TLangTestForm> form(NewTestForm());
    form->Box->Items()->Add();
    int listed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = original;
        switch (round % 4) {
        case 0:   // cut anywhere
            text.resize(below(text.size()));
            break;
        case 1:   // random bytes
            for (int n = 1 + static_cast<int>(below(8)); n > 0; --n)
                text[below(text.size())] = static_cast<char>(random());
            break;
        case 2:   // markup characters where they do not belong
            for (int n = 1 + static_cast<int>(below(6)); n > 0; --n)
                text[below(text.size())] = significant[below(significant.size())];
            break;
        default:   // a slice dropped or repeated
            {
                size_t from = below(text.size()), length = below(64);
                std::string slice = text.substr(from, length);
                if (random() % 2)
                    text.erase(from, length);
                else
                    text.insert(below(text.size()), slice);
            }
        }
        SCOPED_TRACE(round);
        folder.Write(L"fuzz.dat", text);
        int count = -1;
        ASSERT_NO_THROW(count = folder.Load());
        if (count != 1)
            continue;
        ++listed;
        TLanguageItem* item = LanguageMgr()->List()->Items(0);
        ASSERT_NO_THROW({
            SelectLanguage(item->Id());
            GetLangString(L"A", L"");
            TranslateForm(form.get());
        });
    }
    // Most changes leave a file that still loads: the translation ran many times.
    EXPECT_GT(listed, 100);
}
