// The class library's private messages (CM_, CN_) reach a control only from its own thread:
// junk sent or posted from another thread or another process changes nothing and follows no
// pointer, while the same messages sent on the control's own thread still work.
#include "ChildTest.h"
#include "DebugOutput.h"
#include "Forms.h"
#include "KVApiHook.h"
#include "PumpMessages.h"
#include "StandardControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// A shown form with an edit (which has the focus), a button and a panel.
class TMessagesForm {
public:
    TMessagesForm()
    {
        Form->SetBounds(40, 40, 300, 200);
        Edit = New<TEdit>(Form.get());
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 120, 24);
        Edit->SetText("typed");
        Button = New<TButton>(Form.get());
        Button->SetParent(Form.get());
        Button->SetBounds(10, 50, 80, 24);
        Button->SetCaption("Go");
        Button->OnClick = TNotifyEvent::FromFunction([this](TObject*) { ++Clicks; });
        Panel = New<TPanel>(Form.get());
        Panel->SetParent(Form.get());
        Panel->SetBounds(150, 10, 100, 100);
        Form->Show();
        Pump(100);
        Edit->SetFocus();
        Pump(100);
        Application->OnException = TExceptionEvent::FromFunction([this](TObject*, const Exception&) { ++Exceptions; });
    }
    ~TMessagesForm() { Application->OnException = nullptr; }

    std::vector<HWND> Windows() const { return {Form->Handle(), Edit->Handle(), Button->Handle(), Panel->Handle()}; }

    // Everything a junk message could have changed.
    std::vector<std::string> State() const
    {
        std::vector<std::string> s;
        for (HWND wnd : Windows())
            s.push_back(std::to_string(reinterpret_cast<LONG_PTR>(wnd)) + (IsWindowVisible(wnd) ? " visible" : " hidden") +
                        (IsWindowEnabled(wnd) ? " enabled" : " disabled"));
        s.push_back("active " + (Form->ActiveControl() ? Form->ActiveControl()->Name() + Form->ActiveControl()->ClassName() : "none"));
        s.push_back("focus " + std::to_string(reinterpret_cast<LONG_PTR>(GetFocus())));
        s.push_back("texts " + Edit->Text() + "|" + Button->Caption() + "|" + Form->Caption());
        s.push_back("clicks " + std::to_string(Clicks));
        TRect r = Form->BoundsRect();
        s.push_back(Format("bounds %d %d %d %d", r.left, r.top, r.right, r.bottom));
        return s;
    }

    TOwned<TForm> Form{New<TForm>(nullptr, TCreateNew{})};
    TEdit* Edit;
    TButton* Button;
    TPanel* Panel;
    int Clicks = 0;
    int Exceptions = 0;
};

// Near address 0: a handler that followed it as a pointer would fault at once.
constexpr WPARAM JunkW = 0x10;
constexpr LPARAM JunkL = 0x10;

} // namespace

TEST(PrivateMessages, JunkFromAnotherThreadIsDropped)
{
    TMessagesForm f;
    const std::vector<std::string> before = f.State();
    ASSERT_EQ(f.Form->ActiveControl(), f.Edit);
    std::vector<HWND> windows = f.Windows();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (UINT msg = CM_BASE; msg < CN_BASE + WM_USER; ++msg)
            for (HWND wnd : windows) {
                DWORD_PTR result = 0;
                SendMessageTimeoutA(wnd, msg, JunkW, JunkL, SMTO_NORMAL, 5000, &result);
                PostMessageA(wnd, msg, JunkW, JunkL);
            }
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 100000));
    sender.join();
    Pump(200);
    EXPECT_EQ(f.State(), before);
    EXPECT_EQ(f.Exceptions, 0);
}

