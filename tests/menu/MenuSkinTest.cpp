// The menu drawn from the product's skin through the skin engine: the background, the rows in
// their states with the icon's states, the check part that is resolved but never drawn, and the
// skinned vertical scroll bar of a long list.
#include "MenuTestSupport.h"

namespace {

class MenuSkin : public TMenuSkinTest {};

// A 32-bit bitmap filled with a colour the skin does not use.
TOwned<TBitmap> Surface(int w, int h)
{
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(0x123456);
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    return b;
}

// The menu's client area as its WM_PAINT draws it.
TOwned<TBitmap> PaintMenu(TSimpleMenu* menu)
{
    TRect client = menu->ClientRect();
    TOwned<TBitmap> b = Surface(client.Width(), client.Height());
    menu->Perform(WM_PAINT, reinterpret_cast<WPARAM>(b->Canvas()->Handle()), 0);
    return b;
}

TColor Pixel(TBitmap* b, int x, int y)
{
    return b->Canvas()->Pixels(x, y) & 0xFFFFFF;
}

// Pixels of r in a (at a's offset dy) that differ from those of ref, leaving out the rectangle
// skip (in ref's coordinates).
int Differing(TBitmap* a, int dy, TBitmap* ref, const TRect& r, const TRect& skip = TRect())
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (!skip.Contains(Point(x, y)) && Pixel(a, x, y + dy) != Pixel(ref, x, y))
                ++n;
    return n;
}

} // namespace

TEST_F(MenuSkin, TheSkinDrawsTheBackgroundTheRowsInTheirStatesAndTheIcons)
{
    TOwned<TSimpleMenu> menu(NewSkinnedMenu(3));
    ASSERT_NE(menu->BackPart(), nullptr);
    menu->HandleNeeded();
    menu->UpdateItems(true);
    menu->SetHoverItem(menu->Items()->Items(1));
    TOwned<TBitmap> shown = PaintMenu(menu.get());
    const int w = menu->ClientWidth();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        auto* item = static_cast<TMuItem*>(menu->Items()->Items(i));
        ASSERT_NE(item->NormalState(), nullptr);
        ASSERT_NE(item->HotState(), nullptr);
        ASSERT_NE(item->IconNormalState(), nullptr);
        ASSERT_NE(item->IconHotState(), nullptr);
        // The icon state is 24 x 16: centred in the icon column of 16 and in the row.
        EXPECT_EQ(item->IconRect(), Bounds((16 - 24) / 2, (26 - 16) / 2, 24, 16));
        EXPECT_EQ(item->TextRect().left, item->IconRect().right + 10);
        // The row as the skin draws it: its state over the row, the icon's state over that.
        const bool hot = i == 1;
        TOwned<TBitmap> row = Surface(menu->Width(), 26);
        (hot ? item->HotState() : item->NormalState())->Draw(row->Canvas(), Rect(0, 0, menu->Width(), 26));
        (hot ? item->IconHotState() : item->IconNormalState())->Draw(row->Canvas(), item->IconRect());
        EXPECT_EQ(Differing(shown.get(), 26 * i, row.get(), Rect(0, 0, w, 26), item->TextRect()), 0);
        // The white caption lies in the text rectangle.
        int white = 0;
        for (int y = item->TextRect().top; y < item->TextRect().bottom; ++y)
            for (int x = item->TextRect().left; x < std::min<int>(item->TextRect().right, w); ++x)
                white += Pixel(shown.get(), x, 26 * i + y) == clWhite;
        EXPECT_GT(white, 0);
    }
    // The hot row differs from the normal ones.
    TOwned<TBitmap> normalRow = Surface(menu->Width(), 26);
    menu->Items()->Items(0)->NormalState()->Draw(normalRow->Canvas(), Rect(0, 0, menu->Width(), 26));
    EXPECT_GT(Differing(shown.get(), 26, normalRow.get(), Rect(0, 0, w, 26), menu->Items()->Items(1)->ItemRect()), 0);

    // Where no row lies, the background part: an empty list shows it over the client area.
    TOwned<TSimpleMenu> empty(NewSkinnedMenu(0));
    empty->HandleNeeded();
    TOwned<TBitmap> ground = PaintMenu(empty.get());
    const TRect client = empty->ClientRect();
    TOwned<TBitmap> ref = Surface(client.Width(), client.Height());
    TSkinItemPart::GetState(empty->BackPart(), 0)->Draw(ref->Canvas(), client);
    EXPECT_EQ(Differing(ground.get(), 0, ref.get(), client), 0);
    EXPECT_NE(Pixel(ground.get(), client.Width() / 2, client.Height() / 2), 0x123456);
}

