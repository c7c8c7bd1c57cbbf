// Picture classes over GDI+: TGPGraphic keeps a GDI+ image in a shared record, draws it through
// a GDI+ graphics object and saves it with the encoder of its format; TJPEGImage, TPNGImage,
// TGIFImage and TTIFImage fix the format. They are registered with the picture registry for
// "jfif", "jpeg", "jpg", "png", "gif", "tif" and "tiff" when the unit initialises.
#pragma once

#include "GDIPOBJ.h"
#include "Graphics.h"

// The shared image of one or more pictures.
class TGPImageData : public TSharedImage {
    KV_CLASS(TGPImageData, TSharedImage)
public:
    ~TGPImageData() override;
    TGPImage* Image = nullptr;               // owned; null while empty
    TGPImageAnimator* Animator = nullptr;    // owned by the animator's list; used only while listed
    Integer Height = 0;                      // logical size in pixels
    Integer Width = 0;

protected:
    void FreeHandle() override {}
};

TPixelFormat GDIPPixelFormatToPixelFormat(Gdiplus::PixelFormat format);
Gdiplus::PixelFormat PixelFormatToGDIPPixelFormat(TPixelFormat format);

class TGPGraphic : public TGraphic {
    KV_CLASS(TGPGraphic, TGraphic)
public:
    TGPGraphic();
    ~TGPGraphic() override;
    void Assign(TPersistent* source) override;
    bool Equals(TGraphic* graphic) override;
    void SetSize(Integer width, Integer height) override;

    void LoadFromFile(const WideString& fileName) override;
    void SaveToFile(const WideString& fileName) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // Form data: a 32-bit byte count, then the encoded image; 0 for an empty picture.
    void ReadData(TStream* stream) override;
    void WriteData(TStream* stream) override;

    // The GDI+ image, null while the picture is empty.
    TGPImage* Image() const { return FImageData->Image; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    bool Editable() const { return FEditable; }
    // Loads then make GDI+ bitmaps whose size may change; set it before loading.
    void SetEditable(bool value);
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value);
    const GUID& ImageFormat() const { return FImageFormat; }

    BYTE Quality = 0;
    BYTE Transformation = 0;
    TNotifyEvent OnFrameChanged;
    Gdiplus::InterpolationMode InterpolationMode = Gdiplus::InterpolationModeDefault;
    bool LoadViaStream = false;
    Gdiplus::SmoothingMode SmoothingMode = Gdiplus::SmoothingModeDefault;

    // Draws the image into the rectangle of a GDI+ graphics object.
    void DrawTo(TGPGraphics* graphics, const TRect& rect);
    void SaveAsJPEG(const WideString& fileName, TStream* stream);
    void SaveAsPNG(const WideString& fileName, TStream* stream);
    void SaveAsGIF(const WideString& fileName, TStream* stream);
    void SaveAsTIFF(const WideString& fileName, TStream* stream);
    void SaveAsBMP(const WideString& fileName, TStream* stream);
    void SaveAsIcon(const WideString& fileName, TStream* stream);

protected:
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() override { return !FImageData->Image; }
    Integer GetWidth() override { return FImageData->Width; }
    Integer GetHeight() override { return FImageData->Height; }
    void SetWidthValue(Integer value) override;
    void SetHeightValue(Integer value) override;

    GUID FImageFormat = ImageFormatUndefined;

private:
    void NewImageData();
    void LoadFromStreamSize(TStream* stream, Int64 count);
    void UpdateImageInfo();
    void UpdateAnimation();
    // Ends this picture's animation of its image without selecting a frame or notifying.
    void StopAnimation();
    void DoFrameChanged(TObject* sender);
    void RecreateBitmap();
    void CheckSizeChange();
    GUID FormatFor(const GUID& own) const;
    void SaveImage(TGPImage* image, const WideString& fileName, const TGPEncoderParameters* params,
                   const GUID& format, TStream* stream);

    TGPImageData* FImageData = nullptr;
    TPixelFormat FPixelFormat = pf32bit;
    bool FEditable = false;
    bool FAnimate = false;
};

class TJPEGImage : public TGPGraphic {
    KV_CLASS(TJPEGImage, TGPGraphic)
public:
    TJPEGImage();
    void SaveToFile(const WideString& fileName) override { SaveAsJPEG(fileName, nullptr); }
    void SaveToStream(TStream* stream) override { SaveAsJPEG(L"", stream); }
};

class TPNGImage : public TGPGraphic {
    KV_CLASS(TPNGImage, TGPGraphic)
public:
    TPNGImage();
    void SaveToFile(const WideString& fileName) override { SaveAsPNG(fileName, nullptr); }
    void SaveToStream(TStream* stream) override { SaveAsPNG(L"", stream); }
};

class TGIFImage : public TGPGraphic {
    KV_CLASS(TGIFImage, TGPGraphic)
public:
    TGIFImage();
    void SaveToFile(const WideString& fileName) override { SaveAsGIF(fileName, nullptr); }
    void SaveToStream(TStream* stream) override { SaveAsGIF(L"", stream); }
};

class TTIFImage : public TGPGraphic {
    KV_CLASS(TTIFImage, TGPGraphic)
public:
    TTIFImage();
    void SaveToFile(const WideString& fileName) override { SaveAsTIFF(fileName, nullptr); }
    void SaveToStream(TStream* stream) override { SaveAsTIFF(L"", stream); }
};

// Registers the picture classes' extensions when it initialises (after GDIPOBJUnit).
extern TUnit GPGraphicsUnit;
