// Controls on real windows: dispatch by message number, mouse enter and leave of a windowless
// child, alignment and anchors, actions and their links.
#include "Forms.h"
#include "PumpMessages.h"
#include "RealMouse.h"
#include "StandardControls.h"
#include "Themes.h"

#include <gtest/gtest.h>

namespace {


TOwned<TForm> NewForm(int clientWidth, int clientHeight)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(50, 50, 100, 100);
    form->SetClientWidth(clientWidth);
    form->SetClientHeight(clientHeight);
    return form;
}

class TProbe : public TWinControl {
    KV_CLASS(TProbe, TWinControl)
public:
    using TWinControl::TWinControl;
    std::vector<AnsiString> Log;

protected:
    void WMPing(TMessage& m)
    {
        Log.push_back("probe");
        m.Result = 7;
    }
};

class TProbeChild : public TProbe {
    KV_CLASS(TProbeChild, TProbe)
public:
    using TProbe::TProbe;

protected:
    void WMPing(TMessage& m)
    {
        Log.push_back("child");
        TProbe::WMPing(m);
    }
};

// A windowless control that records the mouse entering and leaving it.
class TTracker : public TGraphicControl {
    KV_CLASS(TTracker, TGraphicControl)
public:
    explicit TTracker(TComponent* owner) : TGraphicControl(owner) {}
    std::vector<AnsiString>* Log = nullptr;

protected:
    void CMMouseEnter(TMessage& m)
    {
        TGraphicControl::CMMouseEnter(m);
        Log->push_back("enter " + Name());
    }
    void CMMouseLeave(TMessage& m)
    {
        TGraphicControl::CMMouseLeave(m);
        Log->push_back("leave " + Name());
    }
};

constexpr UINT WM_PING = WM_USER + 10;

} // namespace

KV_REGISTER(TProbe, c)
{
    c.Message(WM_PING, &TProbe::WMPing);
}
KV_REGISTER(TProbeChild, c)
{
    c.Message(WM_PING, &TProbeChild::WMPing);
}
KV_REGISTER(TTracker, c)
{
    c.Message(CM_MOUSEENTER, &TTracker::CMMouseEnter);
    c.Message(CM_MOUSELEAVE, &TTracker::CMMouseLeave);
}

TEST(Controls, DispatchByMessageNumberWithAndWithoutAWindow)
{
    TOwned<TForm> form = NewForm(200, 100);
    TProbeChild* probe = New<TProbeChild>(form.get());
    probe->SetBounds(10, 10, 50, 20);
    probe->SetParent(form.get());

    // No window yet: Perform reaches the handlers of the class chain.
    EXPECT_FALSE(probe->HandleAllocated());
    EXPECT_EQ(probe->Perform(WM_PING, 0, 0), 7);
    EXPECT_EQ(probe->Log, (std::vector<AnsiString>{"child", "probe"}));
    EXPECT_EQ(probe->Perform(WM_PING + 1, 0, 0), 0);   // no handler, no window: nothing
    EXPECT_FALSE(probe->HandleAllocated());

    // Through the window procedure once there is a window.
    probe->Log.clear();
    HWND wnd = probe->Handle();
    ASSERT_TRUE(IsWindow(wnd));
    EXPECT_EQ(GetParent(wnd), form->Handle());
    EXPECT_EQ(FindControl(wnd), probe);
    EXPECT_EQ(SendMessageA(wnd, WM_PING, 0, 0), 7);
    EXPECT_EQ(probe->Log, (std::vector<AnsiString>{"child", "probe"}));
    // An unhandled message goes to the window's default procedure.
    SetWindowTextA(wnd, "text");
    EXPECT_EQ(probe->Text(), "text");

    // WindowProc can be chained: the hook sees the message first.
    probe->Log.clear();
    TWndMethod previous = probe->WindowProc;
    probe->WindowProc = TWndMethod::FromFunction([&](TMessage& m) {
        if (m.Msg == WM_PING)
            probe->Log.push_back("hook");
        previous(m);
    });
    EXPECT_EQ(SendMessageA(wnd, WM_PING, 0, 0), 7);
    EXPECT_EQ(probe->Perform(WM_PING, 0, 0), 7);
    EXPECT_EQ(probe->Log, (std::vector<AnsiString>{"hook", "child", "probe", "hook", "child", "probe"}));
    probe->WindowProc = previous;

    // The window goes with the control; its text survives a re-creation, which waits until
    // the window is needed again (the form is not showing).
    probe->RecreateWnd();
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_FALSE(probe->HandleAllocated());
    EXPECT_EQ(probe->Text(), "text");
    wnd = probe->Handle();
    char text[16] = {};
    GetWindowTextA(wnd, text, sizeof text);
    EXPECT_STREQ(text, "text");
    Free(probe);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(form->ControlCount(), 0);
}

