// The browser window in its languages: translated at creation, the new-page text, the host's
// request to apply the configured language again, and the skin message every control below the
// form gets after a translation.
#include "ChildProcess.h"
#include "MultiLang.h"
#include "SysConfigs.h"
#include "TestHost.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A language file with the window's caption, the home action's hint, a default font and, when
// newPage is not empty, the new-page text.
std::string LanguageFile(const std::string& id, const std::string& caption, const std::string& hint,
                         const std::string& font, const std::string& newPage)
{
    std::string strings = newPage.empty() ? "" : "<INF_Browser_NewPage>" + newPage + "</INF_Browser_NewPage>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<LanguageResource Id=\"" + id + "\" name=\"" + id + " language\" LangID=\"" +
           std::to_string(0x400 + id[0]) + "\">\r\n"
           "<Default><Font Charset=\"DEFAULT_CHARSET\" Name=\"" + font + "\" Size=\"10\"/></Default>\r\n"
           "<Strings>" + strings + "</Strings>\r\n"
           "<Forms><frmWebPage Caption=\"" + caption + "\"><actWeb><actHome Hint=\"" + hint +
           "\"/></actWeb></frmWebPage></Forms>\r\n"
           "</LanguageResource>\r\n";
}

// Counts the skin messages each control below root (root included) receives, by name.
class TSkinMessageCount {
public:
    explicit TSkinMessageCount(TControl* root) { Attach(root); }
    ~TSkinMessageCount()
    {
        for (auto& [control, proc] : FSaved)
            control->WindowProc = proc;
    }
    TSkinMessageCount(const TSkinMessageCount&) = delete;
    TSkinMessageCount& operator=(const TSkinMessageCount&) = delete;
    std::map<std::string, int> Counts;

private:
    void Attach(TControl* control)
    {
        TWndMethod saved = control->WindowProc;
        FSaved[control] = saved;
        Counts[control->Name()] = 0;
        control->WindowProc = TWndMethod::FromFunction([this, control, saved](TMessage& m) {
            if (m.Msg == CM_SKINCHANGED)
                ++Counts[control->Name()];
            saved(m);
        });
        if (auto* parent = dynamic_cast<TWinControl*>(control))
            for (int i = 0; i < parent->ControlCount(); ++i)
                Attach(parent->Controls(i));
    }
    std::map<TControl*, TWndMethod> FSaved;
};

class WebPageLanguage : public testing::Test {
protected:
    void SetUp() override
    {
        Temp.WriteFile(L"Alpha.dat",
                       LanguageFile("AL", "Alpha Web", "Alpha Home", "Arial", "Alpha tab"));
        Temp.WriteFile(L"Beta.dat", LanguageFile("BE", "Beta Web", "Beta Home", "Courier New", ""));
        // A language without Id: an empty DefLanguage must not select it.
        Temp.WriteFile(L"Gamma.dat", "<LanguageResource name=\"No Id\"><Forms><frmWebPage Caption=\"No Id Web\"/>"
                                     "</Forms></LanguageResource>");
        ASSERT_EQ(LanguageMgr()->LoadLanguages(Temp.Path() + L"*.dat"), 3);
    }
    void TearDown() override
    {
        Form.reset();
        Config = TConfig{};
        Set8087CW(ControlWord);
    }
    // The settings file with this DefLanguage.
    void Configure(const std::string& language)
    {
        Config = TConfig::Create(Temp.WriteFile(L"s.ini", "[System]\r\nDefLanguage=" + language + "\r\n"));
        // The system keeps a copy of a profile file it has read: the new text must be seen.
        Config.Flush();
    }
    // The title a page without URL gets, stand-alone: the window's caption.
    AnsiString NewPageTitle()
    {
        Form->SetHost(nullptr);
        Form->SetUrl("");
        Form->UpdateTitle();
        return Form->Caption();
    }

    const WORD ControlWord = Get8087CW();
    TTempFolder Temp;
    TTestHost Host;
    TOwned<TTestWebPage> Form;
};

} // namespace

TEST_F(WebPageLanguage, TranslatedAtCreationAndOnTheHostsRequest)
{
    // Without a language the form keeps its resource's texts and the new page is "New tab".
    Configure("AL");
    Form.reset(New<TTestWebPage>(nullptr));
    EXPECT_EQ(Form->Caption(), "Quillmoor Embedded Web");
    EXPECT_EQ(Form->actHome->Hint(), "Home Page");
    EXPECT_EQ(NewPageTitle(), "New tab");
    Form.reset();

    // The configured language at creation: caption, hints (the button's through its action) and
    // font, and the translated new-page text.
    ASSERT_TRUE(SelectLanguage(Config.ReadString("System", "DefLanguage", "")));
    Form.reset(New<TTestWebPage>(nullptr));
    EXPECT_EQ(Form->Caption(), "Alpha Web");
    EXPECT_EQ(Form->actHome->Hint(), "Alpha Home");
    EXPECT_EQ(Form->btnGoHome->Hint(), "Alpha Home");
    EXPECT_EQ(Form->actRefresh->Hint(), "Refresh");   // not in the file: as it was
    EXPECT_EQ(Form->Font()->Name(), "Arial");
    EXPECT_EQ(NewPageTitle(), "Alpha tab");
    // The popular-sites menu, opened and closed: a window of the form's, but no control below
    // it (its parent is the desktop).
    PostMessageA(Form->Handle(), WM_HOST_CLOSEMENU, 0, 0);
    Form->actList->Execute();
    ASSERT_NE(Form->RecommendMenu(), nullptr);

    struct Case {
        const char* configured;   // DefLanguage when the host asks
        const char* current;      // the language afterwards
        const char* caption;
        const char* font;
        const char* newPage;
    };
    const Case cases[] = {
        // A language without the new-page text gives "New tab".
        {"BE", "BE", "Beta Web", "Courier New", "New tab"},
        {"al", "AL", "Alpha Web", "Arial", "Alpha tab"},
        // A name of no language, and the empty one, keep the current one, and the form is
        // translated with it again.
        {"XX", "AL", "Alpha Web", "Arial", "Alpha tab"},
        {"", "AL", "Alpha Web", "Arial", "Alpha tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        Configure(c.configured);
        Form->SetCaption("changed");
        Form->SetHost(Host.Handle());
        TSkinMessageCount skin(Form.get()), menuSkin(Form->RecommendMenu());
        // As the host sends it: parameters that mean nothing.
        SendMessageA(Form->Handle(), WM_LANGUAGECHANGED, 0x1234, 0x5678);
        ASSERT_NE(LanguageMgr()->Current(), nullptr);
        EXPECT_EQ(LanguageMgr()->Current()->Id(), c.current);
        EXPECT_EQ(Form->Caption(), c.caption);
        EXPECT_EQ(Form->Font()->Name(), c.font);
        // Every control below the form resolves its skin again, once per translation (the
        // nested one inside the broadcast holds its broadcast back); the form does not.
        for (const auto& [name, count] : skin.Counts) {
            SCOPED_TRACE(name);
            EXPECT_EQ(count, name == "frmWebPage" ? 0 : 1);
        }
        EXPECT_GE(skin.Counts.size(), 9u);
        EXPECT_EQ(menuSkin.Counts.begin()->second, 0);
        EXPECT_EQ(NewPageTitle(), c.newPage);
    }
}
