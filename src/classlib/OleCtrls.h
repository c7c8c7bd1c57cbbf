// ActiveX controls in windows of the class library.
//
// The control is hosted by the system's ATL control host (atl.dll, part of every Windows),
// attached to the TOleControl's own window: the host is the control's client site, in-place
// site and frame, answers its ambient properties and sizes it with the window. TOleControl adds
// what the class library owes its users: creation by class identifier with the state stored in
// the form resource ("ControlData"), an event sink on the control's default source interface,
// the control's keyboard accelerators after the form's short-cuts, focus, and a tear-down that
// lets go of the control before its window goes.
#pragma once

#include "ComObj.h"
#include "Controls.h"

#include <ocidl.h>

class TOleControl : public TWinControl {
    KV_CLASS(TOleControl, TWinControl)
public:
    // The control of classId, whose events arrive through the dispatch interface eventsId.
    TOleControl(TComponent* owner, const CLSID& classId, const IID& eventsId);
    ~TOleControl() override;
    void BeforeDestruction() override;

    const CLSID& ClassId() const { return FClassId; }
    // The control, made (with the window) when it does not exist yet. EOleSysError naming the
    // class identifier when it cannot be made.
    IUnknown* OleObject();
    bool ControlCreated() const { return static_cast<bool>(FControl); }
    // The control's window inside ours, once it is in-place active; nullptr otherwise.
    HWND ControlWindow();
    // Decodes one event of the default source interface; the event sink calls it.
    virtual void InvokeEvent(DISPID dispid, DISPPARAMS& params);

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void DefineProperties(TFiler* filer) override;
    // Keys: the form's short-cuts first, then the control's accelerators.
    // The control is about to be let go (its window goes): interfaces taken from it must go too.
    virtual void ControlDestroying() {}
    void CNKeyDown(TMessage& m);
    void CNChar(TMessage& m);
    void WMSetFocus(TMessage& m);

private:
    class TEventSink;
    void CreateControl();
    void DestroyControl();
    // The control's own state, kept for the form resource and for a new window.
    void SaveControlData();
    bool TranslateAccelerator(UINT msg, WPARAM wParam, LPARAM lParam);

    CLSID FClassId;
    IID FEventsId;
    TComPtr<IUnknown> FControl;
    TComPtr<IUnknown> FContainer;
    TComPtr<IConnectionPoint> FEventsPoint;
    TEventSink* FEventSink = nullptr;
    DWORD FEventsCookie = 0;
    std::string FControlData;
};
