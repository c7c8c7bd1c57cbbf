// screenshot OUT.png: writes the whole screen of the current (virtual) display to a PNG file.
// `make run` uses it to show what the program drew when there is no display to look at.
#include <windows.h>
#include <gdiplus.h>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot OUT.png\n");
        return 2;
    }
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return 1;

    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(mem, old);

    // The PNG encoder's class identifier is fixed by GDI+.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    int rc = 1;
    {
        Gdiplus::Bitmap image(bmp, nullptr);
        if (image.Save(argv[1], &png, nullptr) == Gdiplus::Ok)
            rc = 0;
    }
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    Gdiplus::GdiplusShutdown(token);
    if (rc != 0)
        std::fprintf(stderr, "screenshot: could not write %ls\n", argv[1]);
    return rc;
}
