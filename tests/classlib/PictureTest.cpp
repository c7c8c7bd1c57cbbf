// Icons and the picture with its registry of file formats, on real files.
#include "Graphics.h"
#include "ChildProcess.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

#include <cstring>

// A graphic class of the tests' own, to register for an extension.
class TTestGraphic : public TBitmap {
    // Adds nothing to TBitmap, so it reads the same .bmp data; a test can tell which class the
    // registry chose only by comparing ClassType().
    KV_CLASS(TTestGraphic, TBitmap)
};
KV_REGISTER(TTestGraphic, c) {}

namespace {

// A .ico file of one 32-bit image of size n: its left half `color`, its right half transparent
// (by mask and alpha).
AnsiString IconFile(int n, COLORREF color)
{
    // Each row of the one-bit mask is padded to a multiple of 32 bits: n = 16 gives 47 / 32 * 4 =
    // 4 bytes, n = 33 would give 8.
    const int maskRow = (n + 31) / 32 * 4;
    // Both buffers start as zeros, so the loop sets only what differs: the right half keeps alpha
    // 0, and the left half keeps mask bits 0, which mean opaque.
    std::string pixels(static_cast<size_t>(n) * n * 4, '\0'), mask(static_cast<size_t>(maskRow) * n, '\0');
    // Bitmap rows are stored bottom-up, but every row here is the same, so y needs no flipping.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            size_t p = (static_cast<size_t>(y) * n + x) * 4;
            if (x < n / 2) {
                // The bytes of a 32-bit pixel go blue, green, red, alpha.
                pixels[p] = static_cast<char>(GetBValue(color));
                pixels[p + 1] = static_cast<char>(GetGValue(color));
                pixels[p + 2] = static_cast<char>(GetRValue(color));
                pixels[p + 3] = static_cast<char>(0xFF);
            } else
                mask[static_cast<size_t>(y) * maskRow + x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = n;
    ih.biHeight = 2 * n;   // the image above its mask
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    ih.biSizeImage = static_cast<DWORD>(pixels.size() + mask.size());
    // The image data follow the 6-byte header and one 16-byte entry, so they start at 22. For n =
    // 16, bytes is 40 + 1024 + 64 = 1128 and the whole file has 1150.
    DWORD bytes = static_cast<DWORD>(sizeof ih + pixels.size() + mask.size()), offset = 6 + 16;
    // The length is passed explicitly because the literal starts with a zero byte and would
    // otherwise end there.
    AnsiString file("\0\0\1\0\1\0", 6);
    // Width, height, planes 1 and 32 bits per pixel; the last eight bytes stay zero until the size
    // and offset are copied in below.
    char entry[16] = {static_cast<char>(n), static_cast<char>(n), 0, 0, 1, 0, 32, 0};
    std::memcpy(entry + 8, &bytes, 4);
    std::memcpy(entry + 12, &offset, 4);
    file.append(entry, 16);
    file.append(reinterpret_cast<const char*>(&ih), sizeof ih);
    return file + pixels + mask;
}

// One .ico file holding the images of two single-image files.
AnsiString MergeIcons(const AnsiString& a, const AnsiString& b)
{
    AnsiString dir("\0\0\1\0\2\0", 6);
    AnsiString ea = a.substr(6, 16), eb = b.substr(6, 16);
    // In each input the image starts at 22, after its header and only entry. With two entries the
    // first image moves to 38, and the second follows it: after a 16-pixel image, at 38 + 1128 =
    // 1166. The sizes in the entries stay valid, so only the offsets at byte 12 are rewritten.
    DWORD offA = 6 + 32, offB = offA + DWORD(a.size() - 22);
    std::memcpy(&ea[12], &offA, 4);
    std::memcpy(&eb[12], &offB, 4);
    return dir + ea + eb + a.substr(22) + b.substr(22);
}

} // namespace

TEST(TIcon, LoadsAndDrawsWithItsMask)
{
    AnsiString file = IconFile(16, RGB(255, 0, 0));
    ASSERT_EQ(file.substr(0, 4), AnsiString("\0\0\1\0", 4));
    // The extra bytes show that loading stops at the end of the icon and leaves the rest of the
    // stream unread.
    TStringStream in(file + "tail");
    TIcon icon;
    icon.LoadFromStream(&in);
    EXPECT_EQ(in.Position(), Int64(file.size()));
    EXPECT_EQ(icon.Width(), 16);
    EXPECT_EQ(icon.Height(), 16);
    EXPECT_TRUE(icon.Transparent());
    auto s = Surface(20, 20);
    s->Canvas()->Draw(2, 2, &icon);
    // Drawn at (2, 2), the icon covers columns 2 to 17. Column 4 is its column 2, in the red half;
    // column 15 is its column 13, in the transparent half, where the surface shows through.
    EXPECT_EQ(s->Canvas()->Pixels(4, 4), clRed);
    EXPECT_EQ(s->Canvas()->Pixels(15, 4), clWhite);
    EXPECT_EQ(s->Canvas()->Pixels(1, 1), clWhite);
    TMemoryStream out;
    EXPECT_THROW(icon.SaveToStream(&out), EInvalidGraphicOperation);   // icons are only read
    EXPECT_THROW(icon.SetWidth(3), EInvalidGraphicOperation);
}

TEST(TIcon, PicksTheImageNearestTheSystemSize)
{
    TStringStream in(MergeIcons(IconFile(16, RGB(255, 0, 0)), IconFile(32, RGB(0, 0, 255))));
    TIcon icon;
    icon.LoadFromStream(&in);
    // 24 lies midway between the two sizes; at exactly 24 the larger image is expected.
    EXPECT_EQ(icon.Width(), GetSystemMetrics(SM_CXICON) >= 24 ? 32 : 16);
}

TEST(TIcon, BadFilesRaise)
{
    AnsiString good = IconFile(16, RGB(0, 255, 0));
    AnsiString cursor = good;
    // Byte 2 is the low byte of the file type: 1 is an icon, 2 a cursor.
    cursor[2] = 2;
    // Byte 18 is the image offset in the first entry (6 + 12); 100000 points far past the 1150
    // bytes of the file.
    AnsiString beyond = good;
    *reinterpret_cast<DWORD*>(&beyond[18]) = 100000;
    // In order: no data, a header one byte short, the wrong type, an offset outside the file, and
    // an image missing its last 10 bytes.
    const AnsiString cases[] = {AnsiString(), good.substr(0, 5), cursor, beyond, good.substr(0, good.size() - 10)};
    for (const AnsiString& bytes : cases) {
        TStringStream in(bytes);
        TIcon icon;
        EXPECT_THROW(icon.LoadFromStream(&in), EInvalidGraphic);
        EXPECT_TRUE(icon.Empty());
    }
}

TEST(TPicture, RegistryPicksTheClassByExtension)
{
    std::vector<TFileFormat> formats = TPicture::FileFormats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0].Extension, "bmp");
    EXPECT_EQ(formats[0].Description, "Bitmaps");
    EXPECT_EQ(formats[0].GraphicClass, TBitmap::StaticClass());
    EXPECT_EQ(formats[1].Extension, "ico");
    EXPECT_EQ(formats[1].GraphicClass, TIcon::StaticClass());

    TTempFolder dir;
    auto file = [&](const wchar_t* name) { return dir.Path() + name; };
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(3, 2);
    bmp.SaveToFile(file(L"pic.bmp"));
    // The upper-case extension checks that the lookup ignores case, since the format is registered
    // as "ico".
    dir.WriteFile(L"pic.ICO", IconFile(16, RGB(0, 0, 255)));
    dir.WriteFile(L"pic.xyz", "data");
    // The extension is known but the content is not a bitmap, so this load fails after the class
    // has been chosen.
    dir.WriteFile(L"bad.bmp", "not a bitmap");
    dir.WriteFile(L"noext", "data");

    TPicture pic;
    int changes = 0;
    pic.OnChange = TNotifyEvent::FromFunction([&](TObject*) { ++changes; });
    pic.LoadFromFile(file(L"pic.bmp"));
    EXPECT_EQ(pic.Graphic()->ClassType(), TBitmap::StaticClass());
    EXPECT_EQ(pic.Width(), 3);
    EXPECT_EQ(changes, 1);
    pic.LoadFromFile(file(L"pic.ICO"));
    EXPECT_EQ(pic.Graphic()->ClassType(), TIcon::StaticClass());
    EXPECT_EQ(pic.Height(), 16);

    struct Case {
        const wchar_t* file;
        const char* message;
    };
    const Case refused[] = {{L"pic.xyz", "Unknown picture file extension (.xyz)"},
                            {L"noext", "Unknown picture file extension (.)"}};
    for (const Case& c : refused) {
        // Caught by hand because the message is compared too; a name without an extension is
        // reported as a lone dot.
        try {
            pic.LoadFromFile(file(c.file));
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A failed load keeps the picture as it was.
    EXPECT_THROW(pic.LoadFromFile(file(L"bad.bmp")), EInvalidGraphic);
    // The extension is known here, so the error comes from opening the file and has another type
    // than a bad graphic.
    EXPECT_THROW(pic.LoadFromFile(file(L"missing.bmp")), EFOpenError);
    EXPECT_EQ(pic.Graphic()->ClassType(), TIcon::StaticClass());

    // A later registration of an extension wins until its class is unregistered.
    TPicture::RegisterFileFormat(".BMP", "Test bitmaps", TTestGraphic::StaticClass());
    // Registered as ".BMP" and found as "bmp": neither the leading dot nor the case matters.
    EXPECT_EQ(TPicture::FindGraphicClass("bmp"), TTestGraphic::StaticClass());
    pic.LoadFromFile(file(L"pic.bmp"));
    EXPECT_EQ(pic.Graphic()->ClassType(), TTestGraphic::StaticClass());
    TPicture::UnregisterGraphicClass(TTestGraphic::StaticClass());
    EXPECT_EQ(TPicture::FindGraphicClass(".bmp"), TBitmap::StaticClass());
    EXPECT_EQ(TPicture::FileFormats().size(), formats.size());
    // A class that is not a graphic is refused at registration, before any file is loaded with it.
    EXPECT_THROW(TPicture::RegisterFileFormat("txt", "Text", TStringList::StaticClass()), EInvalidGraphic);
}

TEST(TPicture, KeepsCopiesAndForcesItsKind)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(4, 4);
    TPicture pic;
    pic.SetGraphic(&bmp);
    // The picture must hold its own copy, because bmp is a local that the picture cannot own.
    ASSERT_NE(pic.Graphic(), &bmp);
    EXPECT_TRUE(pic.Graphic()->Equals(&bmp));
    TPicture other;
    other.Assign(&pic);
    EXPECT_NE(other.Graphic(), pic.Graphic());
    EXPECT_EQ(other.Width(), 4);
    // Asking for an icon while a bitmap is held replaces the bitmap with an empty icon. Only this
    // picture changes: pic still has its 4-pixel-wide bitmap below.
    TIcon* icon = other.Icon();
    EXPECT_TRUE(icon->Empty());
    EXPECT_EQ(other.Graphic(), icon);
    EXPECT_EQ(pic.Bitmap()->Width(), 4);
    other.Assign(nullptr);
    EXPECT_EQ(other.Graphic(), nullptr);
}

