// The browser control hosted in a form: in-place activation from the form resource, its stored
// state, navigation against a local HTTP server, and the decoding of every event.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ChildTest.h"
#include "DebugOutput.h"
#include "Forms.h"
#include "PumpMessages.h"
#include "SHDocVw.h"

#include <exdispid.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// An HTTP server on 127.0.0.1 in a thread of the test: it records each request's head and
// answers with a small page. It stops with the object.
class TTestHttpServer {
public:
    // Listens before the thread starts, so a connection made right after construction waits in the
    // queue even if Serve has not yet reached its first select.
    TTestHttpServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        FListen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        // getsockname then reads back the number that Url needs.
        addr.sin_port = 0;
        bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        listen(FListen, 8);
        FThread = std::thread([this] { Serve(); });
    }
    // Serve uses the listening socket until it returns, so the thread is joined before the socket
    // is closed. An idle server notices FStop within about 50 ms; a client that has gone silent
    // can hold the join for a receive time-out of two seconds.
    ~TTestHttpServer()
    {
        FStop = true;
        FThread.join();
        closesocket(FListen);
        WSACleanup();
    }
    int Port() const { return FPort; }
    WideString Url(const char* path) const { return AnsiToWide(Format("http://127.0.0.1:%d%s", FPort, path)); }
    // Returns a copy made under the lock, since the server thread may append while the test looks
    // at the list.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FRequests;
    }

private:
    void Serve()
    {
        while (!FStop) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(FListen, &set);
            // 50000 microseconds, or 50 ms: the longest an idle loop goes without looking at FStop
            // again.
            timeval wait{0, 50000};
            if (select(0, &set, nullptr, nullptr, &wait) <= 0)
                continue;
            SOCKET client = accept(FListen, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                continue;
            std::string head;
            char buffer[1024];
            // In milliseconds. A client that connects but sends nothing would otherwise block
            // recv, and with it the join in the destructor.
            DWORD timeout = 2000;
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
            // The head may come in several pieces, so the blank line that ends it is looked for in
            // the whole text gathered so far. A closed connection, an error or a time-out ends the
            // loop too.
            while (head.find("\r\n\r\n") == std::string::npos) {
                int n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> g(FLock);
                // Whatever came is recorded before the answer goes out, even an empty head, so a
                // connection without a request also makes the list non-empty.
                FRequests.push_back(head);
            }
            const char* body = "<html><head><title>Test page</title></head><body>test</body></html>";
            std::string answer = Format("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n%s",
                                        static_cast<int>(strlen(body)), body);
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
            closesocket(client);
        }
    }

    SOCKET FListen;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<std::string> FRequests;
    // Declared last so that the flag, the lock and the list exist before the thread that uses
    // them.
    std::thread FThread;
};

class TTestBrowserForm : public TForm {
    KV_CLASS(TTestBrowserForm, TForm)
public:
    using TForm::TForm;
    KV_FIELD(TCustomWebBrowser, Browser);
    bool HandleBeforeOnCreate = false;
    bool ControlBeforeOnCreate = false;
    std::vector<AnsiString> Log;
    // BeforeNavigate2 cancels URLs that contain this text.
    WideString CancelWhen = L"qmgrab://";

    // Notes the state at the moment of OnCreate for the test to check later, because the test
    // first gets hold of the form when its construction is over.
    void FormCreate(TObject*)
    {
        HandleBeforeOnCreate = HandleAllocated();
        ControlBeforeOnCreate = Browser && Browser->ControlCreated();
    }
    void BrowserBeforeNavigate2(TObject*, IDispatch*, const VARIANT& url, const VARIANT&, const VARIANT&, const VARIANT&,
                                const VARIANT&, VARIANT_BOOL& cancel)
    {
        // Anything but a non-null string counts as an empty URL, so an odd argument is logged and
        // does not crash the handler.
        WideString text = url.vt == VT_BSTR && url.bstrVal ? WideString(url.bstrVal) : WideString();
        // Logged before the decision to cancel, so a cancelled navigation leaves its trace as
        // well.
        Log.push_back("before " + WideToAnsi(text));
        if (text.find(CancelWhen) != WideString::npos)
            cancel = VARIANT_TRUE;
    }
    void BrowserCommandStateChange(TObject*, Integer command, VARIANT_BOOL enable)
    {
        Log.push_back(Format("command %d %d", command, static_cast<int>(enable)));
    }
    void BrowserStatusTextChange(TObject*, const WideString&) { Log.push_back("status"); }

