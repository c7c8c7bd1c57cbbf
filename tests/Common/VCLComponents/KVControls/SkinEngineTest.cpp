// The engine with skin files on disk: which definition of a name wins, loading on demand, the
// one-entry cache, the language, reloads, the folder reader's paths, and the one SkinEngine.
#include "DebugOutput.h"
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// An item whose part 0's state 0 has the colour given, to tell definitions apart.
AnsiString ColouredItem(const char* name, const char* colour)
{
    // Part and State carry no id, and GetPart(0) and state 0 still reach them. The name goes
    // between single quotes unescaped, so it must not hold an apostrophe or XML markup.
    return Format("<Item name='%s'><Part><State><Color>%s</Color></State></Part></Item>", name, colour);
}

// Null gives clNone, so a missing item fails the colour comparison with a readable message instead
// of crashing the test.
TColor ItemColour(TSkinItem* item)
{
    return item ? TSkinItemPart::GetStateColor(item->GetPart(0)) : clNone;
}

// A skin folder "skin" of its own with the files given, the engine's current skin folder.
struct TEngineRig {
    // The member order matters. Skin is made by Folders, so Folders must be built first, and since
    // members are destroyed in reverse order the engine is gone before Folders is.
    TSkinFolders Folders;
    WideString Skin = Folders.Make(L"skin");
    TOwned<TKVSkinEngine> Engine = NewEngine();
    int Reloads = 0;

    // The handler is set before the folder, so the reload caused by the first SetSkinFolder is
    // counted too; Reloads already holds 0 by then because member initialisers run before this
    // body. The handler keeps a pointer to the rig, so a rig must not be copied or moved. The skin
    // folder is still empty here: a test writes its files first and then calls ReloadDefaults or
    // asks for a name.
    TEngineRig()
    {
        Engine->OnReloaded = TNotifyEvent::FromFunction([this](TObject*) { ++Reloads; });
        Engine->SetSkinFolder(Skin);
    }
    // Puts a file below the skin folder with the body wrapped by SkinText. Tests that need raw
    // bytes, a damaged root or a place outside the skin folder call Folders.Write themselves.
    void Write(const WideString& name, const AnsiString& body) const
    {
        Folders.Write(L"skin\\" + name, SkinText(body));
    }
};

} // namespace

TEST(SkinEngine, TheUnitMakesTheOneEngineNamedSkinEngine)
{
    ASSERT_TRUE(KVSkinEngineUnit.Initialized());
    ASSERT_NE(SkinEngine, nullptr);
    EXPECT_EQ(SkinEngine->Name(), "SkinEngine");
    EXPECT_EQ(SkinEngine->Owner(), nullptr);
    // The cast gives null for any other reader class, so the assertion has to come before the two
    // reads of the reader's fields.
    auto* reader = dynamic_cast<TKVFileSkinReader*>(SkinEngine->Reader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->RootFolder, "Skin");
    EXPECT_EQ(reader->DefaultExt, "xml");
    ASSERT_EQ(SkinEngine->DefaultFiles()->Count(), 1);
    // The default file is named without an extension; the reader adds its DefaultExt, so this
    // stands for Controls.xml in the skin folder.
    EXPECT_EQ(SkinEngine->DefaultFiles()->Strings(0), "Controls");
}

TEST(SkinEngine, TheFirstDefinitionOfANameWins)
{
    TEngineRig rig;
    // Names are compared without regard to case, both inside one file and across files. Here the
    // lime navpanel loses to the red NavPanel two steps before it, so First keeps NavPanel and
    // Dup.
    rig.Write(L"First.xml", ColouredItem("NavPanel", "clRed") + ColouredItem("navpanel", "clLime") +
                                ColouredItem("Dup", "clRed"));
    rig.Write(L"Second.xml", ColouredItem("NAVPANEL", "clBlue") + ColouredItem("Other", "clBlue"));
    rig.Write(L"Third.xml", ColouredItem("dup", "clBlue"));
    ASSERT_TRUE(rig.Engine->LoadSkinFile("First"));
    ASSERT_TRUE(rig.Engine->LoadSkinFile("Second"));
    // A file whose every item was known still counts as loaded and stays, empty.
    ASSERT_TRUE(rig.Engine->LoadSkinFile("Third"));
    EXPECT_EQ(ItemColour(rig.Engine->FindItem("NavPanel")), clRed);
    EXPECT_EQ(ItemColour(rig.Engine->FindItem("DUP")), clRed);
    EXPECT_EQ(ItemColour(rig.Engine->FindItem("other")), clBlue);
    ASSERT_EQ(rig.Engine->Files()->Count(), 3);
    // First keeps 2 of its 3 items, Second keeps only Other because NAVPANEL is taken, and Third
    // keeps none because dup is taken. The index therefore holds 2 + 1 + 0 = 3 names, and a losing
    // definition is neither indexed nor left in its file.
    EXPECT_EQ(rig.Engine->Files()->Items(0)->Items()->Count(), 2);
    EXPECT_EQ(rig.Engine->Files()->Items(1)->Items()->Count(), 1);
    EXPECT_EQ(rig.Engine->Files()->Items(2)->Items()->Count(), 0);
    EXPECT_EQ(rig.Engine->ItemIndex()->Count(), 3);
    EXPECT_EQ(rig.Engine->FindItem("NavPanel")->SkinFile(), rig.Engine->Files()->Items(0));
}

