// Picture classes over GDI+ and their registration with the picture registry.
#include "GPGraphics.h"

#include "Quantizer.h"

#include <cmath>
#include <cstring>

// Wraps a GDI+ image in a reference-counted record that several pictures can share, so assigning
// one picture to another costs a reference instead of a pixel copy. Loads, size changes and
// assignment from a bitmap build into a fresh record from NewImageData; a load then reads size and
// formats from the image. Saving passes the picture's format to an encoder and writes to the named
// file, or to the stream when the name is empty. Animation runs through an animator that an
// outside list owns, so the record's pointer to it is checked against that list before it is used.
KV_REGISTER(TGPImageData, c) {}
KV_REGISTER(TGPGraphic, c) {}
KV_REGISTER(TJPEGImage, c) {}
KV_REGISTER(TPNGImage, c) {}
KV_REGISTER(TGIFImage, c) {}
KV_REGISTER(TTIFImage, c) {}

// Frees the image along with the record, so no picture may keep the image pointer after dropping
// its reference. Animator is left alone because the animator's list owns it.
TGPImageData::~TGPImageData() { Free(Image); }

// Several GDI+ formats fall together here, so the mapping does not survive a round trip:
// 16bppRGB565 becomes pf16bit, which PixelFormatToGDIPPixelFormat turns into 16bppRGB555. Formats
// without a case, such as 48bppRGB, become pfCustom.
TPixelFormat GDIPPixelFormatToPixelFormat(Gdiplus::PixelFormat format)
{
    switch (format) {
    case PixelFormat1bppIndexed: return pf1bit;
    case PixelFormat4bppIndexed: return pf4bit;
    case PixelFormat8bppIndexed: return pf8bit;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppGrayScale: return pf16bit;
    case PixelFormat24bppRGB: return pf24bit;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB: return pf32bit;
    default: return pfCustom;
    }
}