    bool Logged(const AnsiString& prefix) const
    {
        for (const AnsiString& line : Log)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
};

// A control whose class nobody registered.
class TMissingControl : public TOleControl {
    KV_CLASS(TMissingControl, TOleControl)
public:
    // The class id given here must match the text that the last test looks for in the error
    // message.
    explicit TMissingControl(TComponent* owner)
        : TOleControl(owner, {0x0BADC0DE, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}}, IID_IDispatch)
    {
    }
};

} // namespace

KV_REGISTER(TTestBrowserForm, c)
{
    // No test assigns these handlers in code; they are published so that the form's events can be
    // bound to them by name.
    c.Method("FormCreate", &TTestBrowserForm::FormCreate);
    c.Method("BrowserBeforeNavigate2", &TTestBrowserForm::BrowserBeforeNavigate2);
    c.Method("BrowserCommandStateChange", &TTestBrowserForm::BrowserCommandStateChange);
    c.Method("BrowserStatusTextChange", &TTestBrowserForm::BrowserStatusTextChange);
}
KV_REGISTER(TMissingControl, c) {}

TEST(WebBrowser, InPlaceActiveInAFormFromItsResource)
{
    TOwned<TTestBrowserForm> form(New<TTestBrowserForm>(nullptr));
    // The control needs its window, so the form's window came while the resource was read.
    EXPECT_TRUE(form->HandleBeforeOnCreate);
    EXPECT_TRUE(form->ControlBeforeOnCreate);
    ASSERT_NE(form->Browser, nullptr);
    // The window of the control itself, inside the wrapper's own window. It is kept to show later
    // that it has gone.
    HWND inner = form->Browser->ControlWindow();
    ASSERT_TRUE(IsWindow(inner));
    EXPECT_EQ(GetParent(inner), form->Browser->Handle());
    ASSERT_TRUE(form->Browser->Application());
    form->Browser->SetSilent(true);
    EXPECT_TRUE(form->Browser->Silent());
    EXPECT_FALSE(form->Browser->Document());

    // The control sizes with its window.
    form->Show();
    Pump(50);
    form->SetClientWidth(500);
    form->SetClientHeight(350);
    Pump(50);
    RECT r;
    GetWindowRect(inner, &r);
    // GetWindowRect gives screen coordinates, so sizes are compared and not positions. The control
    // has to fill the client area of 500 x 350 set above.
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 350);

    // Focus goes inside the control; keys there still reach the form's short-cuts first.
    int shortCuts = 0;
    form->OnShortCut = TShortCutEvent::FromFunction([&](TWMKey& key, bool& handled) {
        if (key.CharCode == VK_F5) {
            ++shortCuts;
            handled = true;
        }
    });
    form->Browser->SetFocus();
    Pump(50);
    HWND focus = GetFocus();
    EXPECT_TRUE(focus == form->Browser->Handle() || IsChild(form->Browser->Handle(), focus));
    // Posted and not sent, so the key passes through the message loop, where short-cuts are looked
    // at before the focused window gets it. If this thread has no focus window, the control's
    // window stands in.
    PostMessageA(focus ? focus : inner, WM_KEYDOWN, VK_F5, 0x003F0001);
    Application->ProcessMessages();
    EXPECT_EQ(shortCuts, 1);

    // A new window for the control makes the control again from its stored state.
    form->Browser->RecreateWnd();
    Pump(50);
    ASSERT_TRUE(form->Browser->ControlCreated());
    EXPECT_FALSE(IsWindow(inner));
    inner = form->Browser->ControlWindow();
    ASSERT_TRUE(IsWindow(inner));
    EXPECT_EQ(GetParent(inner), form->Browser->Handle());
    // The wrapper speaks to the new control.
    TComPtr<IOleObject> object = form->Browser->Application().As<IOleObject>(IID_IOleObject);
    ASSERT_TRUE(object);
    TComPtr<IOleInPlaceObject> inPlace = object.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
    HWND current = nullptr;
    ASSERT_TRUE(inPlace && SUCCEEDED(inPlace->GetWindow(&current)));
    // The window is asked of the object behind Application(). A wrapper still holding the old
    // control could not give the new window here.
    EXPECT_EQ(current, inner);

    // The stored state goes back into a written form unchanged (the extent of 792 x 434 pixels
    // in HIMETRIC), whether or not the control can save itself.
    TMemoryStream stream;
    WriteComponentToStream(&stream, form.get());
    std::string bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    // The name is stored with its length in front: "ControlData" has 11 letters, 0x0B. The literal
    // is split because the C after \x0B would otherwise be read as one more hex digit.
    size_t at = bytes.find("\x0B" "ControlData");
    ASSERT_NE(at, std::string::npos);
    // Skips the length byte and the 11 letters, 12 bytes in all, to stand on the property's value.
    stream.SetPosition(static_cast<Int64>(at + 12));
    TReader reader(&stream);
    std::string data = reader.ReadBinary();
    // Three 32-bit words must be there before words[1] and words[2] are read.
    ASSERT_GE(data.size(), 12u);
    const auto* words = reinterpret_cast<const std::uint32_t*>(data.data());
    // HIMETRIC has 2540 units to the inch. At 96 pixels to the inch, 792 * 2540 / 96 = 20955 and
    // 434 * 2540 / 96 = 11482.9, rounded to 11483.
    EXPECT_EQ(words[1], 20955u);
    EXPECT_EQ(words[2], 11483u);

    // Freeing the form lets the control go with its window.
    HWND browserWnd = form->Browser->Handle();
    form.reset();
    EXPECT_FALSE(IsWindow(inner));
    EXPECT_FALSE(IsWindow(browserWnd));
}