TEST(SkinEngine, FreeingTheEngineLeavesTheIndexAloneWhileTheFilesFreeTheirItems)
{
    TEngineRig rig;
    rig.Write(L"Controls.xml", "<Item name='One'/><Item name='Two'/>");
    rig.Engine->ReloadDefaults();
    ASSERT_EQ(rig.Engine->ItemIndex()->Count(), 2);
    // The log is declared after the rig and so dies before it. The handler writes to it by
    // reference, which is why the engine is ended by hand below while the log still exists.
    std::vector<TListNotification> log;
    rig.Engine->ItemIndex()->OnNotify =
        TSkinItemNotifyEvent::FromFunction([&](TSkinItem*, TListNotification action) { log.push_back(action); });
    rig.Engine.reset();
    // No removal while the items went with their file; the index's own end reports each once.
    EXPECT_EQ(log, (std::vector<TListNotification>{lnDeleted, lnDeleted}));
}

TEST(SkinEngine, AnItemWithoutANameTakesTheNameItsFileWasLoadedUnder)
{
    TEngineRig rig;
    rig.Write(L"btnBrowser_GoBackIcon.xml", "<Item><Part/></Item>");
    rig.Write(L"MediaLib.xml", "<Item name=''><Part/></Item><Item name='Named'/>");
    // This file goes below cwd and not below skin: a name with a folder part is not looked for in
    // the skin folder but taken relative to the current directory.
    rig.Folders.Write(L"cwd\\sub\\Panel.xml", SkinText("<Graphic Name='p.bmp'/><Item/>"));
    TSkinItem* icon = rig.Engine->GetItem("btnBrowser_GoBackIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Name, "btnBrowser_GoBackIcon");
    EXPECT_EQ(icon->SkinFile()->FileName(), "btnBrowser_GoBackIcon");
    EXPECT_EQ(icon->SkinFile()->Folder(), "");
    ASSERT_TRUE(rig.Engine->LoadSkinFile("MediaLib.xml"));
    // The name is taken over exactly as it was passed, extension included, so the unnamed item is
    // called MediaLib.xml and not MediaLib. An empty name attribute counts the same as a missing
    // one.
    EXPECT_NE(rig.Engine->FindItem("MediaLib.xml"), nullptr);
    EXPECT_NE(rig.Engine->FindItem("Named"), nullptr);
    // A name with a folder part: the folder is the base of the file's images.
    TSkinItem* panel = rig.Engine->GetItem("sub\\Panel");
    ASSERT_NE(panel, nullptr);
    // The folder keeps its trailing backslash, and the same string travels from the file to the
    // item and on to the image's BaseFolder.
    EXPECT_EQ(panel->SkinFile()->Folder(), "sub\\");
    EXPECT_EQ(panel->ImageFolder(), "sub\\");
    ASSERT_NE(panel->GetImageRef(), nullptr);   // the file's image serves the item
    EXPECT_EQ(panel->GetImageRef()->Name, "p.bmp");
    EXPECT_EQ(panel->GetImageRef()->BaseFolder, "sub\\");
}

TEST(SkinEngine, FilesWithoutItemsAreNotKept)
{
    TEngineRig rig;
    // The rejected files fail in different ways: one has a graphic but no item, one mentions Item
    // only in a comment and in plain text, one does not exist, and one is empty and has no root
    // element.
    rig.Write(L"OnlyGraphic.xml", "<Graphic Name='a.bmp'/>");
    rig.Write(L"Empty.xml", "<!-- Item --> Item");
    // Neither Skin nor Item is closed here. It is written raw because the wrapping done by the
    // rig's Write would change what is damaged.
    rig.Folders.Write(L"skin\\Broken.xml", "<Skin><Item name='Half'>");
    rig.Folders.Write(L"skin\\NoRoot.xml", "");
    for (const char* name : {"OnlyGraphic", "Empty", "Missing", "NoRoot"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(rig.Engine->LoadSkinFile(name));
    }
    EXPECT_EQ(rig.Engine->Files()->Count(), 0);
    EXPECT_EQ(rig.Engine->ItemIndex()->Count(), 0);
    // A document with errors is read as far as it goes.
    EXPECT_TRUE(rig.Engine->LoadSkinFile("Broken"));
    EXPECT_NE(rig.Engine->FindItem("Half"), nullptr);
}

TEST(SkinEngine, AMalformedColourDropsTheWholeFileAndNothingElse)
{
    TEngineRig rig;
    rig.Write(L"Good.xml", ColouredItem("Kept", "clRed"));
    // Each body spoils one colour in a different place: a state's Color with blanks around it, a
    // Slice, a Part and a Font. Where A stands before the bad item it has been read already, so
    // these bodies show that earlier items are withdrawn again, and C shows that nothing after the
    // error is kept.
    const char* bodies[] = {
        "<Item name='A'/><Item name='B'><Part><State><Color> clRed </Color></State></Part></Item><Item name='C'/>",
        "<Item name='A'/><Item name='B'><Slice Width='2' TransparentColor='redd'/></Item><Item name='C'/>",
        "<Item name='A'/><Item name='B'><Part TransparentColor='1.5'/></Item>",
        "<Item name='A'><Part><Font Color='clReed'/></Part></Item>",
    };
    ASSERT_TRUE(rig.Engine->LoadSkinFile("Good"));
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        rig.Write(L"Bad.xml", body);
        EXPECT_FALSE(rig.Engine->LoadSkinFile("Bad"));
        EXPECT_EQ(rig.Engine->FindItem("A"), nullptr);
        EXPECT_EQ(rig.Engine->FindItem("B"), nullptr);
        EXPECT_EQ(rig.Engine->FindItem("C"), nullptr);
        EXPECT_EQ(rig.Engine->Files()->Count(), 1);
        // Only Kept may remain. An entry left behind for A would point to an item of a file that
        // the engine did not keep.
        EXPECT_EQ(rig.Engine->ItemIndex()->Count(), 1);
        EXPECT_EQ(ItemColour(rig.Engine->GetItem("Kept")), clRed);
    }
}

TEST(SkinEngine, GetItemLoadsAFileOfTheNameOnDemandAndTriesAgain)
{
    TEngineRig rig;
    // The item has no name and so becomes Button, which is what lets the lookup succeed after the
    // file is loaded. Its only part has id 3; GetPart goes by id and not by position, so asking
    // for part 0 gives null.
    rig.Write(L"Button.xml", "<Item><Part id='3'/></Item>");
    rig.Write(L"Wrong.xml", "<Item name='Elsewhere'/>");
    TSkinItem* button = rig.Engine->GetItem("Button");
    ASSERT_NE(button, nullptr);
    // The second request spells the name differently and must return the same object. The file
    // count of 1 below confirms that it was answered from the index and not by loading Button.xml
    // again.
    EXPECT_EQ(rig.Engine->GetItem("button"), button);
    EXPECT_EQ(rig.Engine->GetPart("Button", 3), button->GetPart(3));
    EXPECT_EQ(rig.Engine->GetPart("Button", 0), nullptr);
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    // No file and no definition: nothing kept, and the next request looks again.
    EXPECT_EQ(rig.Engine->GetItem("Later"), nullptr);
    EXPECT_EQ(rig.Engine->GetPart("Later", 0), nullptr);
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    rig.Write(L"Later.xml", "<Item><Part/></Item>");
    EXPECT_NE(rig.Engine->GetItem("Later"), nullptr);
    EXPECT_NE(rig.Engine->GetPart("Later", 0), nullptr);
    // A file of the name that defines other items stays loaded; those are found from then on.
    EXPECT_EQ(rig.Engine->GetItem("Wrong"), nullptr);
    // Button, Later and Wrong are loaded by now. Wrong counts although the request for it returned
    // null.
    EXPECT_EQ(rig.Engine->Files()->Count(), 3);
    EXPECT_NE(rig.Engine->FindItem("Elsewhere"), nullptr);
    EXPECT_EQ(rig.Engine->GetItem(""), nullptr);
    EXPECT_EQ(rig.Engine->GetPart("", 0), nullptr);
}

TEST(SkinEngine, AFileOfTheNameThatDefinesOtherItemsIsReadOnceUntilTheNextReload)
{
    TEngineRig rig;
    rig.Write(L"Wrong.xml", "<Item name='Elsewhere'/>");
    // The spellings differ on purpose: the note that this file was already read must ignore case,
    // or WRONG would load the file a second time and the count would rise to 2.
    for (const char* name : {"Wrong", "WRONG", "Wrong", "wrong"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.Engine->GetItem(name), nullptr);
        EXPECT_EQ(rig.Engine->GetPart(name, 0), nullptr);
        EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    }
    EXPECT_NE(rig.Engine->FindItem("Elsewhere"), nullptr);
    // Not read again: a definition of the name written since is not seen until the next reload.
    rig.Write(L"Wrong.xml", "<Item name='Elsewhere'/><Item name='Wrong'/>");
    EXPECT_EQ(rig.Engine->GetItem("Wrong"), nullptr);
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    // A name without a file is looked for again at each request.
    EXPECT_EQ(rig.Engine->GetItem("Later"), nullptr);
    EXPECT_EQ(rig.Engine->GetItem("Later"), nullptr);
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    rig.Write(L"Later.xml", "<Item/>");
    EXPECT_NE(rig.Engine->GetItem("Later"), nullptr);
    // Wrong and Later. The two failed requests for Later left no mark, otherwise the file written
    // afterwards would not have been found.
    EXPECT_EQ(rig.Engine->Files()->Count(), 2);
    // After a reload the file is read again.
    rig.Engine->Reload(0, 0, false);
    // The reload was told to skip the default files, so the engine started from nothing and this
    // request alone brings in Wrong.xml, now with a definition of Wrong. That gives the single
    // file expected next.
    EXPECT_NE(rig.Engine->GetItem("Wrong"), nullptr);
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
}

TEST(SkinEngine, AFileOfTheNameThatFailsToReadIsReadAndReportedOnceUntilTheNextReload)
{
    // The first two bodies are well-formed XML with a malformed colour, the second of them after a
    // good item; the third cannot be parsed at all. Unlike a missing file, which is looked for at
    // each request, a file that is there but fails is remembered.
    const char* damaged[] = {
        "<Item name='Broken'><Part><State><Color>clReed</Color></State></Part></Item>",
        "<Item name='Other'/><Item name='Broken'><Part TransparentColor='1.5'/></Item>",
        // Not well-formed before any item could be read.
        "</Item>",
    };
    for (const char* body : damaged) {
        SCOPED_TRACE(body);
        // A capture and a rig of its own for each body keep the report counts of one case out of
        // the next. The capture is declared first so that it outlives the engine that reports into
        // it.
        TDebugOutputCapture debug;
        TEngineRig rig;
        rig.Write(L"Broken.xml", body);
        // Counts the captured lines that hold the name in double quotes, in exactly this spelling.
        // The comparison gives 0 or 1, which is added up for each line.
        auto reports = [] {
            int n = 0;
            for (const std::string& line : TDebugOutputCapture::Lines())
                n += line.find("\"Broken\"") != std::string::npos;
            return n;
        };
        for (const char* name : {"Broken", "BROKEN", "Broken"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(rig.Engine->GetItem(name), nullptr);
            EXPECT_EQ(rig.Engine->GetPart(name, 0), nullptr);
            EXPECT_EQ(rig.Engine->Files()->Count(), 0);
            EXPECT_EQ(reports(), 1);
        }
        // Not read again: the file mended since is not seen until the next reload.
        rig.Write(L"Broken.xml", "<Item name='Broken'/>");
        EXPECT_EQ(rig.Engine->GetItem("Broken"), nullptr);
        EXPECT_EQ(reports(), 1);
        // The counter above would miss a second report that quoted BROKEN, so the total number of
        // lines is checked as well.
        EXPECT_EQ(TDebugOutputCapture::Lines().size(), 1u);
        // After a reload it is read again: damaged, it is reported once more; mended, it is used.
        rig.Write(L"Broken.xml", body);
        rig.Engine->Reload(0, 0, false);
        EXPECT_EQ(rig.Engine->GetItem("Broken"), nullptr);
        EXPECT_EQ(rig.Engine->GetItem("Broken"), nullptr);
        // Two requests followed the reload but only one report was added: 1 + 1 = 2. The memory of
        // the failure is cleared by a reload and then set again by the first failing read.
        EXPECT_EQ(reports(), 2);
        rig.Write(L"Broken.xml", "<Item name='Broken'/>");
        rig.Engine->Reload(0, 0, false);
        EXPECT_NE(rig.Engine->GetItem("Broken"), nullptr);
        EXPECT_EQ(rig.Engine->Files()->Count(), 1);
        EXPECT_EQ(reports(), 2);
    }
}

TEST(SkinEngine, AnEmptyNameFindsDefaultAndTheCacheHoldsTheLastNameAsAsked)
{
    TEngineRig rig;
    rig.Write(L"Controls.xml", "<Item name='Default'/><Item name='NavPanel'/>");
    rig.Engine->ReloadDefaults();
    // An empty name is looked up as Default, but the cache remembers the name as it was asked, so
    // LastName is empty and not Default.
    TSkinItem* def = rig.Engine->FindItem("");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Name, "Default");
    EXPECT_EQ(rig.Engine->LastName(), "");
    // GetItem does not share this fallback. It returns null for an empty name even while an item
    // called Default is in the index.
    EXPECT_EQ(rig.Engine->GetItem(""), nullptr);
    TSkinItem* nav = rig.Engine->FindItem("NavPanel");
    EXPECT_EQ(rig.Engine->LastItem(), nav);
    EXPECT_EQ(rig.Engine->FindItem("navpanel"), nav);
    // A hit under another spelling replaces the cached name although the item is the same one.
    EXPECT_EQ(rig.Engine->LastName(), "navpanel");
    // A miss leaves the cache.
    EXPECT_EQ(rig.Engine->FindItem("none"), nullptr);
    EXPECT_EQ(rig.Engine->LastName(), "navpanel");
    // An item leaving the index leaves the cache too.
    rig.Engine->ItemIndex()->Remove(nav);
    EXPECT_EQ(rig.Engine->LastItem(), nullptr);
    // The name asked for is the very one that was cached. If the removal had not cleared the
    // cache, this lookup would be answered with an item that is no longer in the index.
    EXPECT_EQ(rig.Engine->FindItem("navpanel"), nullptr);
}

TEST(SkinEngine, SwitchingLangIDChangesThePartWithoutAReload)
{
    TEngineRig rig;
    // The map redirects requests for part 2. Language 2052 has an entry of its own leading to part
    // 7; the entry with LangId 0 leads to part 8 and serves languages without one, such as 1033.
    // Because that entry exists, the part with id 2 itself is not returned for the languages tried
    // here.
    rig.Write(L"Controls.xml", "<Item name='Btn'><Part id='2' Name='neutral'/><Part id='7' Name='chinese'/>"
                               "<Part id='8' Name='other'/><MapList><R Id='2' LangId='2052' Mapto='7'/>"
                               "<R Id='2' LangId='0' Mapto='8'/></MapList></Item>");
    rig.Engine->ReloadDefaults();
    // Setting the skin folder and loading the defaults have already counted reloads, so the test
    // compares against this value and not against 0.
    const int reloads = rig.Reloads;
    struct Case {
        Integer lang;
        const char* part;
    };
    for (const Case& c : {Case{2052, "chinese"}, Case{1033, "other"}, Case{0, "other"}}) {
        SCOPED_TRACE(c.lang);
        rig.Engine->SetLangID(c.lang);
        EXPECT_EQ(rig.Engine->LangID(), c.lang);
        TSkinItemPart* part = rig.Engine->GetPart("Btn", 2);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Name, c.part);
    }
    EXPECT_EQ(rig.Reloads, reloads);
}