// Gives the format in which RecreateBitmap makes its blank bitmap. A value without a case,
// pfDevice among them, yields 0, which is why RecreateBitmap turns pfDevice away before calling
// this.
Gdiplus::PixelFormat PixelFormatToGDIPPixelFormat(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return PixelFormat1bppIndexed;
    case pf4bit: return PixelFormat4bppIndexed;
    case pf8bit: return PixelFormat8bppIndexed;
    case pf15bit:
    case pf16bit: return PixelFormat16bppRGB555;
    case pf24bit: return PixelFormat24bppRGB;
    case pf32bit: return PixelFormat32bppARGB;
    case pfCustom: return PixelFormat48bppRGB;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// TGPGraphic

namespace {

// The record's animator while the animator's list holds it. A stop from outside the picture
// (StopAnimate on its image, the thread's end at GDI+'s shut-down) frees it without the record
// knowing: the record then lets its reference go unread.
TGPImageAnimator* ListedAnimator(TGPImageData* data)
{
    TGPImageAnimator* animator = data->Animator;
    if (!animator)
        return nullptr;
    bool listed = false;
    // Without an animator thread there is no list to search, so the reference counts as stale and
    // is cleared below.
    if (TGPAnimatorThread* thread = GPAnimatorThread) {
        thread->List->Lock.BeginRead();
        listed = thread->List->IndexOf(animator) >= 0;
        thread->List->Lock.EndRead();
    }
    if (!listed)
        data->Animator = nullptr;
    return data->Animator;
}

} // namespace

TGPGraphic::TGPGraphic() { NewImageData(); }

// Animation has to stop while the record is still held, because stopping reads the image and the
// handler points at this object. Releasing first could free the image under it.
TGPGraphic::~TGPGraphic()
{
    SetAnimate(false);
    FImageData->Release();
}

// Replaces the record instead of clearing it, since other pictures may still share the old one. It
// also switches FAnimate off, so a load or a size change ends animation and the caller must turn
// it on again. In the constructor FAnimate is already false, so SetAnimate returns before it can
// reach the null FImageData.
void TGPGraphic::NewImageData()
{
    SetAnimate(false);
    if (FImageData)
        FImageData->Release();
    FImageData = nullptr;
    auto* data = new TGPImageData;
    data->Reference();
    FImageData = data;
}

void TGPGraphic::Assign(TPersistent* source)
{
    if (auto* g = dynamic_cast<TGPGraphic*>(source)) {
        // Sharing the record already (a picture assigned to itself included): nothing changes.
        if (g->FImageData == FImageData)
            return;
        // Referenced before the own record goes. An animating picture stops animating the old
        // image first (the record may be its last reference) and animates the new one.
        g->FImageData->Reference();
        // Only the handler is removed here and FAnimate keeps its value, which lets the new image
        // start animating below. If stopping throws, the reference just taken is given back and
        // the picture keeps its old record.
        try {
            StopAnimation();
        } catch (...) {
            g->FImageData->Release();
            throw;
        }
        FImageData->Release();
        FImageData = g->FImageData;
        // The handler is tied to this object, so a shared image still needs its own ImageAnimate
        // call for each picture that animates it.
        if (FAnimate && Image())
            FImageData->Animator = ImageAnimate(Image(), TNotifyEvent(this, &TGPGraphic::DoFrameChanged));
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(source)) {
        NewImageData();
        if (b->Empty())
            return;
        // The bitmap stays in the local owner until every call that can throw has passed. Only
        // then does release() hand it to the record, which frees it from then on.
        TOwned<TGPBitmap> image(new TGPBitmap(b->Handle(), b->Palette()));
        FImageData->Width = b->Width();
        FImageData->Height = b->Height();
        Gdiplus::PixelFormat pf = 0;
        image->CheckStatus(GdipGetImagePixelFormat(image->NativeImage, &pf));
        FPixelFormat = GDIPPixelFormatToPixelFormat(pf);
        // The mask keeps the three colour bytes of the Windows colour value before it is converted
        // to ARGB. FPixelFormat was read above, so it describes the bitmap as it was before this
        // step.
        if (b->Transparent())
            image->MakeTransparent(ColorRefToARGB(ColorToRGB(b->TransparentColor()) & 0xFFFFFF));
        FImageData->Image = image.release();
        return;
    }
    inherited::Assign(source);
}

void TGPGraphic::AssignTo(TPersistent* dest)
{
    if (auto* b = dynamic_cast<TBitmap*>(dest)) {
        TGPImage* image = Image();
        if (!image)
            return;
        // The pixels are copied, so alpha survives (an encoder round trip may drop it).
        bool alpha = (image->GetFlags() & Gdiplus::ImageFlagsHasAlpha) != 0;
        // The copy has the image's own pixel size, not the record's logical Width and Height,
        // which may have been scaled to the screen resolution.
        TSize size = image->GetSize();
        TOwned<TGPBitmap> copy(new TGPBitmap(size.cx, size.cy, alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB));
        {
            TOwned<TGPGraphics> g(new TGPGraphics(copy.get()));
            // SourceCopy overwrites the target pixels, alpha included. Blending would mix
            // half-transparent pixels with the blank bitmap. The inner scope destroys the graphics
            // object before the bitmap's bits are locked.
            g->CheckStatus(GdipSetCompositingMode(g->NativeGraphics, Gdiplus::CompositingModeSourceCopy));
            g->DrawImage(image, 0, 0, size.cx, size.cy);
        }
        TGPRect r = MakeRect(0, 0, size.cx, size.cy);
        BitmapData data{};
        Gdiplus::PixelFormat pf = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        copy->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(copy->NativeImage), &r, Gdiplus::ImageLockModeRead, pf, &data));
        // From here the bits are locked, so both the normal and the failing path must unlock them
        // before the copy is destroyed.
        try {
            TBitmap result;
            result.SetPixelFormat(alpha ? pf32bit : pf24bit);
            result.SetSize(size.cx, size.cy);
            // Counts pixel bytes only, without the padding that ends a row. At 24 bits a row 5
            // pixels wide copies 15 bytes although its stride is 16.
            size_t rowBytes = static_cast<size_t>(size.cx) * (alpha ? 4 : 3);
            // Rows are copied one by one because the two bitmaps may differ in stride and row
            // direction. The ptrdiff_t cast keeps the offset signed, as Stride can be negative.
            for (int y = 0; y < size.cy; ++y)
                std::memcpy(result.ScanLine(y), static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride, rowBytes);
            b->Assign(&result);
        } catch (...) {
            GdipBitmapUnlockBits(static_cast<GpBitmap*>(copy->NativeImage), &data);
            throw;
        }
        GdipBitmapUnlockBits(static_cast<GpBitmap*>(copy->NativeImage), &data);
        return;
    }
    if (auto* g = dynamic_cast<TGPGraphic*>(dest)) {
        g->Assign(this);
        return;
    }
    inherited::AssignTo(dest);
}

