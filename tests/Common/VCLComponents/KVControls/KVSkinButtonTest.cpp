// The skinned button on real windows: states and their pixels, latching and groups, the mouse,
// glyph layout, the glyph picture, the cross-fade with a clock of the test's own, painting
// failures during a fade, and the unit's cursors.
#include "KVSkinButton.h"
#include "SkinControlsTestSupport.h"

#include <cmath>

namespace {

// Item "Face": a stretched background of four states (normal red, hot purple, pressed blue,
// disabled yellow). Item "Glyph4": an 8 x 8 glyph of four states (navy, teal, maroon, olive);
// "Glyph2" has normal and hot only (navy, teal); "Glyph1" one state (navy).
void WriteButtonSkin(TTestSkin& skin)
{
    skin.Image("Face.bmp", {clRed, clPurple, clBlue, clYellow}, 16, 16);
    skin.Image("Glyph.bmp", {clNavy, clTeal, clMaroon, clOlive}, 8, 8);
    skin.File("Controls.xml", "<Item name=\"Face\"><Graphic Name=\"Face.bmp\"/><Part id=\"0\" FillMode=\"stretch\">" +
                                  StateCells(4, 16, 16) + "</Part></Item>" +
                                  "<Item name=\"Glyph4\"><Graphic Name=\"Glyph.bmp\"/><Part>" + StateCells(4, 8, 8) +
                                  "</Part></Item>" + "<Item name=\"Glyph2\"><Graphic Name=\"Glyph.bmp\"/><Part>" +
                                  StateCells(2, 8, 8) + "</Part></Item>" +
                                  "<Item name=\"Glyph1\"><Graphic Name=\"Glyph.bmp\"/><Part>" + StateCells(1, 8, 8) +
                                  "</Part></Item>");
    skin.Use();
}

// A button that counts its paints and can be made to fail in the middle of one.
class TProbeButton : public TKVSkinButton {
    KV_CLASS(TProbeButton, TKVSkinButton)
public:
    using TKVSkinButton::TKVSkinButton;
    int Paints = 0;
    HDC GivenDC = nullptr;        // the context the paint was given
    HDC DCAfterFailure = nullptr; // the canvas's context as a failure left the paint
    bool OpenAfterFailure = true;

protected:
    void Paint() override
    {
        ++Paints;
        GivenDC = Canvas()->Handle();
        try {
            TKVSkinButton::Paint();
        } catch (...) {
            DCAfterFailure = Canvas()->Handle();
            OpenAfterFailure = FadeAnimator()->PaintOpen();
            throw;
        }
    }
};

// A picture that raises while it is drawn (when told to).
class TRaisingGraphic : public TGraphic {
    KV_CLASS(TRaisingGraphic, TGraphic)
public:
    static inline bool Raise = false;
    void Assign(TPersistent* source) override
    {
        if (!dynamic_cast<TRaisingGraphic*>(source))
            TGraphic::Assign(source);
    }
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream*) override {}

protected:
    void Draw(TCanvas* canvas, const TRect& rect) override
    {
        if (Raise)
            throw EInvalidOperation("the glyph fails");
        canvas->Brush()->SetColor(clGray);
        canvas->FillRect(rect);
    }
    bool GetEmpty() override { return false; }
    Integer GetWidth() override { return 8; }
    Integer GetHeight() override { return 8; }
    void SetWidthValue(Integer) override {}
    void SetHeightValue(Integer) override {}
};

TProbeButton* NewButton(TForm* form, const TRect& bounds)
{
    TProbeButton* b = New<TProbeButton>(form);
    b->SetBoundsRect(bounds);
    b->SetEnableFadeEffect(false);
    b->SetParent(form);
    return b;
}

// A button of the "Face" background that cross-fades.
TProbeButton* FadingButton(TForm* form)
{
    TProbeButton* b = NewButton(form, Bounds(20, 20, 60, 30));
    b->SetSkinName("Face");
    b->SetEnableFadeEffect(true);
    return b;
}