TEST(SkinEngine, ReloadKeepsTheOldObjectsAliveUntilEveryoneWasTold)
{
    TEngineRig rig;
    rig.Folders.Write(L"skin\\Face.bmp", BitmapFile(4, 4, clRed));
    rig.Write(L"Controls.xml", "<Item name='Face'><Graphic Name='Face.bmp'/><Part><State Width='4' Height='4'/></Part></Item>");
    rig.Engine->ReloadDefaults();
    TSkinItem* old = rig.Engine->FindItem("Face");
    ASSERT_NE(old, nullptr);
    TSkinItemState* oldState = old->GetPart(0)->StateAt(0);
    auto surface = Surface(4, 4);
    // The old state has to draw before the reload; otherwise a failed draw inside the callback
    // would say nothing about the lifetime of the old objects.
    ASSERT_TRUE(oldState->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));
    TSkinImage* oldImage = rig.Engine->FindImage("Face.bmp");
    ASSERT_NE(oldImage, nullptr);

    std::vector<AnsiString> log;
    // This replaces the rig's counting handler, so rig.Reloads no longer moves from here on. All
    // handlers write to one log, which makes their order testable as well as their number.
    rig.Engine->OnReloaded = TNotifyEvent::FromFunction([&](TObject*) { log.push_back("reloaded"); });
    rig.Engine->OnSkinChange = TNotifyEvent::FromFunction([&](TObject*) { log.push_back("changed"); });
    rig.Engine->Listeners()->Add(TKVEvent::FromFunction([&](TObject*, BYTE code) { log.push_back(Format("listener %d", code)); }));
    bool drewOld = false;
    rig.Engine->Reload(3, 4, true, TSkinReloadCallback::FromFunction([&](TObject* sender, Integer a, Integer b) {
        log.push_back(Format("callback %d %d", a, b));
        EXPECT_EQ(sender, rig.Engine.get());
        // The new skin is there, and the old objects still work.
        TSkinItem* fresh = rig.Engine->FindItem("Face");
        EXPECT_NE(fresh, nullptr);
        EXPECT_NE(fresh, old);
        EXPECT_EQ(old->Name, "Face");
        EXPECT_EQ(oldImage->Name, "Face.bmp");
        // The surface still shows the red of the first draw. Clearing it to white means a red
        // pixel can only come from the draw that follows.
        surface->Canvas()->Brush()->SetColor(clWhite);
        surface->Canvas()->FillRect(Rect(0, 0, 4, 4));
        drewOld = oldState->Draw(surface->Canvas(), Rect(0, 0, 4, 4)) && Px(*surface, 2, 2) == RGB(255, 0, 0);
    }));
    // This is also false when the callback was not called at all.
    EXPECT_TRUE(drewOld);
    // The callback gets the two numbers passed to Reload and runs first, then OnReloaded, then
    // OnSkinChange, and the listeners are called last, twice, with code 0 and then code 1.
    EXPECT_EQ(log, (std::vector<AnsiString>{"callback 3 4", "reloaded", "changed", "listener 0", "listener 1"}));
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);

    // Without the default files the engine is empty until something is asked for.
    rig.Engine->Reload(0, 0, false);
    EXPECT_EQ(rig.Engine->Files()->Count(), 0);
    EXPECT_EQ(rig.Engine->ItemIndex()->Count(), 0);
    EXPECT_EQ(rig.Engine->ImageCache()->Count(), 0);
    EXPECT_EQ(rig.Engine->LastItem(), nullptr);
    EXPECT_EQ(rig.Engine->GetItem("Face"), nullptr);   // there is no file of that name
    rig.Engine->LoadDefaultFiles();
    EXPECT_NE(rig.Engine->FindItem("Face"), nullptr);

    // A callback that raises still leaves the engine with the new skin and no old file.
    EXPECT_THROW(rig.Engine->Reload(0, 0, true, TSkinReloadCallback::FromFunction([](TObject*, Integer, Integer) {
        throw EConvertError("callback failed");
    })),
                 EConvertError);
    // A count of 2 would mean that the old file survived the exception beside the new one.
    EXPECT_EQ(rig.Engine->Files()->Count(), 1);
    EXPECT_EQ(rig.Engine->ItemIndex()->Count(), 1);
}

