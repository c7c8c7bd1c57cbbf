// Blending of 32-bit pixels (0xAARRGGBB) with alpha, in two arithmetics bound at start-up by the
// processor's features:
//   plain:  P(x, y, w) = ((x*w + 128) >> 8) + ((y*(255 - w) + 128) >> 8)
//   SIMD:   Q(x, y, w) = (x*w + y*(256 - w) + 128) >> 8
// The SIMD routines are written with MMX instructions in the 32-bit build and with SSE2 in the
// 64-bit build; both compute Q, and the MMX forms exist in both builds. On top: BlendBitmaps and
// AlphaBlendDC, a replacement for the system's AlphaBlend.
#pragma once

#include "Graphics.h"

using TColor32 = DWORD;

// The routine slots, bound by BindBlendRoutines.
extern TColor32 (*CombineColors)(TColor32 x, TColor32 y, int w);
extern void (*CombineColorsInPlace)(TColor32 x, TColor32& y, int w);
extern TColor32 (*BlendColors)(TColor32 f, TColor32 b);
extern void (*BlendColorsInPlace)(TColor32 f, TColor32& b);
extern TColor32 (*BlendColorsMaster)(TColor32 f, TColor32 b, int master);
extern void (*BlendColorsMasterInPlace)(TColor32 f, TColor32& b, int master);
extern void (*BlendLine)(const TColor32* src, TColor32* dst, int count);
extern void (*BlendLineMaster)(const TColor32* src, TColor32* dst, int count, int master);

// The eight routines of one form, declared in that form's namespace.
#define KV_BLEND_FORM_ROUTINES                                                        \
    TColor32 CombineColors(TColor32 x, TColor32 y, int w);                            \
    void CombineColorsInPlace(TColor32 x, TColor32& y, int w);                        \
    TColor32 BlendColors(TColor32 f, TColor32 b);                                     \
    void BlendColorsInPlace(TColor32 f, TColor32& b);                                 \
    TColor32 BlendColorsMaster(TColor32 f, TColor32 b, int master);                   \
    void BlendColorsMasterInPlace(TColor32 f, TColor32& b, int master);               \
    void BlendLine(const TColor32* src, TColor32* dst, int count);                    \
    void BlendLineMaster(const TColor32* src, TColor32* dst, int count, int master);

// The plain forms, callable directly whatever is bound.
namespace BlendPlain {
KV_BLEND_FORM_ROUTINES
} // namespace BlendPlain

// The MMX forms, built in both builds (the 64-bit tests run them too) and bound in the 32-bit
// build. Each leaves the MMX state clean (EMMS), so x87 floating point works after any of them.
namespace BlendMMX {
KV_BLEND_FORM_ROUTINES
} // namespace BlendMMX

// The SIMD forms bound on processors that have MMX: SSE2 in the 64-bit build, the MMX forms in
// the 32-bit build.
#if defined(__x86_64__)
namespace BlendSIMD {
KV_BLEND_FORM_ROUTINES
} // namespace BlendSIMD
#else
namespace BlendSIMD = BlendMMX;
#endif

// Constant alpha with an additive bias: (s*a + d*(256 - a)) >> 8, plus bias, clamped.
void BlendLineConstant(const TColor32* src, TColor32* dst, int count, int constantAlpha, int bias);
// Clears the MMX state; called after every blended line.
void EndMMX();

bool CPUIDAvailable();
DWORD CPUSignature();
DWORD CPUFeatures();
bool MMXAvailable();
// Binds the slots to the SIMD forms when MMXAvailable, else to the plain ones; the unit does it
// when it initialises.
void BindBlendRoutines();
extern TUnit ColorBlendUnit;
// The result of MMXAvailable when the routines were bound.
extern bool BlendUsesMMX;

// Blends Width x Height pixels of Src (from SrcX, SrcY) into Dst (at DstX, DstY) with a master
// alpha; both must be pf32bit (else false). The rectangle is clipped to both bitmaps.
bool BlendBitmaps(TBitmap* dst, TBitmap* src, int dstX, int srcY, int width, int height, int srcX, int dstY, BYTE master);

// The system's AlphaBlend, with its parameters: blends 32-bit DIB sections in place (a source of
// another size is stretched to the destination's size first), and goes through temporary
// bitmaps when a context holds no 32-bit DIB section.
bool AlphaBlendDC(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                  int srcWidth, int srcHeight, BLENDFUNCTION blend);
bool AlphaBlendViaBitmaps(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX,
                          int srcY, int srcWidth, int srcHeight, BLENDFUNCTION blend);
// The bits of the 32-bit DIB section selected into dc, with its width and header height
// (positive for bottom-up rows); null with 0 and 0 otherwise.
void* GetDCBitmapBits(HDC dc, int& width, int& height);
