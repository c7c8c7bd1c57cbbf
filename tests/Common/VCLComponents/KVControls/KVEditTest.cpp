// The skinned edit on real windows: window styles and their re-creation, the border and the
// interior from the skin, the colour answers focused and unfocused, the erase, printing with a
// password character, the frame part of button-style items, and the height that follows the
// font.
#include "KVApiHook.h"
#include "KVEdit.h"
#include "SkinControlsTestSupport.h"
#include "Themes.h"

#include <tlhelp32.h>

namespace {

// Item "Edit": one part of four solid states (normal red, hot purple, pressed blue, disabled
// yellow), state 0 with the colour white.
void WriteEditSkin(TTestSkin& skin)
{
    skin.Image("Edit.bmp", {clRed, clPurple, clBlue, clYellow}, 16, 16);
    skin.File("Controls.xml", R"(
      <Item name="Edit"><Graphic Name="Edit.bmp"/>
        <MapList><Map Id="0" LangId="2052" Mapto="1"/></MapList>
        <Part id="0">
          <State Left="0" Top="0" Width="16" Height="16"><Color>clWhite</Color></State>
          <State Left="16" Top="0" Width="16" Height="16"/>
          <State Left="32" Top="0" Width="16" Height="16"/>
          <State Left="48" Top="0" Width="16" Height="16"/>
        </Part>
        <Part id="1"><State Left="32" Top="0" Width="16" Height="16"/></Part>
      </Item>)");
    skin.Use();
}

// An edit on the form; the focus stays with the form's window.
TKVEdit* NewEdit(TForm* form, const char* skinName = "Edit")
{
    TKVEdit* e = New<TKVEdit>(form);
    e->SetSkinName(skinName);
    e->SetAutoSize(false);
    e->SetBounds(10, 10, 120, 24);
    e->SetParent(form);
    e->HandleNeeded();
    SetFocus(form->Handle());
    Pump(20);
    return e;
}

// The colour of a point of the window's whole rectangle (border included).
COLORREF FramePixel(HWND wnd, int x, int y)
{
    RedrawWindow(wnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetWindowDC(wnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(wnd, dc);
    return c;
}

// A memory context over a 32-bit bitmap of w x h filled with one colour.
class TMemoryDC {
public:
    TMemoryDC(int w, int h, TColor fill) : FBitmap(Surface(w, h, fill))
    {
        FDC = CreateCompatibleDC(nullptr);
        FOld = SelectObject(FDC, FBitmap->Handle());
    }
    ~TMemoryDC()
    {
        SelectObject(FDC, FOld);
        DeleteDC(FDC);
    }
    operator HDC() const { return FDC; }
    COLORREF Pixel(int x, int y) const { return GetPixel(FDC, x, y); }

private:
    std::unique_ptr<TBitmap> FBitmap;
    HDC FDC;
    HGDIOBJ FOld;
};

// Counts the windows an edit makes.
struct TCreations {
    explicit TCreations(TWinControl* control) : Control(control), Previous(control->WindowProc)
    {
        control->WindowProc = TWndMethod::FromFunction([this](TMessage& m) {
            if (m.Msg == WM_CREATE)
                ++Count;
            Previous(m);
        });
    }
    ~TCreations() { Control->WindowProc = Previous; }
    TWinControl* Control;
    TWndMethod Previous;
    int Count = 0;
};

// The font's text height, measured on a memory context of the screen.
int TextHeight(TFont* font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->Handle());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

} // namespace

TEST(SkinnedEdit, WindowStylesAndTheirRecreationOnlyOnAChange)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get());
    HWND wnd = e->Handle();
    EXPECT_EQ(GetWindowLongPtrA(wnd, GWL_STYLE) & (ES_RIGHT | ES_CENTER | ES_NUMBER), ES_LEFT);
    EXPECT_TRUE(GetClassLongPtrA(wnd, GCL_STYLE) & CS_PARENTDC);
    TCreations made(e);
    struct Case {
        TAlignment alignment;
        bool numberOnly;
        LONG_PTR styles;
        int creations;   // windows made so far
    };
    const Case cases[] = {
        {taLeftJustify, false, ES_LEFT, 0},         // the same values: nothing happens
        {taRightJustify, false, ES_RIGHT, 1},
        {taRightJustify, false, ES_RIGHT, 1},
        {taCenter, false, ES_CENTER, 2},
        {taCenter, true, ES_CENTER | ES_NUMBER, 3},
        {taCenter, true, ES_CENTER | ES_NUMBER, 3},
        {taLeftJustify, false, ES_LEFT, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alignment << " " << c.numberOnly);
        e->SetAlignment(c.alignment);
        e->SetNumberOnly(c.numberOnly);
        EXPECT_EQ(GetWindowLongPtrA(e->Handle(), GWL_STYLE) & (ES_RIGHT | ES_CENTER | ES_NUMBER), c.styles);
        EXPECT_EQ(made.Count, c.creations);
    }
}