// The left button pressed at one point of the form and released at another.
void ClickAt(TForm* form, TPoint down, TPoint up)
{
    SendMessageA(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    SendMessageA(form->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(up.x, up.y));
    SendMessageA(form->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
}

void ClickOn(TForm* form, TControl* c)
{
    TPoint p(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2);
    ClickAt(form, p, p);
}

// Channels of a colour within 2 of each other (blending rounds).
bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 2;
}

// old with new blended over it at strength s.
COLORREF Blend(TColor oldColor, TColor newColor, int s)
{
    auto mix = [s](int o, int n) { return (o * (255 - s) + n * s + 127) / 255; };
    COLORREF o = RGBOf(oldColor), n = RGBOf(newColor);
    return RGB(mix(GetRValue(o), GetRValue(n)), mix(GetGValue(o), GetGValue(n)), mix(GetBValue(o), GetBValue(n)));
}

// The animators' clock, moved by the test, for as long as the object lives.
DWORD FakeNow = 1000;
DWORD FakeClock()
{
    return FakeNow;
}
struct TFakeClock {
    TFakeClock() { SetAnimatorClock(&FakeClock); }
    ~TFakeClock() { SetAnimatorClock(nullptr); }
};

} // namespace

KV_REGISTER(TProbeButton, c) {}
KV_REGISTER(TRaisingGraphic, c) {}

TEST(SkinnedButton, EachConditionDrawsItsState)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 30));
    b->SetSkinName("Face");
    ASSERT_TRUE(b->BackgroundSkin().Assigned());
    EXPECT_TRUE(b->StretchBackground());
    EXPECT_FALSE(b->Transparent());   // a stretched, opaque background
    EXPECT_TRUE(b->ControlStyle().Contains(csOpaque));
    HWND wnd = form->Handle();
    auto centre = [&] { return WindowPixel(wnd, 50, 35); };
    EXPECT_EQ(centre(), RGBOf(clRed));

    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(b->Hot());
    EXPECT_EQ(centre(), RGBOf(clPurple));
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 35));
    EXPECT_EQ(b->State(), 2);
    EXPECT_EQ(centre(), RGBOf(clBlue));
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 35));
    EXPECT_EQ(b->State(), 0);
    EXPECT_EQ(centre(), RGBOf(clPurple));
    b->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(centre(), RGBOf(clRed));

    b->SetDown(true);   // latched: drawn pressed
    EXPECT_EQ(b->State(), 3);
    EXPECT_EQ(centre(), RGBOf(clBlue));
    b->SetDown(false);
    b->SetEnabled(false);
    EXPECT_EQ(b->State(), 1);
    EXPECT_EQ(centre(), RGBOf(clYellow));
    // Enabling leaves the pressed state alone until the next mouse action; the state choice
    // follows the enabled flag itself.
    b->SetEnabled(true);
    EXPECT_EQ(b->State(), 1);
    EXPECT_EQ(centre(), RGBOf(clRed));
}

TEST(SkinnedButton, AGlyphShowsItsStatesAndMovesWhilePressed)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 20, 20));
    b->SetGlyphSkinName("Glyph4");
    EXPECT_TRUE(b->Transparent());
    HWND wnd = form->Handle();
    // Centred: (20 - 8) / 2 = 6 from the button's corner.
    EXPECT_EQ(WindowPixel(wnd, 26, 26), RGBOf(clNavy));
    EXPECT_EQ(WindowPixel(wnd, 25, 25), RGBOf(clLime));   // the form shows around it
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(WindowPixel(wnd, 26, 26), RGBOf(clTeal));
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    // Pressed: state 2, one pixel right and down.
    EXPECT_EQ(WindowPixel(wnd, 26, 26), RGBOf(clLime));
    EXPECT_EQ(WindowPixel(wnd, 27, 27), RGBOf(clMaroon));
    EXPECT_EQ(WindowPixel(wnd, 34, 34), RGBOf(clMaroon));
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    b->SetEnabled(false);
    EXPECT_EQ(WindowPixel(wnd, 26, 26), RGBOf(clOlive));
}