// A failure while painting is swallowed here, so it does not reach the code that asked for the
// paint. Callers that need the error use DrawTo.
void TGPGraphic::Draw(TCanvas* canvas, const TRect& rect)
{
    if (GetEmpty() || !canvas->HandleAllocated())
        return;
    try {
        TOwned<TGPGraphics> g(TGPGraphics::FromHDC(canvas->Handle()));
        DrawTo(g.get(), rect);
    } catch (...) {
    }
}

void TGPGraphic::DrawTo(TGPGraphics* graphics, const TRect& rect)
{
    if (!graphics || !Image())
        return;
    // The graphics object belongs to the caller, so its modes are saved first and put back on both
    // the normal and the failing path.
    Gdiplus::GraphicsState state = 0;
    graphics->CheckStatus(GdipSaveGraphics(graphics->NativeGraphics, &state));
    try {
        graphics->CheckStatus(GdipSetInterpolationMode(graphics->NativeGraphics, InterpolationMode));
        graphics->CheckStatus(GdipSetSmoothingMode(graphics->NativeGraphics, SmoothingMode));
        // Half-pixel offset makes pixel areas, not pixel centres, line up with the rectangle, so a
        // stretched image is not shifted by half a source pixel.
        graphics->CheckStatus(GdipSetPixelOffsetMode(graphics->NativeGraphics, Gdiplus::PixelOffsetModeHalf));
        TGPRectF r = RectToGPRectF(rect);
        graphics->DrawImage(Image(), r.X, r.Y, r.Width, r.Height);
    } catch (...) {
        GdipRestoreGraphics(graphics->NativeGraphics, state);
        throw;
    }
    graphics->CheckStatus(GdipRestoreGraphics(graphics->NativeGraphics, state));
}

// The inherited comparison is used only when both sides have an image. Otherwise the pictures are
// equal only if they share one record.
bool TGPGraphic::Equals(TGraphic* graphic)
{
    auto* other = dynamic_cast<TGPGraphic*>(graphic);
    if (!other)
        return false;
    if (Image() && other->Image())
        return inherited::Equals(graphic);
    return FImageData == other->FImageData;
}

// An empty picture passes even when it is not editable, so a size can be given to it once. After
// RecreateBitmap has made the bitmap, further changes need FEditable.
void TGPGraphic::CheckSizeChange()
{
    if (!FEditable && !GetEmpty())
        throw EInvalidGraphicOperation("Cannot change the size of This image type");
}

void TGPGraphic::SetWidthValue(Integer value)
{
    CheckSizeChange();
    FImageData->Width = value;
    RecreateBitmap();
}

// On an empty picture, setting width 100 makes no bitmap because the height is still 0. Setting
// height 50 next completes the pair and creates a 100 by 50 bitmap.
void TGPGraphic::SetHeightValue(Integer value)
{
    CheckSizeChange();
    FImageData->Height = value;
    RecreateBitmap();
}

void TGPGraphic::SetSize(Integer width, Integer height)
{
    CheckSizeChange();
    FImageData->Width = width;
    FImageData->Height = height;
    RecreateBitmap();
}

// Makes a blank bitmap; the old pixels are not carried over. Width and height are read first
// because NewImageData replaces the record with one whose size is 0 by 0. When either is 0 the
// current record stays in place.
void TGPGraphic::RecreateBitmap()
{
    Integer w = FImageData->Width, h = FImageData->Height;
    if (w == 0 || h == 0 || FPixelFormat == pfDevice)
        return;
    NewImageData();
    FImageData->Width = w;
    FImageData->Height = h;
    FImageData->Image = new TGPBitmap(w, h, PixelFormatToGDIPPixelFormat(FPixelFormat));
}

// Switching on goes through RecreateBitmap, which replaces an image already loaded with a blank
// one of the same size. Switching off leaves the image alone.
void TGPGraphic::SetEditable(bool value)
{
    if (value == FEditable)
        return;
    FEditable = value;
    if (value)
        RecreateBitmap();
}

void TGPGraphic::SetAnimate(bool value)
{
    if (value == FAnimate)
        return;
    FAnimate = value;
    UpdateAnimation();
}

