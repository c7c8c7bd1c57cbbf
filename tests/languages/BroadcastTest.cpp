// The language broadcast after a translation and the language query before each object.
#include "LangTestForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

class BroadcastTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The identifier is wider than 16 bits on purpose, so a test can see that only its low
        // word, 0x2345, fits the message. Only four elements are named here; the other controls
        // still have to receive the broadcast.
        Folder.Write(L"b.dat", LanguageFile(R"(Id="B" name="Broadcast" LangID="0x12345")",
                                            "<Forms><LangForm Caption=\"Translated\"><Box Caption=\"box\"/>"
                                            "<Scroller><edtName Text=\"edit\"/></Scroller></LangForm></Forms>"));
        // Fatal checks, because without a loaded and selected language the tests would have no
        // item to compare with.
        ASSERT_EQ(Folder.Load(), 1);
        ASSERT_TRUE(SelectLanguage("B"));
        Item = LanguageMgr()->Current();
    }

    TLanguageFolder Folder;
    // Borrowed from the language manager and not freed here. It is the pointer that the messages
    // are expected to carry.
    TLanguageItem* Item = nullptr;
    // Created with the fixture, before SetUp loads the language, and destroyed before Folder
    // because it is declared after it.
    TOwned<TLangTestForm> Form{NewTestForm()};
};

// Every control of the test form in the class library's child order, parents first.
const std::vector<std::string> AllControls = {"LangForm", "Pages", "PageOne", "btnOk",
                                              "PageTwo",  "Box",   "Scroller", "edtName"};

} // namespace

TEST_F(BroadcastTest, EveryControlHearsOfTheLanguageThenOfItsSkinParentsFirst)
{
    TMessageRecorder recorder(Form.get());
    TranslateForm(Form.get());
    // The two messages are interleaved per control, not sent in two passes: LangForm:changed,
    // Pages:changed, Pages:skin, PageOne:changed and so on, 15 entries for the 8 controls.
    std::vector<std::string> expected;
    for (const std::string& name : AllControls) {
        expected.push_back(name + ":changed");
        if (name != "LangForm")   // no skin message for the form
            expected.push_back(name + ":skin");
    }
    // Queries are recorded in the same log, so they are filtered out before the order is compared.
    std::vector<std::string> got;
    for (const std::string& name : recorder.Names())
        if (name.find(":query") == std::string::npos)
            got.push_back(name);
    EXPECT_EQ(got, expected);
    for (const TMessageRecorder::TEntry& e : recorder.Log)
        if (e.Msg == WM_LANGUAGECHANGED) {
            EXPECT_EQ(e.WParam, 0x2345u);   // the low 16 bits of the identifier
            // The item travels as a raw pointer, so identity is checked rather than equal
            // contents.
            EXPECT_EQ(e.LParam, reinterpret_cast<LPARAM>(Item));
        } else if (e.Msg == CM_SKINCHANGED) {
            EXPECT_EQ(e.WParam, 0u);
            EXPECT_EQ(e.LParam, 0);
        }
}

TEST_F(BroadcastTest, AControlThatAnswersGetsNoSkinMessageItsChildrenStillDo)
{
    TMessageRecorder recorder(Form.get());
    std::vector<TLanguageItem*> seen;
    recorder.Answer = [&](TControl* control, TMessage& m) {
        if (m.Msg != WM_LANGUAGECHANGED)
            return;
        // Collected before any answer is set, so controls that answer are included as well.
        seen.push_back(LanguageChangedItem(m));
        // One control with children and one without. A nonzero result cancels only that control's
        // own skin message; it does not prune the walk below it.
        if (control == Form->Pages.get() || control == Form->edtName.get())
            m.Result = 1;
    };
    TranslateForm(Form.get());
    std::vector<std::string> skins = recorder.Names(CM_SKINCHANGED);
    // The seven controls other than the form, less Pages and edtName. PageOne, btnOk and PageTwo
    // remain although Pages answered.
    EXPECT_EQ(skins, (std::vector<std::string>{"PageOne:skin", "btnOk:skin", "PageTwo:skin", "Box:skin",
                                               "Scroller:skin"}));
    // The handlers could read the language from the message the broadcast delivered.
    EXPECT_EQ(seen, std::vector<TLanguageItem*>(AllControls.size(), Item));
}

