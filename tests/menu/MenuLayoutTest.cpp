// The menu's layout: item rectangles, the menu's height and scroll range, the width for the
// captions, fitting on the screen, hit testing and the wheel.
#include "MenuTestSupport.h"

namespace {

// Three quarters of the screen height: from there on the menu scrolls.
int ScrollThreshold()
{
    return Screen->Height() / 4 * 3;
}

} // namespace

TEST(MenuLayout, ItemRectanglesHeightAndScrollRange)
{
    // Lists below the threshold take their height; the others keep the menu's and scroll.
    struct Case {
        const char* name;
        int count;
    };
    const int below = (ScrollThreshold() - 1) / 26;   // the longest list that still fits
    const Case cases[] = {{"twelve items", 12}, {"just below", below}, {"just at or above", below + 1},
                          {"thirty items", 30}, {"empty", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(c.count));
        menu->HandleNeeded();
        menu->UpdateItems(true);
        const int content = 26 * c.count;
        const bool scrolls = content >= ScrollThreshold();
        EXPECT_EQ(menu->ContentHeight(), content);
        EXPECT_EQ(menu->Height(), scrolls || c.count == 0 ? 300 : content + 2);
        EXPECT_EQ(menu->VertScrollBar()->Range(), scrolls ? content : 0);
        EXPECT_EQ(GetWindowLongPtrA(menu->Handle(), GWL_STYLE) & WS_VSCROLL ? 1 : 0, scrolls ? 1 : 0);
        for (int i = 0; i < c.count; ++i) {
            TItem* item = menu->Items()->Items(i);
            EXPECT_EQ(item->Left(), 0);
            EXPECT_EQ(item->Top(), 26 * i);
            EXPECT_EQ(item->Width(), menu->Width());
            EXPECT_EQ(item->Height(), 26);
            EXPECT_EQ(item->ItemRect(), Rect(0, 26 * i, menu->Width() - 2, 26 * i + 26));
            EXPECT_EQ(item->Prev(), i > 0 ? menu->Items()->Items(i - 1) : nullptr);
            EXPECT_EQ(item->Next(), i + 1 < c.count ? menu->Items()->Items(i + 1) : nullptr);
        }
        EXPECT_EQ(menu->FirstItem(), c.count ? menu->Items()->Items(0) : nullptr);
        // Painting stops before the first item wholly below the menu: a partly visible one is
        // still painted (item 11 of 30 spans 286 to 312 of 300).
        EXPECT_EQ(menu->StopItem(), scrolls ? menu->Items()->Items(12) : nullptr);
    }
}

TEST(MenuLayout, InvisibleItemsTakeNoPlace)
{
    TOwned<TSimpleMenu> menu(NewListMenu(4));
    menu->Items()->Items(1)->SetVisible(false);
    menu->HandleNeeded();
    menu->UpdateItems(true);
    EXPECT_EQ(menu->ContentHeight(), 78);
    EXPECT_EQ(menu->Height(), 80);
    EXPECT_EQ(menu->Items()->Items(2)->Top(), 26);
    EXPECT_EQ(menu->Items()->Items(0)->Next(), menu->Items()->Items(2));
    EXPECT_EQ(menu->ItemAt(Point(10, 30)), menu->Items()->Items(2));
}