TEST(SkinEngine, SelectSkinAndSetSkinFolderReloadOnlyWhenTheFolderChanges)
{
    TSkinFolders folders;
    // The relative folder name Skin is resolved against the current directory, which is the cwd
    // folder here, whereas SelectSkin builds its path from the program folder.
    folders.Write(L"cwd\\Skin\\Controls.xml", SkinText("<Item name='FromCwdSkin'/>"));
    folders.Write(L"Blue\\Controls.xml", SkinText("<Item name='Blue'/>"));
    TOwned<TKVSkinEngine> engine = NewEngine();
    int reloads = 0;
    engine->OnReloaded = TNotifyEvent::FromFunction([&](TObject*) { ++reloads; });
    auto* reader = static_cast<TKVFileSkinReader*>(engine->Reader());
    const WideString program = TKVFileSkinReader::ProgramFolder();
    const WideString blue = folders.Root() + L"Blue";
    struct Case {
        const char* step;
        // Wrapping each call lets the table mix SetSkinFolder, which is given a result of true
        // here, with SelectSkin, which reports whether the skin was found.
        std::function<bool()> run;   // the call's result, true for calls without one
        bool result;
        WideString folder;
        int reloads;
        const char* item;   // an item the new folder's Controls defines, or ""
    };
    // The order of the rows matters, because each starts from the folder the previous one set and
    // the reload counts add up. Repeating a folder adds nothing. The folder comparison respects
    // case, so eng after ENG is a change and the count goes from 2 to 3. A full path is used as it
    // is. A missing skin returns false but is still selected, which is the fifth reload.
    const Case cases[] = {
        {"folder Skin", [&] { engine->SetSkinFolder(AnsiString("Skin")); return true; }, true, L"Skin", 1, "FromCwdSkin"},
        {"the same folder", [&] { engine->SetSkinFolder(AnsiString("Skin")); return true; }, true, L"Skin", 1, "FromCwdSkin"},
        {"skin ENG", [&] { return engine->SelectSkin("ENG"); }, true, program + L"Skin\\ENG", 2, "ScrollBar"},
        {"ENG again", [&] { return engine->SelectSkin("ENG"); }, true, program + L"Skin\\ENG", 2, "ScrollBar"},
        {"eng", [&] { return engine->SelectSkin("eng"); }, true, program + L"Skin\\eng", 3, ""},
        {"a full path", [&] { return engine->SelectSkin(WideToAnsi(blue)); }, true, blue, 4, "Blue"},
        {"a missing skin", [&] { return engine->SelectSkin("NoSuchSkin"); }, false, program + L"Skin\\NoSuchSkin", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(c.run(), c.result);
        // Both sides go through the same conversion, so a mismatch is printed as readable text.
        EXPECT_EQ(WideToAnsi(reader->SkinFolder()), WideToAnsi(c.folder));
        EXPECT_EQ(reloads, c.reloads);
        if (*c.item) {
            EXPECT_NE(engine->FindItem(c.item), nullptr);
        }
    }
    EXPECT_EQ(reader->SkinName, "NoSuchSkin");
    // Nothing of the missing skin's folder: its Controls is looked for in the current directory.
    EXPECT_EQ(engine->Files()->Count(), 0);
    // The file has no extension on purpose: after the skin folder fails, the bare name is tried in
    // the current directory as it was given.
    folders.Write(L"cwd\\Controls", SkinText("<Item name='BareControls'/>"));
    engine->ReloadDefaults();
    EXPECT_NE(engine->FindItem("BareControls"), nullptr);
}

TEST(SkinReader, DocumentPaths)
{
    TSkinFolders folders;
    // Each file names itself in its root's attribute.
    auto file = [&](const WideString& path) { folders.Write(path, "<Skin from='" + WideToAnsi(path) + "'/>"); };
    // Some of these files are decoys. skin\Panel and skin\Note.txt.xml exist so that the table can
    // show they are passed over: a name without an extension is tried in the skin folder only with
    // xml added, and a name that has one gets no second.
    for (const wchar_t* path : {L"skin\\Controls.xml", L"skin\\Panel", L"skin\\Panel.skin", L"cwd\\Controls",
                                L"cwd\\sub\\Panel.xml", L"cwd\\sub\\Edit", L"cwd\\Note.txt", L"skin\\Note.txt.xml"})
        file(path);
    struct Case {
        const wchar_t* skinFolder;   // below the root; "-": none
        const char* name;
        const char* from;   // "": no document
    };
    // A bare name is looked for in the skin folder first and then, exactly as given, in the
    // current directory. A name with a folder part skips the skin folder and is tried with xml
    // added before it is tried plain: sub\Panel finds Panel.xml, while sub\Edit finds the file
    // without an extension.
    const Case cases[] = {
        {L"skin", "Controls", "skin\\Controls.xml"},
        {L"skin\\", "Controls", "skin\\Controls.xml"},
        {L"skin", "Panel", ""},   // skin\Panel.xml, then Panel in the current directory: neither
        {L"skin", "Panel.skin", "skin\\Panel.skin"},
        {L"skin", "sub\\Panel", "cwd\\sub\\Panel.xml"},
        {L"skin", "sub\\Edit", "cwd\\sub\\Edit"},
        {L"skin", "Note.txt", "cwd\\Note.txt"},
        {L"-", "Controls", "cwd\\Controls"},
        {L"empty", "Controls", "cwd\\Controls"},
        {L"skin", "Missing", ""},
    };
    TOwned<TKVSkinEngine> engine = NewEngine();
    auto* reader = static_cast<TKVFileSkinReader*>(engine->Reader());
    // This folder exists but holds no file, which is a different case from the row marked with a
    // dash, where the reader has no skin folder at all. Both end in the current directory.
    folders.Make(L"empty");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << WideToAnsi(c.skinFolder) << " " << c.name);
        reader->SetSkinFolder(WideString(c.skinFolder) == L"-" ? WideString() : folders.Root() + c.skinFolder);
        IPtr<IXMLDocumentNode> doc = reader->LoadDocument(c.name);
        AnsiString from = doc ? WideToAnsi(doc->DocumentElement()->GetAttribute(L"from")) : AnsiString();
        EXPECT_EQ(from, c.from);
    }
}