TEST(TPicture, FormDataNamesTheGraphicClass)
{
    TPicture pic;
    // Bitmap() on an empty picture creates the bitmap, so it can be set up straight away.
    pic.Bitmap()->SetPixelFormat(pf8bit);
    pic.Bitmap()->SetSize(2, 3);
    TMemoryStream s;
    pic.WriteData(&s);
    AnsiString data = Bytes(s);
    // The data start with the class name behind a length byte: 7, then the seven letters of
    // TBitmap. An empty picture writes just a zero length.
    EXPECT_EQ(data.substr(0, 8), "\x07TBitmap");
    s.SetPosition(0);
    TPicture back;
    back.ReadData(&s);
    ASSERT_NE(back.Graphic(), nullptr);
    EXPECT_EQ(back.Graphic()->ClassType(), TBitmap::StaticClass());
    EXPECT_EQ(back.Height(), 3);
    // Reading must consume exactly what was written, or whatever follows in a form stream would be
    // misread.
    EXPECT_EQ(s.Position(), s.Size());

    TPicture empty;
    TMemoryStream e;
    empty.WriteData(&e);
    EXPECT_EQ(Bytes(e), AnsiString(1, '\0'));
    TStringStream unknown(AnsiString("\x05TNope", 6));
    EXPECT_THROW(back.ReadData(&unknown), EInvalidGraphic);
}