TEST(PrivateMessages, JunkFromAnotherProcessIsDropped)
{
    TMessagesForm f;
    const std::vector<std::string> before = f.State();
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    std::wstring args;
    for (HWND wnd : f.Windows())
        args += L" " + std::to_wstring(reinterpret_cast<LONG_PTR>(wnd));
    TChildProcess child(exe, L"\"" + exe + L"\" messages" + args);
    ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
    EXPECT_TRUE(PumpUntil([&] { return !child.Running(); }, 100000));
    EXPECT_EQ(child.ExitCode(), 0u);
    Pump(200);
    EXPECT_EQ(f.State(), before);
    EXPECT_EQ(f.Exceptions, 0);

    // A form's release asked by another process is no release: only one the form asked for.
    HWND formWnd = f.Form->Handle();
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" release " +
                                       std::to_wstring(reinterpret_cast<LONG_PTR>(Application->Handle())) + L" " +
                                       std::to_wstring(reinterpret_cast<LONG_PTR>(formWnd)));
    EXPECT_EQ(r.ExitCode, 0u);
    Pump(200);
    EXPECT_EQ(FindControl(formWnd), f.Form.get());
    TForm* released = f.Form.release();
    released->Release();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(formWnd); }));
}

TEST(PrivateMessages, OwnThreadSendsStillWorkAndPostsDoNot)
{
    TMessagesForm f;
    HWND formWnd = f.Form->Handle();
    // Sent on the form's own thread, with a real control: acted on.
    SendMessageA(formWnd, CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(static_cast<TWinControl*>(f.Button)));
    EXPECT_EQ(f.Form->ActiveControl(), f.Button);
    f.Form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(static_cast<TWinControl*>(f.Panel)));
    EXPECT_EQ(f.Form->ActiveControl(), f.Panel);
    // Posted, even from its own thread: a pointer in the queue may be stale by the time the
    // message comes out, so nothing acts on it.
    PostMessageA(formWnd, CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(static_cast<TWinControl*>(f.Edit)));
    Pump(100);
    EXPECT_EQ(f.Form->ActiveControl(), f.Panel);
    // A button's reflected command, sent on its thread, clicks it.
    SendMessageA(f.Button->Handle(), CN_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(f.Button->Handle()));
    EXPECT_EQ(f.Clicks, 1);
    EXPECT_EQ(f.Exceptions, 0);
}

namespace {

// The message another process sends to a control: the control then, on its own thread, sends
// itself a private message and has its child notify it, as a control does inside the host's
// resize of a docked form.
constexpr UINT WM_OUTSIDE = WM_APP + 7;
constexpr UINT CM_PROBE = CM_BASE + 950;

class TNotifyingChild : public TWinControl {
    KV_CLASS(TNotifyingChild, TWinControl)
public:
    using TWinControl::TWinControl;
    int Notified = 0;
    void CNNotify(TMessage& m)
    {
        if (reinterpret_cast<NMHDR*>(m.LParam)->hwndFrom == FHandle)
            ++Notified;
    }
};

class TSendingControl : public TWinControl {
    KV_CLASS(TSendingControl, TWinControl)
public:
    using TWinControl::TWinControl;
    TNotifyingChild* Child = nullptr;
    int Probes = 0;
    int Outside = 0;
    void WMOutside(TMessage&)
    {
        ++Outside;
        SendMessageA(FHandle, CM_PROBE, 0, reinterpret_cast<LPARAM>(this));
        NMHDR header{Child->Handle(), 1, 0};
        SendMessageA(FHandle, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&header));
    }
    void CMProbe(TMessage& m)
    {
        if (m.LParam == reinterpret_cast<LPARAM>(this))
            ++Probes;
    }
};

} // namespace

KV_REGISTER(TNotifyingChild, c)
{
    c.Message(CN_NOTIFY, &TNotifyingChild::CNNotify);
}
KV_REGISTER(TSendingControl, c)
{
    c.Message(WM_OUTSIDE, &TSendingControl::WMOutside);
    c.Message(CM_PROBE, &TSendingControl::CMProbe);
}