TEST(Controls, MouseEnterAndLeaveOfAWindowlessChild)
{
    TOwned<TForm> form = NewForm(300, 120);
    std::vector<AnsiString> log;
    TTracker* box = New<TTracker>(form.get());
    box->SetName("box");
    box->Log = &log;
    box->SetBounds(20, 20, 60, 60);
    box->SetParent(form.get());
    form->OnMouseEnter = TNotifyEvent::FromFunction([&](TObject*) { log.push_back("enter form"); });
    form->OnMouseLeave = TNotifyEvent::FromFunction([&](TObject*) { log.push_back("leave form"); });
    form->Show();
    Pump();
    // The real cursor rests over the form, away from the box, so the window's own mouse
    // tracking sees the mouse inside it; the moves below are synthetic.
    ASSERT_TRUE(MoveMouseTo(form->ClientToScreen(Point(250, 100))));
    ASSERT_TRUE(PumpUntil([&] { return MouseControl() == form.get(); }));
    Pump(100);
    log.clear();

    // Delivered by a plain message loop, as a control's modal loop would.
    auto moveTo = [&](int x, int y) {
        PostMessageA(form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    };
    moveTo(40, 40);
    EXPECT_EQ(log, (std::vector<AnsiString>{"leave form", "enter box"}));
    EXPECT_TRUE(box->MouseInClient());
    EXPECT_EQ(MouseControl(), box);
    moveTo(50, 50);   // still inside: nothing new
    EXPECT_EQ(log.size(), 2u);
    moveTo(200, 50);
    EXPECT_EQ(log, (std::vector<AnsiString>{"leave form", "enter box", "leave box", "enter form"}));
    EXPECT_FALSE(box->MouseInClient());
    EXPECT_EQ(MouseControl(), form.get());
    // Out of the window altogether: the window's leave notification ends it.
    ASSERT_TRUE(MoveMouseTo(form->ClientToScreen(Point(500, 300))));
    PumpUntil([&] { return MouseControl() == nullptr; });
    EXPECT_EQ(log, (std::vector<AnsiString>{"leave form", "enter box", "leave box", "enter form", "leave form"}));
    EXPECT_EQ(MouseControl(), nullptr);
}

TEST(Controls, AlignAndAnchorsFollowAResize)
{
    TOwned<TForm> form = NewForm(400, 300);
    auto panel = [&](const char* name, TAlign align, TRect bounds, TWinControl* parent) {
        TPanel* p = New<TPanel>(form.get());
        p->SetName(name);
        p->SetBevelOuter(bvNone);
        p->SetBoundsRect(bounds);
        p->SetAlign(align);
        p->SetParent(parent);
        return p;
    };
    TPanel* top = panel("top", alTop, Bounds(0, 0, 10, 30), form.get());
    TPanel* bottom = panel("bottom", alBottom, Bounds(0, 0, 10, 20), form.get());
    TPanel* left = panel("left", alLeft, Bounds(0, 0, 50, 10), form.get());
    TPanel* client = panel("client", alClient, Bounds(0, 0, 10, 10), form.get());
    TEdit* stretch = New<TEdit>(form.get());
    stretch->SetAutoSize(false);
    stretch->SetBounds(10, 10, 100, 21);
    stretch->SetAnchors({akLeft, akTop, akRight});
    stretch->SetParent(client);
    TButton* corner = New<TButton>(form.get());
    corner->SetBounds(250, 200, 75, 25);
    corner->SetAnchors({akRight, akBottom});
    corner->SetParent(client);
    TButton* middle = New<TButton>(form.get());
    middle->SetBounds(125, 100, 100, 50);   // centred in the 350 x 250 client panel
    middle->SetAnchors({});
    middle->SetParent(client);
    form->Show();
    Pump(50);

    struct Case {
        TControl* control;
        TRect before;
        TRect after;
    };
    const Case cases[] = {
        {top, Bounds(0, 0, 400, 30), Bounds(0, 0, 500, 30)},
        {bottom, Bounds(0, 280, 400, 20), Bounds(0, 380, 500, 20)},
        {left, Bounds(0, 30, 50, 250), Bounds(0, 30, 50, 350)},
        {client, Bounds(50, 30, 350, 250), Bounds(50, 30, 450, 350)},
        {stretch, Bounds(10, 10, 100, 21), Bounds(10, 10, 200, 21)},
        {corner, Bounds(250, 200, 75, 25), Bounds(350, 300, 75, 25)},
        {middle, Bounds(125, 100, 100, 50), Bounds(175, 150, 100, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name().empty() ? c.control->ClassName() : c.control->Name());
        EXPECT_EQ(c.control->BoundsRect(), c.before);
    }
    form->SetClientWidth(500);
    form->SetClientHeight(400);
    Pump(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name().empty() ? c.control->ClassName() : c.control->Name());
        EXPECT_EQ(c.control->BoundsRect(), c.after);
        // The windows are where the controls say.
        if (auto* win = dynamic_cast<TWinControl*>(c.control)) {
            RECT r;
            GetWindowRect(win->Handle(), &r);
            MapWindowPoints(HWND_DESKTOP, GetParent(win->Handle()), reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(TRect(r), c.after);
        }
    }
}

TEST(Controls, ADisabledActionDoesNothingAndItsButtonFollows)
{
    TOwned<TForm> form = NewForm(200, 100);
    TActionList* list = New<TActionList>(form.get());
    TAction* action = New<TAction>(form.get());
    action->SetActionList(list);
    action->SetCaption("Run");
    action->SetHint("Runs the thing");
    int executed = 0;
    action->OnExecute = TNotifyEvent::FromFunction([&](TObject*) { ++executed; }, &executed);
    TButton* button = New<TButton>(form.get());
    button->SetParent(form.get());
    button->SetAction(action);
    form->Show();
    Pump(50);

    // The link carries caption, hint and enabled state to the button.
    EXPECT_EQ(button->Caption(), "Run");
    EXPECT_EQ(button->Hint(), "Runs the thing");
    ASSERT_TRUE(button->Enabled());
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(executed, 1);

    action->SetEnabled(false);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(IsWindowEnabled(button->Handle()));
    EXPECT_FALSE(action->Execute());
    button->Click();
    EXPECT_EQ(executed, 1);

    action->SetEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(button->Handle()));
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(executed, 2);
    // A caption of its own stops following the action.
    button->SetCaption("Mine");
    action->SetCaption("Other");
    EXPECT_EQ(button->Caption(), "Mine");
    // Freeing the action unbinds the button.
    Free(action);
    EXPECT_EQ(button->Action(), nullptr);
    EXPECT_EQ(list->ActionCount(), 0);
}

namespace {

// An edit that records the colour messages its parent reflects to it.
class TColorEdit : public TEdit {
    KV_CLASS(TColorEdit, TEdit)
public:
    using TEdit::TEdit;
    int EditColors = 0;
    int StaticColors = 0;

protected:
    void CNCtlColor(TMessage& m)
    {
        ++(m.Msg == CN_CTLCOLOREDIT ? EditColors : StaticColors);
        DefaultHandler(m);   // the class library's colours
    }
};

// A double-buffered control that records how it is erased and fills itself blue.
class TBuffered : public TCustomControl {
    KV_CLASS(TBuffered, TCustomControl)
public:
    explicit TBuffered(TComponent* owner) : TCustomControl(owner) { SetDoubleBuffered(true); }
    std::vector<std::pair<WPARAM, LPARAM>> Erases;

protected:
    void WMEraseBkgnd(TMessage& m)
    {
        Erases.emplace_back(m.WParam, m.LParam);
        TCustomControl::WMEraseBkgnd(m);
    }
    void Paint() override
    {
        Canvas()->Brush()->SetColor(clBlue);
        Canvas()->FillRect(Rect(0, 0, Width() / 2, Height()));
    }
};

} // namespace

KV_REGISTER(TColorEdit, c)
{
    c.Message(CN_CTLCOLOREDIT, &TColorEdit::CNCtlColor);
    c.Message(CN_CTLCOLORSTATIC, &TColorEdit::CNCtlColor);
}
KV_REGISTER(TBuffered, c)
{
    c.Message(WM_ERASEBKGND, &TBuffered::WMEraseBkgnd);
}

TEST(Controls, EditOnTheSystemClass)
{
    TOwned<TForm> form = NewForm(300, 100);
    TColorEdit* edit = New<TColorEdit>(form.get());
    edit->SetParent(form.get());
    edit->SetMaxLength(5);
    edit->SetPasswordChar('*');
    edit->SetReadOnly(true);
    int changes = 0;
    edit->OnChange = TNotifyEvent::FromFunction([&](TObject*) { ++changes; });
    form->Show();
    Pump(50);

    HWND wnd = edit->Handle();
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "TColorEdit");
    EXPECT_EQ(SendMessageA(wnd, EM_GETLIMITTEXT, 0, 0), 5);
    EXPECT_EQ(SendMessageA(wnd, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_TRUE(GetWindowLongPtrA(wnd, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    // AutoSize: the font's height plus the sunken border.
    TEXTMETRICA tm{};
    HDC dc = GetDC(wnd);
    HGDIOBJ old = SelectObject(dc, edit->Font()->Handle());
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(wnd, dc);
    EXPECT_EQ(edit->Height(), tm.tmHeight + 8);

    edit->SetText("abc");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit->Text(), "abc");
    // The edit control asks its parent for colours; the parent hands the question back
    // (a read-only edit asks as a static control does).
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    EXPECT_GT(edit->StaticColors, 0);
    EXPECT_EQ(edit->EditColors, 0);
    edit->SetReadOnly(false);
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    EXPECT_GT(edit->EditColors, 0);
    // Without a border the window is made again.
    edit->SetBorderStyle(bsNone);
    EXPECT_FALSE(IsWindow(wnd));
    Pump(20);
    EXPECT_FALSE(GetWindowLongPtrA(edit->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ(edit->Text(), "abc");
}

TEST(Controls, DoubleBufferedPaintErasesItsMemoryContext)
{
    TOwned<TForm> form = NewForm(200, 100);
    form->SetColor(clWhite);
    TBuffered* control = New<TBuffered>(form.get());
    control->SetBounds(10, 10, 100, 50);
    control->SetColor(clRed);
    control->SetParent(form.get());
    form->Show();
    Pump(50);
    control->Erases.clear();
    RedrawWindow(control->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // One erase, into the memory DC, with that DC in both parameters.
    ASSERT_EQ(control->Erases.size(), 1u);
    EXPECT_EQ(control->Erases[0].first, static_cast<WPARAM>(control->Erases[0].second));
    HDC dc = GetDC(control->Handle());
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 255));    // painted
    EXPECT_EQ(GetPixel(dc, 90, 10), RGB(255, 0, 0));    // erased with the control's colour
    ReleaseDC(control->Handle(), dc);
}

TEST(Controls, ScrollBarsMoveTheContents)
{
    TOwned<TForm> form = NewForm(200, 100);
    TPanel* child = New<TPanel>(form.get());
    child->SetBounds(10, 150, 50, 20);
    child->SetParent(form.get());
    form->SetAutoScroll(true);
    form->Show();
    Pump(50);
    TControlScrollBar* bar = form->VertScrollBar();
    EXPECT_EQ(bar->Range(), 170);   // the children's extent
    bar->SetIncrement(7);
    struct Case {
        WPARAM request;
        int position;
    };
    const Case cases[] = {{SB_LINEDOWN, 7}, {SB_LINEDOWN, 14}, {SB_LINEUP, 7}, {SB_BOTTOM, 70}, {SB_TOP, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SendMessageA(form->Handle(), WM_VSCROLL, c.request, 0);
        EXPECT_EQ(bar->Position(), c.position);
        EXPECT_EQ(child->Top(), 150 - c.position);
        EXPECT_EQ(GetScrollPos(form->Handle(), SB_VERT), c.position);
    }
    // Thumb tracking follows only with Tracking on; the position is read as 32 bits from the bar.
    bar->SetRange(100000);
    EXPECT_FALSE(form->AutoScroll());
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 70000, 0};
    SetScrollInfo(form->Handle(), SB_VERT, &si, FALSE);
    SendMessageA(form->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 70000 & 0xFFFF), 0);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetTracking(true);
    SendMessageA(form->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 70000 & 0xFFFF), 0);
    EXPECT_EQ(bar->Position(), 70000);
}

TEST(Controls, ParentBackgroundDrawnBehindAControl)
{
    TOwned<TForm> form = NewForm(200, 100);
    form->SetColor(clYellow);
    TPanel* panel = New<TPanel>(form.get());
    panel->SetBounds(20, 20, 80, 40);
    panel->SetParent(form.get());
    form->Show();
    Pump(50);
    // Themes are off here, so erasing follows the classic path (the control's own colour) ...
    EXPECT_FALSE(ThemeServices()->ThemesEnabled());
    // ... while the parent's background can still be drawn into the control's DC on request.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 80, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, 80, 40};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ThemeServices()->DrawParentBackground(panel->Handle(), mem, nullptr, false);
    EXPECT_EQ(GetPixel(mem, 40, 20), RGB(255, 255, 0));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}