// A component with a published picture, as forms hold them.
class TPictureHolder : public TComponent {
    KV_CLASS(TPictureHolder, TComponent)
public:
    explicit TPictureHolder(TComponent* owner) : TComponent(owner) {}
    ~TPictureHolder() override { Free(FPicture); }
    TPicture* Picture() const { return FPicture; }
    // Copies the content into the holder's own picture, so the caller keeps p and FPicture stays
    // the same object until the destructor frees it.
    void SetPicture(TPicture* p) { FPicture->Assign(p); }

private:
    TPicture* FPicture = New<TPicture>();
};
KV_REGISTER(TPictureHolder, c) { c.Property("Picture", &TPictureHolder::Picture, &TPictureHolder::SetPicture); }

TEST(TPicture, TravelsThroughFormStreams)
{
    TOwned<TPictureHolder> fullOwned(New<TPictureHolder>(nullptr)), emptyOwned(New<TPictureHolder>(nullptr));
    TPictureHolder& full = *fullOwned;
    TPictureHolder& empty = *emptyOwned;
    full.SetName("Full");
    empty.SetName("Empty");
    full.Picture()->Bitmap()->SetPixelFormat(pf24bit);
    full.Picture()->Bitmap()->SetSize(5, 2);
    // The last column of the last row: a mistake in row order or width on the way through the
    // stream would move or lose this pixel.
    full.Picture()->Bitmap()->Canvas()->SetPixels(4, 1, clRed);
    for (TPictureHolder* h : {&full, &empty}) {
        SCOPED_TRACE(h->Name());
        TMemoryStream s;
        WriteComponentToStream(&s, h);
        s.SetPosition(0);
        TOwned<TPictureHolder> backOwned(New<TPictureHolder>(nullptr));
        TPictureHolder& back = *backOwned;
        ReadComponentFromStream(&s, &back);
        // An empty picture must come back without a graphic, not with an empty bitmap.
        if (h == &empty) {
            EXPECT_EQ(back.Picture()->Graphic(), nullptr);
            continue;
        }
        ASSERT_NE(back.Picture()->Graphic(), nullptr);
        EXPECT_EQ(back.Picture()->Width(), 5);
        // Red sits in the low byte, as in a COLORREF.
        EXPECT_EQ(Px(*back.Picture()->Bitmap(), 4, 1), 0x0000FFu);
    }
}
