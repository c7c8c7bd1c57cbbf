// The menu's painting without a skin: background, icon column, hot and disabled items, the
// caption's colours, icon files and repaints.
#include "ChildProcess.h"
#include "GPGraphics.h"
#include "MenuTestSupport.h"

namespace {

// The menu's client area as its WM_PAINT draws it, in a 32-bit bitmap.
TOwned<TBitmap> PaintMenu(TSimpleMenu* menu)
{
    TRect client = menu->ClientRect();
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf32bit);
    b->SetSize(client.Width(), client.Height());
    b->Canvas()->Brush()->SetColor(0x123456);
    b->Canvas()->FillRect(client);
    menu->Perform(WM_PAINT, reinterpret_cast<WPARAM>(b->Canvas()->Handle()), 0);
    return b;
}

// A pixel as a colour value 0x00BBGGRR.
TColor Pixel(TBitmap* b, int x, int y)
{
    return b->Canvas()->Pixels(x, y) & 0xFFFFFF;
}

// How many pixels of the rectangle have exactly that colour.
int CountColor(TBitmap* b, const TRect& r, TColor color)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += Pixel(b, x, y) == color;
    return n;
}

TRect Offset(TRect r, int dx, int dy)
{
    r.Offset(dx, dy);
    return r;
}

constexpr TColor Navy = 0x800000;

} // namespace

TEST(MenuPaint, PlainColoursForItemsWithoutSkin)
{
    TOwned<TSimpleMenu> menu(NewListMenu(3));
    menu->SetBackgroudColor(Navy);
    menu->Items()->Items(2)->SetEnabled(false);
    menu->HandleNeeded();
    menu->UpdateItems(true);
    menu->SetHoverItem(menu->Items()->Items(1));
    TOwned<TBitmap> b = PaintMenu(menu.get());
    const int right = menu->ClientWidth() - 2;
    struct Case {
        const char* name;
        TPoint p;
        TColor color;
    };
    const Case cases[] = {
        {"normal item: icon column", {2, 2}, clSilver},
        {"normal item: icon column's last pixel", {15, 24}, clSilver},
        {"normal item: background", {16, 2}, Navy},
        {"normal item: background at the right", {right, 24}, Navy},
        {"hot item: outline in the pen of the item before", {0, 26}, 0x808080},
        {"hot item: filled with the hot colour", {2, 28}, 0x93E9FB},
        {"hot item: filled at the right", {right, 50}, 0x93E9FB},
        {"disabled item: icon column", {2, 54}, clSilver},
        {"disabled item: background", {right, 54}, Navy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pixel(b.get(), c.p.x, c.p.y), c.color);
    }
    // Captions: white, silver when disabled, in the text rectangle after the icon.
    auto* item0 = static_cast<TMuItem*>(menu->Items()->Items(0));
    auto* item2 = static_cast<TMuItem*>(menu->Items()->Items(2));
    TRect text0 = item0->TextRect(), text2 = Offset(item2->TextRect(), 0, 52);
    EXPECT_GT(CountColor(b.get(), text0, clWhite), 0);
    EXPECT_GT(CountColor(b.get(), text2, clSilver), 0);
    EXPECT_EQ(CountColor(b.get(), text2, clWhite), 0);
}

TEST(MenuPaint, ItemRectanglesOfAnItem26HighWithAnIconColumnOf16)
{
    TOwned<TSimpleMenu> menu(NewListMenu(1));
    menu->HandleNeeded();
    PaintMenu(menu.get());
    auto* item = static_cast<TMuItem*>(menu->Items()->Items(0));
    const int f = std::abs(item->Font()->Height());
    EXPECT_EQ(item->IconRect(), Rect(4, 5, 20, 21));
    EXPECT_EQ(item->TextRect(), Bounds(30, (26 - f) / 2, menu->Width() - 16 - 20, f));
    item->CalcCheckRect();
    EXPECT_EQ(item->CheckRect(), Bounds(menu->Width() - 20, 8, 10, 10));
    // Taller items: the icon stays at the top, the text in the middle.
    item->SetHeight(40);
    menu->UpdateItems(true);
    PaintMenu(menu.get());
    EXPECT_EQ(item->IconRect(), Bounds((16 - 30) / 2 + 4, 5, 16, 16));
    EXPECT_EQ(item->TextRect().top, (40 - f) / 2);
}

