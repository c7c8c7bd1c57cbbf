// The menu's end: the scroll bar leaves the window first, then the window goes, then the
// canvas, the back bitmap and the items.
#include "MenuTestSupport.h"

namespace {

// What each step of the destruction found already gone.
struct TDestroyWitness {
    bool WindowSeen = false;
    bool ScrollBarGoneAtWindow = false;
    bool PropertyGoneAtWindow = false;
    bool ItemsAliveAtWindow = false;
    bool CanvasAliveAtWindow = false;
    int ItemsSeen = 0;
    int ItemsAfterWindowAndCanvas = 0;
} Witness;

// A menu that notes, when its window is destroyed, what of it is still there.
class TWitnessMenu : public TSimpleMenu {
    KV_CLASS(TWitnessMenu, TSimpleMenu)
public:
    using TSimpleMenu::TSimpleMenu;

protected:
    void WMDestroy(TMessage& m)
    {
        Witness.WindowSeen = true;
        Witness.ScrollBarGoneAtWindow = ScrollBar() == nullptr;
        Witness.PropertyGoneAtWindow = GetPropA(Handle(), MAKEINTATOM(HookPropAtom)) == nullptr &&
                                       FindScrollBarHookData(Handle()) == nullptr;
        Witness.ItemsAliveAtWindow = Items() && Items()->Count() == 3;
        Witness.CanvasAliveAtWindow = Canvas() != nullptr;
        DefaultHandler(m);
    }
};

// An item that notes, when it goes, whether the window and the canvas are gone before it.
class TWitnessItem : public TMuItem {
    KV_CLASS(TWitnessItem, TMuItem)
public:
    using TMuItem::TMuItem;
    ~TWitnessItem() override
    {
        ++Witness.ItemsSeen;
        if (Menu() && !Menu()->HandleAllocated() && !Menu()->Canvas() && !Menu()->BackBitmap() && !Menu()->ScrollBar())
            ++Witness.ItemsAfterWindowAndCanvas;
    }
};

} // namespace

KV_REGISTER(TWitnessMenu, c)
{
    c.Message(WM_DESTROY, &TWitnessMenu::WMDestroy);
}

KV_REGISTER(TWitnessItem, c) {}

TEST(MenuDestroy, TheScrollBarGoesFirstThenTheWindowThenTheRest)
{
    Witness = {};
    auto* menu = New<TWitnessMenu>(nullptr, TWitnessItem::StaticClass());
    menu->SetImageWidth(16);
    menu->SetItemHeight(26);
    for (int i = 0; i < 3; ++i)
        menu->Items()->Add()->SetCaption("item");
    HWND wnd = menu->Handle();
    ASSERT_NE(GetPropA(wnd, MAKEINTATOM(HookPropAtom)), nullptr) << "the scroll bar is attached to the window";
    ASSERT_NE(FindScrollBarHookData(wnd), nullptr);
    // Every item the menu points to goes with it.
    menu->UpdateItems(true);
    menu->SetHoverItem(menu->Items()->Items(0));
    menu->HandleKey(VK_DOWN);
    menu->HandleKey(VK_DOWN);
    menu->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, RowMiddle(2)));
    Free(menu);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_TRUE(Witness.WindowSeen);
    EXPECT_TRUE(Witness.ScrollBarGoneAtWindow);
    EXPECT_TRUE(Witness.PropertyGoneAtWindow);
    EXPECT_TRUE(Witness.ItemsAliveAtWindow);
    EXPECT_TRUE(Witness.CanvasAliveAtWindow);
    EXPECT_EQ(Witness.ItemsSeen, 3);
    EXPECT_EQ(Witness.ItemsAfterWindowAndCanvas, 3);
}

TEST(MenuDestroy, AMenuFreedWhileShownEndsItsLoop)
{
    // The owner frees the menu from a handler that runs inside the menu's loop.
    TOwned<TComponent> owner(New<TComponent>(nullptr));
    TSimpleMenu* menu = NewListMenu(3, owner.get());
    TProbeWindow probe;
    probe.On[WM_APP] = [&](WPARAM, LPARAM) { Free(menu); };
    probe.Post(WM_APP);
    menu->Popup(100, 100);
    EXPECT_EQ(owner->ComponentCount(), 0);
}