void TGPGraphic::LoadFromFile(const WideString& fileName)
{
    if (LoadViaStream) {
        inherited::LoadFromFile(fileName);
        return;
    }
    NewImageData();
    // An editable picture needs a bitmap, while FromFile may also give other kinds of image.
    // FImageData is already the fresh record, so pictures that shared the old one keep their
    // image.
    FImageData->Image = FEditable ? new TGPBitmap(fileName) : TGPImage::FromFile(fileName);
    if (FImageData->Image) {
        UpdateImageInfo();
        // FAnimate is false by now, because NewImageData cleared it. This call therefore selects
        // the first time frame and sends the change notification.
        UpdateAnimation();
    }
}

void TGPGraphic::LoadFromStream(TStream* stream) { LoadFromStreamSize(stream, stream->Size() - stream->Position()); }

void TGPGraphic::LoadFromStreamSize(TStream* stream, Int64 count)
{
    NewImageData();
    // A count of 0 or less is still handed to the loader when the stream has bytes left.
    if (count <= 0 && stream->Size() - stream->Position() <= 0)
        return;   // nothing to load: the picture stays empty
    FImageData->Image = FEditable ? new TGPBitmap(stream, count) : TGPImage::FromStream(stream, count);
    if (FImageData->Image) {
        UpdateImageInfo();
        UpdateAnimation();
    }
}

void TGPGraphic::ReadData(TStream* stream)
{
    Integer count = 0;
    stream->ReadBuffer(&count, 4);
    if (count <= 0) {
        // An empty picture wrote a count of 0 and nothing else.
        NewImageData();
        return;
    }
    LoadFromStreamSize(stream, count);
}

// The count goes in front of the data, so the image is encoded into memory first to learn its
// length. SaveToStream is virtual, which lets each picture class use its own encoder, and it
// writes nothing for an empty picture.
void TGPGraphic::WriteData(TStream* stream)
{
    TMemoryStream data;
    SaveToStream(&data);
    Integer count = static_cast<Integer>(data.Size());
    stream->WriteBuffer(&count, 4);
    if (count)
        stream->WriteBuffer(data.Memory(), count);
}

void TGPGraphic::UpdateImageInfo()
{
    TGPImage* image = Image();
    UINT flags = image->GetFlags();
    UINT pw = 0, ph = 0;
    image->CheckStatus(GdipGetImageWidth(image->NativeImage, &pw));
    image->CheckStatus(GdipGetImageHeight(image->NativeImage, &ph));
    FImageData->Width = static_cast<Integer>(pw);
    FImageData->Height = static_cast<Integer>(ph);
    // An image with a real resolution but no real pixel size is scaled to the screen. For example,
    // 600 pixels at 300 dpi on a 96 dpi screen give 600 * 96 / 300 = 192.
    if (!(flags & Gdiplus::ImageFlagsHasRealPixelSize) && (flags & Gdiplus::ImageFlagsHasRealDPI)) {
        float hres = 0, vres = 0;
        image->CheckStatus(GdipGetImageHorizontalResolution(image->NativeImage, &hres));
        image->CheckStatus(GdipGetImageVerticalResolution(image->NativeImage, &vres));
        int screen = ScreenLogPixels();
        // Halves round to even; a resolution that rounds to 0 keeps the pixel size.
        int rh = static_cast<int>(std::nearbyint(hres)), rv = static_cast<int>(std::nearbyint(vres));
        if (rh > 0)
            FImageData->Width = MulDiv(static_cast<int>(pw), screen, rh);
        if (rv > 0)
            FImageData->Height = MulDiv(static_cast<int>(ph), screen, rv);
    }
    Gdiplus::PixelFormat pf = 0;
    image->CheckStatus(GdipGetImagePixelFormat(image->NativeImage, &pf));
    FPixelFormat = GDIPPixelFormatToPixelFormat(pf);
    // A format that is already set, by a subclass constructor or an earlier load, is kept. It
    // decides how the picture is saved.
    if (IsEqualGUID(FImageFormat, ImageFormatUndefined))
        FImageFormat = image->GetRawFormat();
}

void TGPGraphic::UpdateAnimation()
{
    TGPImage* image = Image();
    if (!image)
        return;
    TNotifyEvent handler(this, &TGPGraphic::DoFrameChanged);
    if (FAnimate) {
        FImageData->Animator = ImageAnimate(image, handler);
        return;
    }
    // The reference is dropped before StopAnimate, which may free the animator. With it gone,
    // DoFrameChanged below skips UpdateFrame and only notifies.
    FImageData->Animator = nullptr;
    StopAnimate(image, handler);
    // Frame 0 of the time dimension, for images that have one.
    UINT count = 0;
    image->CheckStatus(GdipImageGetFrameDimensionsCount(image->NativeImage, &count));
    std::vector<GUID> dims(count);
    if (count)
        image->CheckStatus(GdipImageGetFrameDimensionsList(image->NativeImage, dims.data(), count));
    for (const GUID& d : dims)
        if (IsEqualGUID(d, FrameDimensionTime))
            image->CheckStatus(GdipImageSelectActiveFrame(image->NativeImage, &FrameDimensionTime, 0));
    DoFrameChanged(this);
}