TEST(WebBrowser, CancelledNavigationsSendNothing)
{
    // Declared before the form and so destroyed after it: the server outlives the browser that may
    // be talking to it.
    TTestHttpServer server;
    TOwned<TTestBrowserForm> form(New<TTestBrowserForm>(nullptr));
    form->Show();
    Pump(50);
    // A custom scheme: BeforeNavigate2 comes with the URL and the handler cancels it.
    form->Browser->Navigate(L"qmgrab://x");
    Pump(300);
    ASSERT_FALSE(form->Log.empty());
    EXPECT_EQ(form->Log.front(), "before qmgrab://x");
    // An http page cancelled there: the server never hears of it.
    form->Log.clear();
    form->CancelWhen = L"/cancelled";
    form->Browser->Navigate(server.Url("/cancelled"));
    // First makes sure that the handler saw the URL; an empty request list would mean nothing if
    // the navigation had never begun.
    EXPECT_TRUE(PumpUntil([&] { return form->Logged("before http"); }));
    // A request sent in spite of the cancel would need time to arrive, so the test keeps pumping
    // before it looks.
    Pump(1000);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WebBrowser, NavigationReachesTheServerWithItsCookie)
{
    TTestHttpServer server;
    WideString url = server.Url("/page");
    // Set through WinInet in this process before the navigation; finding it in the request shows
    // that the browser uses the same cookies.
    ASSERT_TRUE(InternetSetCookieA(WideToAnsi(url).c_str(), "qmtest", "v1"));
    TOwned<TTestBrowserForm> form(New<TTestBrowserForm>(nullptr));
    form->Show();
    Pump(50);
    form->CancelWhen = L"qmgrab://";
    form->Browser->Navigate(url);
    // The request is recorded on the server's thread while this one has to keep pumping messages
    // for the browser, so the test polls and does not block.
    ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, 15000));
    std::string request = server.Requests().front();
    // rfind from position 0 tests for a prefix. The minor HTTP version is left open.
    EXPECT_EQ(request.rfind("GET /page HTTP/1.", 0), 0u) << request;
    EXPECT_NE(request.find("Cookie: qmtest=v1"), std::string::npos) << request;
    EXPECT_TRUE(PumpUntil([&] { return form->Logged("status"); }));
    EXPECT_TRUE(form->Logged("before " + WideToAnsi(url)));
    EXPECT_TRUE(form->Logged("command "));
}

