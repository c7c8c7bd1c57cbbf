/*
 * Wraps the system's web browser control as a component, in two directions. Calls go out through
 * DefaultInterface, which makes the control when needed, and their results pass through OleCheck.
 * Events come in through InvokeEvent, called by the sink of TOleControl, which unpacks the raw
 * arguments with TEventArgs and calls the matching handler. Some handler arguments refer directly
 * to the control's own variables, so a handler's answer is in place as soon as it returns.
 */
#include "SHDocVw.h"

#include <exdispid.h>

KV_REGISTER(TCustomWebBrowser, c)
{
    // Each event published here has its case in InvokeEvent; a new event needs both.
    c.Property("OnBeforeNavigate2", &TCustomWebBrowser::OnBeforeNavigate2);
    c.Property("OnNavigateComplete2", &TCustomWebBrowser::OnNavigateComplete2);
    c.Property("OnDocumentComplete", &TCustomWebBrowser::OnDocumentComplete);
    c.Property("OnCommandStateChange", &TCustomWebBrowser::OnCommandStateChange);
    c.Property("OnStatusTextChange", &TCustomWebBrowser::OnStatusTextChange);
    c.Property("OnProgressChange", &TCustomWebBrowser::OnProgressChange);
    c.Property("OnNewWindow3", &TCustomWebBrowser::OnNewWindow3);
    c.Property("OnWindowClosing", &TCustomWebBrowser::OnWindowClosing);
}

TCustomWebBrowser::TCustomWebBrowser(TComponent* owner) : TOleControl(owner, CLSID_WebBrowser, DIID_DWebBrowserEvents2)
{
}

IWebBrowser2* TCustomWebBrowser::DefaultInterface()
{
    // OleObject is asked on every call, so the control exists before the cached interface is used.
    // The interface is queried once and returned without an extra reference: callers must not
    // release it.
    IUnknown* control = OleObject();
    if (!FBrowser)
        OleCheck(control->QueryInterface(IID_IWebBrowser2, FBrowser.PutVoid()));
    return FBrowser.Get();
}

void TCustomWebBrowser::Navigate(const WideString& url)
{
    // An empty variant stands for an optional argument left out.
    VARIANT empty;
    VariantInit(&empty);
    Navigate(url, empty, empty, empty, empty);
}

void TCustomWebBrowser::Navigate(const WideString& url, const VARIANT& flags, const VARIANT& targetFrameName,
                                 const VARIANT& postData, const VARIANT& headers)
{
    // Built from pointer and length, so the text needs no terminating zero.
    BSTR text = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    // These are shallow copies: what they point to still belongs to the caller, so they are not
    // cleared here.
    VARIANT args[4] = {flags, targetFrameName, postData, headers};   // the control may not write them
    HRESULT hr = DefaultInterface()->Navigate(text, &args[0], &args[1], &args[2], &args[3]);
    // Freed before the check, because OleCheck leaves by an exception when the call failed.
    SysFreeString(text);
    OleCheck(hr);
}

void TCustomWebBrowser::GoBack()
{
    OleCheck(DefaultInterface()->GoBack());
}

void TCustomWebBrowser::GoForward()
{
    OleCheck(DefaultInterface()->GoForward());
}

void TCustomWebBrowser::Refresh()
{
    OleCheck(DefaultInterface()->Refresh());
}

void TCustomWebBrowser::Refresh2(const VARIANT& level)
{
    // The method wants a pointer to a variable it could write to, which the const argument cannot
    // give.
    VARIANT copy = level;
    OleCheck(DefaultInterface()->Refresh2(&copy));
}

void TCustomWebBrowser::Stop()
{
    OleCheck(DefaultInterface()->Stop());
}

bool TCustomWebBrowser::Silent()
{
    VARIANT_BOOL silent = VARIANT_FALSE;
    OleCheck(DefaultInterface()->get_Silent(&silent));
    // VARIANT_TRUE is -1, not 1, so the value is compared with VARIANT_FALSE instead of with true.
    return silent != VARIANT_FALSE;
}

