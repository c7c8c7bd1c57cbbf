// Value helpers over the GDI+ flat interface.
#include "GDIPAPI.h"

#include <cstring>

// The toolchain declares this format identifier but its libraries do not define it.
namespace Gdiplus {
extern "C" const GUID ImageFormatUndefined = {0xb96b3ca9, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
}

const IID IID_IImageBytes = {0x025d1823, 0x6c7d, 0x447b, {0xbb, 0xdb, 0xa3, 0xcb, 0xc3, 0xdf, 0xa2, 0xfc}};

TGPRect MakeRect(INT x, INT y, INT width, INT height) { return TGPRect(x, y, width, height); }

// Turns corners into origin and size: (10, 20, 110, 70) becomes X 10, Y 20, Width 100, Height 50.
// GPRectToRect adds the sizes back and returns the same corners.
TGPRect RectToGPRect(const TRect& r) { return TGPRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

TRect GPRectToRect(const TGPRect& r) { return TRect(r.X, r.Y, r.X + r.Width, r.Y + r.Height); }

TGPRectF RectToGPRectF(const TRect& r)
{
    return TGPRectF(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                    static_cast<float>(r.bottom - r.top));
}

TGPSizeF MakeSizeF(float width, float height) { return TGPSizeF(width, height); }

// ---------------------------------------------------------------------------------------------
// Palettes

namespace {
// Flags and Count take 8 bytes. The offset is used rather than sizeof(ColorPalette), which already
// includes one entry.
constexpr size_t PaletteHeader = offsetof(ColorPalette, Entries);
}

void InitColorPalette(TGPColorPalette& palette, UINT size)
{
    // A size below the header gives 0 entries; without the test the unsigned subtraction would
    // wrap to a huge count. 1032 bytes give (1032 - 8) / 4 = 256 entries, and a remainder of less
    // than 4 bytes is dropped.
    SetColorPaletteCount(palette, size >= PaletteHeader ? static_cast<UINT>((size - PaletteHeader) / sizeof(ARGB)) : 0);
}

void SetColorPaletteCount(TGPColorPalette& palette, UINT count)
{
    // resize keeps the leading bytes, so Flags and the surviving entries stay; on an empty palette
    // Flags starts at zero.
    palette.Data.resize(PaletteHeader + count * sizeof(ARGB), 0);
    std::memcpy(palette.Data.data() + offsetof(ColorPalette, Count), &count, sizeof count);
}

ColorPalette* ColorPaletteData(TGPColorPalette& palette)
{
    // A palette that was never sized gets its header first, so Flags and Count can be read through
    // the result. The pointer goes stale when the block is next resized.
    if (palette.Data.size() < PaletteHeader)
        SetColorPaletteCount(palette, 0);
    return reinterpret_cast<ColorPalette*>(palette.Data.data());
}

// ---------------------------------------------------------------------------------------------
// Encoders

void GetImageEncoders(TImageCodecInfoDynArray& encoders)
{
    encoders.clear();
    UINT count = 0, size = 0;
    // On each of these conditions the list stays empty. The last one ensures that the reported
    // size can hold count records before they are read as such.
    if (GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0 || size < count * sizeof(ImageCodecInfo))
        return;
    // The block holds the records followed by the texts they point to.
    std::vector<ImageCodecInfo> block((size + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo));
    // The vector's length is size rounded up to whole records, so GDI+ has at least size bytes to
    // write and the records are correctly aligned.
    if (GdipGetImageEncoders(count, size, block.data()) != Gdiplus::Ok)
        return;
    encoders.assign(block.begin(), block.begin() + count);
    // The text and signature pointers point into the released block.
    for (ImageCodecInfo& e : encoders) {
        e.CodecName = e.DllName = e.FormatDescription = e.FilenameExtension = e.MimeType = nullptr;
        e.SigPattern = e.SigMask = nullptr;
    }
}

ImageCodecInfo GetEncoderByFormat(const GUID& format)
{
    TImageCodecInfoDynArray encoders;
    GetImageEncoders(encoders);
    for (const ImageCodecInfo& e : encoders)
        if (IsEqualGUID(e.FormatID, format))
            return e;
    // Callers recognise this zeroed record by its FormatID, which equals GUID_NULL.
    ImageCodecInfo none;
    std::memset(&none, 0, sizeof none);
    return none;
}

// ---------------------------------------------------------------------------------------------
// Encoder parameters

TGPEncoderParameters::~TGPEncoderParameters() { ClearEncoderParameters(*this); }

// Clearing first means that all slots start zeroed. SetEncoderParameterCount alone would keep the
// slots that still fit.
void InitEncoderParameters(TGPEncoderParameters& params, int count)
{
    ClearEncoderParameters(params);
    SetEncoderParameterCount(params, count);
}

void SetEncoderParameterCount(TGPEncoderParameters& params, int count)
{
    count = std::max(count, 0);
    // Slots about to be cut off release their values first: going from 3 to 1 frees slots 1 and 2.
    // When the array grows, the loop does not run.
    for (size_t i = static_cast<size_t>(count); i < params.Params.size(); ++i)
        FreeEncoderParameterValue(params.Params[i]);
    EncoderParameter zero;
    std::memset(&zero, 0, sizeof zero);
    params.Params.resize(static_cast<size_t>(count), zero);
}

int EncoderParameterCount(const TGPEncoderParameters& params) { return static_cast<int>(params.Params.size()); }

void SetEncoderParameter(TGPEncoderParameters& params, int index, const EncoderParameter& param)
{
    if (index < 0 || index >= EncoderParameterCount(params))
        return;
    EncoderParameter& slot = params.Params[static_cast<size_t>(index)];
    // The slot takes over the param.Value pointer, not a copy of the value, and later passes it to
    // std::free, so it must come from malloc. When a slot's own parameter is stored back, the
    // pointers match and the block must survive.
    if (slot.Value != param.Value)
        FreeEncoderParameterValue(slot);
    slot = param;
}

EncoderParameter MakeEncoderParameter(const GUID& guid, ULONG value)
{
    EncoderParameter p;
    std::memset(&p, 0, sizeof p);
    p.Guid = guid;
    p.NumberOfValues = 1;
    p.Type = Gdiplus::EncoderParameterValueTypeLong;
    // malloc pairs with the std::free in FreeEncoderParameterValue. The block belongs to the
    // caller until SetEncoderParameter stores it.
    auto* block = static_cast<ULONG*>(std::malloc(sizeof(ULONG)));
    if (!block)
        throw EOutOfMemory("Out of memory");
    *block = value;
    p.Value = block;
    return p;
}

void FreeEncoderParameterValue(EncoderParameter& param)
{
    // std::free accepts null, and clearing the pointer makes a second call harmless.
    std::free(param.Value);
    param.Value = nullptr;
}

void ClearEncoderParameters(TGPEncoderParameters& params)
{
    for (EncoderParameter& p : params.Params)
        FreeEncoderParameterValue(p);
    params.Params.clear();
}

// Copies the records but not the values they point to, so params must stay alive and unchanged
// while GDI+ uses the block. The block is built in bytes because the struct declares one array
// element while the real number varies; the spare record at the end stays zero.
TNativeEncoderParameters::TNativeEncoderParameters(const TGPEncoderParameters& params)
    : FBlock(offsetof(EncoderParameters, Parameter) + (params.Params.size() + 1) * sizeof(EncoderParameter), 0)
{
    UINT count = static_cast<UINT>(params.Params.size());
    std::memcpy(FBlock.data() + offsetof(EncoderParameters, Count), &count, sizeof count);
    if (count)
        std::memcpy(FBlock.data() + offsetof(EncoderParameters, Parameter), params.Params.data(),
                    count * sizeof(EncoderParameter));
}

TNativeEncoderParameters EncoderParametersToNative(const TGPEncoderParameters& params)
{
    return TNativeEncoderParameters(params);
}

// ---------------------------------------------------------------------------------------------

TGPPropertyItem CopyPropertyItem(const PropertyItem& item)
{
    TGPPropertyItem copy;
    copy.Id = item.id;
    copy.Length = item.length;
    copy.Type = item.type;
    // The bytes are copied because item.value points to memory owned elsewhere. With a null
    // pointer or zero length, Value stays empty.
    if (item.value && item.length) {
        const BYTE* p = static_cast<const BYTE*>(item.value);
        copy.Value.assign(p, p + item.length);
    }
    return copy;
}

KV_REGISTER(TGdiplusBase, c) {}

void* TGdiplusBase::operator new(size_t size)
{
    // Failure must throw here, because a class-specific operator new that may throw is not allowed
    // to return null.
    void* p = GdipAlloc(size);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, size);
    return p;
}

// Memory from GdipAlloc has to go back through GdipFree, so these objects must not reach the
// ordinary heap's delete.
void TGdiplusBase::operator delete(void* p) { GdipFree(p); }
