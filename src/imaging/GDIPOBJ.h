// The GDI+ object layer: images loaded from files and streams and saved through encoders,
// graphics objects, image attributes, the exception family every failed GDI+ status raises,
// the COM stream adapters between GDI+ and the class library's streams, the frame animator of
// multi-frame images, and GDI+'s start-up and shut-down for the process.
#pragma once

#include "ComObj.h"
#include "GDIPAPI.h"

#include <atomic>

// ---------------------------------------------------------------------------------------------
// Exceptions

KV_DECLARE_EXCEPTION(GDIPlusException, Exception);
KV_DECLARE_EXCEPTION(ExternalException, GDIPlusException);
KV_DECLARE_EXCEPTION(ArgumentException, GDIPlusException);
KV_DECLARE_EXCEPTION(OutOfMemoryException, GDIPlusException);
KV_DECLARE_EXCEPTION(InvalidOperationException, GDIPlusException);
KV_DECLARE_EXCEPTION(NotImplementedException, GDIPlusException);
KV_DECLARE_EXCEPTION(FileNotFoundException, GDIPlusException);
KV_DECLARE_EXCEPTION(OverflowException, GDIPlusException);

// The exception for a failed GDI+ status, ready to be raised; its line "GDIPlus Exception: %d -
// %s" has gone to the debugger output.
std::exception_ptr CreateStatusException(Status status);
[[noreturn]] void RaiseStatusException(Status status);
// Where the debugger lines go (OutputDebugStringA unless replaced).
extern void (*GDIPlusDebugOutput)(const char* line);

// ---------------------------------------------------------------------------------------------
// Images

class TGPBitmap;

class TGPImage : public TGdiplusBase {
    KV_CLASS(TGPImage, TGdiplusBase)
public:
    // Takes the handle as owned.
    TGPImage(GpImage* native, Status status);
    ~TGPImage() override;

    // Loads a file (wide name) or a stream; a TGPBitmap or a TGPMetafile, owned by the caller.
    static TGPImage* FromFile(const WideString& fileName, bool useICM = false);
    static TGPImage* FromStream(IStream* stream, bool useICM = false);
    // Copies count bytes of the stream (0: to its end) and loads them; the stream is left after
    // the bytes it gave.
    static TGPImage* FromStream(TStream* stream, Int64 count = 0, bool useICM = false);
    // Wraps a handle by its image type; null gives null. ArgumentException "InvalidImage" for a
    // type that is neither bitmap nor metafile (the handle is disposed).
    static TGPImage* FromNative(GpImage* native);

    // Saves through an encoder. An image that keeps the bytes it was loaded from writes them
    // unchanged when the encoder writes its raw format. A format without an encoder raises.
    Status Save(const WideString& fileName, const ImageCodecInfo& codec, const TGPEncoderParameters* params = nullptr);
    Status Save(TStream* stream, const ImageCodecInfo& codec, const TGPEncoderParameters* params = nullptr);
    Status Save(TStream* stream, const GUID& format);
    Status Save(const WideString& fileName, const GUID& format, const TGPEncoderParameters* params);
    Status Save(TStream* stream, const GUID& format, const TGPEncoderParameters* params);

    UINT GetFlags();
    GUID GetRawFormat();
    TGPSizeF GetSizeF();
    TSize GetSize();
    void SetNativeImage(GpImage* native, bool owns);
    Status CheckStatus(Status status);
    // The bytes the image was loaded from are no longer its picture (it was drawn into).
    void DropSourceData();

    GpImage* NativeImage = nullptr;
    bool OwnsNative = false;
    Status LastResult = Gdiplus::Ok;
    // The whole source of a GIF, WMF or EMF image; null for other formats.
    TMemoryStream* SourceData = nullptr;

protected:
    TGPImage() = default;
    // Keeps the source bytes of a GIF, WMF or EMF image (from the stream, else the file).
    void KeepSourceData(const WideString& fileName, TStream* stream);
    Status SaveSource(TStream* target);
};