void TCustomWebBrowser::SetSilent(bool silent)
{
    OleCheck(DefaultInterface()->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE));
}

TComPtr<IDispatch> TCustomWebBrowser::Application()
{
    // The reference the control hands out goes into the smart pointer and is released with it.
    TComPtr<IDispatch> result;
    OleCheck(DefaultInterface()->get_Application(result.Put()));
    return result;
}

TComPtr<IDispatch> TCustomWebBrowser::Document()
{
    TComPtr<IDispatch> result;
    HRESULT hr = DefaultInterface()->get_Document(result.Put());
    // No document yet is no error.
    if (FAILED(hr) && hr != E_FAIL && hr != E_NOINTERFACE)
        OleError(hr);
    // Empty while there is no document, so callers must test it before use.
    return result;
}

WideString TCustomWebBrowser::LocationURL()
{
    BSTR url = nullptr;
    OleCheck(DefaultInterface()->get_LocationURL(&url));
    // A null BSTR is a valid empty string. The text is copied by its stored length, then the BSTR,
    // which belongs to the caller, is freed.
    WideString result = url ? WideString(url, SysStringLen(url)) : WideString();
    SysFreeString(url);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Events. The arguments of an event arrive last first in DISPPARAMS; by-reference ones point to
// the caller's variables, so a handler's answer (Cancel) goes back to the control.

namespace {

// A variant converted to another type, released with the object.
struct TConverted {
    TConverted(const VARIANT& src, VARTYPE type)
    {
        // The target must be a valid variant before the conversion, which clears it first. After a
        // failed conversion it can still be cleared by the destructor.
        VariantInit(&Value);
        // The source is only read, whatever the declaration says.
        Ok = SUCCEEDED(VariantChangeType(&Value, const_cast<VARIANT*>(&src), 0, type));
    }
    ~TConverted() { VariantClear(&Value); }
    // A copy would hold the same string or object and release it a second time.
    TConverted(const TConverted&) = delete;
    TConverted& operator=(const TConverted&) = delete;
    VARIANT Value;
    bool Ok;
};

class TEventArgs {
public:
    explicit TEventArgs(DISPPARAMS& params) : FParams(params) {}
    // Must be asked before an argument is fetched: the index arithmetic below is unsigned and
    // would wrap for a missing argument.
    bool Has(UINT count) const { return FParams.cArgs >= count; }

    // Argument index (0 the first), a by-reference variant followed to its value.
    const VARIANT& Value(UINT index) const
    {
        // With 7 arguments, index 0 is rgvarg[6] and index 6 is rgvarg[0].
        const VARIANT& v = FParams.rgvarg[FParams.cArgs - 1 - index];
        return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
    }
    Integer Int(UINT index) const
    {
        TConverted v(Value(index), VT_I4);
        // An argument that cannot be converted counts as 0 here, as false in Bool and as empty
        // text in Text, so a handler is still called.
        return v.Ok ? v.Value.lVal : 0;
    }
    VARIANT_BOOL Bool(UINT index) const
    {
        TConverted v(Value(index), VT_BOOL);
        return v.Ok ? v.Value.boolVal : VARIANT_FALSE;
    }
    WideString Text(UINT index) const
    {
        TConverted v(Value(index), VT_BSTR);
        // The string is copied out before the converted variant releases it at the end of the
        // function.
        return v.Ok && v.Value.bstrVal ? WideString(v.Value.bstrVal, SysStringLen(v.Value.bstrVal)) : WideString();
    }
    IDispatch* Dispatch(UINT index) const
    {
        // The pointer is borrowed from the arguments without a reference; a handler that keeps it
        // must add its own. Any other type gives nullptr.
        const VARIANT& v = Value(index);
        if (v.vt == VT_DISPATCH)
            return v.pdispVal;
        if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal)
            return *v.ppdispVal;
        return nullptr;
    }
    // The caller's Boolean, or fallback (set to the value) when it was not passed by reference.
    VARIANT_BOOL& BoolRef(UINT index, VARIANT_BOOL& fallback) const
    {
        // Reads the raw argument, as the way it was passed matters here: a reference to a Boolean,
        // a reference to a variant holding one, or a plain value. Only in the last case does the
        // handler's answer go nowhere but into fallback.
        VARIANT& v = FParams.rgvarg[FParams.cArgs - 1 - index];
        if (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal)
            return *v.pboolVal;
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal && v.pvarVal->vt == VT_BOOL)
            return v.pvarVal->boolVal;
        fallback = Bool(index);
        return fallback;
    }
    // The caller's dispatch pointer (an out parameter), or nullptr.
    IDispatch** DispatchRef(UINT index) const
    {
        VARIANT& v = FParams.rgvarg[FParams.cArgs - 1 - index];
        // Only a true reference to a dispatch pointer counts, since the result is there to be
        // written to.
        return v.vt == (VT_BYREF | VT_DISPATCH) ? v.ppdispVal : nullptr;
    }

private:
    DISPPARAMS& FParams;
};

} // namespace

