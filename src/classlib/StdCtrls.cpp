/*
 * Keeps the edit's settings in fields and carries them over to the system's EDIT window whenever
 * one exists. CreateParams turns the fields into window styles, and CreateWnd then sends the ones
 * that have no style. A setter whose setting has a window message sends it to a live window; the
 * ones that exist only as creation styles call RecreateWnd. Changes come back through CNCommand,
 * which passes them to Change and so to OnChange. AdjustHeight is called again after whatever
 * alters the font or the border.
 */
#include "StdCtrls.h"

KV_REGISTER(TCustomEdit, c)
{
    c.Message(CN_COMMAND, &TCustomEdit::CNCommand);
    c.Message(CM_FONTCHANGED, &TCustomEdit::CMFontChanged);
    c.Message(CM_CTL3DCHANGED, &TCustomEdit::CMCtl3DChanged);
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner)
{
    FControlStyle = {csCaptureMouse, csDesignInteractive, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight};
    FWidth = 121;
    FHeight = 25;
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
    // FAutoSize starts out true, so the height set above is replaced by one measured from the
    // font, unless the component is already loading.
    AdjustHeight();
}

void TCustomEdit::CreateParams(TCreateParams& params)
{
    TWinControl::CreateParams(params);
    CreateSubClass(params, "EDIT");
    params.Style |= ES_AUTOHSCROLL | ES_LEFT;
    if (FBorderStyle == bsSingle) {
        // The 3-D look is an extended style and the flat line an ordinary one, so only one of the
        // two is ever added.
        if (Ctl3D())
            params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            params.Style |= WS_BORDER;
    }
    if (FReadOnly)
        params.Style |= ES_READONLY;
    // EDIT hides its selection when it loses the focus unless told otherwise, hence the inverted
    // test.
    if (!FHideSelection)
        params.Style |= ES_NOHIDESEL;
    if (FOEMConvert)
        params.Style |= ES_OEMCONVERT;
    if (FCharCase == ecUpperCase)
        params.Style |= ES_UPPERCASE;
    else if (FCharCase == ecLowerCase)
        params.Style |= ES_LOWERCASE;
}

void TCustomEdit::CreateWnd()
{
    // The EDIT can report EN_CHANGE while it is being created with its text; CNCommand drops those
    // while this flag is set.
    FCreating = true;
    try {
        TWinControl::CreateWnd();
    } catch (...) {
        // Without this a failed creation would leave OnChange silenced.
        FCreating = false;
        throw;
    }
    FCreating = false;
    // A new window starts with the system's own limit, so this is sent after each creation. Zero
    // asks for the largest limit, not for an empty field.
    SendMessageA(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
    if (FPasswordChar)
        SendMessageA(FHandle, EM_SETPASSWORDCHAR, static_cast<unsigned char>(FPasswordChar), 0);
}

void TCustomEdit::Loaded()
{
    TWinControl::Loaded();
    // AdjustHeight does nothing while csLoading is set, so font and border values read from a form
    // take effect here.
    AdjustHeight();
}

void TCustomEdit::DoEnter()
{
    // A negative key state means the button is down: a click that brings the focus keeps its caret
    // position.
    if (FAutoSelect && !(GetKeyState(VK_LBUTTON) < 0))
        SelectAll();
    TWinControl::DoEnter();
}

void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::CNCommand(TMessage& m)
{
    // The notification code is in the high word of WParam.
    if (HIWORD(m.WParam) == EN_CHANGE && !FCreating)
        Change();
}

void TCustomEdit::AdjustHeight()
{
    if (!FAutoSize || ComponentState().Contains(csLoading))
        return;
    const TEXTMETRICA metrics = ScreenTextMetrics(Font());
    // Room for the sunken border and a pixel of air above and below the text.
    int border = FBorderStyle == bsSingle ? (Ctl3D() ? 8 : 6) * GetSystemMetrics(SM_CYBORDER) : 0;
    SetHeight(metrics.tmHeight + border);
}

void TCustomEdit::CMFontChanged(TMessage& m)
{
    TWinControl::CMFontChanged(m);
    AdjustHeight();
}

void TCustomEdit::CMCtl3DChanged(TMessage& m)
{
    TWinControl::CMCtl3DChanged(m);
    // The edge is chosen in CreateParams, so the window has to be made again.
    RecreateWnd();
    AdjustHeight();
}

void TCustomEdit::SetMaxLength(int v)
{
    // The limit holds for what the user types; text already longer is not cut.
    FMaxLength = v;
    if (HandleAllocated())
        SendMessageA(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(v), 0);
}

void TCustomEdit::SetReadOnly(bool v)
{
    FReadOnly = v;
    if (HandleAllocated())
        SendMessageA(FHandle, EM_SETREADONLY, v, 0);
}

void TCustomEdit::SetPasswordChar(char c)
{
    if (c == FPasswordChar)
        return;
    FPasswordChar = c;
    if (HandleAllocated()) {
        SendMessageA(FHandle, EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
        // Text already on screen has to be redrawn with the new mask.
        Invalidate();
    }
}

void TCustomEdit::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    RecreateWnd();
    AdjustHeight();
}

void TCustomEdit::SetAutoSize(bool v)
{
    FAutoSize = v;
    AdjustHeight();
}

void TCustomEdit::SetHideSelection(bool v)
{
    if (v == FHideSelection)
        return;
    FHideSelection = v;
    RecreateWnd();
}

void TCustomEdit::SetCharCase(TEditCharCase v)
{
    if (v == FCharCase)
        return;
    FCharCase = v;
    RecreateWnd();
}

void TCustomEdit::SetOEMConvert(bool v)
{
    if (v == FOEMConvert)
        return;
    FOEMConvert = v;
    RecreateWnd();
}

bool TCustomEdit::Modified()
{
    // The flag lives in the window alone, so an edit without one counts as unmodified.
    return HandleAllocated() && SendMessageA(FHandle, EM_GETMODIFY, 0, 0) != 0;
}

void TCustomEdit::SetModified(bool v)
{
    if (HandleAllocated())
        SendMessageA(FHandle, EM_SETMODIFY, v, 0);
}

void TCustomEdit::SelectAll()
{
    // The range from 0 to -1 means the whole text.
    if (HandleAllocated())
        SendMessageA(FHandle, EM_SETSEL, 0, -1);
}

int TCustomEdit::SelStart()
{
    DWORD start = 0;
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return static_cast<int>(start);
}

void TCustomEdit::SetSelStart(int v)
{
    // Equal start and end place the caret and drop any selection.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(v), v);
}

int TCustomEdit::SelLength()
{
    DWORD start = 0, end = 0;
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(end - start);
}

void TCustomEdit::SetSelLength(int v)
{
    int start = SelStart();
    // With the start at 2 and a length of 3 the selection runs from 2 to 5.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(start), start + v);
}
