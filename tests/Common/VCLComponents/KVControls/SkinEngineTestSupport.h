// Test support for the skin engine on disk: temporary skin folders beside an empty current
// directory of the test's own, and image files written into them.
#pragma once

#include "ChildProcess.h"
#include "ImagingTestData.h"
#include "SkinTestSupport.h"
#include "WideFileUtils.h"

// A temporary folder with an empty current directory "cwd" in it. The old current directory is
// put back, then everything is removed.
class TSkinFolders {
public:
    TSkinFolders()
    {
        std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr) + 1);
        GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        FSaved = buffer.data();
        FCwd = Make(L"cwd");
        SetCurrentDirectoryW(FCwd.c_str());
    }
    ~TSkinFolders() { SetCurrentDirectoryW(FSaved.c_str()); }
    TSkinFolders(const TSkinFolders&) = delete;
    TSkinFolders& operator=(const TSkinFolders&) = delete;

    // The folder below the root, made with its parents; with a trailing backslash.
    WideString Make(const WideString& relative) const
    {
        WideString path = FTemp.Path();
        size_t start = 0;
        while (start < relative.size()) {
            size_t end = relative.find(L'\\', start);
            if (end == WideString::npos)
                end = relative.size();
            path += relative.substr(start, end - start) + L"\\";
            CreateDirectoryW(path.c_str(), nullptr);
            start = end + 1;
        }
        return path;
    }
    // Writes a file below the root (its folders made first); its full path.
    WideString Write(const WideString& relative, const AnsiString& bytes) const
    {
        const size_t slash = relative.rfind(L'\\');
        if (slash != WideString::npos)
            Make(relative.substr(0, slash));
        return FTemp.WriteFile(relative, bytes);
    }
    // The root, with a trailing backslash.
    const WideString& Root() const { return FTemp.Path(); }
    const WideString& Cwd() const { return FCwd; }

private:
    TTempFolder FTemp;
    WideString FSaved;
    WideString FCwd;
};

// A Windows bitmap file of w x h in one colour.
inline AnsiString BitmapFile(int w, int h, TColor color)
{
    TOwned<TBitmap> b(New<TBitmap>());
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(color);
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    TMemoryStream s;
    b->SaveToStream(&s);
    return Bytes(s);
}

// A PNG file of w x h with alpha: every pixel argb.
inline AnsiString PngFile(int w, int h, ARGB argb)
{
    TOwned<TGPBitmap> b(MakeArgbBitmap(w, h, std::vector<ARGB>(static_cast<size_t>(w) * h, argb)));
    return Encode(b.get(), ImageFormatPNG);
}

// An uncompressed RGB TIFF of w x h with one page per colour (0x00BBGGRR), each page filled.
inline AnsiString TiffFile(int w, int h, const std::vector<TColor>& pages)
{
    AnsiString s = "II";
    auto put16 = [&](unsigned v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(42);
    put32(8);
    const unsigned entries = 9, pixels = static_cast<unsigned>(w * h), dataSize = pixels * 3;
    for (size_t page = 0; page < pages.size(); ++page) {
        const unsigned ifd = static_cast<unsigned>(s.size());
        const unsigned bitsPerSample = ifd + 2 + entries * 12 + 4;   // three shorts after the directory
        const unsigned data = bitsPerSample + 6;
        const unsigned next = page + 1 < pages.size() ? data + dataSize : 0;
        put16(entries);
        auto tag = [&](unsigned id, unsigned type, unsigned count, unsigned value) {
            put16(id);
            put16(type);
            put32(count);
            put32(value);
        };
        tag(256, 4, 1, static_cast<unsigned>(w));   // width
        tag(257, 4, 1, static_cast<unsigned>(h));   // height
        tag(258, 3, 3, bitsPerSample);               // 8, 8, 8
        tag(259, 3, 1, 1);                           // no compression
        tag(262, 3, 1, 2);                           // RGB
        tag(273, 4, 1, data);                        // strip offset
        tag(277, 3, 1, 3);                           // samples per pixel
        tag(278, 4, 1, static_cast<unsigned>(h));   // rows per strip
        tag(279, 4, 1, dataSize);                    // strip bytes
        put32(next);
        put16(8);
        put16(8);
        put16(8);
        const TColor c = pages[page];
        for (unsigned i = 0; i < pixels; ++i) {
            s.push_back(static_cast<char>(GetRValue(c)));
            s.push_back(static_cast<char>(GetGValue(c)));
            s.push_back(static_cast<char>(GetBValue(c)));
        }
    }
    return s;
}

// A skin file: the XML declaration and a root element around body.
inline AnsiString SkinText(const AnsiString& body) { return "<?xml version=\"1.0\"?>\r\n<Skin>" + body + "</Skin>"; }

// An engine of the test's own, freed with the object.
inline TOwned<TKVSkinEngine> NewEngine() { return TOwned<TKVSkinEngine>(New<TKVSkinEngine>(nullptr)); }

// The one SkinEngine reading a temporary skin folder "skin" with the files given, language 0.
// The engine's old folder and language are put back when the object goes (the old folder's
// default files load again).
class TSkinEngineFolder {
public:
    TSkinEngineFolder()
        : FSavedFolder(static_cast<TKVFileSkinReader*>(SkinEngine->Reader())->SkinFolder()),
          FSavedLangID(SkinEngine->LangID())
    {
        SkinEngine->SetLangID(0);
        SkinEngine->SetSkinFolder(FSkin);
    }
    ~TSkinEngineFolder()
    {
        SkinEngine->SetLangID(FSavedLangID);
        SkinEngine->SetSkinFolder(FSavedFolder);
    }
    TSkinEngineFolder(const TSkinEngineFolder&) = delete;
    TSkinEngineFolder& operator=(const TSkinEngineFolder&) = delete;

    // Writes a skin file (body inside the root element) into the skin folder.
    void Write(const WideString& name, const AnsiString& body) const { FFolders.Write(L"skin\\" + name, SkinText(body)); }

private:
    TSkinFolders FFolders;
    WideString FSkin = FFolders.Make(L"skin");
    WideString FSavedFolder;
    Integer FSavedLangID;
};