TEST(SkinnedEdit, TheBorderAndTheInteriorComeFromTheSkin)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get());
    ASSERT_NE(e->SkinItem(), nullptr);
    EXPECT_EQ(e->Color(), clWhite);            // state 0's colour
    EXPECT_EQ(e->FrameOffset(), TPoint(2, 2));
    HWND wnd = e->Handle();
    EXPECT_EQ(FramePixel(wnd, 0, 0), RGBOf(clRed));
    EXPECT_EQ(FramePixel(wnd, 119, 23), RGBOf(clRed));
    // Unfocused, the state's interior shows behind the text.
    EXPECT_EQ(WindowPixel(wnd, 100, 10), RGBOf(clRed));

    // Pressed, and disabled.
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 10));
    EXPECT_TRUE(e->Pressed());
    EXPECT_EQ(FramePixel(wnd, 0, 0), RGBOf(clBlue));
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 10));
    EXPECT_FALSE(e->Pressed());
    e->SetEnabled(false);
    EXPECT_EQ(FramePixel(wnd, 0, 0), RGBOf(clYellow));
    e->SetEnabled(true);

    // A language that maps the frame to part 1 takes effect at the skin-change message.
    {
        TSkinLanguage chinese(2052);
        e->Perform(CM_SKINCHANGED, 0, 0);
        ASSERT_NE(e->FramePart(), nullptr);
        EXPECT_EQ(e->FramePart()->Id, 1);
        EXPECT_EQ(FramePixel(wnd, 0, 0), RGBOf(clBlue));
    }
    e->Perform(CM_SKINCHANGED, 0, 0);
    EXPECT_EQ(FramePixel(wnd, 0, 0), RGBOf(clRed));

    // Without Ctl3D, a flat frame: BorderColor outside, the edit's colour inside. (Printed: the
    // system's edit control takes WS_BORDER off under Wine and draws its own frame in the
    // client area, so the window itself has no border to paint.)
    e->SetCtl3D(false);
    e->SetBorderColor(clGreen);
    EXPECT_EQ(e->FrameOffset(), TPoint(1, 1));
    TMemoryDC printed(120, 24, clFuchsia);
    SendMessageA(e->Handle(), WM_PRINT, reinterpret_cast<WPARAM>(static_cast<HDC>(printed)), PRF_NONCLIENT);
    EXPECT_EQ(printed.Pixel(0, 0), RGBOf(clGreen));
    EXPECT_EQ(printed.Pixel(119, 23), RGBOf(clGreen));
    EXPECT_EQ(printed.Pixel(1, 1), RGBOf(clWhite));
}

