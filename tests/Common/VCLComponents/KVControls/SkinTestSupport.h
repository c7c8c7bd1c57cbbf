// Test support for the skin model: an image source that stands in for the engine's cache and
// folder reader, an item that holds parts, skin text parsed into elements, pixel helpers, and
// the debugger output captured.
#pragma once

#include "DebugOutput.h"
#include "Forms.h"
#include "KVSkinEngine.h"
#include "Themes.h"
#include "TestGraphics.h"

#include <map>
#include <set>

struct TCaseless {
    bool operator()(const AnsiString& a, const AnsiString& b) const { return CompareText(a, b) < 0; }
};

// Sets the screen's resolution for one test and puts the real one back.
class TScreenResolution {
public:
    explicit TScreenResolution(int ppi) : FSaved(Screen->PixelsPerInch()) { Screen->SetPixelsPerInch(ppi); }
    ~TScreenResolution() { Screen->SetPixelsPerInch(FSaved); }

private:
    int FSaved;
};

// The engine's image cache and reader as the image references see them. Files holds the
// "image files" by name; a name in Damaged raises as a damaged bitmap file does, a name in
// neither raises as a missing one.
class TTestImageSource : public TSkinImageSource {
public:
    TSkinImage* FindImage(const AnsiString& name) override
    {
        if (FailFind)
            throw EOutOfMemory("Out of memory");
        auto it = Cache.find(name);
        return it == Cache.end() ? nullptr : it->second.get();
    }
    TSkinImage* AddImage(const AnsiString& name, TGraphic* graphic) override
    {
        TOwned<TSkinImage>& slot = Cache[name];
        if (slot) {
            Free(graphic);
            return slot.get();
        }
        slot.reset(New<TSkinImage>(0, graphic, name));
        return slot.get();
    }
    void RemoveImage(const AnsiString& name) override
    {
        ++Removes;
        Cache.erase(name);
    }
    TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                          BYTE kind) override
    {
        ++Loads;
        LastType = type;
        LastFolder = baseFolder;
        LastKind = kind;
        if (Damaged.count(name))
            throw EInvalidGraphic("Bitmap image is not valid");
        auto it = Files.find(name);
        if (it == Files.end())
            throw EFOpenError(Format("Cannot open file \"%s\". The system cannot find the file specified", name));
        if (kind != ikBitmap)
            return New<TPNGImage>();
        TBitmap* copy = New<TBitmap>();
        copy->Assign(it->second.get());
        return copy;
    }
    bool FirstLoadFailure(const AnsiString& name) override { return Reported.insert(name).second; }
    // A new skin load: the cache and the failure reports start again.
    void Reload()
    {
        Cache.clear();
        Reported.clear();
    }

    std::map<AnsiString, TOwned<TBitmap>, TCaseless> Files;
    std::set<AnsiString, TCaseless> Damaged;
    std::map<AnsiString, TOwned<TSkinImage>, TCaseless> Cache;
    std::set<AnsiString, TCaseless> Reported;
    bool FailFind = false;
    int Loads = 0;
    int Removes = 0;
    AnsiString LastType, LastFolder;
    BYTE LastKind = 0;
};

// The item a part belongs to: its engine, folder and image.
class TTestItem : public TSkinPartHost {
public:
    explicit TTestItem(TSkinImageSource* source) : Source(source), Image(New<TSkinImageRef>(source, nullptr)) {}
    TSkinImageSource* ImageSource() override { return Source; }
    AnsiString ImageFolder() override { return Folder; }
    TSkinImageRef* GetImageRef() override { return Image->IsGiven() ? Image.get() : nullptr; }
    Integer GetPartCount() override { return PartCount; }

    TSkinImageSource* Source;
    AnsiString Folder;
    TOwned<TSkinImageRef> Image;   // the item's (or its file's) image
    Integer PartCount = 0;
};

// A parsed skin fragment; Root() is its document element.
class TSkinXML {
public:
    explicit TSkinXML(const AnsiString& text) : FDoc(NewXMLDocumentFromText(AnsiToWide(text))) {}
    IXMLNode* Root() const { return FDoc ? FDoc->DocumentElement().get() : nullptr; }
    // The first child element of the root with that name.
    IXMLNode* Child(const wchar_t* name) const
    {
        IXMLNode* found = nullptr;
        ForEachChildElement(Root(), [&](IXMLNode* c) {
            if (!found && NodeHasName(c, name))
                found = c;
        });
        return found;
    }

private:
    IPtr<IXMLDocumentNode> FDoc;
};

// A part read from a Part element.
inline TOwned<TSkinItemPart> ReadPart(TTestItem& item, const AnsiString& partXml)
{
    TSkinXML xml(partXml);
    TOwned<TSkinItemPart> part(New<TSkinItemPart>(&item));
    part->LoadFromXML(xml.Root());
    return part;
}

// A 32-bit bitmap of w x h in one colour, every pixel opaque.
inline TOwned<TBitmap> SolidBitmap(int w, int h, TColor color)
{
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(color);
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    SetBitmapAlpha(b.get(), 255);
    return b;
}

// Fills a rectangle of a bitmap with a colour (alpha 255 for 32-bit bitmaps).
inline void FillCells(TBitmap* b, const TRect& r, TColor color)
{
    b->Canvas()->Brush()->SetColor(color);
    b->Canvas()->FillRect(r);
    SetBitmapRectAlpha(b, r, 255);
}

// The smallest rectangle holding every pixel that is not the background colour.
inline TRect PaintedArea(TBitmap& b, COLORREF background)
{
    TRect r(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (Px(b, x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r.left == INT32_MAX ? TRect() : r;
}

// The alpha byte of a 32-bit bitmap's pixel.
inline BYTE AlphaAt(TBitmap& b, int x, int y) { return static_cast<const BYTE*>(b.ScanLine(y))[x * 4 + 3]; }
