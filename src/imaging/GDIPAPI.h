// The declaration layer over the GDI+ flat interface: the toolchain's own GDI+ declarations,
// the identifiers they lack, and the value types and helpers the imaging units use (colours,
// rectangles, palettes, encoders and their parameters, property items, and the allocation rule
// of the GDI+ wrapper objects).
#pragma once

#include "Classes.h"
#include "Types.h"

#include <objidl.h>
#include <gdiplus.h>

// The GDI+ names the imaging units use, under their standard names.
using Gdiplus::ARGB;
using Gdiplus::BitmapData;
using Gdiplus::ColorAdjustType;
using Gdiplus::ColorMatrix;
using Gdiplus::ColorPalette;
using Gdiplus::EncoderParameter;
using Gdiplus::EncoderParameters;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpImageAttributes;
using Gdiplus::GpStatus;
using Gdiplus::ImageCodecInfo;
using Gdiplus::PropertyItem;
using Gdiplus::Status;
using Gdiplus::Unit;
using namespace Gdiplus::DllExports;

using Gdiplus::EncoderQuality;
using Gdiplus::EncoderTransformation;
using Gdiplus::FrameDimensionPage;
using Gdiplus::FrameDimensionTime;
using Gdiplus::ImageFormatBMP;
using Gdiplus::ImageFormatEMF;
using Gdiplus::ImageFormatGIF;
using Gdiplus::ImageFormatIcon;
using Gdiplus::ImageFormatJPEG;
using Gdiplus::ImageFormatMemoryBMP;
using Gdiplus::ImageFormatPNG;
using Gdiplus::ImageFormatTIFF;
using Gdiplus::ImageFormatUndefined;   // declared by the toolchain, defined in GDIPAPI.cpp
using Gdiplus::ImageFormatWMF;

// GDI+'s interface for reading image bytes in place, which the toolchain does not declare.
struct IImageBytes : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CountBytes(UINT* pcb) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockBytes(UINT cb, ULONG ulOffset, const VOID** ppvBytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockBytes(const VOID* pvBytes, UINT cb, ULONG ulOffset) = 0;
};
extern const IID IID_IImageBytes;

// ---------------------------------------------------------------------------------------------
// Colours and rectangles

using TGPRect = Gdiplus::Rect;     // X, Y, Width, Height
using TGPRectF = Gdiplus::RectF;
using TGPSizeF = Gdiplus::SizeF;

constexpr ARGB MakeColor(BYTE a, BYTE r, BYTE g, BYTE b)
{
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
}
constexpr ARGB MakeOpaqueColor(BYTE r, BYTE g, BYTE b) { return MakeColor(255, r, g, b); }
// A GDI colour reference (red in the low byte) as an opaque ARGB colour, and back.
constexpr ARGB ColorRefToARGB(COLORREF c) { return MakeOpaqueColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
constexpr COLORREF ARGBToColorRef(ARGB c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

TGPRect MakeRect(INT x, INT y, INT width, INT height);
TGPRect RectToGPRect(const TRect& r);
TRect GPRectToRect(const TGPRect& r);
TGPRectF RectToGPRectF(const TRect& r);
TGPSizeF MakeSizeF(float width, float height);

// ---------------------------------------------------------------------------------------------
// Palettes: a GDI+ palette block exactly as GDI+ reads and writes it (Flags, Count, entries).

struct TGPColorPalette {
    std::vector<BYTE> Data;
};

// Sizes the block for (size - 8) / 4 entries.
void InitColorPalette(TGPColorPalette& palette, UINT size);
// Resizes the block to count entries (new ones zero) and sets Count; Flags stay.
void SetColorPaletteCount(TGPColorPalette& palette, UINT count);
ColorPalette* ColorPaletteData(TGPColorPalette& palette);

// ---------------------------------------------------------------------------------------------
// Encoders and their parameters

using TImageCodecInfoDynArray = std::vector<ImageCodecInfo>;
using TEncoderParameterDynArray = std::vector<EncoderParameter>;
using TGuidDynArray = std::vector<GUID>;

// The installed encoders in GDI+'s order; empty when GDI+ cannot list them. Only Clsid and
// FormatID of the records are meant to be read.
void GetImageEncoders(TImageCodecInfoDynArray& encoders);
// The first encoder that writes the format; all zero (FormatID GUID_NULL) when none does.
ImageCodecInfo GetEncoderByFormat(const GUID& format);

// Encoder parameters with the value blocks they own (released by ClearEncoderParameters, or
// when the record goes).
struct TGPEncoderParameters {
    TEncoderParameterDynArray Params;
    TGPEncoderParameters() = default;
    TGPEncoderParameters(const TGPEncoderParameters&) = delete;
    TGPEncoderParameters& operator=(const TGPEncoderParameters&) = delete;
    ~TGPEncoderParameters();
};

void InitEncoderParameters(TGPEncoderParameters& params, int count);
void SetEncoderParameterCount(TGPEncoderParameters& params, int count);
int EncoderParameterCount(const TGPEncoderParameters& params);
// Copies the parameter into slot index; an index outside the array is ignored.
void SetEncoderParameter(TGPEncoderParameters& params, int index, const EncoderParameter& param);
// One 32-bit Long value in a new value block.
EncoderParameter MakeEncoderParameter(const GUID& guid, ULONG value);
void FreeEncoderParameterValue(EncoderParameter& param);
void ClearEncoderParameters(TGPEncoderParameters& params);

// The block GDI+'s save functions take: Count, then the parameters (room for one more).
class TNativeEncoderParameters {
public:
    explicit TNativeEncoderParameters(const TGPEncoderParameters& params);
    EncoderParameters* Get() { return reinterpret_cast<EncoderParameters*>(FBlock.data()); }

private:
    std::vector<BYTE> FBlock;
};
TNativeEncoderParameters EncoderParametersToNative(const TGPEncoderParameters& params);

// ---------------------------------------------------------------------------------------------
// Property items

struct TGPPropertyItem {
    PROPID Id = 0;
    ULONG Length = 0;
    WORD Type = 0;
    std::vector<BYTE> Value;   // Length bytes, an owned copy
};

TGPPropertyItem CopyPropertyItem(const PropertyItem& item);

// ---------------------------------------------------------------------------------------------
// The root of the GDI+ wrapper objects: their memory comes from GDI+'s allocator and starts
// zeroed.

class TGdiplusBase : public TObject {
    KV_CLASS(TGdiplusBase, TObject)
public:
    static void* operator new(size_t size);
    static void operator delete(void* p);
};
