// GDI+ images, graphics, image attributes, the status exceptions and GDI+'s start-up.
#include "GDIPOBJ.h"

using Gdiplus::Ok;

KV_REGISTER(TGPImage, c) {}
KV_REGISTER(TGPBitmap, c) {}
KV_REGISTER(TGPMetafile, c) {}
KV_REGISTER(TGPGraphics, c) {}
KV_REGISTER(TGPImageAttributes, c) {}

// ---------------------------------------------------------------------------------------------
// Status exceptions

void (*GDIPlusDebugOutput)(const char* line) = [](const char* line) { OutputDebugStringA(line); };

// Picks the exception class and message from a table and returns the exception without throwing
// it. Status 3 gives OutOfMemoryException with "GdiplusOutOfMemory". Ok also yields an exception,
// so callers test for failure first.
std::exception_ptr CreateStatusException(Status status)
{
    enum Kind { External, Argument, OutOfMemory, InvalidOperation, NotImplemented, FileNotFound, Overflow };
    struct Row {
        Kind kind;
        const char* message;
    };
    // The status number is the index, so the order of the rows must follow the values of
    // Gdiplus::Status.
    static const Row rows[] = {
        {External, "GdiplusUnknown"},                    // 0 (Ok is no failure)
        {External, "GdiplusGenericError"},               // 1 GenericError
        {Argument, "GdiplusInvalidParameter"},           // 2
        {OutOfMemory, "GdiplusOutOfMemory"},             // 3
        {InvalidOperation, "GdiplusObjectBusy"},         // 4
        {OutOfMemory, "GdiplusInsufficientBuffer"},      // 5
        {NotImplemented, "GdiplusNotImplemented"},       // 6
        {External, "GdiplusGenericError"},               // 7 Win32Error
        {InvalidOperation, "GdiplusWrongState"},         // 8
        {External, "GdiplusAborted"},                    // 9
        {FileNotFound, "GdiplusFileNotFound"},           // 10
        {Overflow, "GdiplusOverflow"},                   // 11
        {External, "GdiplusAccessDenied"},               // 12
        {Argument, "GdiplusUnknownImageFormat"},         // 13
        {Argument, "GdiplusFontFamilyNotFound"},         // 14
        {Argument, "GdiplusFontStyleNotFound"},          // 15
        {Argument, "GdiplusNotTrueTypeFont_NoName"},     // 16
        {External, "GdiplusUnsupportedGdiplusVersion"},  // 17
        {External, "GdiplusNotInitialized"},             // 18
        {Argument, "GdiplusPropertyNotFoundError"},      // 19
        {Argument, "GdiplusPropertyNotSupportedError"},  // 20
    };
    int n = static_cast<int>(status);
    // Numbers outside the table use row 0. The debug line still shows the real number: status 21
    // prints "21 - GdiplusUnknown" and becomes an ExternalException.
    const Row& row = n > 0 && n < static_cast<int>(std::size(rows)) ? rows[n] : rows[0];
    GDIPlusDebugOutput(Format("GDIPlus Exception: %d - %s", n, row.message).c_str());
    switch (row.kind) {
    case Argument: return std::make_exception_ptr(ArgumentException(row.message));
    case OutOfMemory: return std::make_exception_ptr(OutOfMemoryException(row.message));
    case InvalidOperation: return std::make_exception_ptr(InvalidOperationException(row.message));
    case NotImplemented: return std::make_exception_ptr(NotImplementedException(row.message));
    case FileNotFound: return std::make_exception_ptr(FileNotFoundException(row.message));
    case Overflow: return std::make_exception_ptr(OverflowException(row.message));
    default: return std::make_exception_ptr(ExternalException(row.message));
    }
}

void RaiseStatusException(Status status) { std::rethrow_exception(CreateStatusException(status)); }

