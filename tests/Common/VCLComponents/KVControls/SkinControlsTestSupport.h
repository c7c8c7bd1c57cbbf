// Test support for the skinned controls: a skin folder of the test's own with solid-colour
// images, made the engine's skin folder; a shown form to put controls on; reading the pixels a
// window shows.
#pragma once

#include "ChildProcess.h"
#include "Forms.h"
#include "KVSkinEngine.h"
#include "PumpMessages.h"
#include "TestGraphics.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <vector>

// A skin folder in a temporary folder. Images are horizontal strips of solid cells; skin files
// are XML texts. Use() makes the folder the engine's skin folder (the engine reloads "Controls"
// from it); the engine is emptied again when the object goes.
class TTestSkin {
public:
    ~TTestSkin()
    {
        if (FUsed)
            SkinEngine->Reload(0, 0, false);
    }

    // A 24-bit bitmap file of cells of cellWidth x cellHeight, one per colour, left to right.
    void Image(const char* name, const std::vector<TColor>& cells, int cellWidth, int cellHeight)
    {
        TOwned<TBitmap> b(New<TBitmap>());
        b->SetPixelFormat(pf24bit);
        b->SetSize(cellWidth * static_cast<int>(cells.size()), cellHeight);
        for (size_t i = 0; i < cells.size(); ++i) {
            b->Canvas()->Brush()->SetColor(cells[i]);
            b->Canvas()->FillRect(Bounds(static_cast<int>(i) * cellWidth, 0, cellWidth, cellHeight));
        }
        b->SaveToFile(FFolder.Path() + AnsiToWide(name));
    }
    // A bitmap file drawn by the caller.
    void Image(const char* name, TBitmap* bitmap) { bitmap->SaveToFile(FFolder.Path() + AnsiToWide(name)); }
    // A skin file: its items inside <Skin>.
    void File(const char* name, const std::string& items)
    {
        FFolder.WriteFile(AnsiToWide(name), "<?xml version=\"1.0\"?>\n<Skin>\n" + items + "\n</Skin>\n");
    }
    // The engine's skin folder becomes this one, its "Controls" loaded.
    void Use()
    {
        FUsed = true;
        SkinEngine->SetSkinFolder(FFolder.Path());
        SkinEngine->Reload(0, 0, true);
    }
    const std::wstring& Path() const { return FFolder.Path(); }

private:
    TTempFolder FFolder;
    bool FUsed = false;
};

// The engine's language for one test; language 0 again afterwards.
class TSkinLanguage {
public:
    explicit TSkinLanguage(Integer id) { SkinEngine->SetLangID(id); }
    ~TSkinLanguage() { SkinEngine->SetLangID(0); }
    TSkinLanguage(const TSkinLanguage&) = delete;
    TSkinLanguage& operator=(const TSkinLanguage&) = delete;
};

// Four states of one part, each a cell of the image: "<State .../>" x count.
inline std::string StateCells(int count, int cellWidth, int cellHeight, int top = 0)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "<State Left=\"" + std::to_string(i * cellWidth) + "\" Top=\"" + std::to_string(top) + "\" Width=\"" +
             std::to_string(cellWidth) + "\" Height=\"" + std::to_string(cellHeight) + "\"/>";
    return s;
}

// A form shown at a fixed place, without taking the focus from anyone but the test.
inline TOwned<TForm> ShownForm(int clientWidth, int clientHeight, TColor color = clLime)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(40, 40, clientWidth + 40, clientHeight + 60);
    form->SetClientWidth(clientWidth);
    form->SetClientHeight(clientHeight);
    form->SetColor(color);
    form->Show();
    Pump(50);
    return form;
}

// A form read from its form text; the named component of it.
inline TOwned<TForm> LoadForm(const char* formText)
{
    TStringStream text(formText);
    TStringStream binary;
    ObjectTextToBinary(&text, &binary);
    binary.SetPosition(0);
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    ReadComponentFromStream(&binary, form.get());
    return form;
}

// The bytes a component writes into a form stream.
inline AnsiString WriteForm(TComponent* root)
{
    TStringStream s;
    WriteComponentToStream(&s, root);
    return s.DataString();
}

// Paints what is pending, then the colour a window shows at a client point.
inline COLORREF WindowPixel(HWND wnd, int x, int y)
{
    RedrawWindow(wnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(wnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(wnd, dc);
    return c;
}

inline COLORREF RGBOf(TColor color)
{
    return ColorToRGB(color) & 0xFFFFFF;
}