TEST(SkinReader, GraphicPaths)
{
    TSkinFolders folders;
    // Each image file has a width of its own.
    folders.Write(L"skin\\a.bmp", BitmapFile(2, 1, clRed));
    folders.Write(L"skin\\b.png", PngFile(3, 1, 0x80FF0000));
    folders.Write(L"base\\a.bmp", BitmapFile(4, 1, clRed));
    folders.Write(L"Common\\c.png", PngFile(5, 1, 0xFF00FF00));
    folders.Write(L"cwd\\sub\\e.bmp", BitmapFile(7, 1, clRed));
    folders.Write(L"skin\\noext", BitmapFile(8, 1, clRed));
    // typed.bmp and fake.bmp both hold PNG data under a bitmap extension. Only the type given in
    // the call makes the first one readable; without it the extension decides and reading raises.
    folders.Write(L"skin\\typed.bmp", PngFile(9, 1, 0x80FF0000));
    folders.Write(L"skin\\fake.bmp", PngFile(10, 1, 0x80FF0000));
    folders.Write(L"cwd\\f.bmp", BitmapFile(11, 1, clRed));
    const AnsiString root = WideToAnsi(folders.Root());
    enum TResult { Bitmap24, Bitmap32, Picture, None, Raises };
    struct Case {
        const wchar_t* skinFolder;   // below the root; "-": none
        AnsiString name, type, base;
        BYTE mode;
        TResult result;
        int width;
    };
    // A plain name is tried in the base folder, then in the skin folder, then as it stands. Names
    // beginning with a dot are joined to the folder, and others with a folder part are left alone.
    // A missing file is handled by kind: missing.bmp raises, while missing.png gives null. The
    // same a.bmp comes back as a TBitmap in bitmap mode and as a picture class in the other mode.
    const Case cases[] = {
        {L"skin", "a.bmp", "", "", ikBitmap, Bitmap24, 2},
        {L"skin", "A.BMP", "", root + "base", ikBitmap, Bitmap24, 4},       // the base folder first
        {L"skin", "b.png", "", "", ikBitmap, Bitmap32, 3},
        {L"skin", "..\\Common\\c.png", "", "", ikBitmap, Bitmap32, 5},     // "." names join the folder
        {L"skin", ".\\a.bmp", "", root + "base\\", ikBitmap, Bitmap24, 4},
        {L"skin", "sub\\e.bmp", "", root + "base", ikBitmap, Bitmap24, 7},  // a folder part: as it is
        {L"skin", root + "skin\\a.bmp", "", root + "base", ikBitmap, Bitmap24, 2},
        {L"skin", "noext", "", "", ikBitmap, Bitmap24, 8},                  // no type: a bitmap file
        {L"skin", "typed.bmp", "png", "", ikBitmap, Bitmap32, 9},           // the type wins
        {L"skin", "fake.bmp", "", "", ikBitmap, Raises, 0},
        {L"skin", "missing.bmp", "", "", ikBitmap, Raises, 0},
        {L"skin", "missing.png", "", "", ikBitmap, None, 0},
        {L"skin", "", "", "", ikBitmap, None, 0},
        {L"skin", "a.bmp", "", "", ikGPGraphic, Picture, 2},
        {L"skin", "missing.png", "", "", ikGPGraphic, None, 0},
        {L"-", "f.bmp", "", "", ikBitmap, Bitmap24, 11},                    // neither folder: as it is
    };
    TOwned<TKVSkinEngine> engine = NewEngine();
    auto* reader = static_cast<TKVFileSkinReader*>(engine->Reader());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " type " << c.type << " base " << c.base << " mode " << int(c.mode));
        reader->SetSkinFolder(WideString(c.skinFolder) == L"-" ? WideString() : folders.Root() + c.skinFolder);
        if (c.result == Raises) {
            // Free is there for the failing case: if the call returned a graphic instead of
            // raising, it would be released and not leaked.
            EXPECT_ANY_THROW(Free(reader->LoadGraphic(c.name, c.type, c.base, c.mode)));
            continue;
        }
        TOwned<TGraphic> g(reader->LoadGraphic(c.name, c.type, c.base, c.mode));
        if (c.result == None) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Width(), c.width);
        auto* bitmap = dynamic_cast<TBitmap*>(g.get());
        // None and Raises have left the loop body already, so the default branch is reached only
        // for Picture.
        switch (c.result) {
        case Bitmap24: ASSERT_NE(bitmap, nullptr); EXPECT_EQ(bitmap->PixelFormat(), pf24bit); break;
        case Bitmap32: ASSERT_NE(bitmap, nullptr); EXPECT_EQ(bitmap->PixelFormat(), pf32bit); break;
        default: EXPECT_TRUE(Is<TGPGraphic>(g.get())); break;
        }
    }
}