TEST(MenuLayout, TheWheelScrollsByAnItemPerNotchWhenTheItemsDoNotFit)
{
    struct Case {
        int count;
        std::vector<int> deltas;
        int position;           // the scroll position afterwards
        int first, stop;        // indices of FirstItem and StopItem after the next layout
    };
    const Case cases[] = {
        {30, {-120}, 26, 1, 13},
        {30, {-120, -120, 120}, 26, 1, 13},
        {30, {-240}, 26, 1, 13},   // one step per message, whatever its delta
        {30, {120}, 0, 0, 12},
        {30, std::vector<int>(40, -120), 780 - 298, 18, -1},   // stops at the end
        {12, {-120}, 0, 0, -1},     // a list that fits does not scroll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.deltas.size() << " notches");
        TOwned<TSimpleMenu> menu(NewListMenu(c.count));
        menu->HandleNeeded();
        menu->UpdateItems(true);
        for (int d : c.deltas)
            menu->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(d))), 0);
        EXPECT_EQ(menu->VertScrollBar()->Position(), c.position);
        menu->UpdateItems(true);
        EXPECT_EQ(menu->Items()->Items(0)->Top(), -c.position);
        EXPECT_EQ(menu->FirstItem(), menu->Items()->Items(c.first));
        EXPECT_EQ(menu->StopItem(), c.stop < 0 ? nullptr : menu->Items()->Items(c.stop));
    }
}

TEST(MenuLayout, TheWidthFollowsTheLongestCaption)
{
    // The longest caption by its length (the first of equal ones), measured on the menu's canvas,
    // plus the icon column and 29; never below 60.
    struct Case {
        std::vector<AnsiString> captions;
        int measured;   // index of the caption that is measured; -1: none
    };
    const Case cases[] = {
        {{"a"}, 0},
        {{"Quillmoor Reelwarp Studio media site", "short"}, 0},
        {{"WWWW", "iiiii"}, 1},          // by length, not by pixels
        {{"iiii", "WWWW", "mmmm"}, 0},   // the first of equal lengths
        {{}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captions.empty() ? AnsiString("no items") : c.captions[0]);
        TOwned<TSimpleMenu> menu(NewListMenu(0));
        for (const AnsiString& s : c.captions)
            menu->Items()->Add()->SetCaption(s);
        menu->HandleNeeded();
        int text = c.measured < 0 ? 0 : menu->Canvas()->TextWidth(c.captions[c.measured]);
        menu->UpdateItems(true);
        EXPECT_EQ(menu->Width(), std::max(text + 16 + 29, 60));
        EXPECT_FALSE(menu->WidthDirty());
    }
    // Without AutoCacluTextWidth the width stays; a changed caption measures again.
    TOwned<TSimpleMenu> menu(NewListMenu(2));
    menu->HandleNeeded();
    menu->UpdateItems(true);
    int width = menu->Width();
    menu->Items()->Items(1)->SetCaption("a much longer caption than before");
    EXPECT_TRUE(menu->WidthDirty());
    menu->UpdateItems(true);
    EXPECT_GT(menu->Width(), width);
    menu->SetAutoCacluTextWidth(false);
    menu->Items()->Items(0)->SetCaption("x");
    menu->SetWidth(150);
    menu->UpdateItems(true);
    EXPECT_EQ(menu->Width(), 150);
}

