// Small routines the skinned controls share: the glyph-and-caption layout of a button, the
// parent's background painted into a control, two-colour frames, a black-and-white focus
// rectangle, a themed or classic push-button frame, the design-time outline, device contexts for
// non-client painting, conversions between client, window and screen coordinates, the size of
// an icon and the scaling of lengths to the screen's resolution. Stateless; user-interface thread.
#pragma once

#include "Controls.h"

// Where a button's glyph sits relative to its caption.
KV_ENUM(TKVButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom)

inline Integer IntMin(Integer a, Integer b) { return a < b ? a : b; }
inline Integer IntMax(Integer a, Integer b) { return b < a ? a : b; }

// The top-left corners of the glyph and the caption in a control of width x height, relative to
// its top-left corner. offset is added to every position (a pressed button's shift), margin keeps
// them from the edges and spacing lies between glyph and caption. An alignment outside its
// enumeration leaves the outputs it decides untouched.
void CalcButtonLayout(TKVButtonLayout layout, TAlignment alignment, TVerticalAlignment verticalAlignment,
                      Integer width, Integer height, Integer glyphWidth, Integer glyphHeight, Integer textWidth,
                      Integer textHeight, Integer offset, Integer margin, Integer spacing, Integer& glyphX,
                      Integer& glyphY, Integer& textX, Integer& textY);

// The window's answer to WM_QUERYUISTATE.
LRESULT QueryUIState(HWND wnd);
// False only when the window says focus rectangles are hidden (UISF_HIDEFOCUS).
bool IsFocusRectVisible(HWND wnd);

// Paints into dc, a device context of the control, what the control's parent paints under it:
// the parent receives WM_ERASEBKGND and WM_PAINT for that context, directly.
void DrawParentBackground(TControl* control, HDC dc);

// A one-pixel frame of outerColor inside rect and, unless innerColor is clNone or clWindowFrame,
// one of innerColor inside that, doubled on the left and top sides when highlight is set.
void DrawTwoColorFrame(HDC dc, const TRect& rect, TColor innerColor, TColor outerColor, bool highlight);

// The system's dotted focus rectangle, inverted against white and black.
void DrawFocusRectBW(TCanvas* canvas, const TRect& rect);
void DrawFocusRectBWDC(HDC dc, const TRect& rect);

// A push-button frame: the themed element when visual styles are on (with the parent's
// background behind it when eraseParent), else the classic frame, sunken while down.
void DrawButtonFrame(TControl* control, HDC dc, const TRect& rect, bool enabled, bool hot, bool down,
                     bool defaultA, bool defaultB, bool eraseParent);

// A device context for painting the non-client area: the whole window for region 0 or 1 (the
// WM_NCPAINT value for the whole frame), else the window clipped to the region, which stays the
// caller's. Released with ReleaseDC.
HDC GetNCPaintDC(HWND wnd, HRGN region);

// The dashed outline of a control while it is being designed; nothing at run time.
void DrawDesignFrame(TControl* control, TCanvas* canvas);

// A rectangle in the window's client coordinates to coordinates relative to the window's
// top-left corner; false (rect untouched) when the window's rectangle cannot be read.
bool ClientToWindowRect(HWND wnd, TRect& rect);
// Screen to window-relative coordinates and back; the point stays when the window's
// rectangle cannot be read.
void ScreenToWindowPoint(HWND wnd, TPoint& point);
void WindowToScreenPoint(HWND wnd, TPoint& point);

// A length at 96 pixels per inch scaled to the screen's pixels per inch, rounded to nearest.
Integer ScaleDPI(Integer value);
void ScaleDPIVar(Integer& value);

// The width and height of an icon's colour bitmap; (0, 0) for no icon or one without colour bitmap.
void GetIconSize(HICON icon, TSize& size);
