// A control's skin binding: the reference text, the part that stays until it is resolved again,
// and the frame animator that follows the state about to be drawn.
#include "SkinAnimatorTestSupport.h"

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

} // namespace