class TGPBitmap : public TGPImage {
    KV_CLASS(TGPBitmap, TGPImage)
public:
    TGPBitmap(const WideString& fileName, bool useICM = false);
    TGPBitmap(TStream* stream, Int64 count = 0, bool useICM = false);
    TGPBitmap(INT width, INT height, Gdiplus::PixelFormat format);
    TGPBitmap(HBITMAP bitmap, HPALETTE palette);
    static TGPBitmap* FromNative(GpBitmap* native, bool owns);

    // Every pixel of exactly the colour becomes transparent; the bitmap becomes 32-bit ARGB.
    void MakeTransparent(ARGB color);

private:
    TGPBitmap() = default;
};

// An image of GDI+ image type Metafile.
class TGPMetafile : public TGPImage {
    KV_CLASS(TGPMetafile, TGPImage)
public:
    using TGPImage::TGPImage;
};

class TGPGraphics : public TGdiplusBase {
    KV_CLASS(TGPGraphics, TGdiplusBase)
public:
    explicit TGPGraphics(HDC dc);
    // Drawing into an image; a null image leaves the graphics without a handle.
    explicit TGPGraphics(TGPImage* image);
    ~TGPGraphics() override;
    static TGPGraphics* FromHDC(HDC dc) { return new TGPGraphics(dc); }
    static TGPGraphics* FromImage(TGPImage* image) { return new TGPGraphics(image); }

    Status Clear(ARGB color);
    Status DrawImage(TGPImage* image, float x, float y, float width, float height);
    Status DrawImage(TGPImage* image, INT x, INT y, INT width, INT height);
    Status DrawImage(TGPImage* image, const TGPRect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit,
                     class TGPImageAttributes* attributes = nullptr, Gdiplus::DrawImageAbort abort = nullptr,
                     void* callbackData = nullptr);
    Status DrawImage(TGPImage* image, const TGPRect& dest, const TGPRect& source, Unit srcUnit,
                     class TGPImageAttributes* attributes = nullptr, Gdiplus::DrawImageAbort abort = nullptr,
                     void* callbackData = nullptr);
    void SetNativeGraphics(GpGraphics* native) { NativeGraphics = native; }
    Status CheckStatus(Status status);

    GpGraphics* NativeGraphics = nullptr;
    Status LastResult = Gdiplus::Ok;
};

class TGPImageAttributes : public TGdiplusBase {
    KV_CLASS(TGPImageAttributes, TGdiplusBase)
public:
    TGPImageAttributes();
    ~TGPImageAttributes() override;
    Status CheckStatus(Status status);

    GpImageAttributes* NativeImageAttr = nullptr;
    Status LastResult = Gdiplus::Ok;
};

// GDI+ for the whole process: started when the unit initialises, shut down when it finalises.
void StartUpGdiplus();
void ShutDownGdiplus();
bool GdiplusStarted();
extern TUnit GDIPOBJUnit;

// ---------------------------------------------------------------------------------------------
// COM stream adapters

// A class-library stream presented to GDI+ as an IStream and an IImageBytes. Reference-counted:
// it frees itself with its last reference. Positions and sizes on the IStream side count from
// the stream's position when the adapter was made. No exception leaves a COM method.
class TGPStreamAdapter : public TObject, public IStream, public IImageBytes {
    KV_CLASS(TGPStreamAdapter, TObject)
public:
    enum TOwnership { soReference = 0, soOwned = 1 };
    TGPStreamAdapter(TStream* stream, TOwnership ownership);
    ~TGPStreamAdapter() override;
    TStream* Stream() const { return FStream; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IImageBytes
    HRESULT STDMETHODCALLTYPE CountBytes(UINT* pcb) override;
    HRESULT STDMETHODCALLTYPE LockBytes(UINT cb, ULONG ulOffset, const VOID** ppvBytes) override;
    HRESULT STDMETHODCALLTYPE UnlockBytes(const VOID* pvBytes, UINT cb, ULONG ulOffset) override;
    // IStream
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

private:
    std::atomic<ULONG> FRefCount{0};
    TStream* FStream;
    TOwnership FOwnership;
    Int64 FBasePosition;
};

// Raises the class library's EOleSysError, with the system's text, for a failure code; other
// codes return.
void CheckHResult(HRESULT hr);

// An IStream presented as a class-library stream; holds one reference to it.
class TOleStream : public TStream {
    KV_CLASS(TOleStream, TStream)
public:
    explicit TOleStream(IStream* stream);
    ~TOleStream() override;
    Integer Read(void* buffer, Integer count) override;
    Integer Write(const void* buffer, Integer count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;

private:
    IStream* FStream;
};

// ---------------------------------------------------------------------------------------------
// Frame animator: one background thread advances the frames of registered multi-frame images by
// their delays; the user-interface thread selects the new frame and calls the owner's handler.

constexpr UINT WM_ANIMATORTICK = WM_USER + 1001;

class TGPImageAnimator : public TObject {
    KV_CLASS(TGPImageAnimator, TObject)
public:
    explicit TGPImageAnimator(TGPImage* image);
    ~TGPImageAnimator() override;
    // On the animator thread, once per 50 ms pass: true when the frame changed.
    bool Tick();
    // On the user-interface thread: selects a changed frame in the image.
    void UpdateFrame();

