// The class library's private messages (CM_, CN_) reach a control only from its own thread:
// junk sent or posted from another thread or another process changes nothing and follows no
// pointer, while the same messages sent on the control's own thread still work.
#include "ChildProcess.h"
#include "Forms.h"
#include "PumpMessages.h"
#include "StandardControls.h"

#include <gtest/gtest.h>

#include <atomic>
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
    ASSERT_TRUE(child.Started());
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
