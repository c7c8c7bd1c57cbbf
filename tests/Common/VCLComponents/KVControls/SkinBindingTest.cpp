// A control's skin binding: the reference text, the part that stays until it is resolved again,
// resolving through the skin engine (language maps, files loaded on demand, reloads), and the
// frame animator that follows the state about to be drawn.
#include "SkinAnimatorTestSupport.h"
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible_v<TControlSkinPart> && !std::is_copy_assignable_v<TControlSkinPart>,
              "the binding owns its animator");

TEST(TControlSkinPart, TheReferenceText)
{
    struct Case {
        const char* Text;
        const char* Name;
        Integer Index;
        const char* Formatted;
    };
    const Case cases[] = {
        {"btnBrowser_GoBackIcon", "btnBrowser_GoBackIcon", 0, "btnBrowser_GoBackIcon"},
        {"Btn(2)", "Btn", 2, "Btn(2)"},
        {"Btn(0)", "Btn", 0, "Btn"},   // differs from "Btn" as text: parsed again, the same result
        {"Btn(x)", "Btn", 0, "Btn"},
        {"", "", 0, ""},
    };
    TControlSkinPart binding;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        binding.SetSkinName(c.Text);
        EXPECT_EQ(binding.SkinName, c.Name);
        EXPECT_EQ(binding.PartIndex, c.Index);
        EXPECT_EQ(binding.GetSkinName(), c.Formatted);
    }

    // The text compares case-sensitively: "btn(2)" is a new reference.
    binding.SetSkinName("Btn(2)");
    binding.SetSkinName("btn(2)");
    EXPECT_EQ(binding.SkinName, "btn");
    EXPECT_EQ(binding.PartIndex, 2);
}

TEST(TControlSkinPart, ANewReferenceKeepsTheOldPartUntilResolvedAndClearKeepsTheAnimator)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TSkinItemPart> part(New<TSkinItemPart>());
    TControlSkinPart binding;
    binding.SetSkinName("Old");
    binding.Part = part.get();
    binding.SetSkinName("New(1)");
    EXPECT_EQ(binding.Part, part.get());
    EXPECT_TRUE(binding.Assigned());

    binding.UpdateAnimator(nullptr, true);
    TControlSkinFrameAnimator* animator = binding.Animator();
    ASSERT_NE(animator, nullptr);
    binding.Clear();
    EXPECT_EQ(binding.GetSkinName(), "");
    EXPECT_FALSE(binding.Assigned());
    EXPECT_EQ(binding.Animator(), animator);
    // Init starts afresh, without an animator.
    binding.Init(nullptr);
    EXPECT_EQ(binding.Animator(), nullptr);
}

TEST(TControlSkinPart, TheAnimatorFollowsTheStateAboutToBeDrawn)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TSkinItemState> still = FramesState(1), moving = FramesState(3, 10);
    TControlSkinPart binding;
    binding.Init(nullptr);

    binding.UpdateAnimator(still.get(), true);   // made at the first call
    ASSERT_NE(binding.Animator(), nullptr);
    EXPECT_FALSE(binding.Animator()->Active());
    EXPECT_FALSE(binding.Animator()->Registered());

    binding.UpdateAnimator(moving.get(), true);
    EXPECT_TRUE(binding.Animator()->Active());
    EXPECT_TRUE(binding.Animator()->Registered());
    ASSERT_TRUE(WaitUntil([&] { return binding.FrameIndex() != 0; }));

    // No state after a moving one: inactive at frame 0, still registered.
    binding.UpdateAnimator(nullptr, true);
    EXPECT_FALSE(binding.Animator()->Active());
    EXPECT_EQ(binding.FrameIndex(), 0);
    EXPECT_TRUE(binding.Animator()->Registered());
    Sleep(150);
    EXPECT_EQ(binding.FrameIndex(), 0);

    // A state drawn while the animation is not allowed: unregistered.
    binding.UpdateAnimator(moving.get(), false);
    EXPECT_FALSE(binding.Animator()->Registered());
    binding.FreeAnimator();
    EXPECT_EQ(binding.Animator(), nullptr);
}