TEST(SkinReader, EnumSkinsCallsBackForEachSkinFolderUntilTold)
{
    // The product skin beside the test program: the folders Common and ENG.
    TOwned<TKVSkinEngine> engine = NewEngine();
    std::vector<AnsiString> seen;
    // Builds a callback that records each name and gives a fixed answer. The answer is captured by
    // value because the callback is used after this function has returned, when its parameter no
    // longer exists; seen lives in the test and can be captured by reference.
    auto collect = [&](bool answer) {
        return TSkinFolderCallback::FromFunction([&seen, answer](const AnsiString& name, const AnsiString& folder,
                                                                 Integer data1, Integer data2) {
            EXPECT_EQ(name, folder);
            EXPECT_EQ(data1, 7);
            EXPECT_EQ(data2, -3);
            seen.push_back(name);
            return answer;
        });
    };
    EXPECT_EQ(engine->Reader()->EnumSkins(7, -3, collect(true)), 2);
    // The order in which a directory lists its entries is not guaranteed, so the names are sorted
    // before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<AnsiString>{"Common", "ENG"}));
    seen.clear();
    // Answering false stops the enumeration at the first folder, and that folder is not counted:
    // one call, result 0.
    EXPECT_EQ(engine->Reader()->EnumSkins(7, -3, collect(false)), 0);
    EXPECT_EQ(seen.size(), 1u);
    engine->Reader()->RootFolder = "NoSuchFolder";
    EXPECT_EQ(engine->Reader()->EnumSkins(7, -3, collect(true)), 0);
}