TEST(PrivateMessages, OwnSendsArriveWhileAnotherThreadsMessageIsHandled)
{
    TMessagesForm f;
    auto* control = New<TSendingControl>(f.Form.get());
    control->SetParent(f.Form.get());
    control->SetBounds(150, 120, 60, 40);
    control->Child = New<TNotifyingChild>(f.Form.get());
    control->Child->SetParent(control);
    control->Child->SetBounds(0, 0, 20, 20);
    Pump(50);
    const HWND wnd = control->Handle();
    const LPARAM self = reinterpret_cast<LPARAM>(control);
    NMHDR header{control->Child->Handle(), 1, 0};
    const LPARAM notify = reinterpret_cast<LPARAM>(&header);

    struct Case {
        const char* what;
        bool fromProcess;   // else from another thread of this one
        bool post;
        UINT msg;
        LPARAM lParam;
        int outside, probes, notified;   // what the control and its child then saw
    };
    const Case cases[] = {
        {"another process's message, own sends inside", true, false, WM_OUTSIDE, 0, 1, 1, 1},
        {"another thread's message, own sends inside", false, false, WM_OUTSIDE, 0, 1, 1, 1},
        {"a private message sent by another process", true, false, CM_PROBE, self, 0, 0, 0},
        {"a private message sent by another thread", false, false, CM_PROBE, self, 0, 0, 0},
        {"a private message posted by another process", true, true, CM_PROBE, self, 0, 0, 0},
        {"a private message posted by another thread", false, true, CM_PROBE, self, 0, 0, 0},
        {"a notification sent by another thread", false, false, WM_NOTIFY, notify, 0, 0, 0},
        {"a notification posted by another process", true, true, WM_NOTIFY, notify, 0, 0, 0},
    };
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control->Outside = control->Probes = control->Child->Notified = 0;
        if (c.fromProcess) {
            TChildProcess child(exe, L"\"" + exe + (c.post ? L"\" post " : L"\" send ") +
                                         std::to_wstring(reinterpret_cast<LONG_PTR>(wnd)) + L" " +
                                         std::to_wstring(c.msg) + L" 1 " + std::to_wstring(c.lParam));
            ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
            EXPECT_TRUE(PumpUntil([&] { return !child.Running(); }, 30000));
            EXPECT_EQ(child.ExitCode(), 0u);
        } else {
            std::atomic<bool> done{false};
            std::thread other([&] {
                if (c.post)
                    PostMessageA(wnd, c.msg, 1, c.lParam);
                else
                    SendMessageA(wnd, c.msg, 1, c.lParam);
                done = true;
            });
            EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
            other.join();
        }
        Pump(50);
        EXPECT_EQ(control->Outside, c.outside);
        EXPECT_EQ(control->Probes, c.probes);
        EXPECT_EQ(control->Child->Notified, c.notified);
    }
    // On its own thread, by Perform or by SendMessage, both still arrive.
    control->Perform(CM_PROBE, 0, self);
    SendMessageA(wnd, CM_PROBE, 0, self);
    SendMessageA(wnd, WM_NOTIFY, 1, notify);
    EXPECT_EQ(control->Probes, 2);
    EXPECT_EQ(control->Child->Notified, 1);
    EXPECT_EQ(f.Exceptions, 0);
}

TEST(OutsideWindowData, PlantedPropertiesAndUserDataAreNeverFollowed)
{
    // Another program gives our windows a junk control property and junk GWLP_USERDATA, then
    // sends and posts to them: a lookup that followed either would end this process.
    if (RunTestInChildProcess(30000))
        return;
    TMessagesForm f;
    int keys = 0;
    f.Edit->OnKeyDown = TKeyEvent::FromFunction([&](TObject*, WORD& key, TShiftState) {
        if (key == 'A')
            ++keys;
    });
    std::vector<HWND> windows = f.Windows();
    windows.push_back(Application->Handle());
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    std::wstring args;
    for (HWND wnd : windows)
        args += L" " + std::to_wstring(reinterpret_cast<LONG_PTR>(wnd));
    TChildProcess child(exe, L"\"" + exe + L"\" plant" + args);
    ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
    EXPECT_TRUE(PumpUntil([&] { return !child.Running(); }, 60000));
    EXPECT_EQ(child.ExitCode(), 0u);
    Pump(200);
    // The key posted to the edit reached it, the controls are still their windows', and they
    // still answer.
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(FindControl(f.Form->Handle()), f.Form.get());
    EXPECT_EQ(FindControl(f.Edit->Handle()), f.Edit);
    EXPECT_EQ(FindControl(f.Button->Handle()), f.Button);
    EXPECT_EQ(FindControl(f.Panel->Handle()), f.Panel);
    EXPECT_EQ(FindControl(Application->Handle()), nullptr);
    const int clicks = f.Clicks;
    SendMessageA(f.Form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(f.Button->Handle()));
    EXPECT_EQ(f.Clicks, clicks + 1);
    f.Edit->SetText("after");
    EXPECT_EQ(f.Edit->Text(), "after");
    EXPECT_EQ(f.Exceptions, 0);
}