TEST(MenuLayout, FittingOnTheScreen)
{
    const int sw = Screen->Width(), sh = Screen->Height();
    struct Case {
        const char* name;
        TSize size;
        TPoint at, expected;
    };
    const Case cases[] = {
        {"room everywhere", {150, 300}, {100, 100}, {100, 100}},
        {"50 from the right edge: to the left", {150, 300}, {sw - 50, 100}, {sw - 50 - 150, 100}},
        {"at the right edge exactly", {150, 300}, {sw - 150, 100}, {sw - 150, 100}},
        {"50 from the bottom: above", {150, 300}, {100, sh - 50}, {100, sh - 50 - 300}},
        {"no room on either side", {700, 300}, {600, 100}, {sw - 700 - 10, 100}},
        {"no room above or below", {150, 700}, {100, 600}, {100, sh - 700 - 10}},
        {"both", {700, 700}, {sw - 50, sh - 50}, {sw - 50 - 700, sh - 50 - 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(0));
        menu->SetBounds(0, 0, c.size.cx, c.size.cy);
        EXPECT_EQ(menu->FitOnScreen(c.at), c.expected);
    }
}

TEST(MenuLayout, ThePopupIsFittedAtTheSizeItsItemsGiveIt)
{
    // 12 items make the menu 314 high at its first showing; a point 100 above the bottom edge
    // puts it above the point at that height, not at the 300 it had before.
    TOwned<TSimpleMenu> menu(NewListMenu(12));
    TRect shown;
    TProbeWindow probe;
    probe.On[WM_APP] = [&](WPARAM, LPARAM) {
        RECT r;
        GetWindowRect(menu->Handle(), &r);
        shown = r;
        menu->Close();
    };
    probe.Post(WM_APP);
    TPopupGuard guard(menu.get());
    menu->Popup(100, Screen->Height() - 100);
    ASSERT_FALSE(guard.Fired);
    EXPECT_EQ(shown.Height(), 314);
    EXPECT_EQ(shown.top, Screen->Height() - 100 - 314);
    EXPECT_EQ(shown.left, 100);
    EXPECT_EQ(shown.Width(), menu->Width());
}

TEST(MenuLayout, ItemAtFindsTheFirstVisibleItemWhoseRectangleHoldsThePoint)
{
    TOwned<TSimpleMenu> menu(NewListMenu(3));
    menu->HandleNeeded();
    menu->UpdateItems(true);
    const int w = menu->Width();
    struct Case {
        TPoint p;
        int index;   // -1: none
    };
    const Case cases[] = {{{0, 0}, 0},       {{w - 3, 25}, 0}, {{w - 2, 10}, -1}, {{5, 26}, 1},
                          {{5, 77}, 2},      {{5, 78}, -1},    {{-1, 10}, -1},    {{5, -1}, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(menu->ItemAt(c.p), c.index < 0 ? nullptr : menu->Items()->Items(c.index));
    }
}

TEST(MenuLayout, ItemsThatGoAreForgotten)
{
    TOwned<TSimpleMenu> menu(NewListMenu(3));
    menu->HandleNeeded();
    menu->UpdateItems(true);
    // The hot item goes: the menu forgets it as its hover and selected item.
    menu->SetHoverItem(menu->Items()->Items(1));
    ASSERT_EQ(menu->SelectedItem(), menu->Items()->Items(1));
    menu->Items()->Delete(1);
    EXPECT_EQ(menu->HoverItem(), nullptr);
    EXPECT_EQ(menu->SelectedItem(), nullptr);
    EXPECT_EQ(menu->Items()->Items(0)->Next(), nullptr);
    // The item chosen with the keys goes.
    menu->HandleKey(VK_DOWN);
    ASSERT_EQ(menu->SelectedItem(), menu->Items()->Items(0));
    menu->Items()->Delete(0);
    EXPECT_EQ(menu->SelectedItem(), nullptr);
    EXPECT_EQ(menu->FirstItem(), nullptr);
    menu->UpdateItems(true);
    EXPECT_EQ(menu->FirstItem(), menu->Items()->Items(0));
    EXPECT_EQ(menu->ContentHeight(), 26);
}

TEST(MenuLayout, AnItemJoiningTheMenuInAnyWayHasTheWidthMeasuredAgain)
{
    enum TWay { ByInsert, ByTheCollectionsAdd, ByMovingIn };
    struct Case {
        const char* name;
        TWay way;
    };
    const Case cases[] = {
        {"Insert", ByInsert},
        {"the collection's own Add, as form streams make items", ByTheCollectionsAdd},
        {"an item of another menu moved in", ByMovingIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(3)), other(NewListMenu(1));
        menu->HandleNeeded();
        menu->UpdateItems(true);
        ASSERT_FALSE(menu->WidthDirty());
        switch (c.way) {
        case ByInsert: menu->Items()->Insert(1); break;
        case ByTheCollectionsAdd: menu->Items()->TCollection::Add(); break;
        case ByMovingIn: other->Items()->Items(0)->SetCollection(menu->Items()); break;
        }
        EXPECT_EQ(menu->Items()->Count(), 4);
        EXPECT_TRUE(menu->WidthDirty());
    }
}