TEST(SkinnedEdit, ColourAnswersFocusedAndUnfocused)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get());
    e->Font()->SetColor(clMaroon);
    TKVEdit* plain = NewEdit(form.get(), "NoSuchEdit");
    plain->SetTop(50);
    ASSERT_EQ(plain->SkinItem(), nullptr);
    HWND parent = form->Handle();
    auto ask = [&](TKVEdit* edit, HDC dc) {
        return SendMessageA(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(edit->Handle()));
    };
    ASSERT_FALSE(e->Focused());
    {
        // Unfocused: the skin's interior is painted into the client's context, and the text
        // goes over it.
        TMemoryDC dc(116, 20, clWhite);
        EXPECT_EQ(ask(e, dc), reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
        EXPECT_EQ(dc.Pixel(50, 10), RGBOf(clRed));
        EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
        EXPECT_EQ(GetTextColor(dc), RGBOf(clMaroon));
    }
    {
        // An edit without a skin item: the class library's colours.
        TMemoryDC dc(116, 20, clWhite);
        EXPECT_EQ(ask(plain, dc), reinterpret_cast<LRESULT>(plain->Brush()->Handle()));
        EXPECT_EQ(dc.Pixel(50, 10), RGBOf(clWhite));
    }
    {
        // Without a border, a transparent edit paints its background itself: the parent's
        // through the themes, else the class library's erase (the edit's colour).
        plain->SetBorderStyle(bsNone);
        plain->SetTransparent(true);
        plain->SetColor(clAqua);
        TMemoryDC dc(116, 20, clWhite);
        EXPECT_EQ(ask(plain, dc), reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
        EXPECT_EQ(dc.Pixel(50, 10), RGBOf(ThemeServices()->ThemesEnabled() ? clLime : clAqua));
        plain->SetTransparent(false);
        plain->SetBorderStyle(bsSingle);
    }
    e->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return e->Focused(); }));
    {
        TMemoryDC dc(116, 20, clWhite);
        EXPECT_EQ(ask(e, dc), reinterpret_cast<LRESULT>(e->Brush()->Handle()));
        EXPECT_EQ(dc.Pixel(50, 10), RGBOf(clWhite));   // nothing painted
        EXPECT_EQ(GetBkColor(dc), RGBOf(e->Color()));
        EXPECT_EQ(GetTextColor(dc), RGBOf(clMaroon));
    }
    // Read-only edits ask with CTLCOLORSTATIC: the same answers with a skin item.
    plain->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return plain->Focused(); }));
    TMemoryDC dc(116, 20, clWhite);
    EXPECT_EQ(SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)),
                           reinterpret_cast<LPARAM>(e->Handle())),
              reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(dc.Pixel(50, 10), RGBOf(clRed));
}

TEST(SkinnedEdit, EraseWithASkinItemLeavesTheContextAlone)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* skinned = NewEdit(form.get());
    TKVEdit* plain = NewEdit(form.get(), "NoSuchEdit");
    plain->SetParentColor(false);
    plain->SetColor(clAqua);
    struct Case {
        TKVEdit* edit;
        COLORREF after;
    };
    const Case cases[] = {{skinned, RGBOf(clFuchsia)}, {plain, RGBOf(clAqua)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit->SkinName());
        TMemoryDC dc(116, 20, clFuchsia);
        EXPECT_EQ(SendMessageA(c.edit->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)), 0), 1);
        EXPECT_EQ(dc.Pixel(5, 5), c.after);
    }
}