TEST_F(BroadcastTest, TheFormTranslatingItselfAgainInsideTheBroadcastIsNotBroadcastTwice)
{
    // As the browser window does: its handler selects the language and translates once more.
    TMessageRecorder recorder(Form.get());
    int nested = 0;
    recorder.Answer = [&](TControl* control, TMessage& m) {
        // Restricted to the form's own message. Without a guard against re-entry, the nested
        // translation would broadcast to the form again and recurse without end.
        if (m.Msg == WM_LANGUAGECHANGED && control == Form.get()) {
            ++nested;
            SelectLanguage("B");
            TranslateForm(Form.get());
        }
    };
    TranslateForm(Form.get());
    EXPECT_EQ(nested, 1);
    // 8 messages, not 16: the nested call adds none, while the outer walk still reaches every
    // control.
    EXPECT_EQ(recorder.Names(WM_LANGUAGECHANGED).size(), AllControls.size());
    EXPECT_EQ(Form->Caption(), "Translated");
    // The guard is down again afterwards: the next translation broadcasts.
    recorder.Log.clear();
    // The handler is removed so that the second translation runs without nesting, and the cleared
    // log counts that run alone.
    recorder.Answer = nullptr;
    TranslateForm(Form.get());
    EXPECT_EQ(recorder.Names(WM_LANGUAGECHANGED).size(), AllControls.size());
}

