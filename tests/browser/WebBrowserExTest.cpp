// The system's browser control and the optional add-in: silent mode, the close notification,
// the document's texts read through a page double, and the add-in given the control as its
// site.
#include "PXNIEPluginLib_TLB.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

#include <ocidl.h>

#include <atomic>

namespace {

// A browser control on a form of its own.
struct TBrowserOnForm {
    TBrowserOnForm() : Form(New<TForm>(nullptr, TCreateNew{})), Browser(New<TWebBrowser>(Form.get()))
    {
        Browser->SetParent(Form.get());
        Browser->SetBounds(0, 0, 300, 200);
        Browser->HandleNeeded();
    }
    TOwned<TForm> Form;
    TWebBrowser* Browser;
};

// What the add-ins saw.
struct TAddInLog {
    int Made = 0;
    std::vector<TComPtr<IUnknown>> Sites;
};

// An add-in; with site false it takes no site, with main false it lacks its main interface.
class TAddIn final : public IObjectWithSite {
public:
    TAddIn(TAddInLog& log, bool site, bool main) : FLog(log), FSite(site), FMain(main) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || (FMain && iid == AddInInterfaceId) || (FSite && iid == IID_IObjectWithSite)) {
            *out = static_cast<IObjectWithSite*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --FRefs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override
    {
        FLog.Sites.push_back(TComPtr<IUnknown>(site));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSite(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    TAddInLog& FLog;
    bool FSite, FMain;
    std::atomic<ULONG> FRefs{1};
};

// Registers the add-in's class in this process while it lives.
class TAddInClass final : public IClassFactory {
public:
    TAddInClass(TAddInLog& log, bool site, bool main) : FLog(log), FSite(site), FMain(main)
    {
        Registered = SUCCEEDED(CoRegisterClassObject(AddInClassId, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &FCookie));
    }
    ~TAddInClass()
    {
        if (Registered)
            CoRevokeClassObject(FCookie);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ++FLog.Made;
        auto* addIn = new TAddIn(FLog, FSite, FMain);
        HRESULT hr = addIn->QueryInterface(iid, out);
        addIn->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    bool Registered = false;

private:
    TAddInLog& FLog;
    bool FSite, FMain;
    DWORD FCookie = 0;
};

} // namespace

TEST(WebBrowserEx, SilentAndDocumentTexts)
{
    TBrowserOnForm b;
    EXPECT_TRUE(b.Browser->Silent());
    // Before the first page: no document, empty texts.
    EXPECT_FALSE(b.Browser->Document());
    EXPECT_EQ(b.Browser->GetDocumentTitle(), "");
    EXPECT_EQ(b.Browser->GetDocumentCookie(), "");
    EXPECT_EQ(b.Browser->GetDocumentURL(), "");

    struct Case {
        bool html;
        const wchar_t* title;
        const wchar_t* cookie;
        const char* expectedTitle;
        const char* expectedCookie;
    };
    const Case cases[] = {
        {true, L"A page", L"a=1; b=2", "A page", "a=1; b=2"},
        {true, L"", L"", "", ""},
        {true, L"Caf\u00e9", L"k=v", "Caf\xe9", "k=v"},
        {false, L"Not HTML", L"x=1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedTitle);
        TPageState page;
        page.Html = c.html;
        page.Title = c.title;
        page.Cookie = c.cookie;
        page.Url = L"http://a.test/p";
        b.Browser->SetDocumentDouble(PageDocument(page));
        EXPECT_EQ(b.Browser->GetDocumentTitle(), c.expectedTitle);
        EXPECT_EQ(b.Browser->GetDocumentCookie(), c.expectedCookie);
        EXPECT_EQ(b.Browser->GetDocumentURL(), c.html ? "http://a.test/p" : "");
        b.Browser->SetDocumentDouble({});
    }

    // A new window brings a new control, silent as well.
    b.Browser->RecreateWnd();
    b.Browser->HandleNeeded();
    EXPECT_TRUE(b.Browser->Silent());
}

TEST(WebBrowserEx, CloseNotificationAfterTheDefaultHandling)
{
    TBrowserOnForm b;
    HWND wnd = b.Browser->Handle();
    std::vector<bool> windowAtClose;
    b.Browser->OnClose = TNotifyEvent::FromFunction([&](TObject* sender) {
        EXPECT_EQ(sender, b.Browser);
        windowAtClose.push_back(IsWindow(wnd) != FALSE);
    });
    SendMessageA(wnd, WM_CLOSE, 0, 0);
    // The default handling ends the window first; then the notification, once.
    ASSERT_EQ(windowAtClose.size(), 1u);
    EXPECT_FALSE(windowAtClose[0]);
    // The control goes with its form afterwards without harm.
    b.Form.reset();
}

TEST(WebBrowserEx, AddInTakesTheControlAsItsSite)
{
    // None registered: the creation names the class.
    try {
        CoIEAddIn::CreateIEAddIn();
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_NE(e.Message().find(GUIDToString(AddInClassId)), AnsiString::npos) << e.Message();
    }

    struct Case {
        bool site;
        bool main;
        size_t sites;   // SetSite calls
    };
    const Case cases[] = {
        {true, true, 1},
        {false, true, 0},   // takes no site: nothing happens
        {true, false, 0},   // lacks its main interface: the creation fails, the window works
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %d", static_cast<int>(c.site), static_cast<int>(c.main)));
        TAddInLog log;
        TAddInClass addInClass(log, c.site, c.main);
        ASSERT_TRUE(addInClass.Registered);
        if (!c.main) {
            EXPECT_THROW(CoIEAddIn::CreateIEAddIn(), EInvalidCast);
        }
        TOwned<TTestWebPage> form(New<TTestWebPage>(nullptr));
        EXPECT_GE(log.Made, 1);
        ASSERT_EQ(log.Sites.size(), c.sites);
        if (c.sites) {
            // The control's IWebBrowser2 is the site.
            auto site = log.Sites[0].As<IUnknown>(IID_IUnknown);
            auto browser = TComPtr<IWebBrowser2>(form->Browser->DefaultInterface()).As<IUnknown>(IID_IUnknown);
            EXPECT_EQ(site.Get(), browser.Get());
        }
        log.Sites.clear();
    }
}