TEST(SkinnedButton, ADisabledGlyphWithoutItsOwnStateIsDrawnGrayed)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 20, 20));
    b->SetGlyphSkinName("Glyph2");
    b->SetEnabled(false);
    const COLORREF c = WindowPixel(form->Handle(), 30, 30);
    EXPECT_EQ(GetRValue(c), GetGValue(c));
    EXPECT_EQ(GetGValue(c), GetBValue(c));
    EXPECT_NE(c, RGBOf(clNavy));
    EXPECT_NE(c, RGBOf(clLime));

    // A bitmap picture instead of the part is grayed too; an icon is drawn as it is.
    TOwned<TBitmap> red(New<TBitmap>());
    red->SetPixelFormat(pf24bit);
    red->SetSize(8, 8);
    red->Canvas()->Brush()->SetColor(clRed);
    red->Canvas()->FillRect(Rect(0, 0, 8, 8));
    TOwned<TPicture> picture(New<TPicture>());
    picture->SetGraphic(red.get());
    b->SetGlyph(picture.get());
    const COLORREF g = WindowPixel(form->Handle(), 30, 30);
    EXPECT_EQ(GetRValue(g), GetGValue(g));
    EXPECT_NE(g, RGBOf(clRed));
    b->SetEnabled(true);
    EXPECT_EQ(WindowPixel(form->Handle(), 30, 30), RGBOf(clRed));

    ICONINFO info{};
    info.fIcon = TRUE;
    HDC screen = GetDC(nullptr);
    info.hbmColor = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, info.hbmColor);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 8, 8};
    FillRect(mem, &all, blue);
    DeleteObject(blue);
    SelectObject(mem, old);
    DeleteDC(mem);
    info.hbmMask = CreateBitmap(8, 8, 1, 1, nullptr);   // all zero: every pixel opaque
    TOwned<TIcon> icon(New<TIcon>());
    icon->SetHandle(CreateIconIndirect(&info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    picture->SetGraphic(icon.get());
    b->SetGlyph(picture.get());
    b->SetEnabled(false);
    EXPECT_EQ(WindowPixel(form->Handle(), 30, 30), RGB(0, 0, 255));
}

TEST(SkinnedButton, OnlyButtonsWithStatesToShowRepaintOnHoverAndPress)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    struct Case {
        const char* glyph;
        bool themedFrame;
        bool repaints;
    };
    const Case cases[] = {{"Glyph1", false, false}, {"Glyph2", false, true}, {"Glyph1", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.glyph) + (c.themedFrame ? " themed" : ""));
        TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 20, 20));
        b->SetGlyphSkinName(c.glyph);
        b->SetThemedFrame(c.themedFrame);
        Pump(30);
        const int before = b->Paints;
        ASSERT_GT(before, 0);
        b->Perform(CM_MOUSEENTER, 0, 0);
        Pump(30);
        SendMessageA(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
        Pump(30);
        SendMessageA(form->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
        Pump(30);
        EXPECT_EQ(b->Paints > before, c.repaints);
        Free(b);
    }
}