TEST_F(BroadcastTest, HandlersThatRemoveOrFreeControlsNeitherStopTheWalkNorAreReachedAgain)
{
    // A fresh form per case; what a handler takes out of the tree is no longer recorded.
    struct Case {
        const char* name;
        const char* at;   // the control whose language message the handler answers
        std::function<void(TLangTestForm*, TMessageRecorder&)> act;
        // A control listed here is left out of both expected lists, since the walk never gets to
        // it.
        std::vector<std::string> missing;   // controls that get no language message
        std::vector<std::string> noSkin;    // further controls that get it but no skin message
    };
    // Detaches the control but leaves the object alive, so a walk already inside it can go on.
    auto takeOut = [](TControl* c, TMessageRecorder&) { c->SetParent(nullptr); };
    auto freeNow = [](TControl* c, TMessageRecorder& recorder) {
        // The recorder has to let go of the control while it still exists, so this comes before
        // Free.
        recorder.Forget(c);
        Free(c);
    };
    // The expected lists separate removal from destruction. When Pages removes itself, it still
    // gets its skin message and its children are still visited. When btnOk frees itself, its skin
    // message is lost. Freeing Pages from btnOk's handler loses PageTwo entirely and btnOk's skin
    // message, but Pages and PageOne have had theirs and the walk goes on with Box.
    const Case cases[] = {
        {"a later child removed", "PageOne", [&](TLangTestForm* f, TMessageRecorder& r) { takeOut(f->PageTwo, r); },
         {"PageTwo"}, {}},
        {"an earlier child removed", "Box", [&](TLangTestForm* f, TMessageRecorder& r) { takeOut(f->Pages, r); }, {}, {}},
        {"the control removes itself", "Pages", [&](TLangTestForm* f, TMessageRecorder& r) { takeOut(f->Pages, r); },
         {}, {}},
        {"the control frees itself", "btnOk", [&](TLangTestForm* f, TMessageRecorder& r) { freeNow(f->btnOk, r); }, {},
         {"btnOk"}},
        {"a later child freed", "PageOne", [&](TLangTestForm* f, TMessageRecorder& r) { freeNow(f->PageTwo, r); },
         {"PageTwo"}, {}},
        {"the parents freed", "btnOk", [&](TLangTestForm* f, TMessageRecorder& r) { freeNow(f->Pages, r); },
         {"PageTwo"}, {"btnOk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have destroyed parts of its form. The recorder is local to the
        // loop body, so it is gone before the form it watched is replaced.
        Form.reset(NewTestForm());
        TMessageRecorder recorder(Form.get());
        // Makes the action run once, and afterwards proves that the named control was reached at
        // all.
        bool acted = false;
        recorder.Answer = [&](TControl* control, TMessage& m) {
            if (m.Msg == WM_LANGUAGECHANGED && control->Name() == c.at && !acted) {
                acted = true;
                c.act(Form.get(), recorder);
            }
        };
        TranslateForm(Form.get());
        EXPECT_TRUE(acted);
        std::vector<std::string> changed, skins;
        for (const std::string& name : AllControls) {
            if (std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end())
                continue;
            changed.push_back(name + ":changed");
            // The form gets no skin message in any case, so it is excluded here as well as the
            // case's own exceptions.
            if (name != "LangForm" && std::find(c.noSkin.begin(), c.noSkin.end(), name) == c.noSkin.end())
                skins.push_back(name + ":skin");
        }
        EXPECT_EQ(recorder.Names(WM_LANGUAGECHANGED), changed);
        EXPECT_EQ(recorder.Names(CM_SKINCHANGED), skins);
    }
}

TEST_F(BroadcastTest, QueriesGoToScrollingControlsAndAClaimSkipsTheElement)
{
    TMessageRecorder recorder(Form.get());
    std::vector<TObject*> asked;
    recorder.Answer = [&](TControl* control, TMessage& m) {
        TObject* obj;
        TLanguageItem* item;
        // Also unpacks the message: on success obj is the object about to be translated and item
        // the language in use.
        if (m.Msg != WM_LANGUAGEQUERY || !LanguageQueryOf(m, obj, item))
            return;
        EXPECT_EQ(item, Item);
        if (control == Form->Scroller.get()) {
            asked.push_back(obj);
            // The nonzero result claims this one object; later objects are asked about afresh.
            if (obj == Form->Box.get())
                m.Result = 1;   // the scroller translates the box itself
        }
    };
    TranslateForm(Form.get());
    // Only the form and the scrolling control are asked, each once per object, before it is set.
    std::vector<std::string> queries = recorder.Names(WM_LANGUAGEQUERY);
    // Four objects, each asked about at the form and then at the scroller, make eight queries.
    // Even the claimed box goes to both.
    EXPECT_EQ(queries, (std::vector<std::string>{"LangForm:query", "Scroller:query", "LangForm:query",
                                                 "Scroller:query", "LangForm:query", "Scroller:query",
                                                 "LangForm:query", "Scroller:query"}));
    // The order is that of the elements in the language file, which names these four objects only.
    EXPECT_EQ(asked, (std::vector<TObject*>{Form.get(), Form->Box.get(), Form->Scroller.get(), Form->edtName.get()}));
    EXPECT_EQ(Form->Caption(), "Translated");
    // The file would have set "box", so the capital letter alone shows that the element was
    // skipped.
    EXPECT_EQ(Form->Box->Caption(), "Box");   // claimed: left alone
    EXPECT_EQ(Form->edtName->Text(), "edit");
}

TEST_F(BroadcastTest, MessageParametersAreTrustedOnlyFromTheRunningWalk)
{
    // Built by hand with the very values a real broadcast carries, so only the absence of a
    // running walk can make them invalid.
    TMessage changed{WM_LANGUAGECHANGED, 0x2345, reinterpret_cast<LPARAM>(Item), 0};
    TMessage query{WM_LANGUAGEQUERY, reinterpret_cast<WPARAM>(Form.get()), reinterpret_cast<LPARAM>(Item), 0};
    // Both start non-null, to show that a refused query clears its outputs.
    TObject* obj = Form.get();
    TLanguageItem* item = Item;
    // Outside a walk the same values mean nothing.
    EXPECT_EQ(LanguageChangedItem(changed), nullptr);
    EXPECT_FALSE(LanguageQueryOf(query, obj, item));
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(item, nullptr);
    // Inside one, other values and other messages mean nothing either.
    TMessageRecorder recorder(Form.get());
    // The expectations in the handler would pass silently if it never ran, so its runs are
    // counted.
    int checked = 0;
    recorder.Answer = [&](TControl* control, TMessage& m) {
        if (control != Form.get() || m.Msg != WM_LANGUAGECHANGED)
            return;
        TMessage junk = m;
        // Not the address of the current item, so it must be rejected by comparison and not
        // followed as a pointer.
        junk.LParam = 0x1234;
        EXPECT_EQ(LanguageChangedItem(junk), nullptr);
        // Restored from the real message so that the word parameter, 7 instead of 0x2345, is the
        // only thing wrong.
        junk = m;
        junk.WParam = 7;
        EXPECT_EQ(LanguageChangedItem(junk), nullptr);
        // A language message is being delivered, so the same data relabelled as a query must be
        // refused too.
        junk.Msg = WM_LANGUAGEQUERY;
        TObject* o;
        TLanguageItem* i;
        EXPECT_FALSE(LanguageQueryOf(junk, o, i));
        // The genuine message still yields its item after the refusals, so a rejected lookup
        // leaves the walk's state intact.
        EXPECT_EQ(LanguageChangedItem(m), Item);
        ++checked;
    };
    TranslateForm(Form.get());
    EXPECT_EQ(checked, 1);
}
