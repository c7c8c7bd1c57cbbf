// Forms and the application: a form from its form resource that shows and paints, short-cuts
// from the application's loop only, exceptions in handlers, the loop's hooks and hints.
#include "ChildTest.h"
#include "DebugOutput.h"
#include "Forms.h"
#include "PumpMessages.h"
#include "RealMouse.h"
#include "StandardControls.h"

#include <gtest/gtest.h>

namespace {


// A windowless control that paints itself green.
class TTestBox : public TGraphicControl {
    KV_CLASS(TTestBox, TGraphicControl)
public:
    explicit TTestBox(TComponent* owner) : TGraphicControl(owner) {}
    // Counts paint calls, so a test can tell a control that was never painted from one that
    // painted the wrong colour.
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        Canvas()->Brush()->SetColor(clLime);
        Canvas()->FillRect(ClientRect());
    }
};

// The fields and the published methods are matched by name with the form resource. Handlers add
// short entries to Log, from which the tests read the order of events.
class TTestResForm : public TForm {
    KV_CLASS(TTestResForm, TForm)
public:
    using TForm::TForm;
    KV_FIELD(TPanel, pnlTop);
    KV_FIELD(TButton, btnGo);
    KV_FIELD(TEdit, edtText);
    KV_FIELD(TTestBox, box);
    KV_FIELD(TActionList, actList);
    KV_FIELD(TAction, actGo);
    std::vector<AnsiString> Log;

    // Records whether a window exists at this moment. "create 0" means OnCreate ran before any
    // handle was made.
    void FormCreate(TObject*) { Log.push_back(Format("create %d", HandleAllocated() ? 1 : 0)); }
    void FormShow(TObject*) { Log.push_back("show"); }
    void actGoExecute(TObject*) { Log.push_back("go"); }
    // Leaves the bool parameter alone, so the message still goes on to its window after being
    // logged.
    void AppEventsMessage(MSG& msg, bool&)
    {
        if (msg.message == WM_USER + 50)
            Log.push_back("message");
    }
};

// Throws from a message handler.
class TThrower : public TWinControl {
    KV_CLASS(TThrower, TWinControl)
public:
    using TWinControl::TWinControl;
    // Counts the messages handled after a throwing one, as evidence that the loop kept running.
    int After = 0;

protected:
    void WMBoom(TMessage&) { throw EConvertError("boom"); }
    void WMAfter(TMessage&) { ++After; }
};

// Both numbers lie in the range from WM_USER that is private to a window class, so they do not
// clash with system messages.
constexpr UINT WM_BOOM = WM_USER + 20;
constexpr UINT WM_AFTER = WM_USER + 21;

// Restores the application's events after a test that set them.
struct ApplicationEventsGuard {
    // The handlers set by the tests capture local variables by reference and must not outlive
    // them. Doing this in a destructor also covers a test that an ASSERT ends early.
    ~ApplicationEventsGuard()
    {
        Application->OnException = nullptr;
        Application->OnMessage = nullptr;
        Application->OnHint = nullptr;
        Application->SetMainForm(nullptr);
    }
};

// Takes client coordinates and reads what is on the window at that time, so the window must be
// visible and already painted. GetPixel yields CLR_INVALID for a point outside the visible area,
// which matches none of the expected colours. Each GetDC needs its ReleaseDC.
COLORREF PixelOf(TWinControl* control, int x, int y)
{
    HDC dc = GetDC(control->Handle());
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control->Handle(), dc);
    return c;
}

} // namespace

KV_REGISTER(TTestBox, c) {}
// The names under which the form resource binds its events; they have to match the text there
// exactly.
KV_REGISTER(TTestResForm, c)
{
    c.Method("FormCreate", &TTestResForm::FormCreate);
    c.Method("FormShow", &TTestResForm::FormShow);
    c.Method("actGoExecute", &TTestResForm::actGoExecute);
    c.Method("AppEventsMessage", &TTestResForm::AppEventsMessage);
}
// Connects message numbers with methods, so a posted or sent WM_BOOM ends up in WMBoom.
KV_REGISTER(TThrower, c)
{
    c.Message(WM_BOOM, &TThrower::WMBoom);
    c.Message(WM_AFTER, &TThrower::WMAfter);
}