TEST(SkinnedButton, GlyphLayoutsAndMargins)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 30));
    b->SetGlyphSkinName("Glyph1");
    struct Case {
        TKVButtonLayout layout;
        TAlignment alignment;
        TVerticalAlignment vertical;
        int margin;
        TPoint glyph;   // the glyph's top-left corner in the button
    };
    const Case cases[] = {
        {blGlyphLeft, taLeftJustify, taVerticalCenter, 4, {4, 11}},
        {blGlyphLeft, taLeftJustify, taAlignTop, 7, {7, 7}},
        {blGlyphLeft, taRightJustify, taAlignBottom, 4, {48, 18}},
        {blGlyphLeft, taCenter, taVerticalCenter, 4, {26, 11}},
        {blGlyphRight, taRightJustify, taVerticalCenter, 0, {52, 11}},
        {blGlyphTop, taCenter, taAlignTop, 2, {26, 2}},
        {blGlyphBottom, taLeftJustify, taAlignBottom, 3, {3, 19}},
        {blGlyphLeft, taLeftJustify, taAlignTop, -1, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout << " " << c.alignment << " " << c.vertical << " " << c.margin);
        b->SetLayout(c.layout);
        b->SetAlignment(c.alignment);
        b->SetVerticalAlignment(c.vertical);
        b->SetMargin(c.margin);
        EXPECT_EQ(b->Margin(), c.margin);
        const int x = 20 + c.glyph.x, y = 20 + c.glyph.y;
        if (c.glyph.x >= 0) {
            EXPECT_EQ(WindowPixel(form->Handle(), x, y), RGBOf(clNavy));
            EXPECT_EQ(WindowPixel(form->Handle(), x + 7, y + 7), RGBOf(clNavy));
        }
        EXPECT_EQ(WindowPixel(form->Handle(), x + 8, y + 8), RGBOf(clLime));
        if (c.glyph.x > 0) {
            EXPECT_EQ(WindowPixel(form->Handle(), x - 1, y), RGBOf(clLime));
        }
    }
    b->SetMargin(-2);   // ignored
    EXPECT_EQ(b->Margin(), -1);

    // With a caption the spacing lies between glyph and caption; the glyph size comes from
    // state 0 of the glyph part.
    b->SetMargin(4);
    b->SetLayout(blGlyphLeft);
    b->SetAlignment(taLeftJustify);
    b->SetCaption("Go");
    EXPECT_EQ(b->GetGlyphSize(), TSize(8, 8));
    TPoint glyph, text;
    TSize size;
    b->CalcLayout(b->ClientRect(), glyph, text, size);
    EXPECT_EQ(glyph.x, 4);
    EXPECT_EQ(text.x, 4 + 8 + 4);
    EXPECT_GT(size.cx, 0);
    b->SetSpacing(9);
    b->CalcLayout(b->ClientRect(), glyph, text, size);
    EXPECT_EQ(text.x, 4 + 8 + 9);
}

TEST(SkinnedButton, AWrappedCaptionLosesWordsFromItsEndUntilItFits)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 20));
    b->SetCaption("one two three four five six seven eight");
    b->SetWordWrap(true);
    EXPECT_EQ(b->GetDrawTextFlags(), static_cast<UINT>(DT_WORDBREAK | DT_CENTER | DT_VCENTER));
    TPoint glyph, text;
    TSize size;
    b->CalcLayout(b->ClientRect(), glyph, text, size);
    EXPECT_GT(size.cy, 0);
    EXPECT_LE(size.cy, 20);
    // Unwrapped, the whole caption is one line wider than the button.
    b->SetWordWrap(false);
    b->CalcLayout(b->ClientRect(), glyph, text, size);
    EXPECT_GT(size.cx, 60);
}