namespace {

// A failed status is kept as the object's last result and raised.
Status CheckAndKeep(Status& lastResult, Status status)
{
    // Success leaves lastResult alone, so it keeps reporting the latest failure even after later
    // calls succeed. Since a failure throws, a caller that gets a return value gets Ok.
    if (status != Ok) {
        lastResult = status;
        RaiseStatusException(status);
    }
    return status;
}

} // namespace

namespace {

// Copies count bytes of stream (0: the rest) into a memory stream at position 0, behind an
// adapter that owns it. The caller holds one reference to the adapter.
TGPStreamAdapter* CopyToAdapter(TStream* stream, Int64 count)
{
    auto* data = new TMemoryStream;
    try {
        // A count of zero or less means the remainder: a 100-byte stream at position 30 gives 70
        // bytes.
        Int64 n = count > 0 ? count : stream->Size() - stream->Position();
        // A remainder of 0 must not reach CopyFrom, where KeepSourceData uses 0 to ask for a whole
        // stream. The memory stream then just stays empty.
        if (n > 0)
            data->CopyFrom(stream, n);
        // Copying leaves the position at the end, while GDI+ has to read from the start.
        data->SetPosition(0);
    } catch (...) {
        // The adapter does not own the data yet, so a failed copy must free it here.
        Free(data);
        throw;
    }
    auto* adapter = new TGPStreamAdapter(data, TGPStreamAdapter::soOwned);
    adapter->AddRef();
    return adapter;
}

// Releases a COM reference when it goes out of scope.
struct TReleaser {
    IUnknown* Obj;
    ~TReleaser()
    {
        if (Obj)
            Obj->Release();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TGPImage

TGPImage::TGPImage(GpImage* native, Status status) : NativeImage(native), OwnsNative(true), LastResult(status) {}

// A handle set with owns false is left for its owner to dispose.
TGPImage::~TGPImage()
{
    Free(SourceData);
    if (NativeImage && OwnsNative)
        GdipDisposeImage(NativeImage);
}

TGPImage* TGPImage::FromFile(const WideString& fileName, bool useICM)
{
    GpImage* native = nullptr;
    Status s = useICM ? GdipLoadImageFromFileICM(fileName.c_str(), &native)
                      : GdipLoadImageFromFile(fileName.c_str(), &native);
    if (s != Ok)
        RaiseStatusException(s);
    // FromNative takes over the handle. TOwned then deletes the wrapper, and the handle with it,
    // if KeepSourceData throws.
    TOwned<TGPImage> image(FromNative(native));
    if (image)
        image->KeepSourceData(fileName, nullptr);
    return image.release();
}

TGPImage* TGPImage::FromStream(IStream* stream, bool useICM)
{
    GpImage* native = nullptr;
    Status s = useICM ? GdipLoadImageFromStreamICM(stream, &native) : GdipLoadImageFromStream(stream, &native);
    if (s != Ok)
        RaiseStatusException(s);
    TOwned<TGPImage> image(FromNative(native));
    if (image) {
        // This reads the same IStream that GDI+ was given, so KeepSourceData must put the position
        // back when it is done.
        TOleStream source(stream);
        image->KeepSourceData(L"", &source);
    }
    return image.release();
}

TGPImage* TGPImage::FromStream(TStream* stream, Int64 count, bool useICM)
{
    // The image is loaded from a private copy, so the caller may free or move its stream
    // afterwards. A count of 0 takes the rest of the stream from its current position.
    TGPStreamAdapter* adapter = CopyToAdapter(stream, count);
    // Drops this function's reference on return and on an exception alike. A reference that GDI+
    // holds itself keeps the copy alive beyond that.
    TReleaser release{static_cast<IStream*>(adapter)};
    return FromStream(static_cast<IStream*>(adapter), useICM);
}

// Takes ownership of the handle in all cases: it ends up either in the returned wrapper or
// disposed. Null gives null, and a type other than bitmap or metafile raises ArgumentException.
TGPImage* TGPImage::FromNative(GpImage* native)
{
    if (!native)
        return nullptr;
    Gdiplus::ImageType type = Gdiplus::ImageTypeUnknown;
    Status s = GdipGetImageType(native, &type);
    if (s != Ok || (type != Gdiplus::ImageTypeBitmap && type != Gdiplus::ImageTypeMetafile)) {
        // The handle was ours to wrap: it goes, so a failed load leaks nothing.
        GdipDisposeImage(native);
        if (s != Ok)
            RaiseStatusException(s);
        throw ArgumentException("InvalidImage");
    }
    if (type == Gdiplus::ImageTypeBitmap)
        return TGPBitmap::FromNative(static_cast<GpBitmap*>(native), true);
    return new TGPMetafile(native, Ok);
}

// Keeps the encoded bytes of GIF, WMF and EMF images, so that Save can write them back unchanged
// when the same format is asked for. Other formats keep nothing and are encoded on each save. The
// stream is used when there is one, otherwise the file; with neither, nothing is kept.
void TGPImage::KeepSourceData(const WideString& fileName, TStream* stream)
{
    if (!NativeImage)
        return;
    GUID raw = GetRawFormat();
    if (!IsEqualGUID(raw, ImageFormatGIF) && !IsEqualGUID(raw, ImageFormatWMF) && !IsEqualGUID(raw, ImageFormatEMF))
        return;
    TOwned<TFileStream> file;
    TStream* source = stream;
    if (!source) {
        if (fileName.empty())
            return;
        // Other readers are let in while the file is open, but writers are shut out so the bytes
        // cannot change during the copy.
        file.reset(new TFileStream(fileName, fmOpenRead | fmShareDenyWrite));
        source = file.get();
    }
    // The stream may belong to the caller or still be in use by GDI+, so its position is restored
    // on success and on failure.
    Int64 position = source->Position();
    try {
        TOwned<TMemoryStream> data(new TMemoryStream);
        // The copy covers the whole stream from the start, wherever the position was.
        source->SetPosition(0);
        data->CopyFrom(source, 0);
        data->SetPosition(0);
        // The old bytes go only once the new copy is complete, so a failed read leaves them in
        // place.
        Free(SourceData);
        SourceData = data.release();
    } catch (...) {
        source->SetPosition(position);
        throw;
    }
    source->SetPosition(position);
}

// Has to be called before or after a change to the pixels; otherwise Save would write the old
// picture. TGPGraphics and MakeTransparent both do this.
void TGPImage::DropSourceData() { FreeAndNil(SourceData); }

Status TGPImage::SaveSource(TStream* target)
{
    // SourceData must not be null here; Save tests it first. Writing from Memory leaves the
    // position of the kept stream alone.
    target->WriteBuffer(SourceData->Memory(), static_cast<Integer>(SourceData->Size()));
    return Ok;
}

namespace {
// GetEncoderByFormat reports a missing encoder as a zeroed record, whose FormatID is GUID_NULL.
bool HasEncoder(const ImageCodecInfo& codec) { return !IsEqualGUID(codec.FormatID, GUID_NULL); }
} // namespace

Status TGPImage::Save(const WideString& fileName, const ImageCodecInfo& codec, const TGPEncoderParameters* params)
{
    // No encoder: nothing is written, even when source bytes are kept.
    if (!HasEncoder(codec))
        return CheckStatus(Gdiplus::UnknownImageFormat);
    // Kept bytes are written as they are when the codec's format is the image's own, and params is
    // then ignored. A GIF saved as GIF takes this path; the same GIF saved as PNG goes through the
    // encoder.
    if (SourceData && SourceData->Size() > 0 && IsEqualGUID(codec.FormatID, GetRawFormat())) {
        SourceData->SaveToFile(fileName);
        return Ok;
    }
    // The block is declared outside the if because GDI+ reads it during the save call below.
    // Without params, GDI+ gets a null pointer.
    std::optional<TNativeEncoderParameters> block;
    if (params)
        block.emplace(*params);
    return CheckStatus(GdipSaveImageToFile(NativeImage, fileName.c_str(), &codec.Clsid, block ? block->Get() : nullptr));
}

Status TGPImage::Save(TStream* stream, const ImageCodecInfo& codec, const TGPEncoderParameters* params)
{
    // Raises ArgumentException through CheckStatus before the stream is touched.
    if (!HasEncoder(codec))
        return CheckStatus(Gdiplus::UnknownImageFormat);
    if (SourceData && SourceData->Size() > 0 && IsEqualGUID(codec.FormatID, GetRawFormat()))
        return SaveSource(stream);
    std::optional<TNativeEncoderParameters> block;
    if (params)
        block.emplace(*params);
    // The adapter only refers to the stream, which stays the caller's, unlike the owning adapter
    // that CopyToAdapter makes.
    auto* adapter = new TGPStreamAdapter(stream, TGPStreamAdapter::soReference);
    adapter->AddRef();
    TReleaser release{static_cast<IStream*>(adapter)};
    return CheckStatus(GdipSaveImageToStream(NativeImage, adapter, &codec.Clsid, block ? block->Get() : nullptr));
}

Status TGPImage::Save(TStream* stream, const GUID& format) { return Save(stream, GetEncoderByFormat(format), nullptr); }

Status TGPImage::Save(const WideString& fileName, const GUID& format, const TGPEncoderParameters* params)
{
    return Save(fileName, GetEncoderByFormat(format), params);
}

Status TGPImage::Save(TStream* stream, const GUID& format, const TGPEncoderParameters* params)
{
    return Save(stream, GetEncoderByFormat(format), params);
}

UINT TGPImage::GetFlags()
{
    UINT flags = 0;
    CheckStatus(GdipGetImageFlags(NativeImage, &flags));
    return flags;
}

GUID TGPImage::GetRawFormat()
{
    GUID format = GUID_NULL;
    CheckStatus(GdipGetImageRawFormat(NativeImage, &format));
    return format;
}

TGPSizeF TGPImage::GetSizeF()
{
    Gdiplus::RectF bounds;
    Unit unit = Gdiplus::UnitPixel;
    CheckStatus(GdipGetImageBounds(NativeImage, &bounds, &unit));
    return MakeSizeF(bounds.Width, bounds.Height);
}

TSize TGPImage::GetSize()
{
    TGPSizeF s = GetSizeF();
    // The casts drop fractions: a width of 120.9 becomes 120.
    return TSize(static_cast<LONG>(s.Width), static_cast<LONG>(s.Height));
}

// Does not dispose a handle already held. The callers here use it on new objects that have none
// yet.
void TGPImage::SetNativeImage(GpImage* native, bool owns)
{
    NativeImage = native;
    OwnsNative = owns;
}

Status TGPImage::CheckStatus(Status status) { return CheckAndKeep(LastResult, status); }

// ---------------------------------------------------------------------------------------------
// TGPBitmap

TGPBitmap::TGPBitmap(const WideString& fileName, bool useICM)
{
    GpBitmap* native = nullptr;
    // A failed load throws here, before a handle has been stored, so there is nothing to dispose.
    CheckStatus(useICM ? GdipCreateBitmapFromFileICM(fileName.c_str(), &native)
                       : GdipCreateBitmapFromFile(fileName.c_str(), &native));
    SetNativeImage(native, true);
    try {
        KeepSourceData(fileName, nullptr);
    } catch (...) {
        GdipDisposeImage(native);
        // When this constructor throws, ~TGPBitmap does not run but ~TGPImage does, because the
        // base is already built. Clearing the handle stops it from being disposed a second time.
        NativeImage = nullptr;
        throw;
    }
}

TGPBitmap::TGPBitmap(TStream* stream, Int64 count, bool useICM)
{
    // Both GDI+ and KeepSourceData read this copy, so the caller's stream is read once and is not
    // needed afterwards.
    TGPStreamAdapter* adapter = CopyToAdapter(stream, count);
    TReleaser release{static_cast<IStream*>(adapter)};
    GpBitmap* native = nullptr;
    CheckStatus(useICM ? GdipCreateBitmapFromStreamICM(adapter, &native) : GdipCreateBitmapFromStream(adapter, &native));
    SetNativeImage(native, true);
    try {
        // The kept bytes are exactly the bytes the bitmap was made from.
        KeepSourceData(L"", adapter->Stream());
    } catch (...) {
        GdipDisposeImage(native);
        // As in the file constructor, ~TGPImage still runs and must not find the disposed handle.
        NativeImage = nullptr;
        throw;
    }
}

TGPBitmap::TGPBitmap(INT width, INT height, Gdiplus::PixelFormat format)
{
    GpBitmap* native = nullptr;
    // A stride of 0 and a null pixel pointer make GDI+ allocate the pixels itself.
    CheckStatus(GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &native));
    SetNativeImage(native, true);
}

TGPBitmap::TGPBitmap(HBITMAP bitmap, HPALETTE palette)
{
    GpBitmap* native = nullptr;
    // Neither GDI handle is deleted here; both remain the caller's.
    CheckStatus(GdipCreateBitmapFromHBITMAP(bitmap, palette, &native));
    SetNativeImage(native, true);
}

TGPBitmap* TGPBitmap::FromNative(GpBitmap* native, bool owns)
{
    auto* b = new TGPBitmap;
    b->SetNativeImage(native, owns);
    return b;
}

// Draws the image, with one colour keyed out, onto a new 32-bit ARGB bitmap of the same size and
// then takes over that bitmap's handle. The object itself stays the same, so pointers to it remain
// good. If a step throws before the swap, the old image is still in place.
void TGPBitmap::MakeTransparent(ARGB color)
{
    if (IsEqualGUID(GetRawFormat(), ImageFormatIcon))
        throw InvalidOperationException("CantMakeIconTransparent");
    TSize size = GetSize();
    TOwned<TGPBitmap> target(new TGPBitmap(size.cx, size.cy, PixelFormat32bppARGB));
    {
        // The inner block ends the graphics object before the handles are swapped, so no context
        // is left open on the bitmap taken over.
        TOwned<TGPGraphics> g(new TGPGraphics(target.get()));
        // Alpha 0 makes the whole target transparent. Pixels with the keyed colour are not drawn,
        // so this background remains there.
        g->Clear(0x00FFFFFF);
        TOwned<TGPImageAttributes> attr(new TGPImageAttributes);
        // The low and high keys are equal, which narrows the keyed range to the one colour.
        attr->CheckStatus(GdipSetImageAttributesColorKeys(attr->NativeImageAttr, Gdiplus::ColorAdjustTypeDefault, TRUE, color, color));
        g->DrawImage(this, MakeRect(0, 0, size.cx, size.cy), 0, 0, size.cx, size.cy, Gdiplus::UnitPixel, attr.get());
    }
    // The target now holds the old handle and its ownership flag, and disposes the old image, if
    // owned, when it goes out of scope.
    std::swap(NativeImage, target->NativeImage);
    std::swap(OwnsNative, target->OwnsNative);
    // The kept bytes are no longer this image.
    DropSourceData();
}

// ---------------------------------------------------------------------------------------------
// TGPGraphics and TGPImageAttributes

TGPGraphics::TGPGraphics(HDC dc) { CheckStatus(GdipCreateFromHDC(dc, &NativeGraphics)); }

TGPGraphics::TGPGraphics(TGPImage* image)
{
    if (!image)
        return;
    // Drawing will change the pixels, so the original bytes must no longer be used by Save. They
    // go before the context is requested, even if that request then fails.
    image->DropSourceData();
    CheckStatus(GdipGetImageGraphicsContext(image->NativeImage, &NativeGraphics));
}

TGPGraphics::~TGPGraphics()
{
    if (NativeGraphics)
        GdipDeleteGraphics(NativeGraphics);
}

Status TGPGraphics::CheckStatus(Status status) { return CheckAndKeep(LastResult, status); }

Status TGPGraphics::Clear(ARGB color) { return CheckStatus(GdipGraphicsClear(NativeGraphics, color)); }

Status TGPGraphics::DrawImage(TGPImage* image, float x, float y, float width, float height)
{
    // A null image is passed on as a null handle, leaving it to GDI+ to report through the status.
    return CheckStatus(GdipDrawImageRect(NativeGraphics, image ? image->NativeImage : nullptr, x, y, width, height));
}

Status TGPGraphics::DrawImage(TGPImage* image, INT x, INT y, INT width, INT height)
{
    return CheckStatus(GdipDrawImageRectI(NativeGraphics, image ? image->NativeImage : nullptr, x, y, width, height));
}

Status TGPGraphics::DrawImage(TGPImage* image, const TGPRect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight,
                              Unit srcUnit, TGPImageAttributes* attributes, Gdiplus::DrawImageAbort abort,
                              void* callbackData)
{
    return CheckStatus(GdipDrawImageRectRectI(NativeGraphics, image ? image->NativeImage : nullptr, dest.X, dest.Y,
                                              dest.Width, dest.Height, srcX, srcY, srcWidth, srcHeight, srcUnit,
                                              attributes ? attributes->NativeImageAttr : nullptr, abort, callbackData));
}

Status TGPGraphics::DrawImage(TGPImage* image, const TGPRect& dest, const TGPRect& source, Unit srcUnit,
                              TGPImageAttributes* attributes, Gdiplus::DrawImageAbort abort, void* callbackData)
{
    return DrawImage(image, dest, source.X, source.Y, source.Width, source.Height, srcUnit, attributes, abort,
                     callbackData);
}

TGPImageAttributes::TGPImageAttributes() { CheckStatus(GdipCreateImageAttributes(&NativeImageAttr)); }

TGPImageAttributes::~TGPImageAttributes()
{
    if (NativeImageAttr)
        GdipDisposeImageAttributes(NativeImageAttr);
}

Status TGPImageAttributes::CheckStatus(Status status) { return CheckAndKeep(LastResult, status); }

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

namespace {

// The token is needed to shut GDI+ down, while the flag is what GdiplusStarted reports. They are
// separate because ShutDownGdiplus clears the flag first and still needs the token at its end.
ULONG_PTR GdiplusToken = 0;
bool GdiplusIsStarted = false;

} // namespace

// Hooks the two functions below into the program's unit start-up and shut-down.
TUnit GDIPOBJUnit("GDIPOBJ", {}, &StartUpGdiplus, &ShutDownGdiplus);

void StartUpGdiplus()
{
    if (GdiplusIsStarted)
        return;
    // There is no debug callback, and neither the background thread nor external codecs are
    // suppressed. The null output argument below is allowed only because the background thread is
    // not suppressed.
    Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
    // A failure is not raised; GdiplusStarted then returns false, and a later call tries again.
    GdiplusIsStarted = Gdiplus::GdiplusStartup(&GdiplusToken, &input, nullptr) == Ok;
}

// The order matters: the flag drops first, then the animator thread is ended, and GDI+ is closed
// last, because the thread must not make GDI+ calls after that.
void ShutDownGdiplus()
{
    GdiplusIsStarted = false;
    // The global is emptied before the thread is freed, so other code cannot pick up the pointer
    // while it is being deleted.
    if (TGPAnimatorThread* thread = std::exchange(GPAnimatorThread, nullptr)) {
        try {
            // With free-on-terminate left on, the thread could delete itself as well as being
            // deleted by Free below. Exceptions are swallowed so that GdiplusShutdown is still
            // reached.
            thread->SetFreeOnTerminate(false);
            Free(thread);
        } catch (...) {
        }
    }
    // Zeroing the token makes a second call do nothing and lets StartUpGdiplus start afresh.
    if (GdiplusToken) {
        Gdiplus::GdiplusShutdown(GdiplusToken);
        GdiplusToken = 0;
    }
}

bool GdiplusStarted() { return GdiplusIsStarted; }