// An item with a language map for part 2, one without, and the look of each part by name.
const char* const MappedSkin =
    "<Item name='Btn'><Part Name='zero'/><Part id='2' Name='neutral'/><Part id='7' Name='chinese'/>"
    "<Part id='8' Name='other'><State><Color>clRed</Color></State></Part>"
    "<MapList><R Id='2' LangId='2052' Mapto='7'/><R Id='2' LangId='0' Mapto='8'/></MapList></Item>"
    "<Item name='Plain'><Part id='2' Name='plain'/></Item>";

AnsiString PartName(const TControlSkinPart& binding)
{
    return binding.Part ? binding.Part->Name : AnsiString("(none)");
}

TEST(TControlSkinPart, ResolveAsksTheSkinEngineForThePartUnderTheCurrentLanguage)
{
    TSkinEngineFolder skin;
    skin.Write(L"Controls.xml", MappedSkin);
    skin.Write(L"Extra.xml", "<Item name='Extra'><Part id='1' Name='extra'/></Item>");
    SkinEngine->ReloadDefaults();
    struct Case {
        const char* Reference;
        Integer LangID;
        const char* Part;
    };
    const Case cases[] = {
        {"Btn", 0, "zero"},
        {"Btn(2)", 0, "other"},        // the map's row for no language
        {"Btn(2)", 2052, "chinese"},
        {"Btn(2)", 1033, "other"},     // no row for the language: the row for no language
        {"btn(7)", 2052, "chinese"},   // item names compare without case; 7 is not mapped
        {"Plain(2)", 2052, "plain"},   // no map: the id itself
        {"Btn(5)", 0, "(none)"},
        {"Missing", 0, "(none)"},
        {"", 0, "(none)"},
        {"Extra(1)", 0, "extra"},      // its skin file loads on demand
        {"Extra(3)", 0, "(none)"},
    };
    TControlSkinPart binding;
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s under %d", c.Reference, c.LangID));
        SkinEngine->SetLangID(c.LangID);
        binding.SetSkinName(c.Reference);
        binding.Resolve();
        EXPECT_EQ(PartName(binding), c.Part);
        EXPECT_EQ(binding.Assigned(), binding.Part != nullptr);
    }
}

TEST(TControlSkinPart, ThePartIsLookedUpAtEachResolveAndStaysUntilThen)
{
    TSkinEngineFolder skin;
    skin.Write(L"Controls.xml", MappedSkin);
    SkinEngine->ReloadDefaults();
    TControlSkinPart binding;
    binding.SetSkinName("Btn(2)");
    binding.Resolve();
    TSkinItemPart* other = binding.Part;
    EXPECT_EQ(PartName(binding), "other");

    // A new language: the same reference resolves to another part, without a reload.
    SkinEngine->SetLangID(2052);
    EXPECT_EQ(binding.Part, other);
    binding.Resolve();
    EXPECT_EQ(PartName(binding), "chinese");

    // A new reference leaves the resolved part in use until the next resolve.
    TSkinItemPart* chinese = binding.Part;
    binding.SetSkinName("Plain(2)");
    EXPECT_EQ(binding.Part, chinese);
    binding.Resolve();
    EXPECT_EQ(PartName(binding), "plain");

    // After a reload the part comes from the new files; the old ones are gone.
    skin.Write(L"Controls.xml", "<Item name='Plain'><Part id='2' Name='reloaded'/></Item>");
    SkinEngine->ReloadDefaults();
    binding.Resolve();
    EXPECT_EQ(PartName(binding), "reloaded");
    binding.SetSkinName("Btn(2)");
    binding.Resolve();
    EXPECT_FALSE(binding.Assigned());
}

TEST(TControlSkinPart, OnlyAResolvedPartIsAppliedToTheControl)
{
    TSkinEngineFolder skin;
    skin.Write(L"Controls.xml", MappedSkin);
    SkinEngine->ReloadDefaults();
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetColor(clLime);
    TControlSkinPart binding(form.get());
    binding.SetSkinName("Btn(8)");
    binding.ApplyToControl(form.get());   // not resolved yet: nothing to apply
    EXPECT_EQ(form->Color(), clLime);
    binding.Resolve();
    binding.ApplyToControl(form.get());
    EXPECT_EQ(form->Color(), clRed);
}

} // namespace