TEST(SkinnedButton, ReleasingOutsideGivesNoClickButTheRowBelowCountsAsInside)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 30));
    b->SetSkinName("Face");
    int clicks = 0;
    b->OnClick = TNotifyEvent::FromFunction([&](TObject*) { ++clicks; });
    HWND wnd = form->Handle();

    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    EXPECT_TRUE(b->Dragging());
    SendMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 30));
    EXPECT_EQ(b->State(), 0);   // dragged off: the pressed look goes
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clRed));
    SendMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 30));
    EXPECT_EQ(b->State(), 2);   // and comes back
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(150, 30));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->Dragging());
    EXPECT_EQ(b->State(), 0);

    // The row just below the last one (y = height) is inside; one more is not.
    ClickAt(form.get(), Point(30, 30), Point(30, 20 + 30));
    EXPECT_EQ(clicks, 1);
    ClickAt(form.get(), Point(30, 30), Point(30, 20 + 31));
    EXPECT_EQ(clicks, 1);
    ClickAt(form.get(), Point(30, 30), Point(20 + 60, 30));   // x = width is outside
    EXPECT_EQ(clicks, 1);
    // An exclusive button of a group released outside without a move there: no click, and
    // the pressed look goes.
    b->SetExclusive(true);
    b->SetGroupIndex(1);
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    EXPECT_EQ(b->State(), 2);
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(150, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->State(), 0);
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clRed));
    // A press with another button, or on a disabled button, is no click.
    SendMessageA(wnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 30));
    SendMessageA(wnd, WM_RBUTTONUP, 0, MAKELPARAM(30, 30));
    b->SetEnabled(false);
    ClickAt(form.get(), Point(30, 30), Point(30, 30));
    EXPECT_EQ(clicks, 1);
}

TEST(SkinnedButton, LatchingAloneAndInExclusiveGroups)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(300, 100);
    std::vector<TProbeButton*> group;
    std::vector<TAction*> actions;
    int executed = 0;
    for (int i = 0; i < 3; ++i) {
        TProbeButton* b = NewButton(form.get(), Bounds(10 + i * 70, 10, 60, 30));
        b->SetSkinName("Face");
        b->SetExclusive(true);
        b->SetGroupIndex(1);
        TAction* a = New<TAction>(form.get());
        a->OnExecute = TNotifyEvent::FromFunction([&](TObject*) { ++executed; });
        b->SetAction(a);
        group.push_back(b);
        actions.push_back(a);
    }
    ClickOn(form.get(), group[0]);
    EXPECT_TRUE(group[0]->Down());
    EXPECT_EQ(executed, 1);
    actions[0]->SetChecked(true);
    ClickOn(form.get(), group[1]);
    EXPECT_TRUE(group[1]->Down());
    EXPECT_FALSE(group[0]->Down());
    EXPECT_EQ(group[0]->State(), 0);
    EXPECT_FALSE(actions[0]->Checked());   // the released button's action loses its mark
    EXPECT_EQ(WindowPixel(form->Handle(), 40, 25), RGBOf(clRed));
    EXPECT_EQ(WindowPixel(form->Handle(), 110, 25), RGBOf(clBlue));
    ClickOn(form.get(), group[1]);         // clicking the latched one keeps it down
    EXPECT_TRUE(group[1]->Down());
    EXPECT_EQ(executed, 3);
    // A button of another group is left alone; AllowAllUp is copied across the group.
    TProbeButton* other = NewButton(form.get(), Bounds(10, 50, 60, 30));
    other->SetExclusive(true);
    other->SetGroupIndex(2);
    ClickOn(form.get(), other);
    EXPECT_TRUE(other->Down());
    EXPECT_TRUE(group[1]->Down());
    group[2]->SetAllowAllUp(true);
    EXPECT_TRUE(group[0]->AllowAllUp());
    EXPECT_TRUE(group[1]->AllowAllUp());
    EXPECT_FALSE(other->AllowAllUp());

    // Without a group an exclusive button toggles; one that is not exclusive is always up
    // after a click, even when it was put down in code.
    TProbeButton* toggle = NewButton(form.get(), Bounds(80, 50, 60, 30));
    toggle->SetExclusive(true);
    ClickOn(form.get(), toggle);
    EXPECT_TRUE(toggle->Down());
    ClickOn(form.get(), toggle);
    EXPECT_FALSE(toggle->Down());
    TProbeButton* plain = NewButton(form.get(), Bounds(150, 50, 60, 30));
    plain->SetDown(true);
    ClickOn(form.get(), plain);
    EXPECT_FALSE(plain->Down());
    EXPECT_EQ(plain->State(), 0);
}