// Follows one form from construction through showing, painting and clicking to resizing. The steps
// build on each other: the log grows from entry to entry, and the pixels can be read only after
// the form is shown.
TEST(Forms, FormFromItsResourceShowsAndPaints)
{
    ApplicationEventsGuard guard;
    // Construction alone loads the resource and fires OnCreate, which is why the log already has
    // an entry on the next line.
    TOwned<TTestResForm> form(New<TTestResForm>(nullptr));
    // Read before OnCreate; no window is needed for that.
    EXPECT_EQ(form->Log, (std::vector<AnsiString>{"create 0"}));
    EXPECT_EQ(form->Caption(), "Resource form");
    ASSERT_NE(form->btnGo, nullptr);
    EXPECT_EQ(form->btnGo->Parent(), form->pnlTop);
    EXPECT_EQ(form->edtText->Parent(), form->pnlTop);
    EXPECT_EQ(form->box->Parent(), form.get());
    EXPECT_EQ(form->actGo->ActionList(), form->actList);
    EXPECT_EQ(form->btnGo->Action(), form->actGo);
    EXPECT_EQ(form->btnGo->Caption(), "Go");        // its own caption stays
    EXPECT_EQ(form->btnGo->Hint(), "Runs it");      // the action's hint comes over
    EXPECT_EQ(form->edtText->TabOrder(), 0);
    EXPECT_EQ(form->btnGo->TabOrder(), 1);
    EXPECT_EQ(form->edtText->Font()->Name(), "Tahoma");   // from the form
    EXPECT_FALSE(form->Visible());

    form->Show();
    // Lets the messages caused by Show be handled before the window is examined.
    Pump();
    EXPECT_EQ(form->Log, (std::vector<AnsiString>{"create 0", "show"}));
    ASSERT_TRUE(form->HandleAllocated());
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    RECT client;
    GetClientRect(form->Handle(), &client);
    // The resource sets the client area, so the sizes are compared without border and caption.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(GetParent(form->btnGo->Handle()), form->pnlTop->Handle());
    EXPECT_TRUE(IsWindowVisible(form->edtText->Handle()));
    char text[32] = {};
    GetWindowTextA(form->edtText->Handle(), text, sizeof text);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(form->pnlTop->BoundsRect(), Bounds(0, 0, 300, 40));

    // The panel paints red around its children, the windowless box green on the form.
    UpdateWindow(form->Handle());
    // RDW_UPDATENOW makes the painting happen before the call returns. The pixels below would
    // otherwise depend on when WM_PAINT is handled.
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_GT(form->box->Paints, 0);
    // The panel is 40 pixels high, so y = 36 is close to its lower edge, where no child covers it.
    EXPECT_EQ(PixelOf(form->pnlTop, 4, 36), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(form.get(), 35, 85), RGB(0, 255, 0));
    // A point outside both the panel and the box, showing the form's own background.
    EXPECT_EQ(PixelOf(form.get(), 100, 150), GetSysColor(COLOR_BTNFACE));

    // The button runs its action; the application's events reach the form's component.
    SendMessageA(form->btnGo->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form->Log.back(), "go");
    // This has to be posted, not sent. A sent message goes directly to the window procedure and
    // would bypass the application's loop, where OnMessage is raised.
    PostMessageA(form->Handle(), WM_USER + 50, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(form->Log.back(), "message");
    // The anchored edit widens with the form.
    form->SetClientWidth(400);
    Pump(50);
    EXPECT_EQ(form->edtText->Width(), 300);
}

TEST(Forms, ShortCutsComeFromTheApplicationLoopOnly)
{
    ApplicationEventsGuard guard;
    // TCreateNew selects the constructor that builds a bare form without reading a form resource.
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    TEdit* edit = New<TEdit>(form.get());
    edit->SetParent(form.get());
    int shortCuts = 0, keyDowns = 0;
    // Setting handled stops the key here; that is why the edit's OnKeyDown count stays at 0 in the
    // first part.
    form->OnShortCut = TShortCutEvent::FromFunction([&](TWMKey& key, bool& handled) {
        if (key.CharCode == VK_F5) {
            ++shortCuts;
            handled = true;
        }
    });
    edit->OnKeyDown = TKeyEvent::FromFunction([&](TObject*, WORD& key, TShiftState) {
        if (key == VK_F5)
            ++keyDowns;
    });
    form->Show();
    edit->SetFocus();
    Pump(50);

    PostMessageA(edit->Handle(), WM_KEYDOWN, VK_F5, 0x003F0001);
    // This is the loop that offers keys as short-cuts before dispatching them.
    Application->ProcessMessages();
    EXPECT_EQ(shortCuts, 1);
    EXPECT_EQ(keyDowns, 0);   // taken as a short-cut, never dispatched

    // A modal loop of a control dispatches the key itself: no short-cut.
    PostMessageA(edit->Handle(), WM_KEYDOWN, VK_F5, 0x003F0001);
    MSG msg;
    // Stands in for a foreign loop: it uses the plain Windows calls and passes by everything
    // Application does with a message before dispatch.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(shortCuts, 1);
    EXPECT_EQ(keyDowns, 1);

    // OnMessage sees the key first and may keep it from everyone.
    Application->OnMessage = TMessageEvent::FromFunction([&](MSG& m, bool& handled) {
        // Marks the key as handled before short-cuts are looked up and before dispatch, so neither
        // count moves afterwards.
        if (m.message == WM_KEYDOWN && m.wParam == VK_F5)
            handled = true;
    });
    PostMessageA(edit->Handle(), WM_KEYDOWN, VK_F5, 0x003F0001);
    Application->ProcessMessages();
    EXPECT_EQ(shortCuts, 1);
    EXPECT_EQ(keyDowns, 1);
}

// Raises exceptions in three places: a window procedure reached by a posted message, one reached
// by a sent message, and the application's OnMessage. Each has to be reported once, with
// processing going on afterwards.
TEST(Forms, ExceptionsInHandlersReachHandleExceptionAndTheLoopGoesOn)
{
    ApplicationEventsGuard guard;
    std::vector<AnsiString> reports;
    Application->OnException = TExceptionEvent::FromFunction([&](TObject* sender, const Exception& e) {
        // The sender may be null, and the text then shows "nil" in place of a class name.
        reports.push_back(Format("%s: %s %s", sender ? sender->ClassName() : AnsiString("nil"), e.ClassName(), e.Message()));
    });
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    TThrower* thrower = New<TThrower>(form.get());
    thrower->SetParent(form.get());
    form->Show();
    Pump(50);

    // From a window procedure, in the application's loop.
    PostMessageA(thrower->Handle(), WM_BOOM, 0, 0);
    // Queued behind the failing message. It is counted only if the loop carries on after the
    // exception.
    PostMessageA(thrower->Handle(), WM_AFTER, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(reports, (std::vector<AnsiString>{"TThrower: EConvertError boom"}));
    EXPECT_EQ(thrower->After, 1);

    // From a sent message: the sender gets its answer, nothing crosses the window procedure.
    EXPECT_EQ(SendMessageA(thrower->Handle(), WM_BOOM, 0, 0), 0);
    EXPECT_EQ(reports.size(), 2u);

    // Inside Run: the loop goes on until the main form closes.
    Application->SetMainForm(form.get());
    // Tells the two WM_AFTER messages apart: the first makes OnMessage throw, the second closes
    // the form.
    int step = 0;
    Application->OnMessage = TMessageEvent::FromFunction([&](MSG& m, bool& handled) {
        if (m.message != WM_AFTER)
            return;
        // Set before the throw and the close; both messages are meant for this handler, not for
        // the thrower's own counter.
        handled = true;
        if (++step == 1)
            throw EListError("from OnMessage");
        form->Close();
    });
    PostMessageA(thrower->Handle(), WM_BOOM, 0, 0);
    PostMessageA(thrower->Handle(), WM_AFTER, 0, 0);
    PostMessageA(thrower->Handle(), WM_AFTER, 0, 0);
    // Returns when the main form has been closed. If the loop ended at the first exception, step
    // would stay at 1.
    Application->Run();
    EXPECT_EQ(step, 2);
    // Three reports name the thrower: posted, sent, and posted again for Run. The last comes from
    // OnMessage, which belongs to no control, so the application itself is the sender.
    EXPECT_EQ(reports, (std::vector<AnsiString>{"TThrower: EConvertError boom", "TThrower: EConvertError boom",
                                                "TThrower: EConvertError boom", "TApplication: EListError from OnMessage"}));
    EXPECT_TRUE(Application->Terminated());
}

TEST(Forms, HooksSeeTheApplicationWindowsMessagesFirst)
{
    ApplicationEventsGuard guard;
    std::vector<UINT> seen;
    // The filter keeps to ten message numbers, because the application window also receives
    // messages that have nothing to do with this test. The second argument gives the hook an
    // identity, and the same object is later passed to UnhookMainWindow.
    TWindowHook first = TWindowHook::FromFunction([&](TMessage& m) {
        if (m.Msg >= WM_USER + 30 && m.Msg < WM_USER + 40)
            seen.push_back(m.Msg);
        // Returning true claims the message as handled; both are recorded either way, since that
        // happens first.
        return m.Msg == WM_USER + 31;
    }, &seen);
    Application->HookMainWindow(first);
    PostMessageA(Application->Handle(), WM_USER + 30, 0, 0);
    PostMessageA(Application->Handle(), WM_USER + 31, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 30, WM_USER + 31}));
    Application->UnhookMainWindow(first);
    PostMessageA(Application->Handle(), WM_USER + 30, 0, 0);
    Application->ProcessMessages();
    // Still two entries, so the message posted after unhooking did not arrive here.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Forms, AFailingReportNeverLeavesTheApplicationWindow)
{
    // A hook of the application window fails, and OnException fails as it reports that: the
    // second exception goes to the debugger output, and none crosses user32.
    if (RunTestInChildProcess())
        return;
    // Has to be listening before the first failure, since debugger output is not kept for later
    // readers.
    TDebugOutputMonitor output;
    ASSERT_TRUE(output.Running());
    ApplicationEventsGuard guard;
    Application->OnException = TExceptionEvent::FromFunction(
        [](TObject*, const Exception& e) { throw EInvalidOperation("reporting '" + e.Message() + "' failed"); });
    constexpr UINT WM_FAILING = WM_USER + 41;
    int identity = 0;
    TWindowHook hook = TWindowHook::FromFunction([](TMessage& m) -> bool {
        if (m.Msg == WM_FAILING)
            throw EConvertError("the hook failed");
        return false;
    }, &identity);
    Application->HookMainWindow(hook);
    bool escaped = false;
    try {
        // The same failure arrives by both routes, once sent and once posted, which is why two
        // reports are expected below.
        SendMessageA(Application->Handle(), WM_FAILING, 0, 0);
        PostMessageA(Application->Handle(), WM_FAILING, 0, 0);
        Application->ProcessMessages();
    } catch (...) {
        escaped = true;
    }
    // Removed before the hook and its identity go out of scope, and before the checks.
    Application->UnhookMainWindow(hook);
    EXPECT_FALSE(escaped);
    // Waits for the text because the monitor may receive it a little later than it was written.
    EXPECT_TRUE(PumpUntil([&] { return output.Count("reporting 'the hook failed' failed") == 2; }));
}

TEST(Forms, HintFollowsTheMouseAndTheStandardHintShows)
{
    ApplicationEventsGuard guard;
    TOwned<TTestResForm> form(New<TTestResForm>(nullptr));
    std::vector<AnsiString> hints;
    Application->OnHint = TNotifyEvent::FromFunction([&](TObject*) { hints.push_back(Application->Hint()); });
    // Shortens the wait before a hint appears, which keeps the test quick.
    Application->SetHintPause(20);
    form->Show();
    SetForegroundWindow(form->Handle());
    Pump();
    // The point lies inside the box. Mouse positions are given on the screen, hence the conversion
    // from client coordinates.
    ASSERT_TRUE(MoveMouseTo(form->ClientToScreen(Point(30, 80))));
    // The hint window may not exist yet, so the pointer is checked before it is asked whether it
    // is showing.
    ASSERT_TRUE(PumpUntil([] { return Application->HintWindow() && Application->HintWindow()->IsHintShowing(); }));
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back(), "A box");
    char text[32] = {};
    GetWindowTextA(Application->HintWindow()->Handle(), text, sizeof text);
    EXPECT_STREQ(text, "A box");
    // Leaving for a place without hint clears it and hides the window.
    ASSERT_TRUE(MoveMouseTo(form->ClientToScreen(Point(200, 150))));
    // The hint is cleared when the mouse move is processed, not when the pointer is moved, so this
    // has to pump messages.
    EXPECT_TRUE(PumpUntil([] { return Application->Hint().empty(); }));
    EXPECT_FALSE(Application->HintWindow()->IsHintShowing());
}

TEST(Forms, ReleaseFreesTheFormLater)
{
    // Held by a plain pointer, because the form frees itself here; an owning wrapper would free it
    // a second time.
    TForm* form = New<TForm>(Application, TCreateNew{});
    bool destroyed = false;
    form->OnDestroy = TNotifyEvent::FromFunction([&](TObject*) { destroyed = true; });
    form->Show();
    Pump(50);
    // Saved now, since the form can no longer be asked for its handle once it is gone.
    HWND wnd = form->Handle();
    // caFree asks for the form to be destroyed on closing, where it might otherwise just be
    // hidden.
    form->OnClose = TCloseEvent::FromFunction([](TObject*, TCloseAction& action) { action = caFree; });
    form->Close();
    // The form is still alive when Close returns, so code running inside one of its own handlers
    // can finish. It is destroyed as the messages are pumped.
    EXPECT_FALSE(destroyed);
    Pump(50);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(wnd));
}
