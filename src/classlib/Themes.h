// Visual styles through uxtheme: whether they are on, themed drawing of the elements the
// controls use (push buttons, edit fields, tool tips, the scroll bars' size box), and a parent's
// background drawn behind a control. When styles are off the callers draw the classic way;
// ThemesEnabled tells them which. The application window answers WM_THEMECHANGED with
// UpdateThemes, so the theme data follow the system's styles.
#pragma once

#include "Controls.h"

#include <uxtheme.h>

// The window classes whose theme data the elements come from.
enum TThemedElement { teButton, teEdit, teToolTip, teWindow, teScrollBar, teThemedElementCount };

struct TThemedElementDetails {
    TThemedElement Element = teButton;
    int Part = 0;
    int State = 0;
};

enum TThemedButton {
    tbPushButtonNormal, tbPushButtonHot, tbPushButtonPressed, tbPushButtonDisabled, tbPushButtonDefaulted
};
enum TThemedEdit {
    teEditTextNormal, teEditTextHot, teEditTextSelected, teEditTextDisabled, teEditTextFocused, teEditTextReadOnly
};
enum TThemedToolTip { tttStandardNormal };
// The size box in the corner between a window's two scroll bars, gripper at the right (the
// usual) or at the left (windows with the left-scroll-bar extended style).
enum TThemedScrollBar { tsSizeBoxRightAlign, tsSizeBoxLeftAlign };

class TThemeServices : public TObject {
    KV_CLASS(TThemeServices, TObject)
public:
    TThemeServices() = default;
    ~TThemeServices() override;

    // Visual styles are active for this program: the system has them on and the program runs
    // with the common controls that draw them.
    bool ThemesEnabled();
    // The theme data of an element's window class; nullptr with styles off.
    HTHEME Theme(TThemedElement element);

    TThemedElementDetails GetElementDetails(TThemedButton detail);
    TThemedElementDetails GetElementDetails(TThemedEdit detail);
    TThemedElementDetails GetElementDetails(TThemedToolTip detail);
    TThemedElementDetails GetElementDetails(TThemedScrollBar detail);

    void DrawElement(HDC dc, const TThemedElementDetails& details, const TRect& r, const TRect* clip = nullptr);
    bool HasTransparentParts(const TThemedElementDetails& details);
    // The rectangle inside an element's border.
    TRect ContentRect(HDC dc, const TThemedElementDetails& details, const TRect& r);
    // Has the parent of wnd paint its background into dc, in wnd's coordinates (only when the
    // element has transparent parts, if onlyIfTransparent).
    void DrawParentBackground(HWND wnd, HDC dc, const TThemedElementDetails* details, bool onlyIfTransparent,
                              const TRect* bounds = nullptr);
    // Forgets the theme data after the system's styles changed (WM_THEMECHANGED).
    void UpdateThemes();

    TNotifyEvent OnThemeChange;

private:
    HTHEME FThemes[teThemedElementCount] = {};
    int FEnabled = -1;   // -1 not yet asked
};

// The one theme service of the program.
TThemeServices* ThemeServices();