TEST(MenuPaint, HotEdgeAndTheBackgroundWithoutItems)
{
    TOwned<TSimpleMenu> menu(NewListMenu(2));
    menu->SetHasHotEdge(true);
    menu->SetHotEdgeColor(clRed);
    menu->HandleNeeded();
    menu->UpdateItems(true);
    menu->SetHoverItem(menu->Items()->Items(0));
    TOwned<TBitmap> b = PaintMenu(menu.get());
    EXPECT_EQ(Pixel(b.get(), 0, 0), clRed);
    EXPECT_EQ(Pixel(b.get(), 5, 25), clRed);
    EXPECT_EQ(Pixel(b.get(), 5, 5), 0x93E9FB);

    TOwned<TSimpleMenu> empty(NewListMenu(0));
    empty->SetBackgroudColor(clLime);
    empty->HandleNeeded();
    b = PaintMenu(empty.get());
    EXPECT_EQ(CountColor(b.get(), empty->ClientRect(), clLime), empty->ClientWidth() * empty->ClientHeight());
    // A back bitmap takes the colour's place.
    empty->BackBitmap()->SetSize(4, 4);
    empty->BackBitmap()->Canvas()->Brush()->SetColor(clFuchsia);
    empty->BackBitmap()->Canvas()->FillRect(Rect(0, 0, 4, 4));
    b = PaintMenu(empty.get());
    EXPECT_EQ(Pixel(b.get(), 10, 10), clFuchsia);
}