TEST(SkinnedButton, TheGroupMessageIsTakenOnlyFromASibling)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(300, 150);
    TProbeButton* a = NewButton(form.get(), Bounds(10, 10, 60, 30));
    TProbeButton* b = NewButton(form.get(), Bounds(80, 10, 60, 30));
    for (TProbeButton* x : {a, b}) {
        x->SetExclusive(true);
        x->SetGroupIndex(1);
    }
    b->SetDown(true);
    // Another parent's latched button of the same group index.
    TForm* otherForm = New<TForm>(form.get(), TCreateNew{});
    TProbeButton* stranger = New<TProbeButton>(otherForm);
    stranger->SetParent(otherForm);
    stranger->SetGroupIndex(1);
    stranger->SetDown(true);
    const LPARAM forged[] = {0, 0x12345678, reinterpret_cast<LPARAM>(stranger), reinterpret_cast<LPARAM>(form.get()),
                             reinterpret_cast<LPARAM>(b)};
    for (LPARAM l : forged) {
        SCOPED_TRACE(l);
        b->Perform(CM_BUTTONPRESSED, 1, l);
        EXPECT_TRUE(b->Down());
    }
    // Through the parent's window nothing reaches the buttons either.
    SendMessageA(form->Handle(), CM_BUTTONPRESSED, 1, reinterpret_cast<LPARAM>(a));
    EXPECT_TRUE(b->Down());
    // The real thing: a sibling latches.
    a->SetDown(true);
    EXPECT_FALSE(b->Down());
    EXPECT_TRUE(stranger->Down());
}

TEST(SkinnedButton, AnEmptyGlyphRemovesThePictureOnceAndFormsWriteNoGlyph)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetName("frmButtons");
    TKVSkinButton* b = New<TKVSkinButton>(form.get());
    b->SetName("btn");
    b->SetParent(form.get());
    ASSERT_NE(b->Glyph(), nullptr);   // made by the constructor, empty
    TOwned<TPicture> empty(New<TPicture>());
    b->SetGlyph(empty.get());
    EXPECT_EQ(b->Glyph(), nullptr);
    b->SetGlyph(empty.get());          // again, with no glyph left: nothing happens
    b->SetGlyph(nullptr);
    EXPECT_EQ(b->Glyph(), nullptr);
    const AnsiString first = WriteForm(form.get());
    EXPECT_EQ(first.find("Glyph"), AnsiString::npos);
    // Defaults are not written either.
    for (const char* name : {"DownOffset", "Spacing", "Margin", "Transparent", "Stretch", "EnableFadeEffect",
                             "Layout", "Alignment", "VerticalAlignment", "SkinName"})
        EXPECT_EQ(first.find(name), AnsiString::npos) << name;

    // A picture comes back, and is written.
    TOwned<TBitmap> bitmap(New<TBitmap>());
    bitmap->SetSize(4, 4);
    TOwned<TPicture> picture(New<TPicture>());
    picture->SetGraphic(bitmap.get());
    b->SetGlyph(picture.get());
    ASSERT_NE(b->Glyph(), nullptr);
    EXPECT_EQ(b->GetGlyphSize(), TSize(4, 4));
    b->SetSkinName("Face");
    b->SetMargin(2);
    const AnsiString second = WriteForm(form.get());
    for (const char* name : {"Glyph.Data", "SkinName", "Margin"})
        EXPECT_NE(second.find(name), AnsiString::npos) << name;
}

TEST(SkinnedButton, AFormResourceSetsItsSkinsAndTheLoadResolvesThem)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = LoadForm(R"(object frmButtons: TForm
  Left = 0
  Top = 0
  Width = 200
  Height = 100
  object btnGo: TKVSkinButton
    Left = 4
    Top = 4
    Width = 20
    Height = 20
    GlyphSkinName = 'Glyph4'
    SkinName = 'Face'
    Layout = blGlyphTop
    EnableFadeEffect = False
    Exclusive = True
    GroupIndex = 3
  end
end
)");
    auto* b = dynamic_cast<TKVSkinButton*>(form->FindComponent("btnGo"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->BackgroundSkin().Assigned());
    EXPECT_TRUE(b->GlyphSkin().Assigned());
    EXPECT_EQ(b->Layout(), blGlyphTop);
    EXPECT_FALSE(b->EnableFadeEffect());
    EXPECT_EQ(b->GroupIndex(), 3);
}

