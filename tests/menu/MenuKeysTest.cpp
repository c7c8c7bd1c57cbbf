// The keys of the menu: moving the selection (skipping disabled items, wrapping, scrolling),
// Enter and Esc; and the mouse taking over from the keyboard.
#include "MenuTestSupport.h"
#include "RealMouse.h"

#include <set>
#include <string>

namespace {

// The keys of a case: D down, U up, R right, L left.
void Press(TSimpleMenu* menu, const std::string& keys)
{
    for (char k : keys) {
        WORD vk = k == 'D' ? VK_DOWN : k == 'U' ? VK_UP : k == 'R' ? VK_RIGHT : VK_LEFT;
        menu->Perform(WM_KEYDOWN, vk, 0);
    }
}

// A mouse move over item i (at scroll position 0), as the menu's window receives it.
void MoveOver(TSimpleMenu* menu, int i)
{
    menu->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(20, RowMiddle(i)));
}

int IndexOf(TItem* item)
{
    return item ? item->Index() : -1;
}

struct TClicks : TObject {
    void Click(TObject* sender) { Senders.push_back(sender); }
    void Raise(TObject*) { throw Exception("the handler failed"); }
    std::vector<TObject*> Senders;
};

} // namespace

TEST(MenuKeys, SelectionMovesSkipsDisabledItemsWrapsAndScrolls)
{
    struct Case {
        int count;
        std::set<int> disabled;
        std::string keys;
        int selected;   // -1: none
        int position;   // the scroll position afterwards
    };
    const Case cases[] = {
        {5, {}, "", -1, 0},
        {5, {}, "D", 0, 0},
        {5, {}, "U", 0, 0},            // up with nothing selected: the first
        {5, {}, "DD", 1, 0},
        {5, {}, "RR", 1, 0},
        {5, {}, "DDDDD", 4, 0},
        {5, {}, "DDDDDD", 0, 0},       // down on the last: the first again
        {5, {}, "DU", 4, 0},           // up on the first: the last
        {5, {}, "DDU", 0, 0},
        {5, {}, "DDL", 0, 0},
        {5, {1, 3}, "DD", 2, 0},
        {5, {1, 3}, "DDD", 4, 0},
        {5, {1, 3}, "DDDD", 0, 0},
        {5, {1, 3}, "DDDU", 2, 0},
        {5, {0, 4}, "D", 1, 0},        // the first enabled item
        {5, {0, 4}, "DU", 1, 0},       // nothing enabled above: the selection stays
        {5, {0, 4}, "DDDD", 1, 0},     // nothing enabled below: the first enabled again
        {5, {0, 1, 2, 3, 4}, "DDU", -1, 0},
        {30, {}, std::string(11, 'D'), 10, 0},
        {30, {}, std::string(12, 'D'), 11, 26},   // item 11 reaches below the menu: one row
        {30, {}, std::string(14, 'D'), 13, 78},
        {30, {}, std::string(14, 'D') + "UUU", 10, 78},
        {30, {}, "DU", 29, 480},       // the last item scrolled into view
        {30, {}, "DUD", 0, 0},         // and back to the first
        {30, {}, std::string(14, 'D') + std::string(13, 'U'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, keys " << c.keys);
        TOwned<TSimpleMenu> menu(NewListMenu(c.count));
        for (int i : c.disabled)
            menu->Items()->Items(i)->SetEnabled(false);
        menu->HandleNeeded();
        menu->UpdateItems(true);
        Press(menu.get(), c.keys);
        EXPECT_EQ(IndexOf(menu->SelectedItem()), c.selected);
        EXPECT_EQ(menu->VertScrollBar()->Position(), c.position);
        // One item at most is selected, and it is the menu's selected item.
        for (int i = 0; i < c.count; ++i) {
            TItem* item = menu->Items()->Items(i);
            EXPECT_EQ(item->Selected(), i == c.selected) << "item " << i;
            EXPECT_EQ(item->State(), i == c.selected ? isSelected : isNormal) << "item " << i;
        }
    }
}

TEST(MenuKeys, EnterRunsTheSelectedItemsClickEventAndEscCloses)
{
    TClicks clicks;
    struct Case {
        const char* name;
        bool withClick;
        bool raising;
        WORD key;
        bool closes;
        int clicks;
    };
    const Case cases[] = {
        {"Enter with OnClick", true, false, VK_RETURN, true, 1},
        {"Enter without OnClick does nothing", false, false, VK_RETURN, false, 0},
        {"Enter with a failing OnClick", true, true, VK_RETURN, true, 0},
        {"Esc", true, false, VK_ESCAPE, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.Senders.clear();
        TOwned<TSimpleMenu> menu(NewListMenu(3));
        int menuClicks = 0;
        menu->OnClickItem = TNotifyEvent::FromFunction([&](TObject*) { ++menuClicks; });
        TItem* item = menu->Items()->Items(1);
        if (c.withClick)
            item->OnClick = TNotifyEvent(&clicks, c.raising ? &TClicks::Raise : &TClicks::Click);
        menu->HandleNeeded();
        menu->UpdateItems(true);
        Press(menu.get(), "DD");
        ASSERT_EQ(menu->SelectedItem(), item);
        menu->Perform(WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(menu->LoopDone(), c.closes);
        EXPECT_EQ(static_cast<int>(clicks.Senders.size()), c.clicks);
        if (c.clicks) {
            EXPECT_EQ(clicks.Senders[0], item);
        }
        EXPECT_EQ(menuClicks, 0);   // keys never call the menu's OnClickItem
        EXPECT_EQ(menu->SelectedItem(), c.closes ? nullptr : item);
        EXPECT_EQ(item->Selected(), !c.closes);
    }
}

TEST(MenuKeys, TheMouseTakesOverFromTheKeyboard)
{
    TOwned<TSimpleMenu> menu(NewListMenu(6));
    menu->HandleNeeded();
    menu->UpdateItems(true);
    TItems* items = menu->Items();
    Press(menu.get(), "DD");
    ASSERT_TRUE(items->Items(1)->Selected());

    // The mouse enters item 3: the keyboard's item is no longer highlighted.
    MoveOver(menu.get(), 3);
    EXPECT_FALSE(items->Items(1)->Selected());
    EXPECT_EQ(items->Items(1)->State(), isNormal);
    EXPECT_EQ(items->Items(3)->State(), isHot);
    EXPECT_EQ(menu->SelectedItem(), items->Items(3));
    EXPECT_EQ(menu->HoverItem(), items->Items(3));

    // The keys go on from the hot item, which stays hot.
    Press(menu.get(), "D");
    EXPECT_EQ(menu->SelectedItem(), items->Items(4));
    EXPECT_EQ(items->Items(4)->State(), isSelected);
    EXPECT_EQ(items->Items(3)->State(), isHot);

    // Leaving the hot item does not forget the keyboard's item; entering another unselects it.
    MoveOver(menu.get(), 0);
    EXPECT_EQ(items->Items(3)->State(), isNormal);
    EXPECT_FALSE(items->Items(4)->Selected());
    EXPECT_EQ(menu->SelectedItem(), items->Items(0));
    int selected = 0;
    for (int i = 0; i < items->Count(); ++i)
        selected += items->Items(i)->Selected();
    EXPECT_EQ(selected, 0);

    // A disabled item under the mouse is no selected item and does not turn hot.
    items->Items(2)->SetEnabled(false);
    MoveOver(menu.get(), 2);
    EXPECT_EQ(menu->SelectedItem(), nullptr);
    EXPECT_EQ(items->Items(2)->State(), isNormal);
    EXPECT_EQ(menu->HoverItem(), items->Items(2));
}

TEST(MenuKeys, AnItemTheMouseLeftIsSelectedAgainByTheKeys)
{
    // The mouse takes an item's look and its keyboard selection with it, so the keys that come
    // back to the item highlight it again.
    enum TLeave { ByLeaveMessage, ByMoveOutside };
    struct Case {
        const char* name;
        std::string before;   // keys before the mouse enters item 1
        std::string over;     // keys while the mouse is over it
        TLeave leave;
    };
    const Case cases[] = {
        {"selected by the keys, then the mouse over it and away", "DD", "", ByLeaveMessage},
        {"the same, the mouse moving out of the client area", "DD", "", ByMoveOutside},
        {"the keys select the hot item, then the mouse goes", "", "DU", ByLeaveMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(5));
        menu->HandleNeeded();
        menu->UpdateItems(true);
        TItems* items = menu->Items();
        Press(menu.get(), c.before);
        MoveOver(menu.get(), 1);
        Press(menu.get(), c.over);
        if (c.leave == ByLeaveMessage)
            menu->Perform(WM_MOUSELEAVE, 0, 0);
        else
            menu->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-5), 20));
        EXPECT_EQ(menu->SelectedItem(), nullptr);
        for (int i = 0; i < items->Count(); ++i) {
            EXPECT_FALSE(items->Items(i)->Selected()) << "item " << i;
            EXPECT_EQ(items->Items(i)->State(), isNormal) << "item " << i;
        }
        // Down selects the first item, then item 1, which shows it.
        Press(menu.get(), "DD");
        EXPECT_EQ(menu->SelectedItem(), items->Items(1));
        for (int i = 0; i < items->Count(); ++i) {
            EXPECT_EQ(items->Items(i)->Selected(), i == 1) << "item " << i;
            EXPECT_EQ(items->Items(i)->State(), i == 1 ? isSelected : isNormal) << "item " << i;
        }
    }
}

TEST(MenuKeys, TheWheelMovesTheHoverToTheItemUnderTheCursorAndKeysThatScrollDoNot)
{
    // The cursor rests on item 3 of a shown list of 30, and the list moves one row up under it.
    enum TScroll { ByTheWheel, ByKeys };
    struct Case {
        const char* name;
        TScroll scroll;
        int hover, selected;
    };
    const Case cases[] = {
        {"a notch of the wheel: the item now under the cursor", ByTheWheel, 4, 4},
        {"Down from item 3 to item 11, which scrolls: the hover stays", ByKeys, 3, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(30));
        menu->HandleNeeded();
        SetWindowPos(menu->Handle(), HWND_TOPMOST, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        menu->UpdateItems(true);
        TItems* items = menu->Items();
        const TPoint cursor = menu->ClientToScreen(Point(20, RowMiddle(3)));
        ASSERT_TRUE(MoveMouseTo(cursor));
        MoveOver(menu.get(), 3);
        ASSERT_EQ(menu->HoverItem(), items->Items(3));
        if (c.scroll == ByTheWheel)
            menu->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                          MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
        else
            Press(menu.get(), std::string(8, 'D'));
        EXPECT_EQ(menu->VertScrollBar()->Position(), 26);
        EXPECT_EQ(menu->HoverItem(), items->Items(c.hover));
        EXPECT_EQ(menu->SelectedItem(), items->Items(c.selected));
        EXPECT_EQ(items->Items(c.hover)->State(), isHot);
        EXPECT_EQ(items->Items(c.selected)->State(), c.selected == c.hover ? isHot : isSelected);
        if (c.scroll == ByTheWheel) {
            EXPECT_EQ(items->Items(3)->State(), isNormal);
        }
    }
}

TEST(MenuKeys, SelectionStatesOfAnItem)
{
    // Selected turns the state to selected; unselected back to normal, unless the item is hot.
    struct Case {
        BYTE before;
        bool select;
        BYTE after;
    };
    const Case cases[] = {{isNormal, true, isSelected}, {isHot, true, isSelected}, {isSelected, false, isNormal},
                          {isHot, false, isHot}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.before) << " " << c.select);
        TOwned<TSimpleMenu> menu(NewListMenu(1));
        TItem* item = menu->Items()->Items(0);
        if (!c.select)
            item->SetSelected(true);
        item->SetState(c.before);
        item->SetSelected(c.select);
        EXPECT_EQ(item->State(), c.after);
        EXPECT_EQ(item->Selected(), c.select);
    }
}