TEST(MenuPaint, IconFilesAreFittedIntoTheIconRectangle)
{
    TTempFolder folder;
    // 32 x 32 pictures: a bitmap and a PNG, drawn 16 x 16 at (4, 5).
    TOwned<TBitmap> red(New<TBitmap>());
    red->SetPixelFormat(pf24bit);
    red->SetSize(32, 32);
    red->Canvas()->Brush()->SetColor(clRed);
    red->Canvas()->FillRect(Rect(0, 0, 32, 32));
    const WideString bmp = folder.Path() + L"\\icon.bmp", png = folder.Path() + L"\\icon.png";
    red->SaveToFile(bmp);
    TOwned<TPNGImage> image(New<TPNGImage>());
    image->Assign(red.get());
    image->SaveToFile(png);
    // A wide picture keeps its aspect: 32 x 16 becomes 16 x 8, centred vertically.
    red->SetSize(32, 16);
    const WideString wide = folder.Path() + L"\\wide.bmp";
    red->SaveToFile(wide);

    struct Case {
        const char* name;
        WideString file;
        TRect drawn;   // where the picture lies; nothing red outside it
        bool exact;    // a bitmap stretches without blending its edges
    };
    const Case cases[] = {
        {"bitmap", bmp, Rect(4, 5, 20, 21), true},
        {"PNG", png, Rect(4, 5, 20, 21), false},
        {"wide bitmap", wide, Rect(4, 9, 20, 17), true},
        {"missing file", folder.Path() + L"\\none.png", TRect(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the second item, so the picture follows the item's origin.
        TOwned<TSimpleMenu> menu(NewListMenu(2));
        menu->SetBackgroudColor(Navy);
        menu->Items()->Items(1)->SetIconFile(WideToAnsi(c.file));
        menu->HandleNeeded();
        TOwned<TBitmap> b = PaintMenu(menu.get());
        TRect drawn = c.drawn.IsEmpty() ? TRect() : Offset(c.drawn, 0, 26);
        TRect inner = c.exact ? drawn : Rect(drawn.left + 1, drawn.top + 1, drawn.right - 1, drawn.bottom - 1);
        EXPECT_EQ(CountColor(b.get(), inner, clRed), inner.Width() * inner.Height());
        EXPECT_EQ(CountColor(b.get(), Rect(0, 0, 40, 52), clRed),
                  c.exact ? drawn.Width() * drawn.Height() : CountColor(b.get(), drawn, clRed));
    }
}

TEST(MenuPaint, APictureOfNoWidthDrawsNothing)
{
    TOwned<TSimpleMenu> menu(NewListMenu(1));
    menu->HandleNeeded();
    PaintMenu(menu.get());
    TItem* item = menu->Items()->Items(0);
    TOwned<TPicture> picture(New<TPicture>());
    picture->Bitmap()->SetSize(0, 16);
    ASSERT_NE(picture->Graphic(), nullptr);
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf32bit);
    b->SetSize(40, 26);
    b->Canvas()->Brush()->SetColor(clLime);
    b->Canvas()->FillRect(Rect(0, 0, 40, 26));
    // The item draws on the canvas of its first paint; here a bitmap's.
    TOwned<TSimpleMenu> other(NewListMenu(1));
    TItem* fresh = other->Items()->Items(0);
    fresh->PaintTo(b->Canvas());
    b->Canvas()->Brush()->SetColor(clLime);
    b->Canvas()->FillRect(Rect(0, 0, 40, 26));
    EXPECT_NO_THROW(fresh->DrawPicture(picture.get(), Rect(4, 5, 20, 21)));
    EXPECT_EQ(CountColor(b.get(), Rect(0, 0, 40, 26), clLime), 40 * 26);
    EXPECT_NO_THROW(item->DrawPicture(picture.get(), Rect(4, 5, 20, 21)));
}

TEST(MenuPaint, ColourSettersLayTheItemsOutAgainAndRepaint)
{
    // The wheel and the keys that come before the next paint find the items laid out.
    enum TSetter { HotColour, BackgroundColour };
    enum TInput { Wheel, Down };
    struct Case {
        const char* name;
        TSetter setter;
        TInput input;
    };
    const Case cases[] = {
        {"hot colour, then the wheel", HotColour, Wheel},
        {"background colour, then the wheel", BackgroundColour, Wheel},
        {"hot colour, then Down onto an item below the view", HotColour, Down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TSimpleMenu> menu(NewListMenu(30));
        menu->HandleNeeded();
        // Shown (out of the way, not painted), so that the system keeps what needs painting.
        SetWindowPos(menu->Handle(), HWND_BOTTOM, 1000, 600, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        menu->UpdateItems(true);
        ASSERT_EQ(menu->ContentHeight(), 780);
        for (int i = 0; i < 11; ++i)
            menu->Perform(WM_KEYDOWN, VK_DOWN, 0);
        ASSERT_EQ(menu->SelectedItem(), menu->Items()->Items(10));
        ValidateRect(menu->Handle(), nullptr);
        if (c.setter == HotColour)
            menu->SetHotColor(clRed);
        else
            menu->SetBackgroudColor(clBlue);
        EXPECT_EQ(menu->ContentHeight(), 780);
        EXPECT_EQ(menu->Items()->Items(0)->HotColor(), c.setter == HotColour ? clRed : 0x93E9FB);
        EXPECT_TRUE(GetUpdateRect(menu->Handle(), nullptr, FALSE));
        if (c.input == Wheel)
            menu->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
        else
            menu->Perform(WM_KEYDOWN, VK_DOWN, 0);
        // One row down either way: the wheel's notch, or Down onto item 11, which reaches below.
        EXPECT_EQ(menu->VertScrollBar()->Position(), 26);
        if (c.input == Down) {
            EXPECT_EQ(menu->SelectedItem(), menu->Items()->Items(11));
        }
        PaintMenu(menu.get());
        EXPECT_EQ(menu->ContentHeight(), 780);
        EXPECT_EQ(menu->Items()->Items(0)->Top(), -26);
        // Setting the same colour again changes nothing.
        ValidateRect(menu->Handle(), nullptr);
        if (c.setter == HotColour)
            menu->SetHotColor(clRed);
        else
            menu->SetBackgroudColor(clBlue);
        EXPECT_FALSE(GetUpdateRect(menu->Handle(), nullptr, FALSE));
    }
}