void TCustomWebBrowser::InvokeEvent(DISPID dispid, DISPPARAMS& params)
{
    TEventArgs args(params);
    // Gives BoolRef a variable that outlives the handler call. An event uses it for one argument
    // at most, so sharing it is enough.
    VARIANT_BOOL fallback = VARIANT_FALSE;
    switch (dispid) {
    case DISPID_BEFORENAVIGATE2:
        // Without a handler nothing is decoded, and an event with too few arguments is dropped.
        // The same two tests guard each case.
        if (OnBeforeNavigate2 && args.Has(7))
            OnBeforeNavigate2(this, args.Dispatch(0), args.Value(1), args.Value(2), args.Value(3), args.Value(4),
                              args.Value(5), args.BoolRef(6, fallback));
        break;
    case DISPID_NAVIGATECOMPLETE2:
        if (OnNavigateComplete2 && args.Has(2))
            OnNavigateComplete2(this, args.Dispatch(0), args.Value(1));
        break;
    case DISPID_DOCUMENTCOMPLETE:
        if (OnDocumentComplete && args.Has(2))
            OnDocumentComplete(this, args.Dispatch(0), args.Value(1));
        break;
    case DISPID_COMMANDSTATECHANGE:
        if (OnCommandStateChange && args.Has(2))
            OnCommandStateChange(this, args.Int(0), args.Bool(1));
        break;
    case DISPID_STATUSTEXTCHANGE:
        if (OnStatusTextChange && args.Has(1))
            OnStatusTextChange(this, args.Text(0));
        break;
    case DISPID_PROGRESSCHANGE:
        if (OnProgressChange && args.Has(2))
            OnProgressChange(this, args.Int(0), args.Int(1));
        break;
    case DISPID_NEWWINDOW3:
        if (OnNewWindow3 && args.Has(5)) {
            // The handler works on a local copy of the pointer, and the value from before the call
            // shows whether it was replaced. If it was not, the control's variable is left alone.
            IDispatch** out = args.DispatchRef(0);
            IDispatch* disp = out ? *out : nullptr;
            IDispatch* before = disp;
            OnNewWindow3(this, disp, args.BoolRef(1, fallback), static_cast<DWORD>(args.Int(2)), args.Text(3),
                         args.Text(4));
            // A handler that hands over another window's object gives the control a reference.
            if (out && disp != before) {
                // The receiver of an out parameter releases it, so the reference is added before
                // the pointer is stored. Replacing it with nullptr needs none.
                if (disp)
                    disp->AddRef();
                *out = disp;
            }
        }
        break;
    case DISPID_WINDOWCLOSING:
        if (OnWindowClosing && args.Has(2))
            OnWindowClosing(this, args.Bool(0), args.BoolRef(1, fallback));
        break;
    // Other events of the interface are ignored; the sink still reports success to the control.
    default:
        break;
    }
}