TEST(SkinnedEdit, WithoutASkinItemTheBorderIsTheSystemsSunkenOne)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get(), "NoSuchEdit");
    e->SetParentColor(false);
    e->SetColor(clAqua);
    TMemoryDC printed(120, 24, clFuchsia);
    SendMessageA(e->Handle(), WM_PRINT, reinterpret_cast<WPARAM>(static_cast<HDC>(printed)), PRF_NONCLIENT);
    if (ThemeServices()->ThemesEnabled()) {
        EXPECT_NE(printed.Pixel(0, 0), RGBOf(clFuchsia));   // the themed edit element
        return;
    }
    // The classic sunken edge over the edit's colour.
    EXPECT_EQ(printed.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(printed.Pixel(1, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(printed.Pixel(119, 23), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(printed.Pixel(118, 22), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(printed.Pixel(10, 10), RGBOf(clAqua));
}

TEST(SkinnedEdit, PrintingDrawsOnePasswordCharacterPerCharacter)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get());
    e->Font()->SetColor(clBlack);
    e->SetPasswordChar('*');
    e->SetText("abc");
    const TRect client = Rect(2, 2, 118, 22);   // the client area in window coordinates
    TMemoryDC printed(120, 24, clWhite);
    EXPECT_EQ(SendMessageA(e->Handle(), WM_PRINT, reinterpret_cast<WPARAM>(static_cast<HDC>(printed)),
                           PRF_CLIENT | PRF_NONCLIENT),
              0);
    EXPECT_EQ(printed.Pixel(0, 0), RGBOf(clRed));   // the border

    // The text: "***" one pixel right and down of the client area, whatever the edit's own
    // alignment, over the state's interior.
    TMemoryDC expected(120, 24, clRed);
    SelectObject(expected, e->Font()->Handle());
    SetBkMode(expected, TRANSPARENT);
    SetTextColor(expected, RGB(0, 0, 0));
    RECT r = client;
    OffsetRect(&r, 1, 1);
    DrawTextA(expected, "***", 3, &r, DT_SINGLELINE | DT_NOPREFIX);
    int ink = 0;
    for (int y = client.top; y < client.bottom; ++y)
        for (int x = client.left; x < client.right; ++x) {
            ink += expected.Pixel(x, y) != RGBOf(clRed);
            ASSERT_EQ(printed.Pixel(x, y), expected.Pixel(x, y)) << x << "," << y;
        }
    EXPECT_GT(ink, 0);
    // The text changed: the run of password characters follows it.
    e->SetText("abcdef");
    TMemoryDC again(120, 24, clWhite);
    SendMessageA(e->Handle(), WM_PRINT, reinterpret_cast<WPARAM>(static_cast<HDC>(again)), PRF_CLIENT);
    int inkAgain = 0;
    for (int y = client.top; y < client.bottom; ++y)
        for (int x = client.left; x < client.right; ++x)
            inkAgain += again.Pixel(x, y) != RGBOf(clRed);
    EXPECT_EQ(inkAgain, 2 * ink);
}

TEST(SkinnedEdit, AButtonStyleItemTakesPlaceTransparencyAndFrameFromOnePart)
{
    TTestSkin skin;
    skin.Image("Cells.bmp", {clRed, clPurple, clBlue, clYellow, clGreen, clNavy}, 16, 16);
    // The first part is a button of three states; the third a frame of two, or a part of three
    // states that is no frame.
    const std::string button = R"(<Graphic Name="Cells.bmp"/>
        <Part id="0" Name="Button" Width="140"><State Left="0" Top="0" Width="16" Height="16"><Color>clAqua</Color></State>
          <State Left="16" Top="0" Width="16" Height="16"/><State Left="32" Top="0" Width="16" Height="16"/></Part>
        <Part id="1"><State Left="48" Top="0" Width="16" Height="16"/></Part>)";
    skin.File("Controls.xml", "<Item name=\"FramedEdit\">" + button +
                                  R"(<Part id="2" Width="150" TransparentColor="clFuchsia">
          <State Left="64" Top="0" Width="16" Height="16"><Color>clTeal</Color></State>
          <State Left="80" Top="0" Width="16" Height="16"/></Part></Item>
        <Item name="ThreeStates">)" + button +
                                  R"(<Part id="2" Width="150" TransparentColor="clFuchsia">
          <State Left="64" Top="0" Width="16" Height="16"/><State Left="80" Top="0" Width="16" Height="16"/>
          <State Left="80" Top="0" Width="16" Height="16"/></Part></Item>
        <Item name="NamedFrame">)" + button +
                                  R"(<Part id="2" Name="Frame" Width="150">
          <State Left="64" Top="0" Width="16" Height="16"/><State Left="80" Top="0" Width="16" Height="16"/>
          <State Left="80" Top="0" Width="16" Height="16"/></Part></Item>)");
    skin.Use();
    TOwned<TForm> form = ShownForm(300, 100);
    struct Case {
        const char* item;
        bool buttonFrame;
        int width;          // placed by the frame part
        bool transparent;   // the frame part's
        TColor color;       // its state 0's
        TColor frame;       // the border's pixel
    };
    const Case cases[] = {
        {"FramedEdit", true, 150, true, clTeal, clGreen},
        {"ThreeStates", false, 140, false, clAqua, clRed},
        {"NamedFrame", true, 150, false, clWindow, clGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        TKVEdit* e = NewEdit(form.get(), c.item);
        EXPECT_EQ(e->ButtonFrame(), c.buttonFrame);
        ASSERT_NE(e->FramePart(), nullptr);
        EXPECT_EQ(e->FramePart()->Id, c.buttonFrame ? 2 : 0);
        e->SetSkinName(c.item);
        e->UpdateSkin();
        EXPECT_EQ(e->Width(), c.width);
        EXPECT_EQ(e->Transparent(), c.transparent);
        EXPECT_EQ(e->Color(), c.color);
        EXPECT_EQ(FramePixel(e->Handle(), 0, 0), RGBOf(c.frame));
        Free(e);
    }
}