    TGPImage* Image;
    std::atomic<int> Frame{0};
    int FrameCount = 1;
    TNotifyEvent Handler;
    std::atomic<bool> Animated{false};
    int Elapsed = 0;   // hundredths of a second since the last change; the ticking thread's own
    std::vector<int> Delays;
    std::atomic<bool> Dirty{false};
};

class TGPImageList : public TList {
    KV_CLASS(TGPImageList, TList)
public:
    TGPImageList() = default;
    ~TGPImageList() override;
    void Clear() override;
    // Replaces the entries of the same image and handler.
    void Add(TGPImageAnimator* animator);
    // Removes the entries of the image with that handler (every entry of the image for none).
    void Remove(TGPImage* image, const TNotifyEvent& handler, bool locked = false);
    TGPImageAnimator* Items(int i) const { return static_cast<TGPImageAnimator*>(Get(i)); }
    // Selects the changed frames and calls their handlers; on the user-interface thread.
    void PaintPending();

    bool OwnsObjects = true;
    std::atomic<bool> Pending{false};
    TMultiReadExclusiveWriteSynchronizer Lock;
    // Paint passes running on the user-interface thread (a handler that pumps messages may start
    // another). An animator removed meanwhile goes to Retired and is freed when the outermost
    // pass is over, as the pass may still hold it.
    int Painting = 0;
    std::vector<TGPImageAnimator*> Retired;

protected:
    void Notify(void* item, TListNotification action) override;
};

class TGPAnimatorThread : public TThread {
    KV_CLASS(TGPAnimatorThread, TThread)
public:
    // Made on the user-interface thread, which then serves its window.
    TGPAnimatorThread();
    ~TGPAnimatorThread() override;
    void BeforeDestruction() override;
    // Unless the thread has ended (false, the animator stays the caller's): the list takes the
    // animator and the thread wakes.
    bool Add(TOwned<TGPImageAnimator>& animator);

    TGPImageList* List;
    // Set when the thread was let go during a paint pass of its list: it has stopped, and the
    // window procedure frees it once the pass is over.
    bool FreeAfterPaint = false;
    // Hidden, on the user-interface thread: the thread posts WM_ANIMATORTICK to it. Calls the
    // thread hands to the user-interface thread go through the class library's one wake-up.
    HWND Window = nullptr;
    HANDLE WakeEvent = nullptr;

protected:
    void Execute() override;

private:
    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    void Shutdown();
};

// The process's animator thread; null while there is none. Used on the user-interface thread.
extern TGPAnimatorThread* GPAnimatorThread;
// Called on the animator thread when it has found its list empty and is about to end, with the
// list's write lock held; null but in tests, which hold the thread there.
extern void (*GPAnimatorIdleEnd)();

// Starts animating the image for the handler; null (and nothing started) when it has one frame.
TGPImageAnimator* ImageAnimate(TGPImage* image, const TNotifyEvent& handler);
void StopAnimate(TGPImage* image, const TNotifyEvent& handler);
bool IsAnimatedImage(TGPImage* image);