namespace {

WNDPROC KeptFrom = nullptr;

// A subclass that another party puts over a control's window procedure and that keeps
// WM_NCDESTROY to itself.
LRESULT CALLBACK KeepNCDestroy(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCDESTROY)
        return 0;
    return CallWindowProcA(KeptFrom, wnd, msg, wParam, lParam);
}

} // namespace

TEST(OutsideWindowData, AWindowWhoseNCDestroyWasKeptLeavesNoRecord)
{
    // A subclass keeps WM_NCDESTROY from the control's procedure, and the window goes: with the
    // control freed, or destroyed by the control itself as it makes a new one. A record of the
    // old handle would name the control (freed, or alive), and a later window that the system
    // gives the same handle would be taken for it. (Under Wine a handle comes back only after
    // some 65,000 windows, too many to make here: the old handle is looked up directly.)
    if (RunTestInChildProcess(60000))
        return;
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "the control re-creates its window" : "the window destroyed, then the control freed");
        TMessagesForm f;
        auto* panel = New<TPanel>(f.Form.get());
        panel->SetParent(f.Form.get());
        panel->SetBounds(150, 120, 40, 40);
        const HWND old = panel->Handle();
        KeptFrom = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(old, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepNCDestroy)));
        if (recreate) {
            panel->RecreateWnd();
            const HWND made = panel->Handle();
            ASSERT_NE(made, old);
            EXPECT_EQ(FindControl(made), panel);
        } else {
            ASSERT_TRUE(DestroyWindow(old));
            Free(panel);
        }
        EXPECT_FALSE(IsWindow(old));
        EXPECT_EQ(FindControl(old), nullptr);
        EXPECT_EQ(f.Exceptions, 0);
    }
}