TEST(SkinImages, AMultiFrameTiffNamedAsABitmapDrawsNothing)
{
    TEngineRig rig;
    const AnsiString tiff = TiffFile(4, 4, {clRed, clBlue});
    rig.Folders.Write(L"skin\\Pages.bmp", tiff);
    rig.Folders.Write(L"skin\\Pages.tif", tiff);
    // Four routes to a TIFF: under a bitmap extension, with a type that says BMP, through a cached
    // picture, and under its own extension. No file Kept.tif is written, so the third item depends
    // entirely on the image added to the cache below.
    rig.Write(L"Controls.xml", "<Item name='AsBitmap'><Graphic Name='Pages.bmp'/><Part><State Width='4' Height='4'/></Part></Item>"
                               "<Item name='Typed'><Graphic Name='Pages.tif' Type='BMP'/><Part><State Width='4' Height='4'/></Part></Item>"
                               "<Item name='Picture'><Graphic Name='Kept.tif'/><Part><State Width='4' Height='4'/></Part></Item>"
                               "<Item name='Named'><Graphic Name='Pages.tif'/><Part><State Width='4' Height='4'/></Part></Item>");
    rig.Engine->ReloadDefaults();
    // A picture that stays a GDI+ picture (as one of several frame dimensions does) cached under
    // an image name: bitmap mode finds no image in it, and keeps it instead of decoding again.
    TOwned<TTIFImage> pages(New<TTIFImage>());
    pages->LoadFromFile(rig.Folders.Root() + L"skin\\Pages.tif");
    // release hands the picture over to the engine. This has to follow ReloadDefaults, since a
    // reload empties the image cache.
    rig.Engine->AddSharedImage("Kept.tif", pages.release());
    TSkinImage* kept = rig.Engine->FindImage("Kept.tif");
    // The second round repeats the requests after the first failure, to show that the outcome
    // stays the same and that the cached picture is neither replaced nor converted by being asked
    // for.
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"AsBitmap", "Typed", "Picture"}) {
            SCOPED_TRACE(testing::Message() << name << " " << round);
            auto surface = Surface(4, 4);
            TSkinItemState* state = TSkinItem::GetPartState(rig.Engine->GetItem(name), 0, 0);
            ASSERT_NE(state, nullptr);
            EXPECT_FALSE(state->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));
            EXPECT_TRUE(PaintedArea(*surface, RGB(255, 255, 255)).IsEmpty());
            EXPECT_EQ(state->GetBitmap(), nullptr);
        }
        EXPECT_EQ(rig.Engine->FindImage("Kept.tif"), kept);
        EXPECT_TRUE(Is<TTIFImage>(kept->Graphic()));
    }
    // A multi-page TIFF has one frame dimension: named as a picture it becomes the first page.
    auto surface = Surface(4, 4);
    TSkinItemState* named = TSkinItem::GetPartState(rig.Engine->GetItem("Named"), 0, 0);
    EXPECT_TRUE(named->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));
    // The pages are red and blue in that order, so a red pixel identifies the first one.
    EXPECT_EQ(Px(*surface, 1, 1), RGB(255, 0, 0));
    // A reload drops the picture with the rest of the cache.
    rig.Engine->ReloadDefaults();
    EXPECT_EQ(rig.Engine->FindImage("Kept.tif"), nullptr);
}

