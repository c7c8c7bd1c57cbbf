/*
 * Hosts an ActiveX control inside a window and ties its life to that window. CreateWnd, OleObject
 * and the reading of ControlData all lead to CreateControl, which makes the control from its class
 * identifier and the bytes in FControlData, then connects an event sink. Events run from the
 * control through the sink's Invoke to the virtual InvokeEvent. When the window goes, DestroyWnd
 * saves the state into FControlData first, disconnects and releases the control second, and
 * destroys the window last, so a new window can start from the saved state.
 */
#include "OleCtrls.h"

#include <atomic>

namespace {

// The exports of atl.dll that host a control on a window of ours.
using TAtlAxWinInit = BOOL(WINAPI*)();
using TAtlAxCreateControlEx = HRESULT(WINAPI*)(LPCOLESTR name, HWND wnd, IStream* stream, IUnknown** container,
                                                IUnknown** control, REFIID sinkId, IUnknown* sink);

TAtlAxCreateControlEx AtlCreateControl()
{
    // The lookup runs once per process and its result is kept, failure included: after a failed
    // load each later call throws without trying again. The library stays loaded because the
    // function pointer is kept.
    static const TAtlAxCreateControlEx create = []() -> TAtlAxCreateControlEx {
        HMODULE atl = LoadLibraryA("atl.dll");
        if (!atl)
            return nullptr;
        auto init = reinterpret_cast<TAtlAxWinInit>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
        auto create = reinterpret_cast<TAtlAxCreateControlEx>(
            reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxCreateControlEx")));
        // AtlAxWinInit must have succeeded before the host is used, so its failure counts as the
        // library being absent.
        if (!init || !create || !init())
            return nullptr;
        return create;
    }();
    if (!create)
        throw EOleError("The ActiveX control host (atl.dll) is not available");
    return create;
}

TComPtr<IStream> StreamOf(const std::string& bytes)
{
    TComPtr<IStream> stream;
    // A stream on global memory needs a movable block, which is why the bytes are copied under a
    // lock.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory)
        throw EOutOfMemory("Out of memory");
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    // With TRUE the stream owns the block and frees it on its last release. Only when no stream
    // was made is the block still ours to free.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, stream.Put()))) {
        GlobalFree(memory);
        throw EOutOfMemory("Out of memory");
    }
    return stream;
}

} // namespace

// The dispatch interface the control calls with its events. It holds no reference to the
// control object of ours: Detach cuts the tie before the control goes.
class TOleControl::TEventSink final : public IDispatch {
public:
    // The count starts at 1, the creator's reference, which CreateControl either keeps in
    // FEventSink or releases.
    TEventSink(TOleControl* control, const IID& eventsId) : FControl(control), FEventsId(eventsId) {}
    void Detach() { FControl = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // A connection point asks the sink for its own event interface, so FEventsId must be
        // answered too. Such an interface is called through IDispatch, so the same pointer serves
        // for all three.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == FEventsId) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is held in a local, as the member is gone after delete.
        ULONG n = --FRefs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        // The control may hold its reference to the sink after Detach; late events are then
        // accepted and dropped.
        if (!FControl || !params)
            return S_OK;
        // Nothing raised by a handler, or by the report of it, crosses back into the control.
        try {
            FControl->InvokeEvent(dispid, *params);
        } catch (...) {
            HandleWindowException(FControl);
        }
        return S_OK;
    }

private:
    std::atomic<ULONG> FRefs{1};
    TOleControl* FControl;
    IID FEventsId;
};

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TOleControl, c)
{
    // Plain and system keys share their handlers, so accelerators with Alt reach the control as
    // well.
    c.Message(CN_KEYDOWN, &TOleControl::CNKeyDown);
    c.Message(CN_SYSKEYDOWN, &TOleControl::CNKeyDown);
    c.Message(CN_CHAR, &TOleControl::CNChar);
    c.Message(CN_SYSCHAR, &TOleControl::CNChar);
    c.Message(WM_SETFOCUS, &TOleControl::WMSetFocus);
}