TEST(SkinnedButton, HoveringCrossFadesInFourStepsAndLeavingInTen)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TFakeClock clock;
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = FadingButton(form.get());
    HWND wnd = form->Handle();
    auto centre = [&] { return WindowPixel(wnd, 50, 35); };
    EXPECT_EQ(centre(), RGBOf(clRed));
    TSkinFadeAnimator* fade = b->FadeAnimator();
    ASSERT_NE(fade, nullptr);
    // The test ticks the animator itself: off the animator thread, its paint requests paint
    // at once.
    fade->SetEnabled(false);

    b->Perform(CM_MOUSEENTER, 0, 0);
    // The first paint captures the hot look and shows it at the first step's strength.
    EXPECT_TRUE(Near(centre(), Blend(clRed, clPurple, 64)));
    EXPECT_EQ(fade->StepCount(), 4);
    for (int strength : {128, 191, 255}) {
        SCOPED_TRACE(strength);
        FakeNow += 50;
        fade->Tick();
        EXPECT_TRUE(Near(centre(), Blend(clRed, clPurple, strength)));
    }
    FakeNow += 50;
    fade->Tick();   // the end: no step, no paint
    EXPECT_FALSE(fade->Active());
    b->Invalidate();
    EXPECT_EQ(centre(), RGBOf(clPurple));

    b->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(Near(centre(), Blend(clPurple, clRed, 26)));
    EXPECT_EQ(fade->StepCount(), 10);
    for (int i = 1; i < 10; ++i) {
        FakeNow += 50;
        fade->Tick();
    }
    EXPECT_TRUE(Near(centre(), RGBOf(clRed)));
    // Pressing stops a fade without changing the hot look.
    b->Perform(CM_MOUSEENTER, 0, 0);
    centre();
    EXPECT_TRUE(fade->Active());
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 35));
    EXPECT_EQ(centre(), RGBOf(clBlue));
    EXPECT_FALSE(fade->Active());
    EXPECT_TRUE(fade->Hot());
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 35));
}

TEST(SkinnedButton, TheFadeRunsWithoutTheEffectButOnlyTheEffectDrawsIt)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 30));
    b->SetSkinName("Face");
    HWND wnd = form->Handle();
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clRed));
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clPurple));   // drawn at once
    TSkinFadeAnimator* fade = b->FadeAnimator();
    ASSERT_NE(fade, nullptr);
    // The fade started all the same, registered with the animator thread.
    EXPECT_TRUE(fade->Hot());
    EXPECT_TRUE(fade->Registered());
    EXPECT_NE(AnimatorThread, nullptr);
    b->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clRed));
}

TEST(SkinnedButton, APaintThatFailsDuringAFadeLeavesTheCanvasOnTheControlsContext)
{
    TTestSkin skin;
    WriteButtonSkin(skin);
    TFakeClock clock;
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = FadingButton(form.get());
    TOwned<TRaisingGraphic> graphic(New<TRaisingGraphic>());
    TOwned<TPicture> picture(New<TPicture>());
    picture->SetGraphic(graphic.get());
    b->SetGlyph(picture.get());
    HWND wnd = form->Handle();
    WindowPixel(wnd, 50, 35);
    ASSERT_NE(b->FadeAnimator(), nullptr);
    b->FadeAnimator()->SetEnabled(false);

    TRaisingGraphic::Raise = true;
    b->Perform(CM_MOUSEENTER, 0, 0);   // a fade starts; its capturing paint fails
    WindowPixel(wnd, 50, 35);
    TRaisingGraphic::Raise = false;
    ASSERT_NE(b->DCAfterFailure, nullptr);
    EXPECT_EQ(b->DCAfterFailure, b->GivenDC);   // not the animator's memory context
    EXPECT_FALSE(b->OpenAfterFailure);
    EXPECT_FALSE(b->FadeAnimator()->PaintOpen());

    // The next paints work as ever.
    b->FadeAnimator()->Stop();
    b->Invalidate();
    EXPECT_EQ(WindowPixel(wnd, 24, 24), RGBOf(clPurple));
    EXPECT_EQ(WindowPixel(wnd, 50, 35), RGBOf(clGray));   // the glyph
}

