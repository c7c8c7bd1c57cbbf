// The page double's COM objects, made from the interfaces' C declarations: only the members the
// window uses are filled in, so a call of any other one fails the test loudly.
#define CINTERFACE
#define COBJMACROS
#include "PageDouble.h"

#include <mshtml.h>

namespace {

struct TPage;

// Iface must stay the first member: PageOf casts the interface pointer straight to this struct, so
// its address and the struct's must be the same. Page then leads back to the owner.
struct TWindowPart {
    IHTMLWindow2 Iface;
    TPage* Page;
};

// One allocation holds the document and its window, with Refs counting the references to both.
// Iface comes first for the same cast as in TWindowPart.
struct TPage {
    IHTMLDocument2 Iface;
    TWindowPart Window;
    LONG Refs;
    // Not owned and read afresh on each call, so a test can change the title or the script result
    // while the page is in use.
    TPageState* State;
};

TPage* PageOf(IHTMLDocument2* self)
{
    return reinterpret_cast<TPage*>(self);
}

TPage* PageOf(IHTMLWindow2* self)
{
    return reinterpret_cast<TWindowPart*>(self)->Page;
}

// An empty value comes back as a null BSTR with S_OK, which COM treats as an empty string.
// Otherwise the caller owns the new string and frees it.
HRESULT Text(const std::wstring& value, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = value.empty() ? nullptr : SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return S_OK;
}

ULONG STDMETHODCALLTYPE PageAddRef(IHTMLDocument2* self)
{
    return static_cast<ULONG>(InterlockedIncrement(&PageOf(self)->Refs));
}

ULONG STDMETHODCALLTYPE PageRelease(IHTMLDocument2* self)
{
    TPage* page = PageOf(self);
    // The new count is kept in a local because the page may be gone by the time it is returned.
    LONG n = InterlockedDecrement(&page->Refs);
    if (n == 0)
        delete page;
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE PageQueryInterface(IHTMLDocument2* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // With Html false the object still answers as IUnknown and IDispatch, but refuses both HTML
    // document interfaces.
    bool html = PageOf(self)->State->Html;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        (html && (IsEqualIID(iid, IID_IHTMLDocument) || IsEqualIID(iid, IID_IHTMLDocument2)))) {
        *out = self;
        PageAddRef(self);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE PageTypeInfoCount(IHTMLDocument2*, UINT* count)
{
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PageTitle(IHTMLDocument2* self, BSTR* out)
{
    return Text(PageOf(self)->State->Title, out);
}

HRESULT STDMETHODCALLTYPE PageUrl(IHTMLDocument2* self, BSTR* out)
{
    return Text(PageOf(self)->State->Url, out);
}

HRESULT STDMETHODCALLTYPE PageCookie(IHTMLDocument2* self, BSTR* out)
{
    return Text(PageOf(self)->State->Cookie, out);
}

HRESULT STDMETHODCALLTYPE PageParentWindow(IHTMLDocument2* self, IHTMLWindow2** out)
{
    TPage* page = PageOf(self);
    *out = nullptr;
    // A missing window is reported as success with a null pointer, so the caller has to check the
    // pointer as well as the result.
    if (!page->State->HasWindow)
        return S_OK;
    *out = &page->Window.Iface;
    // The reference goes to the shared count: a new page at 1 rises to 2 here, WindowRelease
    // brings it back to 1, and the last PageRelease deletes both.
    PageAddRef(self);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WindowQueryInterface(IHTMLWindow2* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IHTMLWindow2)) {
        *out = self;
        PageAddRef(&PageOf(self)->Iface);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The window lives as long as its page.
ULONG STDMETHODCALLTYPE WindowAddRef(IHTMLWindow2* self)
{
    return PageAddRef(&PageOf(self)->Iface);
}

ULONG STDMETHODCALLTYPE WindowRelease(IHTMLWindow2* self)
{
    return PageRelease(&PageOf(self)->Iface);
}

HRESULT STDMETHODCALLTYPE WindowExecScript(IHTMLWindow2* self, BSTR code, BSTR language, VARIANT* result)
{
    TPageState* state = PageOf(self)->State;
    // The script is recorded before the result is chosen, so a run that reports failure is listed
    // too. Null strings are stored as empty ones.
    state->Scripts.emplace_back(code ? code : L"", language ? language : L"");
    if (result)
        VariantInit(result);
    return state->ScriptResult;
}

// The tables start all empty; only the members the window uses are set.
IHTMLDocument2Vtbl MakePageVtbl()
{
    IHTMLDocument2Vtbl v{};
    v.QueryInterface = &PageQueryInterface;
    v.AddRef = &PageAddRef;
    v.Release = &PageRelease;
    v.GetTypeInfoCount = &PageTypeInfoCount;
    v.get_title = &PageTitle;
    v.get_URL = &PageUrl;
    v.get_cookie = &PageCookie;
    v.get_parentWindow = &PageParentWindow;
    return v;
}

IHTMLWindow2Vtbl MakeWindowVtbl()
{
    IHTMLWindow2Vtbl v{};
    v.QueryInterface = &WindowQueryInterface;
    v.AddRef = &WindowAddRef;
    v.Release = &WindowRelease;
    v.execScript = &WindowExecScript;
    return v;
}

// Every page double shares these two tables, so they must not be changed for a single test.
IHTMLDocument2Vtbl PageVtbl = MakePageVtbl();
IHTMLWindow2Vtbl WindowVtbl = MakeWindowVtbl();

} // namespace

void* NewPageDouble(TPageState& state)
{
    auto* page = new TPage{};
    page->Iface.lpVtbl = &PageVtbl;
    page->Window.Iface.lpVtbl = &WindowVtbl;
    page->Window.Page = page;
    page->Refs = 1;
    page->State = &state;
    return &page->Iface;
}
