/*
 * Raises browser events without a real navigation: each method packs its arguments into VARIANTs,
 * and Raise hands them to the browser's InvokeEvent. The variants borrow from locals of the
 * raising method, so everything they point to lives until Raise returns. Cancel answers come back
 * through a local that the handler writes to.
 */
#include "TestWebPage.h"

#include <exdispid.h>

KV_REGISTER(TTestWebPage, c) {}

TComPtr<IDispatch> PageDocument(TPageState& state)
{
    TComPtr<IDispatch> page;
    *page.PutVoid() = NewPageDouble(state);
    return page;
}

namespace {

// A text variant that frees itself.
struct TText {
    // The explicit length keeps embedded nulls in the string.
    explicit TText(const WideString& s)
    {
        VariantInit(&Value);
        Value.vt = VT_BSTR;
        Value.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    }
    ~TText() { VariantClear(&Value); }
    // A copy would free the same BSTR twice.
    TText(const TText&) = delete;
    TText& operator=(const TText&) = delete;
    VARIANT Value;
};

// Only the address is stored, so the target must outlive the event.
VARIANT ByRef(VARIANT* target)
{
    VARIANT v;
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

VARIANT BoolRef(VARIANT_BOOL* target)
{
    VARIANT v;
    v.vt = VT_BYREF | VT_BOOL;
    v.pboolVal = target;
    return v;
}

// Takes no reference: the caller keeps the object alive, and nothing here clears the variant.
VARIANT Dispatch(IDispatch* disp)
{
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = disp;
    return v;
}

VARIANT Int(LONG n)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

VARIANT Empty()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

} // namespace

void TBrowserEvents::Raise(DISPID id, std::vector<VARIANT> args)
{
    // IDispatch expects arguments last first: for BeforeNavigate2, Cancel lands at index 0 and the
    // frame's object at index 6. The copies are shallow, so by-reference variants still point at
    // the caller's locals.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    FBrowser->InvokeEvent(id, params);
}

bool TBrowserEvents::BeforeNavigate2(IDispatch* disp, const WideString& url)
{
    TText text(url);
    VARIANT flags = Int(0), target = Empty(), post = Empty(), headers = Empty();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Raise(DISPID_BEFORENAVIGATE2, {Dispatch(disp), ByRef(&text.Value), ByRef(&flags), ByRef(&target), ByRef(&post),
                                   ByRef(&headers), BoolRef(&cancel)});
    // Compared with VARIANT_FALSE, so VARIANT_TRUE, which is -1, and other nonzero values count as
    // cancelled.
    return cancel != VARIANT_FALSE;
}

void TBrowserEvents::NavigateComplete2(IDispatch* disp, const WideString& url)
{
    TText text(url);
    Raise(DISPID_NAVIGATECOMPLETE2, {Dispatch(disp), ByRef(&text.Value)});
}

void TBrowserEvents::DocumentComplete(IDispatch* disp, const WideString& url)
{
    TText text(url);
    Raise(DISPID_DOCUMENTCOMPLETE, {Dispatch(disp), ByRef(&text.Value)});
}

void TBrowserEvents::CommandStateChange(Integer command, VARIANT_BOOL enable)
{
    VARIANT on;
    on.vt = VT_BOOL;
    on.boolVal = enable;
    Raise(DISPID_COMMANDSTATECHANGE, {Int(command), on});
}

void TBrowserEvents::StatusTextChange(const WideString& text)
{
    TText value(text);
    // Passes the BSTR by value; the TText still owns it and frees it after the event.
    Raise(DISPID_STATUSTEXTCHANGE, {value.Value});
}

void TBrowserEvents::ProgressChange(Integer progress, Integer progressMax)
{
    Raise(DISPID_PROGRESSCHANGE, {Int(progress), Int(progressMax)});
}

bool TBrowserEvents::NewWindow3(DWORD flags, const WideString& context, const WideString& url)
{
    IDispatch* newWindow = nullptr;
    VARIANT out;
    out.vt = VT_BYREF | VT_DISPATCH;
    out.ppdispVal = &newWindow;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    TText contextText(context), urlText(url);
    // Here the flags and both strings go by value, unlike in BeforeNavigate2; only the new
    // window's slot and Cancel can be written by the handler.
    Raise(DISPID_NEWWINDOW3, {out, BoolRef(&cancel), Int(static_cast<LONG>(flags)), contextText.Value, urlText.Value});
    return cancel != VARIANT_FALSE;
}
