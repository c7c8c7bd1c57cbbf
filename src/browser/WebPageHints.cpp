// The browser window's own hint display. Hosted, the window lives in another program's window, so
// the application's standard hints (which show only while one of our windows is in front) never
// appear: the form shows the application's hint in a hint window of its own, just below the
// mouse cursor, paced by two window timers of the form.
#include "WebPage.h"

#include <vector>

namespace {

// The row (counted from the top) of the lowest of rows rows of a bottom-up 1-bit mask that holds
// a pixel differing from blank (0xFF for an AND mask, 0x00 for an XOR mask); 0 when none does.
// Only the width's own bits of a row count: the rest of its last bytes is padding.
int LowestMarkedRow(const BYTE* mask, int width, int rows, size_t stride, BYTE blank)
{
    const size_t used = static_cast<size_t>(width + 7) / 8;
    const BYTE lastBits = static_cast<BYTE>(width % 8 ? 0xFF00 >> (width % 8) : 0xFF);
    for (int bottom = 0; bottom < rows; ++bottom) {
        const BYTE* row = mask + static_cast<size_t>(bottom) * stride;
        for (size_t i = 0; i < used; ++i) {
            BYTE bits = i + 1 == used ? lastBits : 0xFF;
            if ((row[i] ^ blank) & bits)
                return rows - 1 - bottom;
        }
    }
    return 0;
}

} // namespace

int CursorHeightMargin(HCURSOR cursor)
{
    int result = GetSystemMetrics(SM_CYCURSOR);
    ICONINFO info{};
    if (!cursor || !GetIconInfo(cursor, &info))
        return result;
    HDC dc = CreateCompatibleDC(nullptr);
    // The mask's own format first.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    if (dc && info.hbmMask && GetDIBits(dc, info.hbmMask, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) &&
        header.biBitCount == 1 && header.biWidth > 0 && header.biHeight != 0) {
        const int width = header.biWidth;
        const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        const size_t stride = static_cast<size_t>((width + 31) / 32) * 4;
        // Header, its two colour entries and the rows, read bottom row first.
        std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD) + stride * static_cast<size_t>(height));
        auto* bmi = reinterpret_cast<BITMAPINFO*>(block.data());
        bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi->bmiHeader.biWidth = width;
        bmi->bmiHeader.biHeight = height;
        bmi->bmiHeader.biPlanes = 1;
        bmi->bmiHeader.biBitCount = 1;
        bmi->bmiHeader.biCompression = BI_RGB;
        BYTE* bits = block.data() + sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
        if (GetDIBits(dc, info.hbmMask, 0, static_cast<UINT>(height), bits, bmi, DIB_RGB_COLORS) == height) {
            // A monochrome cursor's mask holds the AND mask above the XOR mask, each half the
            // height; a colour cursor's mask is the AND mask alone. Bottom row first, the AND
            // mask's rows come last.
            const bool monochrome = info.hbmColor == nullptr;
            const int rows = monochrome ? height / 2 : height;
            const BYTE* andMask = bits + stride * static_cast<size_t>(height - rows);
            int row = LowestMarkedRow(andMask, width, rows, stride, 0xFF);
            if (row == 0 && monochrome)
                row = LowestMarkedRow(bits, width, rows, stride, 0x00);
            result = row - static_cast<int>(info.yHotspot);
        }
    }
    if (dc)
        DeleteDC(dc);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return result;
}

int TfrmWebPage::GetCursorHeightMargin()
{
    return CursorHeightMargin(GetCursor());
}

void TfrmWebPage::AppHint(TObject*)
{
    // Stand-alone the application's own hints serve; a running timer keeps running.
    if (Hosted() && !Trim(Application->Hint()).empty())
        SetTimer(Handle(), TIMER_HINTSHOW, static_cast<UINT>(Application->HintPause()), nullptr);
}

void TfrmWebPage::WMTimer(TMessage& m)
{
    switch (m.WParam) {
    case TIMER_HINTSHOW: {
        KillTimer(Handle(), TIMER_HINTSHOW);
        const AnsiString& hint = Application->Hint();
        if (Trim(hint).empty() || !FHintWindow)
            return;
        TRect r = FHintWindow->CalcHintRect(ClientWidth(), hint);
        POINT p{0, 0};
        GetCursorPos(&p);
        r.Offset(p.x, p.y + FCursorMargin);
        FHintWindow->ActivateHint(r, hint);
        SetTimer(Handle(), TIMER_HINTHIDE, static_cast<UINT>(Application->HintHidePause()), nullptr);
        return;
    }
    case TIMER_HINTHIDE:
        KillTimer(Handle(), TIMER_HINTHIDE);
        if (FHintWindow)
            FHintWindow->ReleaseHandle();
        return;
    default:
        return;
    }
}