TOleControl::TOleControl(TComponent* owner, const CLSID& classId, const IID& eventsId)
    : TWinControl(owner), FClassId(classId), FEventsId(eventsId)
{
    SetTabStop(true);
}

TOleControl::~TOleControl()
{
    // Does nothing after BeforeDestruction has run. A virtual call from here would no longer reach
    // a derived ControlDestroying, so the real work has to happen in BeforeDestruction.
    DestroyControl();
}

void TOleControl::BeforeDestruction()
{
    // The control lets go of our window and sink before the window goes.
    DestroyControl();
    TWinControl::BeforeDestruction();
}

IUnknown* TOleControl::OleObject()
{
    // Making the window normally makes the control too, through CreateWnd. The second step serves
    // a window that exists without its control. The returned pointer is borrowed.
    HandleNeeded();
    if (!FControl)
        CreateControl();
    return FControl.Get();
}

HWND TOleControl::ControlWindow()
{
    HWND wnd = nullptr;
    if (auto inPlace = FControl.As<IOleInPlaceObject>(IID_IOleInPlaceObject))
        if (FAILED(inPlace->GetWindow(&wnd)))
            wnd = nullptr;
    return wnd;
}

// The base class knows no events; a descendant decodes those of its control.
void TOleControl::InvokeEvent(DISPID, DISPPARAMS&) {}

void TOleControl::CreateWnd()
{
    // The window comes first, since the control is attached to its handle.
    TWinControl::CreateWnd();
    CreateControl();
}

void TOleControl::DestroyWnd()
{
    // The state can only be read while the control lives, and the control must be let go while its
    // window still exists.
    SaveControlData();
    DestroyControl();
    TWinControl::DestroyWnd();
}

void TOleControl::CreateControl()
{
    // Makes repeated calls harmless: an existing control is kept, and without a window there is
    // nothing to attach to.
    if (FControl || !HandleAllocated())
        return;
    TAtlAxCreateControlEx create = AtlCreateControl();
    // The text form of a GUID has 38 characters, 39 with the terminating zero, so it fits.
    wchar_t classId[40] = {};
    StringFromGUID2(FClassId, classId, 40);
    TComPtr<IUnknown> container, control;
    TComPtr<IStream> stream;
    if (!FControlData.empty())
        stream = StreamOf(FControlData);
    // The host gets no sink here; events are connected separately below, with a cookie kept for
    // disconnecting.
    HRESULT hr = create(classId, FHandle, stream.Get(), container.Put(), control.Put(), IID_NULL, nullptr);
    if (FAILED(hr) && stream)   // a stored state the control cannot read: its defaults then
        hr = create(classId, FHandle, nullptr, container.Put(), control.Put(), IID_NULL, nullptr);
    // Success without a control is a failure as well, reported as E_NOINTERFACE. An error code
    // without a system text appears as "OLE error" and eight hex digits.
    if (FAILED(hr) || !control) {
        AnsiString reason = SysErrorMessage(static_cast<DWORD>(hr));
        throw EOleSysError(Format("Cannot create the ActiveX control %s: %s", GUIDToString(FClassId),
                                  reason.empty() ? "OLE error " + IntToHex(static_cast<unsigned>(hr), 8) : reason),
                           FAILED(hr) ? hr : E_NOINTERFACE);
    }
    FControl = control;
    FContainer = container;
    // Events: a sink on the control's default source interface.
    if (auto points = FControl.As<IConnectionPointContainer>(IID_IConnectionPointContainer)) {
        TComPtr<IConnectionPoint> point;
        // A control without this event interface is still usable; it just sends no events.
        if (SUCCEEDED(points->FindConnectionPoint(FEventsId, point.Put()))) {
            auto* sink = new TEventSink(this, FEventsId);
            // Advise takes its own reference. On success ours stays in FEventSink for Detach; on
            // failure releasing it deletes the sink.
            if (SUCCEEDED(point->Advise(sink, &FEventsCookie))) {
                FEventsPoint = point;
                FEventSink = sink;
            } else
                sink->Release();
        }
    }
}