TEST(SkinnedButton, SkinChangesResolveBothPartsAgain)
{
    TTestSkin skin;
    skin.Image("Face.bmp", {clRed, clBlue}, 16, 16);
    skin.File("Controls.xml", R"(
      <Item name="Face"><Graphic Name="Face.bmp"/>
        <MapList><Map Id="0" LangId="2052" Mapto="1"/></MapList>
        <Part id="0" FillMode="stretch"><State Left="0" Top="0" Width="16" Height="16"/></Part>
        <Part id="1" FillMode="stretch"><State Left="16" Top="0" Width="16" Height="16"/></Part>
      </Item>)");
    skin.Use();
    TOwned<TForm> form = ShownForm(200, 100);
    TProbeButton* b = NewButton(form.get(), Bounds(20, 20, 60, 30));
    b->SetSkinName("Face");
    b->SetGlyphSkinName("Face(1)");
    EXPECT_EQ(b->GlyphSkinName(), "Face(1)");
    EXPECT_EQ(WindowPixel(form->Handle(), 22, 22), RGBOf(clRed));
    TSkinLanguage chinese(2052);
    b->Perform(CM_SKINCHANGED, 0, 0);
    ASSERT_NE(b->BackgroundSkin().Part, nullptr);
    EXPECT_EQ(b->BackgroundSkin().Part->Id, 1);
    EXPECT_EQ(WindowPixel(form->Handle(), 22, 22), RGBOf(clBlue));
}

namespace {

// The cursor's mask at (x, y): true where it is see-through. Monochrome cursors keep the AND
// mask above the XOR mask in one bitmap of twice the height.
bool SeeThrough(HCURSOR cursor, int x, int y)
{
    ICONINFO info{};
    GetIconInfo(cursor, &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, info.hbmMask);
    const bool clear = GetPixel(dc, x, y) != RGB(0, 0, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return clear;
}

} // namespace

TEST(SkinnedButton, TheUnitLoadsItsCursorsFromTheProgram)
{
    for (HCURSOR cursor : {ImageHandleUpCursor(), ImageHandleDownCursor()}) {
        ASSERT_NE(cursor, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(cursor, &info));
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 8u);
        EXPECT_EQ(info.yHotspot, 8u);
        BITMAP mask{};
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        EXPECT_EQ(mask.bmWidth, 32);
        DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        // The hand covers its hot spot; the far corner is see-through.
        EXPECT_FALSE(SeeThrough(cursor, 8, 8));
        EXPECT_TRUE(SeeThrough(cursor, 31, 31));
    }
    // The open hand's raised finger is where the closed hand has nothing.
    EXPECT_FALSE(SeeThrough(ImageHandleUpCursor(), 7, 0));
    EXPECT_TRUE(SeeThrough(ImageHandleDownCursor(), 7, 0));
    // The program's resources by their names.
    EXPECT_NE(FindResourceA(nullptr, "ImageHandleUp", reinterpret_cast<LPCSTR>(RT_GROUP_CURSOR)), nullptr);
    EXPECT_NE(FindResourceA(nullptr, "ImageHandleDown", reinterpret_cast<LPCSTR>(RT_GROUP_CURSOR)), nullptr);
}