TEST(WebBrowser, AFailingReportNeverLeavesTheEventSink)
{
    // An event handler fails, and OnException fails as it reports that: the second exception goes
    // to the debugger output, and none crosses back into the control.
    if (RunTestInChildProcess())
        return;
    TDebugOutputMonitor output;
    // Without a running monitor the count would stay 0 and the failure would point at the wrong
    // cause.
    ASSERT_TRUE(output.Running());
    // Puts the first exception's text into the second, so one line of debugger output proves that
    // both were raised.
    Application->OnException = TExceptionEvent::FromFunction(
        [](TObject*, const Exception& e) { throw EInvalidOperation("reporting '" + e.Message() + "' failed"); });
    TOwned<TTestBrowserForm> form(New<TTestBrowserForm>(nullptr));
    form->Show();
    Pump(50);
    form->Browser->OnBeforeNavigate2 = TWebBrowserBeforeNavigate2::FromFunction(
        [](TObject*, IDispatch*, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
           VARIANT_BOOL& cancel) {
            // Set before the throw, since nothing after it runs.
            cancel = VARIANT_TRUE;
            throw EConvertError("the handler failed");
        });
    bool escaped = false;
    // An exception could come out of Navigate itself or out of the message pump, so both stand
    // inside the try.
    try {
        form->Browser->Navigate(L"qmgrab://x");
        PumpUntil([&] { return output.Count("reporting 'the handler failed' failed") > 0; }, 15000);
    } catch (...) {
        escaped = true;
    }
    EXPECT_FALSE(escaped);
    EXPECT_GE(output.Count("reporting 'the handler failed' failed"), 1);
    form.reset();
    Application->OnException = nullptr;
}