namespace {

using TSetWindowsHookEx = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
TSetWindowsHookEx RealSetWindowsHookEx = nullptr;

// The hook kinds that the system refuses to set, as one short of memory may.
std::vector<int> RefusedHooks;

HHOOK WINAPI RefuseHooks(int kind, HOOKPROC proc, HINSTANCE module, DWORD thread)
{
    if (std::find(RefusedHooks.begin(), RefusedHooks.end(), kind) != RefusedHooks.end()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return RealSetWindowsHookEx(kind, proc, module, thread);
}

// Dispatches the calling thread's messages until done() holds or timeoutMs has passed.
bool PumpThreadUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000)
{
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        if (done())
            return true;
        if (static_cast<int>(end - GetTickCount()) <= 0)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

} // namespace

TEST(PrivateMessages, AThreadWithoutItsSendHookGoesByWhoSent)
{
    // The hook that tells a thread's own sends from others' cannot be set: the thread's own
    // private messages and notifications still arrive, others' still do not. Without the hook
    // that blanks posts as well, a post cannot be told from the thread's own send, and none
    // arrives. The debugger output names each missing hook once.
    if (RunTestInChildProcess(90000))
        return;
    ASSERT_GT(HookImport(reinterpret_cast<void*>(&SetWindowsHookExA), reinterpret_cast<void*>(&RefuseHooks),
                         reinterpret_cast<void**>(&RealSetWindowsHookEx)),
              0);
    enum TFrom { OwnSend, OwnPost, ThreadSend, ProcessPost };
    struct Case {
        const char* what;
        TFrom from;
        UINT msg;
        int probes, notified;   // what the control and its child then saw
    };
    struct Scenario {
        const char* what;
        std::vector<int> refused;
        std::vector<Case> cases;
    };
    const Scenario scenarios[] = {
        {"the send hook refused",
         {WH_CALLWNDPROC},
         {
             {"a private message sent by its own thread", OwnSend, CM_PROBE, 1, 0},
             {"a notification sent by its own thread", OwnSend, WM_NOTIFY, 0, 1},
             {"a private message posted by its own thread", OwnPost, CM_PROBE, 0, 0},
             {"a notification posted by its own thread", OwnPost, WM_NOTIFY, 0, 0},
             {"a private message sent by another thread", ThreadSend, CM_PROBE, 0, 0},
             {"a notification sent by another thread", ThreadSend, WM_NOTIFY, 0, 0},
             {"a private message posted by another process", ProcessPost, CM_PROBE, 0, 0},
         }},
        {"both hooks refused",
         {WH_CALLWNDPROC, WH_GETMESSAGE},
         {
             {"a private message posted by its own thread", OwnPost, CM_PROBE, 0, 0},
             {"a notification posted by its own thread", OwnPost, WM_NOTIFY, 0, 0},
             {"a private message posted by another process", ProcessPost, CM_PROBE, 0, 0},
             {"a notification posted by another process", ProcessPost, WM_NOTIFY, 0, 0},
             {"a private message sent by another thread", ThreadSend, CM_PROBE, 0, 0},
             // Nothing tells it from a post now.
             {"a private message sent by its own thread", OwnSend, CM_PROBE, 0, 0},
         }},
    };
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";

    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        RefusedHooks = scenario.refused;
        TDebugOutputCapture capture;
        const size_t count = scenario.cases.size();
        std::vector<int> probes(count), notified(count);
        std::vector<char> served(count);

        // A thread of its own, which makes its first windows here and so sets its hooks now.
        std::thread ui([&] {
            HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, HInstance, nullptr);
            auto* control = New<TSendingControl>(nullptr);
            control->SetParentWindow(host);
            control->SetBounds(0, 0, 60, 40);
            control->Child = New<TNotifyingChild>(nullptr);
            control->Child->SetParent(control);
            control->Child->SetBounds(0, 0, 20, 20);
            const HWND wnd = control->Handle();
            const LPARAM self = reinterpret_cast<LPARAM>(control);
            NMHDR header{control->Child->Handle(), 1, 0};
            const LPARAM notify = reinterpret_cast<LPARAM>(&header);
            for (size_t i = 0; i < count; ++i) {
                const Case& c = scenario.cases[i];
                const LPARAM lParam = c.msg == WM_NOTIFY ? notify : self;
                control->Probes = control->Child->Notified = 0;
                switch (c.from) {
                case OwnPost:
                    PostMessageA(wnd, c.msg, 1, lParam);
                    served[i] = PumpThreadUntil([] { return true; });
                    break;
                case OwnSend:
                    SendMessageA(wnd, c.msg, 1, lParam);
                    served[i] = true;
                    break;
                case ThreadSend: {
                    std::atomic<bool> done{false};
                    std::thread other([&] {
                        SendMessageA(wnd, c.msg, 1, lParam);
                        done = true;
                    });
                    served[i] = PumpThreadUntil([&] { return done.load(); });
                    other.join();
                    break;
                }
                case ProcessPost: {
                    TChildProcess child(exe, L"\"" + exe + L"\" post " + std::to_wstring(reinterpret_cast<LONG_PTR>(wnd)) +
                                                 L" " + std::to_wstring(c.msg) + L" 1 " + std::to_wstring(lParam));
                    served[i] = child.Started() && PumpThreadUntil([&] { return !child.Running(); }, 30000) &&
                                child.ExitCode() == 0 && PumpThreadUntil([] { return true; });
                    break;
                }
                }
                probes[i] = control->Probes;
                notified[i] = control->Child->Notified;
            }
            Free(control);
            DestroyWindow(host);
        });
        ui.join();

        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(scenario.cases[i].what);
            EXPECT_TRUE(served[i]);
            EXPECT_EQ(probes[i], scenario.cases[i].probes);
            EXPECT_EQ(notified[i], scenario.cases[i].notified);
        }
        const std::pair<int, const char*> hooks[] = {{WH_CALLWNDPROC, "WH_CALLWNDPROC"}, {WH_GETMESSAGE, "WH_GETMESSAGE"}};
        for (const auto& [kind, name] : hooks) {
            int reports = 0;
            for (const std::string& line : TDebugOutputCapture::Lines())
                reports += line.find(name) != std::string::npos;
            const bool refused = std::count(scenario.refused.begin(), scenario.refused.end(), kind) > 0;
            EXPECT_EQ(reports, refused ? 1 : 0) << name;
        }
    }
    RefusedHooks.clear();
}