void TGPGraphic::StopAnimation()
{
    TGPImage* image = Image();
    if (!FAnimate || !image)
        return;
    TNotifyEvent handler(this, &TGPGraphic::DoFrameChanged);
    // Pictures that share the record also share this one pointer, so it may belong to another
    // picture's animation. It is cleared only when the handler is this picture's own.
    if (TGPImageAnimator* animator = ListedAnimator(FImageData); animator && animator->Handler == handler)
        FImageData->Animator = nullptr;
    StopAnimate(image, handler);
}

// Moves the image to its current frame before notifying, so a handler that redraws at once shows
// the new frame. OnFrameChanged, when set, takes the place of Changed.
void TGPGraphic::DoFrameChanged(TObject* sender)
{
    if (TGPImageAnimator* animator = ListedAnimator(FImageData))
        animator->UpdateFrame();
    if (OnFrameChanged)
        OnFrameChanged(sender);
    else
        Changed(this);
}

// ---------------------------------------------------------------------------------------------
// Saving

GUID TGPGraphic::FormatFor(const GUID& own) const
{
    return IsEqualGUID(FImageFormat, ImageFormatUndefined) ? own : FImageFormat;
}

// A file name that is not empty selects the file and leaves the stream unused, which is why the
// subclasses can pass a null stream from SaveToFile.
void TGPGraphic::SaveImage(TGPImage* image, const WideString& fileName, const TGPEncoderParameters* params,
                           const GUID& format, TStream* stream)
{
    if (!image)
        return;
    if (!fileName.empty())
        image->Save(fileName, format, params);
    else
        image->Save(stream, format, params);
}

void TGPGraphic::SaveToFile(const WideString& fileName)
{
    if (GetEmpty())
        return;
    // The target is written only when the encoding succeeded.
    TMemoryStream data;
    SaveToStream(&data);
    data.SaveToFile(fileName);
}

void TGPGraphic::SaveToStream(TStream* stream)
{
    if (GetEmpty())
        return;
    // With no format set, the image's own raw format decides. Formats without a branch below are
    // saved under the raw format without encoder parameters.
    GUID format = IsEqualGUID(FImageFormat, ImageFormatUndefined) ? Image()->GetRawFormat() : FImageFormat;
    if (IsEqualGUID(format, ImageFormatJPEG))
        SaveAsJPEG(L"", stream);
    else if (IsEqualGUID(format, ImageFormatPNG))
        SaveAsPNG(L"", stream);
    else if (IsEqualGUID(format, ImageFormatGIF))
        SaveAsGIF(L"", stream);
    else if (IsEqualGUID(format, ImageFormatTIFF))
        SaveAsTIFF(L"", stream);
    else if (IsEqualGUID(format, ImageFormatBMP))
        SaveAsBMP(L"", stream);
    else if (IsEqualGUID(format, ImageFormatIcon))
        SaveAsIcon(L"", stream);
    else
        Image()->Save(stream, Image()->GetRawFormat());
}

void TGPGraphic::SaveAsPNG(const WideString& fileName, TStream* stream)
{
    SaveImage(Image(), fileName, nullptr, FormatFor(ImageFormatPNG), stream);
}

void TGPGraphic::SaveAsBMP(const WideString& fileName, TStream* stream)
{
    SaveImage(Image(), fileName, nullptr, FormatFor(ImageFormatBMP), stream);
}

void TGPGraphic::SaveAsIcon(const WideString& fileName, TStream* stream)
{
    SaveImage(Image(), fileName, nullptr, FormatFor(ImageFormatIcon), stream);
}

void TGPGraphic::SaveAsTIFF(const WideString& fileName, TStream* stream)
{
    SaveImage(Image(), fileName, nullptr, FormatFor(ImageFormatTIFF), stream);
}

