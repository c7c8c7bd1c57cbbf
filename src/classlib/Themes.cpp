/*
 * Keeps one uxtheme handle per element, opened at first use and dropped together when the styles
 * change. DrawElement, HasTransparentParts and ContentRect get their handle from Theme, which asks
 * ThemesEnabled first, so a null handle is how they learn that styles are off. GetElementDetails
 * turns a control's state into the part and state numbers those methods take. UpdateThemes resets
 * the handles and the remembered answer, so the next call asks the system afresh.
 */
#include "Themes.h"

#include <shlwapi.h>
#include <vssym32.h>

KV_REGISTER(TThemeServices, c) {}

TThemeServices* ThemeServices()
{
    static TThemeServices* services = new TThemeServices;
    return services;
}

TThemeServices::~TThemeServices()
{
    UpdateThemes();
}

namespace {

// The version of comctl32 this program is bound to; 6 and up draws visual styles.
DWORD CommonControlsMajorVersion()
{
    HMODULE lib = GetModuleHandleA("comctl32.dll");
    if (!lib)
        return 0;
    auto get = reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetVersion")));
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    // A library without DllGetVersion, or one whose call fails, counts as version 0 and so keeps
    // styles off.
    return get && SUCCEEDED(get(&info)) ? info.dwMajorVersion : 0;
}

// Theme indexes this list with the element's value, so the order must be that of TThemedElement.
const wchar_t* const ElementClasses[teThemedElementCount] = {L"BUTTON", L"EDIT", L"TOOLTIP", L"WINDOW", L"SCROLLBAR"};

} // namespace

bool TThemeServices::ThemesEnabled()
{
    if (FEnabled < 0)
        FEnabled = IsThemeActive() && IsAppThemed() && CommonControlsMajorVersion() >= 6;
    return FEnabled > 0;
}

HTHEME TThemeServices::Theme(TThemedElement element)
{
    if (!ThemesEnabled() || element < 0 || element >= teThemedElementCount)
        return nullptr;
    // A handle that could not be opened stays null here, so the next call tries again.
    if (!FThemes[element])
        FThemes[element] = OpenThemeData(nullptr, ElementClasses[element]);
    return FThemes[element];
}

TThemedElementDetails TThemeServices::GetElementDetails(TThemedButton detail)
{
    // Indexed by the enum's value, so both orders must agree: tbPushButtonPressed is 2 and picks
    // PBS_PRESSED.
    static const int states[] = {PBS_NORMAL, PBS_HOT, PBS_PRESSED, PBS_DISABLED, PBS_DEFAULTED};
    return {teButton, BP_PUSHBUTTON, states[detail]};
}

TThemedElementDetails TThemeServices::GetElementDetails(TThemedEdit detail)
{
    static const int states[] = {ETS_NORMAL, ETS_HOT, ETS_SELECTED, ETS_DISABLED, ETS_FOCUSED, ETS_READONLY};
    return {teEdit, EP_EDITTEXT, states[detail]};
}

TThemedElementDetails TThemeServices::GetElementDetails(TThemedToolTip)
{
    return {teToolTip, TTP_STANDARD, TTSS_NORMAL};
}

TThemedElementDetails TThemeServices::GetElementDetails(TThemedScrollBar detail)
{
    return {teScrollBar, SBP_SIZEBOX, detail == tsSizeBoxLeftAlign ? SZB_LEFTALIGN : SZB_RIGHTALIGN};
}

void TThemeServices::DrawElement(HDC dc, const TThemedElementDetails& details, const TRect& r, const TRect* clip)
{
    if (HTHEME theme = Theme(details.Element))
        DrawThemeBackground(theme, dc, details.Part, details.State, &r, clip);
}

bool TThemeServices::HasTransparentParts(const TThemedElementDetails& details)
{
    HTHEME theme = Theme(details.Element);
    return theme && IsThemeBackgroundPartiallyTransparent(theme, details.Part, details.State);
}

TRect TThemeServices::ContentRect(HDC dc, const TThemedElementDetails& details, const TRect& r)
{
    // With styles off the result is r itself, with no border taken away.
    RECT content = r;
    if (HTHEME theme = Theme(details.Element))
        GetThemeBackgroundContentRect(theme, dc, details.Part, details.State, &r, &content);
    return content;
}

void TThemeServices::DrawParentBackground(HWND wnd, HDC dc, const TThemedElementDetails* details,
                                          bool onlyIfTransparent, const TRect* bounds)
{
    // Without details there is nothing to judge, so the parent paints. With styles off
    // HasTransparentParts answers false, so onlyIfTransparent then leaves the background alone.
    if (onlyIfTransparent && details && !HasTransparentParts(*details))
        return;
    RECT r = bounds ? static_cast<RECT>(*bounds) : RECT{};
    ::DrawThemeParentBackground(wnd, dc, bounds ? &r : nullptr);
}

void TThemeServices::UpdateThemes()
{
    for (HTHEME& theme : FThemes)
        if (theme)
            CloseThemeData(std::exchange(theme, nullptr));
    // Reset before the event fires, so a handler that draws or asks ThemesEnabled already gets the
    // new styles.
    FEnabled = -1;
    if (OnThemeChange)
        OnThemeChange(this);
}