TEST(WebBrowser, EventsDecodedFromTheirArguments)
{
    // No form and no navigation here: the events are handed to InvokeEvent with arguments made by
    // hand.
    TOwned<TCustomWebBrowser> browser(New<TCustomWebBrowser>(nullptr));
    std::vector<AnsiString> log;
    // A variant that holds no string is shown by its type number, so the empty post data appears
    // as "vt0".
    auto text = [](const VARIANT& v) { return v.vt == VT_BSTR ? WideToAnsi(v.bstrVal) : Format("vt%d", v.vt); };
    browser->OnBeforeNavigate2 = TWebBrowserBeforeNavigate2::FromFunction(
        [&](TObject*, IDispatch*, const VARIANT& url, const VARIANT& flags, const VARIANT& target, const VARIANT& post,
            const VARIANT& headers, VARIANT_BOOL& cancel) {
            // A flags variant that is not VT_I4 would log -1, so the expected 64 shows that the
            // by-reference wrapping was undone.
            log.push_back(Format("before %s %d %s %s %s", text(url), flags.vt == VT_I4 ? flags.lVal : -1, text(target),
                                 text(post), text(headers)));
            cancel = VARIANT_TRUE;
        });
    browser->OnNavigateComplete2 = TWebBrowserNavigateComplete2::FromFunction(
        [&](TObject*, IDispatch*, const VARIANT& url) { log.push_back("navigated " + text(url)); });
    browser->OnDocumentComplete = TWebBrowserDocumentComplete::FromFunction(
        [&](TObject*, IDispatch*, const VARIANT& url) { log.push_back("document " + text(url)); });
    // VARIANT_TRUE is -1, hence "command 2 -1" in the table below.
    browser->OnCommandStateChange = TWebBrowserCommandStateChange::FromFunction(
        [&](TObject*, Integer command, VARIANT_BOOL enable) { log.push_back(Format("command %d %d", command, enable)); });
    browser->OnStatusTextChange = TWebBrowserStatusTextChange::FromFunction(
        [&](TObject*, const WideString& t) { log.push_back("status " + WideToAnsi(t)); });
    browser->OnProgressChange = TWebBrowserProgressChange::FromFunction(
        [&](TObject*, Integer progress, Integer max) { log.push_back(Format("progress %d %d", progress, max)); });
    browser->OnNewWindow3 = TWebBrowserNewWindow3::FromFunction(
        [&](TObject*, IDispatch*& disp, VARIANT_BOOL& cancel, DWORD flags, const WideString& context, const WideString& url) {
            // The last number is 1 when the dispatch reference arrives as null, as it does from
            // newDisp.
            log.push_back(Format("newwindow %d %s %s %d", static_cast<int>(flags), WideToAnsi(context), WideToAnsi(url),
                                 static_cast<int>(disp == nullptr)));
            cancel = VARIANT_TRUE;
        });
    browser->OnWindowClosing = TWebBrowserWindowClosing::FromFunction(
        [&](TObject*, VARIANT_BOOL child, VARIANT_BOOL& cancel) {
            log.push_back(Format("closing %d", child));
            cancel = VARIANT_TRUE;
        });

    // Variants as the control passes them; the texts live until the end of the test.
    std::vector<BSTR> texts;
    // SysAllocString makes a string that somebody must free; texts collects them because the
    // variants are copied freely and none of them owns its string.
    auto bstr = [&](const wchar_t* s) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(s);
        texts.push_back(v.bstrVal);
        return v;
    };
    auto i4 = [](LONG n) { VARIANT v; v.vt = VT_I4; v.lVal = n; return v; };
    auto boolean = [](VARIANT_BOOL b) { VARIANT v; v.vt = VT_BOOL; v.boolVal = b; return v; };
    auto empty = [] { VARIANT v; VariantInit(&v); return v; };
    VARIANT url = bstr(L"http://host/a"), flags = i4(64), target = bstr(L"frame"), post = empty(), headers = bstr(L"H: v");
    // Holds just the address, so the variant pointed to must outlive the calls. The locals above
    // do.
    auto byRef = [](VARIANT* target) { VARIANT v; v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = target; return v; };
    auto boolRef = [](VARIANT_BOOL* target) { VARIANT v; v.vt = VT_BYREF | VT_BOOL; v.pboolVal = target; return v; };
    IDispatch* newDisp = nullptr;
    VARIANT dispOut;
    dispOut.vt = VT_BYREF | VT_DISPATCH;
    dispOut.ppdispVal = &newDisp;
    VARIANT noDisp;
    noDisp.vt = VT_DISPATCH;
    noDisp.pdispVal = nullptr;

    struct Case {
        DISPID id;
        std::vector<VARIANT> args;   // in the order of the event's parameters
        const char* logged;          // nullptr: no handler runs
        bool cancels;                // the last by-reference Boolean comes back true
    };
    // One flag serves each case that has a by-reference Boolean, so the loop sets it back before
    // every call.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const Case cases[] = {
        {DISPID_BEFORENAVIGATE2, {noDisp, byRef(&url), byRef(&flags), byRef(&target), byRef(&post), byRef(&headers), boolRef(&cancel)},
         "before http://host/a 64 frame vt0 H: v", true},
        {DISPID_NAVIGATECOMPLETE2, {noDisp, byRef(&url)}, "navigated http://host/a", false},
        {DISPID_DOCUMENTCOMPLETE, {noDisp, byRef(&url)}, "document http://host/a", false},
        {DISPID_COMMANDSTATECHANGE, {i4(2), boolean(VARIANT_TRUE)}, "command 2 -1", false},
        {DISPID_COMMANDSTATECHANGE, {i4(1), boolean(VARIANT_FALSE)}, "command 1 0", false},
        {DISPID_STATUSTEXTCHANGE, {bstr(L"Done")}, "status Done", false},
        {DISPID_PROGRESSCHANGE, {i4(50), i4(100)}, "progress 50 100", false},
        {DISPID_NEWWINDOW3, {dispOut, boolRef(&cancel), i4(6), bstr(L"http://host/"), bstr(L"http://host/pop")},
         "newwindow 6 http://host/ http://host/pop 1", true},
        {DISPID_WINDOWCLOSING, {boolean(VARIANT_FALSE), boolRef(&cancel)}, "closing 0", true},
        {DISPID_PROGRESSCHANGE, {i4(50)}, nullptr, false},       // too few arguments: ignored
        {DISPID_TITLECHANGE, {bstr(L"Title")}, nullptr, false},  // an event nobody decodes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        cancel = VARIANT_FALSE;
        // DISPPARAMS carries arguments last to first, while the table lists them as the event
        // declares them: progress 50, 100 is passed as 100, 50.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        browser->InvokeEvent(c.id, params);
        if (c.logged)
            EXPECT_EQ(log, (std::vector<AnsiString>{c.logged}));
        else
            EXPECT_TRUE(log.empty());
        // Checked for events without a cancel argument too, where the flag has to stay false.
        EXPECT_EQ(cancel, c.cancels ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // Freed only now, because the variants in the table point to these strings throughout the
    // loop.
    for (BSTR s : texts)
        SysFreeString(s);
}

TEST(WebBrowser, AControlThatCannotBeMadeRaises)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    // The form owns the control, so a plain pointer is enough here.
    TMissingControl* control = New<TMissingControl>(form.get());
    control->SetParent(form.get());
    try {
        // Constructing the control and giving it a parent raise nothing out of this test's try
        // block; the error is expected when the OLE object is asked for.
        control->OleObject();
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_NE(e.Message().find("{0BADC0DE-1111-2222-3333-444444444444}"), AnsiString::npos) << e.Message();
        // The exception has to carry the failing HRESULT itself, not just a text about it.
        EXPECT_TRUE(FAILED(e.ErrorCode));
    }
    // A failed attempt must not leave the control marked as created.
    EXPECT_FALSE(control->ControlCreated());
}