TEST_F(MenuSkin, TheCheckPartIsResolvedButNeverDrawn)
{
    TOwned<TSimpleMenu> plain(NewSkinnedMenu(2)), checked(NewSkinnedMenu(2));
    auto* item = static_cast<TMuItem*>(checked->Items()->Items(0));
    item->SetCheckSkinName("btnMediaLib_MenuCheck");
    ASSERT_NE(item->CheckPart(), nullptr);
    ASSERT_NE(item->CheckNormalState(), nullptr);
    ASSERT_NE(item->CheckHotState(), nullptr);
    item->SetChecked(true);
    plain->HandleNeeded();
    checked->HandleNeeded();
    TOwned<TBitmap> a = PaintMenu(plain.get()), b = PaintMenu(checked.get());
    // Its rectangle: the 10 x 10 state, 20 from the right, centred in the row.
    item->CalcCheckRect();
    EXPECT_EQ(item->CheckRect(), Bounds(item->Width() - 10 - 20, 8, 10, 10));
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    EXPECT_EQ(Differing(a.get(), 0, b.get(), Rect(0, 0, a->Width(), a->Height())), 0);
}

TEST_F(MenuSkin, ALongListShowsTheSkinnedScrollBar)
{
    TOwned<TSimpleMenu> menu(NewSkinnedMenu(30));
    TProbeWindow probe;
    TNCScrollBar* bar = menu->ScrollBar();
    menu->HandleNeeded();
    ASSERT_TRUE(bar->Attached());
    EXPECT_TRUE(bar->HookData.Active);
    EXPECT_EQ(FindScrollBarHookData(menu->Handle()), &bar->HookData);
    // Shown, painted on the screen, and read back from there.
    TOwned<TBitmap> screenShot;
    TRect vert, windowRect;
    TNCScrollBarLook look;
    probe.On[WM_APP] = [&](WPARAM, LPARAM) {
        RedrawWindow(menu->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        bar->CalcLayout();
        bar->CalcBarMetrics(1);
        vert = bar->VertRect;
        look.Metrics = bar->Metrics[1];
        look.Enabled = true;
        RECT wr;
        GetWindowRect(menu->Handle(), &wr);
        windowRect = wr;
        screenShot.reset(New<TBitmap>());
        screenShot->SetSize(windowRect.Width(), windowRect.Height());
        HDC screen = GetDC(nullptr);
        BitBlt(screenShot->Canvas()->Handle(), 0, 0, windowRect.Width(), windowRect.Height(), screen, windowRect.left,
               windowRect.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
        menu->Close();
    };
    probe.Post(WM_APP);
    TPopupGuard guard(menu.get());
    menu->Popup(100, 100);
    ASSERT_FALSE(guard.Fired);
    ASSERT_TRUE(screenShot);
    ASSERT_EQ(vert.Width(), GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_TRUE(look.Metrics.Scrollable);
    // The bar as the skin's parts draw it, in a bitmap of the screen's own format.
    TOwned<TBitmap> ref(New<TBitmap>());
    ref->SetSize(vert.Width(), vert.Height());
    TSkinItem* skin = SkinEngine->GetItem("ScrollBar");
    ASSERT_NE(skin, nullptr);
    DrawNCScrollBar(ref->Canvas()->Handle(), Rect(0, 0, vert.Width(), vert.Height()), 1, look,
                    [skin](Integer id) { return skin->GetPart(id); });
    int differing = 0;
    for (int y = 0; y < vert.Height(); ++y)
        for (int x = 0; x < vert.Width(); ++x)
            differing += Pixel(screenShot.get(), vert.left + x, vert.top + y) != Pixel(ref.get(), x, y);
    EXPECT_EQ(differing, 0);
}