// May be called repeatedly: everything let go is cleared, so a second call finds nothing to do.
void TOleControl::DestroyControl()
{
    // Comes first, while the control is still connected, so that a descendant can give up the
    // interfaces it took.
    if (FControl)
        ControlDestroying();
    if (FEventsPoint) {
        FEventsPoint->Unadvise(FEventsCookie);
        FEventsPoint.Reset();
        FEventsCookie = 0;
    }
    if (FEventSink) {
        // Detached before it is released, because the control may keep the sink alive longer than
        // this object.
        FEventSink->Detach();
        std::exchange(FEventSink, nullptr)->Release();
    }
    if (auto inPlace = FControl.As<IOleInPlaceObject>(IID_IOleInPlaceObject))
        inPlace->InPlaceDeactivate();
    // The host lets go of the control when our window goes.
    FControl.Reset();
    FContainer.Reset();
}

void TOleControl::SaveControlData()
{
    // Every early return leaves FControlData as it was, so the last good state survives a control
    // that is absent or fails to save.
    auto persist = FControl.As<IPersistStreamInit>(IID_IPersistStreamInit);
    if (!persist)
        return;
    TComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put())) || FAILED(persist->Save(stream.Get(), TRUE)))
        return;   // a control that cannot save keeps the state it was made with
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(GetHGlobalFromStream(stream.Get(), &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return;
    if (const void* p = GlobalLock(memory)) {
        // The length comes from Stat, since the memory block behind the stream can be larger than
        // the bytes written.
        FControlData.assign(static_cast<const char*>(p), static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
    }
}

void TOleControl::DefineProperties(TFiler* filer)
{
    TWinControl::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "ControlData",
        [this](TStream* s) {
            // The stored bytes must be in place before the control is made, as CreateControl hands
            // them over. Without a parent the control waits for its window.
            FControlData.assign(static_cast<size_t>(s->Size()), '\0');
            s->ReadBuffer(FControlData.data(), static_cast<Integer>(FControlData.size()));
            // The control is made at once, in the window of its parent: the form's window comes
            // into being while its resource is still being read.
            if (Parent())
                OleObject();
        },
        [this](TStream* s) {
            // Refreshes the bytes from the living control, so the form stores its present state
            // and not the one it was loaded with.
            SaveControlData();
            s->WriteBuffer(FControlData.data(), static_cast<Integer>(FControlData.size()));
        },
        !FControlData.empty() || FControl);
}

bool TOleControl::TranslateAccelerator(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto active = FControl.As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
    if (!active)
        return false;
    // The handlers get only the message and its parameters, so the rest of the MSG is rebuilt.
    // Casting to short keeps negative screen positions: a low word of 0xFFF6 is -10, not 65526.
    DWORD pos = GetMessagePos();
    MSG m{GetFocus(), msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()),
          {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))}};
    // S_OK alone means the control used the key; S_FALSE is a success code too, but means it did
    // not.
    return active->TranslateAccelerator(&m) == S_OK;
}

void TOleControl::CNKeyDown(TMessage& m)
{
    TWinControl::CNKeyDown(m);
    // The base class goes first, and a key it has handled is not offered to the control. The
    // control expects the original message number, so CN_BASE is taken off.
    if (!m.Result && TranslateAccelerator(m.Msg - CN_BASE, m.WParam, m.LParam))
        m.Result = 1;
}

void TOleControl::CNChar(TMessage& m)
{
    TWinControl::CNChar(m);
    if (!m.Result && TranslateAccelerator(m.Msg - CN_BASE, m.WParam, m.LParam))
        m.Result = 1;
}

void TOleControl::WMSetFocus(TMessage& m)
{
    TWinControl::WMSetFocus(m);
    // The focus belongs inside the control: it becomes UI-active and takes it.
    auto object = FControl.As<IOleObject>(IID_IOleObject);
    if (!object)
        return;
    // The site is handed back to the control with the verb; it stays null if the control has none.
    TComPtr<IOleClientSite> site;
    object->GetClientSite(site.Put());
    RECT r = ClientRect();
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site.Get(), 0, FHandle, &r);
}