void TGPGraphic::SaveAsJPEG(const WideString& fileName, TStream* stream)
{
    GUID format = FormatFor(ImageFormatJPEG);
    TGPEncoderParameters params;
    // Two slots are set up, and the count is cut to 1 when there is no transformation, so the
    // encoder does not read an unfilled second slot.
    InitEncoderParameters(params, 2);
    SetEncoderParameter(params, 0, MakeEncoderParameter(EncoderQuality, Quality));
    if (Transformation)
        SetEncoderParameter(params, 1, MakeEncoderParameter(EncoderTransformation, Transformation));
    else
        SetEncoderParameterCount(params, 1);
    // The quality and transformation parameters are meant for the JPEG encoder, so they are left
    // out when FormatFor returned another format.
    SaveImage(Image(), fileName, IsEqualGUID(format, ImageFormatJPEG) ? &params : nullptr, format, stream);
}

void TGPGraphic::SaveAsGIF(const WideString& fileName, TStream* stream)
{
    TGPImage* image = Image();
    if (!image)
        return;
    GUID format = FormatFor(ImageFormatGIF);
    // The bytes of a loaded GIF are written unchanged.
    if (image->SourceData && IsEqualGUID(image->GetRawFormat(), ImageFormatGIF)) {
        SaveImage(image, fileName, nullptr, ImageFormatGIF, stream);
        return;
    }
    // The result is collected in memory, so a failed attempt leaves the target untouched and the
    // fallback starts cleanly. The final write stands outside the try block, so a write error is
    // raised instead of causing a second save.
    AnsiString gif;
    try {
        TOctreeQuantizer quantizer(255, 8);
        TOwned<TGPBitmap> reduced(quantizer.Quantize(image));
        TMemoryStream data;
        reduced->Save(&data, format, nullptr);
        gif.assign(static_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size()));
        // The quantizer puts its transparent entry at index MaxColors, here 255. The GIF data must
        // name that index before a viewer treats it as transparent.
        if (quantizer.TransparentUsed())
            SetGifTransparentIndex(gif, quantizer.MaxColors);
    } catch (...) {
        // Quantizing or encoding failed: the image is saved unreduced (a failure of that raises).
        SaveImage(image, fileName, nullptr, format, stream);
        return;
    }
    if (!fileName.empty()) {
        TFileStream file(fileName, fmCreate);
        file.WriteBuffer(gif.data(), static_cast<Integer>(gif.size()));
    } else
        stream->WriteBuffer(gif.data(), static_cast<Integer>(gif.size()));
}

// ---------------------------------------------------------------------------------------------
// The four formats and their registration

TJPEGImage::TJPEGImage()
{
    FImageFormat = ImageFormatJPEG;
    // The base class starts with quality 0, so the JPEG class sets its own default. Callers may
    // change it before saving.
    Quality = 90;
}

TPNGImage::TPNGImage() { FImageFormat = ImageFormatPNG; }

TGIFImage::TGIFImage() { FImageFormat = ImageFormatGIF; }

TTIFImage::TTIFImage() { FImageFormat = ImageFormatTIFF; }

// The picture classes register their extensions when the unit initialises and leave the
// registry when it finalises; GDI+ is up in between.
TUnit GPGraphicsUnit(
    "GPGraphics", {&GDIPOBJUnit},
    [] {
        // Extensions that belong to one format share a class, so a file's ending does not change
        // how it is loaded or saved.
        TPicture::RegisterFileFormat("jfif", "JPEG Image File", TJPEGImage::StaticClass());
        TPicture::RegisterFileFormat("jpeg", "JPEG Image File", TJPEGImage::StaticClass());
        TPicture::RegisterFileFormat("jpg", "JPEG Image File", TJPEGImage::StaticClass());
        TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPNGImage::StaticClass());
        TPicture::RegisterFileFormat("gif", "GIF CompuServe GIF", TGIFImage::StaticClass());
        TPicture::RegisterFileFormat("tif", "Tag Image File Format", TTIFImage::StaticClass());
        TPicture::RegisterFileFormat("tiff", "Tag Image File Format", TTIFImage::StaticClass());
    },
    [] {
        // Removal goes by class, so one call is made for each class and not for each extension.
        TPicture::UnregisterGraphicClass(TJPEGImage::StaticClass());
        TPicture::UnregisterGraphicClass(TPNGImage::StaticClass());
        TPicture::UnregisterGraphicClass(TGIFImage::StaticClass());
        TPicture::UnregisterGraphicClass(TTIFImage::StaticClass());
    });