TEST(SkinReader, AProgramFolderOutsideTheAnsiCodePageFindsItsSkin)
{
    TSkinFolders folders;
    // The letters are written as escapes, so the name does not depend on the encoding in which
    // this source is saved. It mixes two scripts and contains a space.
    const WideString name = L"\u03A9\u03BC\u03AD\u03B3\u03B1 \u30B9\u30AD\u30F3";
    // The folder's name really cannot be written in the ANSI code page.
    ASSERT_NE(AnsiToWide(WideToAnsi(name)), name);
    const WideString program = folders.Make(name);
    // The layout is the one the reader expects beside a program: the root folder Skin, then the
    // skin's name, then its files.
    folders.Write(name + L"\\Skin\\ENG\\Controls.xml",
                  SkinText("<Item name='Wide'><Graphic Name='Wide.bmp'/><Part><State Width='4' Height='4'/></Part></Item>"));
    folders.Write(name + L"\\Skin\\ENG\\Wide.bmp", BitmapFile(4, 4, clRed));
    const WideString exe = program + L"skin_folder_child.exe";
    // A process takes its program folder from where its executable lies, so the child program is
    // copied into the specially named folder and run from there.
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"skin_folder_child.exe").c_str(), exe.c_str(), FALSE));
    // The path is quoted in the command line because of the space in the folder's name.
    TChildResult r = RunChild(exe, L"\"" + exe + L"\"");
    ASSERT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    // The child reports in one line whether the skin was found, its item loaded and its image
    // drawn. Comparing the whole text shows which of the three steps failed.
    EXPECT_EQ(r.Output, "exists=1 item=1 drawn=1\n");
    EXPECT_EQ(r.ExitCode, 0u);
}