TEST(SkinnedEdit, TheSkinNameDropsAPartIndexAndIsStoredUnlessItIsEdit)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetName("frmEdits");
    TKVEdit* e = New<TKVEdit>(form.get());
    e->SetName("edt");
    e->SetParent(form.get());
    EXPECT_EQ(e->SkinName(), "Edit");
    EXPECT_NE(e->SkinItem(), nullptr);
    const AnsiString first = WriteForm(form.get());
    for (const char* name : {"SkinName", "BorderColor", "Alignment", "NumberOnly", "Transparent"})
        EXPECT_EQ(first.find(name), AnsiString::npos) << name;

    e->SetSkinName("AddressEdit(2)");
    EXPECT_EQ(e->SkinName(), "AddressEdit");
    EXPECT_EQ(e->SkinItem(), nullptr);   // no such item in this skin
    e->SetBorderColor(clWhite);
    e->SetTransparent(true);
    const AnsiString second = WriteForm(form.get());
    for (const char* name : {"SkinName", "BorderColor", "Transparent"})
        EXPECT_NE(second.find(name), AnsiString::npos) << name;
    EXPECT_NE(second.find("AddressEdit"), AnsiString::npos);
    EXPECT_EQ(second.find("AddressEdit(2)"), AnsiString::npos);
}

// ---------------------------------------------------------------------------------------------
// The height that follows the font, and the screen context it borrows.

namespace {

struct TDCCall {
    const char* What;
    HDC DC;
    HGDIOBJ Object;
    HGDIOBJ Result;
};

bool Recording = false;
std::vector<TDCCall> Calls;
HDC(WINAPI* RealGetDC)(HWND) = nullptr;
int(WINAPI* RealReleaseDC)(HWND, HDC) = nullptr;
HGDIOBJ(WINAPI* RealSelectObject)(HDC, HGDIOBJ) = nullptr;

HDC WINAPI RecordGetDC(HWND wnd)
{
    HDC dc = RealGetDC(wnd);
    if (Recording && !wnd)
        Calls.push_back({"GetDC", dc, nullptr, nullptr});
    return dc;
}

int WINAPI RecordReleaseDC(HWND wnd, HDC dc)
{
    if (Recording && !wnd)
        Calls.push_back({"ReleaseDC", dc, nullptr, nullptr});
    return RealReleaseDC(wnd, dc);
}

HGDIOBJ WINAPI RecordSelectObject(HDC dc, HGDIOBJ object)
{
    HGDIOBJ old = RealSelectObject(dc, object);
    if (Recording)
        Calls.push_back({"SelectObject", dc, object, old});
    return old;
}

// Redirects this program's own calls of a system function (its import slot only).
void RedirectOwnCalls(void* target, void* replacement)
{
    TModuleSet others;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        if (entry.hModule != GetModuleHandleW(nullptr))
            others.push_back(entry.hModule);
    CloseHandle(snapshot);
    PatchModuleImports(nullptr, target, replacement, others);
}

} // namespace

TEST(SkinnedEdit, AdjustHeightGivesTheScreenContextBackAsItWas)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVEdit* e = NewEdit(form.get());
    e->Font()->SetHeight(-19);

    RealGetDC = &GetDC;
    RealReleaseDC = &ReleaseDC;
    RealSelectObject = &SelectObject;
    RedirectOwnCalls(reinterpret_cast<void*>(RealGetDC), reinterpret_cast<void*>(&RecordGetDC));
    RedirectOwnCalls(reinterpret_cast<void*>(RealReleaseDC), reinterpret_cast<void*>(&RecordReleaseDC));
    RedirectOwnCalls(reinterpret_cast<void*>(RealSelectObject), reinterpret_cast<void*>(&RecordSelectObject));
    Calls.clear();
    Recording = true;
    e->AdjustHeight();
    Recording = false;
    RedirectOwnCalls(reinterpret_cast<void*>(&RecordGetDC), reinterpret_cast<void*>(RealGetDC));
    RedirectOwnCalls(reinterpret_cast<void*>(&RecordReleaseDC), reinterpret_cast<void*>(RealReleaseDC));
    RedirectOwnCalls(reinterpret_cast<void*>(&RecordSelectObject), reinterpret_cast<void*>(RealSelectObject));

    // The screen's context: the font selected, the old object selected back, released.
    std::vector<TDCCall> screen;
    HDC dc = nullptr;
    for (const TDCCall& c : Calls) {
        if (std::string(c.What) == "GetDC" && !dc)
            dc = c.DC;
        else if (!dc || c.DC != dc)
            continue;
        screen.push_back(c);
        if (std::string(c.What) == "ReleaseDC")
            break;
    }
    ASSERT_EQ(screen.size(), 4u);
    EXPECT_STREQ(screen[1].What, "SelectObject");
    EXPECT_EQ(screen[1].Object, e->Font()->Handle());
    EXPECT_STREQ(screen[2].What, "SelectObject");
    EXPECT_EQ(screen[2].Object, screen[1].Result);
    EXPECT_STREQ(screen[3].What, "ReleaseDC");

    // Height: the text height plus 8.
    EXPECT_EQ(e->Height(), TextHeight(e->Font()) + 8);
}

TEST(SkinnedEdit, WithAutoSizeTheHeightFollowsTheFontWhenTheFormHasLoaded)
{
    TTestSkin skin;
    WriteEditSkin(skin);
    TOwned<TForm> form = LoadForm(R"(object frmEdits: TForm
  Left = 0
  Top = 0
  Width = 200
  Height = 100
  object edtAddr: TKVEdit
    Left = 4
    Top = 4
    Width = 150
    Height = 50
    SkinName = 'Edit'
    BorderColor = clWhite
    Font.Height = -11
    Font.Name = 'Tahoma'
    Alignment = taCenter
    Transparent = True
  end
end
)");
    auto* e = dynamic_cast<TKVEdit*>(form->FindComponent("edtAddr"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->BorderColor(), clWhite);
    EXPECT_EQ(e->Alignment(), taCenter);
    EXPECT_EQ(e->Height(), TextHeight(e->Font()) + 8);
    // Read after the reference, so it holds.
    EXPECT_TRUE(e->Transparent());
}
