// The skin engine's model of a skin file, read from XML: the values it is built from (margins,
// placement, font, pen, brush, frame edges, shadow, window shape, animation), image references
// and the shared images they find, the drawing states of a part with their drawing in every fill
// mode, shape and shadow style, and the parts that hold those states. Then what controls use to
// play them: frame and fade animators ticked by the one animator thread, and the skin binding a
// control keeps for each skin reference.
//
// Skin files are outside input (a user can install any skin), so reading is lenient: unknown
// elements and attributes are ignored, a malformed number or boolean reads as its default, names
// compare without regard to case, and only a malformed colour fails a file (EConvertError).
// Drawing checks every rectangle a file gives against its image before any pixel is touched.
//
// The model lives on the user-interface thread (the animator thread only ticks animators; see
// there). Images come from a TSkinImageSource (the engine:
// its shared image cache and its skin folder reader); parts and states reach it through the item
// that holds them (TSkinPartHost).
#pragma once

#include "BmpUtils.h"
#include "KVClasses.h"
#include "KVCommon.h"
#include "KVxmldom.h"

#include <atomic>
#include <mutex>

class TSkinImage;
class TSkinImageRef;
class TSkinItemPart;
class TSkinItemState;

// =============================================================================================
// Reading values from skin files

// The text of an element's attribute (names compare without regard to case); empty when absent.
// An attribute counts as present when its text is not empty.
AnsiString SkinAttr(IXMLNode* element, const wchar_t* name);
// The element's own text: its direct children that are neither elements nor comments, untrimmed.
AnsiString SkinElementText(IXMLNode* element);
// Calls f with each child element, in document order (other kinds of node are skipped).
void ForEachChildElement(IXMLNode* element, const std::function<void(IXMLNode* child)>& f);

// Integer text: optional leading blanks, an optional sign, decimal digits or hexadecimal ones
// after "$", "x", "X", "0x" or "0X", nothing after them, within 32 bits; else def.
Integer SkinStrToInt(std::string_view text, Integer def);
// A number (0 false, anything else true) or "True"/"False" in any case; else def.
bool SkinStrToBool(std::string_view text, bool def);
// A colour identifier ("clRed", any case) or an integer read as 0x00BBGGRR; anything else raises
// EConvertError, which fails the skin file.
TColor SkinStrToColor(std::string_view text);
// A character-set name ("ANSI_CHARSET", any case), else an integer (its low byte), else 0.
BYTE SkinStrToCharset(std::string_view text);

// Attribute readers: absent or malformed values give def; a present colour must be valid.
Integer SkinReadInt(IXMLNode* element, const wchar_t* name, Integer def);
bool SkinReadBool(IXMLNode* element, const wchar_t* name, bool def);
TColor SkinReadColor(IXMLNode* element, const wchar_t* name, TColor def);
// A length at 96 pixels per inch, scaled to the screen when scale is set; 0 when absent.
Integer SkinReadLength(IXMLNode* element, const wchar_t* name, bool scale);

// The word lists of skin files, compared without regard to case (ASCII).
BYTE ParseTransparentMode(std::string_view text);   // "Mask" 1, "Alpha" 2, else 0
BYTE ParseFillMode(std::string_view text);          // "none"/"False" 1, "stretch"/"True" 2, "center" 3,
                                                     // "tile" 4, "HCenterTile" 5, "VCenterTile" 6, else 0
BYTE ParseStateType(std::string_view text);         // "image" 0, "box"/"rectangle" 1, "roundrect" 2,
                                                     // "ellipse" 3, "horizontalline" 4, "verticalline" 5
BYTE ParseShadowStyle(std::string_view text);       // "offset" 1, "double" 2, else 0
BYTE ParsePenStyle(std::string_view text);          // "solid" 0 ... "alternate" 8, else 0
BYTE ParseBrushStyle(std::string_view text);        // "solid" 0 ... "diagcross" 7, else 0
BYTE ParseShapeType(std::string_view text);         // "Rect" 1, "RoundRect" 2, "Ellipse" 3, "Auto" 4
BYTE ParseKeepingSize(std::string_view text);       // "Window" 2, anything else 1
bool ParseArrangeVertical(std::string_view text);   // false for empty or "Horizontal"
// "left,top,width,height": reads pieces into rect until one is empty, not an integer or -1;
// the values read until then stay. False when the first piece already stopped it.
bool ParseRectText(std::string_view text, TRect& rect);

// =============================================================================================
// Skin references: an item name, optionally followed by a part id in parentheses ("Btn(2)").

using TSkinName = AnsiString;

// The name (before the first "(") and the id text (after it, up to ")" or ","); nothing trimmed.
void SplitSkinRef(const AnsiString& ref, AnsiString& name, AnsiString& index);
// True when the name is not empty; the id is 0 when absent or not an integer (and for no name).
bool ParseSkinRef(const AnsiString& ref, AnsiString& name, Integer& index);
// The name alone for id 0, else "name(id)"; empty for an empty name.
AnsiString FormatSkinRef(const AnsiString& name, Integer index);

// =============================================================================================
// Value classes. Each reads its element of a skin file and copies itself with Assign; a copy
// from an unrelated class raises EConvertError "Cannot assign a %s to a %s".

// Margins, spaces and padding: border widths in pixels.
class TBorderMargins : public TPersistent {
    KV_CLASS(TBorderMargins, TPersistent)
public:
    // owner is not kept; defaultScale applies when the element has no Scale attribute.
    explicit TBorderMargins(TPersistent* owner = nullptr, bool defaultScale = false);
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // The record the nine-grid drawing takes (same order).
    TMargins AsMargins() const { return TMargins{Left, Right, Top, Bottom}; }

    Integer Left = 0;
    Integer Right = 0;
    Integer Top = 0;
    Integer Bottom = 0;
    bool Scale = false;          // the values were scaled to the screen when read
    bool DefaultScale = false;
};

// Placement of a control in its parent: anchors by RelPos, offsets and size.
class TSkinItemPos : public TPersistent {
    KV_CLASS(TSkinItemPos, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // RelPos is an anchor code (0..8) or a length is set.
    bool IsGiven() const;
    // Anchors and bounds the control as the position says (see KVSkinEngineValues.cpp).
    void ApplyToControl(TControl* control) const;

    BYTE RelPos = 9;             // 0..8 anchor codes; any other value: size only
    Integer X = 0;
    Integer Y = 0;
    Integer X2 = 0;
    Integer Y2 = 0;
    Integer Width = 0;           // 0 keeps the control's
    Integer Height = 0;
    bool Scale = false;
};

// Font settings; a setting that is not given leaves the target's alone.
class TSkinFont : public TPersistent {
    KV_CLASS(TSkinFont, TPersistent)
public:
    // From a skin font (the style then always counts as given) or a class-library font.
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // Name, colour, size, style and character set, each only when given.
    void ApplyTo(TFont* font) const;
    void SetStyle(TFontStyles style);

    bool StyleGiven = false;
    AnsiString Name;             // empty: not given
    Integer Size = 0;            // points; 0: not given
    TColor Color = clNone;       // clNone: not given
    BYTE Charset = 0;            // 0: not given
    bool Loaded = false;         // comes from a Font element (read, or copied from one that was)
    TFontStyles Style;

protected:
    void AssignTo(TPersistent* dest) override;
};

class TSkinPen : public TPersistent {
    KV_CLASS(TSkinPen, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // A colour, or a style other than solid.
    bool IsGiven() const { return Color != clNone || Style != 0; }

    BYTE Style = 0;              // the Windows pen style of the same number
    Integer Width = 1;
    TColor Color = clNone;

protected:
    void AssignTo(TPersistent* dest) override;
};

class TSkinBrush : public TPersistent {
    KV_CLASS(TSkinBrush, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    bool IsGiven() const { return Color != clNone; }

    TColor Color = clNone;
    BYTE Style = 0;              // 0 solid, 1 clear, 2..7 the hatch styles in Windows order

protected:
    void AssignTo(TPersistent* dest) override;
};

// Which edges of a box state are drawn.
class TSkinFrames : public TPersistent {
    KV_CLASS(TSkinFrames, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    bool IsAll() const { return Left && Top && Right && Bottom; }

    bool Left = true;
    bool Top = true;
    bool Right = true;
    bool Bottom = true;
};

class TSkinShadow : public TPersistent {
    KV_CLASS(TSkinShadow, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // A style and an offset.
    bool IsGiven() const { return Style != 0 && (X != 0 || Y != 0); }

    Integer X = 0;
    Integer Y = 0;
    Integer X2 = 0;
    Integer Y2 = 0;
    TColor Color = clNone;
    TColor Color2 = clNone;
    BYTE Style = 0;              // 0 none, 1 offset, 2 double
};

// The window shape a part gives its control.
class TSkinControlShape : public TPersistent {
    KV_CLASS(TSkinControlShape, TPersistent)
public:
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);

    Integer Width = 0;           // corner size of a round rectangle
    Integer Height = 0;
    BYTE ShapeType = 0;          // 0 none, 1 Rect, 2 RoundRect, 3 Ellipse, 4 Auto
};

// A strip of animation frames beside or below a state's rectangle.
class TSkinAnimation : public TPersistent {
    KV_CLASS(TSkinAnimation, TPersistent)
public:
    explicit TSkinAnimation(TSkinItemState* owner = nullptr) : FOwner(owner) {}
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    // The source rectangle moved to frame index (by whole widths, or heights when Vertical);
    // the source itself for a single frame or an index outside the frames, and an empty
    // rectangle when the moved one leaves the 32-bit range.
    TRect GetFrameRect(Integer index, const TRect& source) const;
    TSkinItemState* Owner() const { return FOwner; }

    Integer FrameCount = 1;
    Integer FrameDelay = 10;     // milliseconds
    bool Vertical = false;

private:
    TSkinItemState* FOwner;
};

// =============================================================================================
// Images

// What an image is asked for as.
enum TSkinImageKind : BYTE { ikBitmap = 1, ikGPGraphic = 2 };

// The entry of the shared image cache that owns one decoded image.
class TSkinImage : public TObject {
    KV_CLASS(TSkinImage, TObject)
public:
    // Takes over graphic.
    TSkinImage(Integer id, TGraphic* graphic, const AnsiString& name);
    TGraphic* Graphic() const { return FGraphic.get(); }
    // The image as a bitmap with every pixel opaque, for states that are not drawn with
    // per-pixel alpha: a 32-bit bitmap gets an opaque copy, made on the first request and kept
    // with the entry, so the image itself keeps its alpha for every other user. Other bitmaps
    // are returned as they are; none for a graphic that is no bitmap.
    TBitmap* OpaqueBitmap();

    Integer Id;
    AnsiString Name;

private:
    TOwned<TGraphic> FGraphic;
    TOwned<TBitmap> FOpaque;
};

// Where image references find their images: the engine's shared cache (one entry per image
// name, compared without regard to case) and its skin folder reader.
class TSkinImageSource {
public:
    // The cached image of that name, or none.
    virtual TSkinImage* FindImage(const AnsiString& name) = 0;
    // Caches graphic (which the cache owns from then on) under name; the entry of that name.
    virtual TSkinImage* AddImage(const AnsiString& name, TGraphic* graphic) = 0;
    // Drops the entry of that name with its graphic.
    virtual void RemoveImage(const AnsiString& name) = 0;
    // Decodes the named file (resolved against baseFolder or the skin folder): a new graphic
    // that the caller owns, or none. A missing or damaged bitmap file raises.
    virtual TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                                  BYTE kind) = 0;
    // True the first time a load of that name fails since the images were last emptied, so
    // that each failing image is reported once per skin load.
    virtual bool FirstLoadFailure(const AnsiString& name) = 0;

protected:
    ~TSkinImageSource() = default;
};

// The type of an image name: the text after its last "." when that comes after the last "\"
// and ":"; else empty.
AnsiString ExtractImageType(const AnsiString& name);

// A Graphic element: the name of an image file, resolved when first drawn. The reference keeps
// no image; each request goes through the shared cache.
class TSkinImageRef : public TPersistent {
    KV_CLASS(TSkinImageRef, TPersistent)
public:
    TSkinImageRef(TSkinImageSource* engine = nullptr, TPersistent* owner = nullptr);
    void Assign(TPersistent* source) override;
    void LoadFromXML(IXMLNode* element);
    bool IsGiven() const { return !Name.empty(); }
    // The cache entry of the image in the kind asked for, loaded on a miss; none for no name, no
    // source, or a file that is missing or does not decode (reported once to the debugger
    // output, tried again at the next request).
    TSkinImage* Resolve(BYTE kind);
    // The entry's graphic, owned by the cache: use it for the drawing at hand only.
    TGraphic* GetImage(BYTE kind);
    TSkinImageSource* Engine() const { return FEngine; }

    AnsiString Name;             // as written in the skin file; empty: no image
    AnsiString ImageType;        // empty: the name's extension decides
    AnsiString BaseFolder;       // where relative names resolve: the skin file's folder

protected:
    TPersistent* GetOwner() const override { return FOwner; }

private:
    TSkinImageSource* FEngine;
    TPersistent* FOwner;
};

// =============================================================================================
// States and parts

// What a part and its states ask of the item that holds them.
class TSkinPartHost {
public:
    // The engine that images come from.
    virtual TSkinImageSource* ImageSource() = 0;
    // The folder part of the name the skin file was loaded under (empty for a bare name).
    virtual AnsiString ImageFolder() = 0;
    // The item's image reference when it names one, else its skin file's; none otherwise.
    virtual TSkinImageRef* GetImageRef() = 0;
    virtual Integer GetPartCount() = 0;

protected:
    ~TSkinPartHost() = default;
};

// The state types.
enum TSkinStateType : BYTE { stImage, stBox, stRoundRect, stEllipse, stHorizontalLine, stVerticalLine };

// One look of a part (normal, hot, down, disabled): a rectangle of the skin image drawn as a
// nine-grid in the part's fill mode, or a GDI shape; either with a shadow.
class TSkinItemState : public TPersistent {
    KV_CLASS(TSkinItemState, TPersistent)
public:
    TSkinItemState(TSkinPartHost* item = nullptr, TSkinItemPart* part = nullptr);
    ~TSkinItemState() override;
    // Copies the rectangle (as GetRect gives it), margins, spaces, font, pen, brush, shadow,
    // frames, type, colour, the grayed mark and the alignment; not the animation.
    void Assign(TPersistent* source) override;
    // Reads a State element; the part has already given this state the previous state's
    // rectangle, source margins and font.
    void LoadFromXML(IXMLNode* element, TSkinItemState* previous);

    // The part's image reference, else the item's, else the skin file's; none.
    TSkinImageRef* GetImageRef() const;
    // The state's bitmap: on the first call the rectangle is checked against the image (one that
    // does not lie inside becomes empty); unless the part draws with per-pixel alpha, the
    // image's opaque form. None without an image.
    TBitmap* GetBitmap();
    TRect GetRect();
    Integer GetWidth();
    Integer GetHeight();
    // An image state with an empty rectangle; a shape state with neither pen nor brush.
    bool IsEmpty();

    // Draws the state into dest. frameIndex picks the animation frame, pieceSelector the pieces
    // of the nine-grid (0 all), clipRect limits the drawing; centre draws the image at its size
    // in the middle (nothing when it does not fit and noShrink). True when every nine-grid draw
    // of the state itself succeeded; false for shapes and when nothing was drawn.
    bool Draw(TCanvas* canvas, const TRect& dest, Integer frameIndex = 0, BYTE pieceSelector = 0,
              const TRect* clipRect = nullptr, bool centre = false, bool noShrink = false);
    bool DrawToDC(HDC dc, const TRect& dest, Integer frameIndex = 0, BYTE pieceSelector = 0,
                  const TRect* clipRect = nullptr, bool centre = false, bool noShrink = false);
    // At (x, y) in the state's own size; false for no state.
    static bool DrawAt(TSkinItemState* state, TCanvas* canvas, int x, int y, Integer frameIndex = 0,
                       BYTE pieceSelector = 0, const TRect* clipRect = nullptr);
    // The drawing itself, with the margins given.
    bool DrawEx(HDC dc, const TRect& dest, const TMargins& srcMargins, const TMargins& dstMargins, Integer frameIndex,
                BYTE pieceSelector, const TRect* clipRect, bool centre, bool noShrink);

    TSkinPartHost* Item() const { return FItem; }
    TSkinItemPart* Part() const { return FPart; }
    TBorderMargins* SrcMargins() const { return FSrcMargins.get(); }   // image pixels
    TBorderMargins* DstMargins() const { return FDstMargins.get(); }   // screen pixels
    TBorderMargins* Spaces() const { return FSpaces.get(); }
    TSkinFont* Font() const { return FFont.get(); }
    TSkinPen* Pen() const { return FPen.get(); }
    TSkinBrush* Brush() const { return FBrush.get(); }
    TSkinFrames* Frames() const { return FFrames.get(); }
    TSkinShadow* Shadow() const { return FShadow.get(); }
    TSkinAnimation* Animation() const { return FAnimation.get(); }

    // Image states: the rectangle in the image (the first frame of a strip); round rectangles:
    // its width and height are the corner size.
    TRect Rect;
    bool RectChecked = false;    // Rect has been compared with its image
    TColor Color = clNone;       // state 0's colour becomes the control's
    BYTE Alignment = 0;
    BYTE StateType = stImage;
    bool Grayed = false;         // the grayed copy of state 0: its image is drawn grayed

private:
    struct TPass;
    bool DrawShadow(HDC dc, const TRect& dest, TPass& pass);
    bool DrawPass(HDC dc, const TRect& dest, TPass& pass, bool shadow, int shadowIndex);
    bool DrawImage(HDC dc, const TRect& dest, const TPass& pass);
    bool DrawShape(HDC dc, const TRect& dest, const TPass& pass, bool shadow, int shadowIndex);

    TSkinPartHost* FItem;
    TSkinItemPart* FPart;
    TOwned<TBorderMargins> FSrcMargins;
    TOwned<TBorderMargins> FDstMargins;
    TOwned<TBorderMargins> FSpaces;
    TOwned<TSkinFont> FFont;
    TOwned<TSkinPen> FPen;
    TOwned<TSkinBrush> FBrush;
    TOwned<TSkinFrames> FFrames;
    TOwned<TSkinShadow> FShadow;
    TOwned<TSkinAnimation> FAnimation;
};

// The fill modes of a part.
enum TSkinFillMode : BYTE { fmNotGiven, fmNone, fmStretch, fmCenter, fmTile, fmHCenterTile, fmVCenterTile };

// One drawable piece of a skin item (a button face, a glyph, a scroll-bar arrow): its states,
// indexed 0 normal, 1 hot, 2 down, 3 disabled, what they share, and what a control takes over.
class TSkinItemPart : public TPersistent {
    KV_CLASS(TSkinItemPart, TPersistent)
public:
    explicit TSkinItemPart(TSkinPartHost* item = nullptr);
    ~TSkinItemPart() override;
    // Copies the settings and replaces the states by copies of the source's.
    void Assign(TPersistent* source) override;
    // Reads a Part element; the item has set Id to its running part id.
    void LoadFromXML(IXMLNode* element);
    // Reads one State element into a new state that starts from previous; the part owns it.
    TSkinItemState* ReadState(IXMLNode* element, TSkinItemState* previous);
    // A present TransparentColor sets the key colour and mode 1; a present TransparentMode wins.
    void ReadTransparency(IXMLNode* element);
    // Appends a state; the part owns it.
    void AddState(TSkinItemState* state);
    void CopyStates(TSkinItemPart* source);
    Integer GetStateCount() const { return static_cast<Integer>(FStates.size()); }
    // The state at index (no range check).
    TSkinItemState* StateAt(Integer index) const { return FStates[static_cast<size_t>(index)].get(); }

    // These accept a missing part: none, clNone, false, 0 x 0.
    static TSkinItemState* GetState(const TSkinItemPart* part, Integer index);
    // State 0's colour.
    static TColor GetStateColor(const TSkinItemPart* part);
    // Colour-keyed or alpha-blended.
    static bool IsTransparent(const TSkinItemPart* part);
    // State 0's width and height.
    static void GetImageSize(const TSkinItemPart* part, Integer& width, Integer& height);

    // The part's image reference when it names one, else the item's (or its file's); none.
    TSkinImageRef* GetImageRef() const;
    // The state index for a control's condition: 3 disabled, 2 down, 1 hot, 0 normal.
    static BYTE StateIndexFor(bool enabled, bool hot, bool down);
    // The state for index: itself unless empty; for a disabled control the grayed copy of
    // state 0; an enabled control's wanted state even when empty; else state 0.
    TSkinItemState* SelectState(BYTE index, bool enabled);
    TSkinItemState* FindState(bool enabled, bool hot, bool down);
    // Makes the grayed copy of state 0 once.
    void EnsureGrayedState();
    // Places the control, and takes over colour, disabled and hidden flags and font.
    void ApplyToControl(TControl* control);

    TSkinPartHost* Item() const { return FItem; }
    TBorderMargins* Margins() const { return FMargins.get(); }
    TSkinItemState* GrayedState() const { return FGrayedState.get(); }
    TSkinItemPos* Position() const { return FPosition.get(); }
    TSkinFont* Font() const { return FFont.get(); }
    TSkinImageRef* ImageRef() const { return FImageRef.get(); }
    TSkinControlShape* Shape() const { return FShape.get(); }
    TBorderMargins* Padding() const { return FPadding.get(); }

    Integer Id = 0;
    AnsiString Name;
    bool Enabled = true;
    bool Visible = true;
    BYTE FillMode = fmNotGiven;
    BYTE TransparentMode = tkOpaque;
    TColor TransparentColor = 0xFF00FF;
    Integer LangID = 0;
    BYTE KeepingSize = 0;        // 1 client, 2 window (1 once read)

private:
    TSkinPartHost* FItem;
    std::vector<TOwned<TSkinItemState>> FStates;
    TOwned<TBorderMargins> FMargins;
    TOwned<TSkinItemState> FGrayedState;
    TOwned<TSkinItemPos> FPosition;
    TOwned<TSkinFont> FFont;
    TOwned<TSkinImageRef> FImageRef;
    TOwned<TSkinControlShape> FShape;
    TOwned<TBorderMargins> FPadding;
};

// =============================================================================================
// Animators and the animator thread
//
// Animators advance a control's picture in time (the frames of an animated state, a cross-fade
// between the normal and the hot look) and ask their control to repaint. One worker thread,
// the animator thread, ticks every registered animator every 50 ms; it touches no window: it
// changes counters and flags and posts WM_ANIMATORTICK to the application window, whose hook
// runs the paint pass on the user-interface thread. The thread is made by the first
// registration and ends itself after a while without animators (8000 ms).
//
// Threads: Tick runs on the animator thread under the list's read lock; everything else
// (registration, painting, the thread's making and freeing) on the user-interface thread.
// Registration and removal take the write lock, so a removed animator is never ticked again.

// On the application window: WM_ANIMATORTICK (2025, GDIPOBJ.h, the same number as the GDI+
// frame animator's) runs the paint pass; WM_ANIMATORCALL paints the registered animator that
// wParam names.
constexpr UINT WM_ANIMATORCALL = WM_USER + 1000;   // 2024
static_assert(WM_ANIMATORTICK == WM_USER + 1001);

class TSkinAnimatorThread;

// The clock the animators read, in milliseconds; it wraps after 49.7 days, so every comparison
// uses unsigned differences. Null puts the system's tick count back (tests bring their own).
using TAnimatorClock = DWORD (*)();
void SetAnimatorClock(TAnimatorClock clock);
DWORD AnimatorTickCount();
// How long the thread waits without animators before it ends; 8000 ms unless a test shortens it.
void SetAnimatorIdleTime(DWORD ms);
DWORD AnimatorIdleTime();

// Something that advances in time and asks its control to repaint.
class TSkinAnimator : public TObject {
    KV_CLASS(TSkinAnimator, TObject)
public:
    TSkinAnimator(TControl* owner, bool enabled, const TNotifyEvent& onPaint = {});
    ~TSkinAnimator() override;
    // Unregisters while the whole object still exists: after this no tick reaches it.
    void BeforeDestruction() override;

    // Paints what is pending (user-interface thread). The base calls OnPaint.
    virtual void DoPaint();
    // Advances when due (animator thread, or the caller's thread while not registered).
    virtual void Tick() = 0;
    // Ends the animation state.
    virtual void Reset();

    // Registers with the animator thread when active, enabled and not yet registered (only
    // enabled animators are ever registered).
    void Start();
    // Unregisters; waits for a tick pass that is running.
    void Stop();
    // On a change: stores it and starts (true) or stops (false).
    void SetEnabled(bool value);
    // A new picture is ready: registered, the next tick pass has it painted; otherwise it is
    // painted at once.
    void RequestPaint();

    TControl* Owner() const { return FOwner; }
    bool Enabled() const { return FEnabled; }
    bool Registered() const { return FRegistered; }
    bool Active() const { return FActive; }
    bool PaintPending() const { return FPaintPending; }

    TNotifyEvent OnPaint;

protected:
    // Within a tick (state lock held): true, and lastTick := now, when interval ms (a negative
    // interval counts as 0) have passed on the animators' clock since lastTick.
    static bool TakeDueTick(std::atomic<DWORD>& lastTick, Integer interval);

    TControl* FOwner;
    std::atomic<bool> FEnabled;
    std::atomic<bool> FRegistered{false};
    std::atomic<bool> FActive{false};
    std::atomic<bool> FPaintPending{false};
    // Held by a tick while it reads and changes the animation state, and by the
    // user-interface thread while it starts or stops an animation, so the two never mix one
    // half of an old animation with a new one. Never held while calling out.
    std::mutex FStateLock;

private:
    friend class TSkinAnimatorThread;
    friend class TSkinAniImageList;
    TSkinAnimatorThread* FThread = nullptr;   // the thread it is registered with
    bool FTickFailed = false;                 // a failed tick has been reported
};

// Plays the frames of a skin state (its animation strip).
class TSkinFrameAnimator : public TSkinAnimator {
    KV_CLASS(TSkinFrameAnimator, TSkinAnimator)
public:
    using TSkinAnimator::TSkinAnimator;
    // The next frame (after the last, frame 0) once FrameDelay has passed since the last change.
    void Tick() override;
    // Also clears a pending paint and goes back to frame 0.
    void Reset() override;
    // Takes the state's frame count and delay; more than one frame makes the animator active
    // (and, enabled, registered). No state: inactive at frame 0 with one frame; a registered
    // animator stays registered. The frame index stays until the next tick brings it in range.
    void Bind(TSkinItemState* state);
    // A different index within the frames: stored, and a paint requested.
    void SetFrameIndex(Integer index);

    // The frame to draw, 0-based.
    Integer FrameIndex() const { return FFrameIndex; }
    Integer FrameDelay() const { return FFrameDelay; }
    Integer FrameCount() const { return FFrameCount; }
    DWORD LastTick() const { return FLastTick; }

private:
    bool StoreFrameIndex(Integer index);
    std::atomic<Integer> FFrameIndex{0};
    std::atomic<Integer> FFrameDelay{0};
    std::atomic<DWORD> FLastTick{0};
    std::atomic<Integer> FFrameCount{1};
};

// The frame animator of a control: its paint request invalidates the control, whose next
// paint reads FrameIndex.
class TControlSkinFrameAnimator : public TSkinFrameAnimator {
    KV_CLASS(TControlSkinFrameAnimator, TSkinFrameAnimator)
public:
    TControlSkinFrameAnimator(TControl* control, bool enabled) : TSkinFrameAnimator(control, enabled) {}
    void DoPaint() override;
};

// The animator thread's list: not owning (animators belong to their controls), guarded by a
// multi-reader, single-writer lock.
class TSkinAniImageList : public TList {
    KV_CLASS(TSkinAniImageList, TList)
public:
    explicit TSkinAniImageList(bool ownsObjects = false) : OwnsObjects(ownsObjects) {}
    ~TSkinAniImageList() override;

    // Each under the write lock.
    void Add(TSkinAnimator* animator);
    // Deletes every entry equal to animator, last to first.
    void Remove(TSkinAnimator* animator);
    void Clear() override;
    // Each under the read lock.
    int Count() const;
    TSkinAnimator* Get(int index) const;
    bool Contains(const void* animator) const;
    // User-interface thread: when a paint was requested, DoPaint of every animator in order.
    void PaintPass();

    bool OwnsObjects;
    // Set when a registered animator asked for a paint; cleared as the paint pass begins, so a
    // request made while the pass runs is never lost.
    std::atomic<bool> PaintPending{false};
    mutable TMultiReadExclusiveWriteSynchronizer Lock;

protected:
    void Notify(void* item, TListNotification action) override;
};

// Counts of the animator threads, for diagnostics and tests.
struct TAnimatorThreadStats {
    int Live = 0;              // thread objects not yet freed
    int Made = 0;              // made since the program started
    DWORD LastUnhookedOn = 0;  // the thread that last took a thread's hook off the application window
    DWORD LastFreedOn = 0;     // the thread that last freed a thread object
};
TAnimatorThreadStats AnimatorThreadStats();

// The one thread that ticks every registered animator.
class TSkinAnimatorThread : public TKVThread {
    KV_CLASS(TSkinAnimatorThread, TKVThread)
public:
    // User-interface thread: made suspended; it starts with its first animator. Hooks the
    // application window.
    TSkinAnimatorThread();
    ~TSkinAnimatorThread() override;
    // Asks the thread to end and wakes it before the base waits for it, so an idle thread is
    // never waited for until its idle time is over.
    void BeforeDestruction() override;

    // Appends the animator and wakes the thread; false, with nothing changed, once the thread
    // has decided to end (or been told to).
    bool Add(TSkinAnimator* animator);
    // Waits for a tick pass that is running.
    void Remove(TSkinAnimator* animator);
    void PaintPass() { FAnimators->PaintPass(); }
    // On the application window's hook list; lets every message through.
    bool MainWindowHook(TMessage& message);

    TSkinAniImageList* Animators() const { return FAnimators.get(); }
    HWND AppHandle() const { return FAppHandle; }
    // The thread found itself without animators after its idle wait and is ending.
    bool Ending() const { return FEnding; }

protected:
    void Execute() override;

private:
    friend void AnimatorThreadTerminated(TObject* sender);
    friend void FreeAnimatorThread();
    void TickPass();
    void Unhook();
    // Empties the list and returns its animators, each marked unregistered.
    std::vector<TSkinAnimator*> TakeAnimators();

    TOwned<TSkinAniImageList> FAnimators;
    HWND FAppHandle;
    HANDLE FWakeEvent;
    std::atomic<bool> FEnding{false};
    bool FHooked = false;
    bool FOwnerFrees = false;   // freed by its owner, not after its own end
};

// The one animator thread (user-interface thread only); null while none runs.
extern TSkinAnimatorThread* AnimatorThread;
// The thread, made when there is none or the current one is ending; null after the unit has
// stopped.
TSkinAnimatorThread* EnsureAnimatorThread();
// Stops and frees the thread (and any that ended and wait to be freed); exceptions are
// swallowed. The unit's stop.
void FreeAnimatorThread();
// The thread's OnTerminate, on the user-interface thread through the call queue.
void AnimatorThreadTerminated(TObject* sender);

// =============================================================================================
// Fade animation
//
// Cross-fades a control between its normal and its hot (mouse-over) look. The animator keeps a
// 32-bit picture of each look: while the control paints, its painting goes into the picture of
// the current look (the control is in effect double-buffered), and while a fade runs the
// animator draws the old picture with the new one blended over it, and the control does not
// paint. A fade in takes 4 steps, a fade out 10, one per tick of the animator thread.
//
// The thread changes only the step counters and flags (under the animator's state lock);
// everything else, all drawing included, runs on the user-interface thread.

class TSkinFadeAnimator : public TSkinAnimator {
    KV_CLASS(TSkinFadeAnimator, TSkinAnimator)
public:
    TSkinFadeAnimator(TControl* owner, bool enabled, const TNotifyEvent& onPaint = {});
    ~TSkinFadeAnimator() override;
    // Ends a running fade, then unregisters.
    void BeforeDestruction() override;

    // The next step when StepInterval has passed since the last one; after the last step the
    // fade stops and the last step's paint stays pending.
    void Tick() override;
    // The control's condition at the start of each paint: a changed enabled, down or extra
    // condition stops a fade where it is; otherwise hot fades in and not hot fades out.
    void SetState(bool enabled, bool hot, bool down, bool extra);
    // True: the control paints now, into the canvas (which may have been redirected to the
    // picture of the current look), and calls EndPaint afterwards. False: the animator has drawn
    // the control; the control neither paints nor calls EndPaint. TSkinFadePaint does both.
    bool BeginPaint(TCanvas* canvas, const TRect& rect);
    // The same on a device context: memDC is the context to paint into, or 0 for dc itself.
    bool BeginPaintDC(HDC dc, const TRect& rect, HDC& memDC);
    // Puts the canvas back, releases the memory context and, with draw, shows the captured
    // picture (blended, at the first paint of a fade). Whether a paint was in progress.
    bool EndPaint(bool draw);
    // Ends a running fade at once; the animator stays registered (hides the base's Stop, which
    // unregisters).
    void Stop();
    // A different step within the fade: stored, and a paint requested.
    void SetStep(Integer index);
    // A fade runs and both pictures have been painted.
    bool IsFading();

    // The blend strength of step of a fade of count steps: (step + 1) * 255 / count, rounded
    // to nearest; 255 for no fade.
    static BYTE StepStrength(Integer step, Integer count);

    Integer Step() const { return FStep; }
    Integer StepCount() const { return FStepCount; }
    Integer StepInterval() const { return FStepInterval; }
    DWORD LastTick() const { return FLastTick; }
    bool Hot() const { return FHot; }
    bool FadingOut() const { return FFadingOut; }
    bool NeedsCapture() const { return FNeedsCapture; }
    bool PaintOpen() const { return FPaintOpen; }
    TBitmap* HotBitmap() const { return FHotBitmap.get(); }
    TBitmap* NormalBitmap() const { return FNormalBitmap.get(); }

    Integer FadeInSteps = 4;
    Integer FadeInInterval = 15;
    Integer FadeOutSteps = 10;
    Integer FadeOutInterval = 15;
    // For a control being designed: painting is never redirected.
    bool Inert = false;

private:
    void FadeIn();
    void FadeOut();
    void StartFade(Integer steps, Integer interval, bool hot);
    void ReleaseMemDC();
    // Old (the look faded from) with New blended over it at the current step's strength,
    // stretched into PaintRect of dc.
    void DrawBlended(HDC dc);
    // The picture of the current look, opaque, into PaintRect of dc.
    void DrawCurrent(HDC dc);
    TBitmap* CurrentBitmap() const { return FHot ? FHotBitmap.get() : FNormalBitmap.get(); }

    // Shared with the animator thread.
    std::atomic<Integer> FStep{0};
    std::atomic<Integer> FStepCount{0};
    std::atomic<Integer> FStepInterval{0};
    std::atomic<DWORD> FLastTick{0};
    // User-interface thread only.
    HDC FTargetDC = nullptr;
    HDC FMemDC = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
    bool FPaintOpen = false;
    TCanvas* FCanvas = nullptr;
    TRect FPaintRect{};
    bool FLastEnabled = false;
    bool FHot = false;
    bool FLastDown = false;
    bool FLastExtra = false;
    bool FPrevHot = false;
    bool FNeedsCapture = true;
    bool FFadingOut = false;
    TOwned<TBitmap> FHotBitmap;
    TOwned<TBitmap> FNormalBitmap;
    TOwned<TBitmap> FFrameBitmap;   // the blended frame being drawn
};

// The fade animator of a control: its paint request invalidates the control.
class TControlSkinFadeAnimator : public TSkinFadeAnimator {
    KV_CLASS(TControlSkinFadeAnimator, TSkinFadeAnimator)
public:
    // A control being designed gets an inert, disabled animator.
    TControlSkinFadeAnimator(TControl* control, bool enabled);
    void DoPaint() override;
};

// One paint of a control through its fade animator, ended on every path: when the paint
// raises, the canvas gets its own device context back and the memory context is released.
//
//   TSkinFadePaint fade(EnableFadeEffect() ? FadeAnimator : nullptr, Canvas(), ClientRect());
//   if (!fade.MustPaint()) return;     // the animator drew the control
//   ... paint ...
//   fade.End(true);
class TSkinFadePaint {
public:
    // Without an animator the control simply paints.
    TSkinFadePaint(TSkinFadeAnimator* animator, TCanvas* canvas, const TRect& rect);
    ~TSkinFadePaint();
    TSkinFadePaint(const TSkinFadePaint&) = delete;
    TSkinFadePaint& operator=(const TSkinFadePaint&) = delete;
    bool MustPaint() const { return FMustPaint; }
    // EndPaint(draw) once; later calls do nothing.
    bool End(bool draw = true);

private:
    TSkinFadeAnimator* FAnimator;
    bool FMustPaint = true;
    bool FOpen = false;
};

// =============================================================================================
// Control skin binding

// What a skinned control keeps for one skin reference: the reference, the part it resolves to
// (the engine's; never freed here) and the frame animator of the part's animated states (owned).
// Embedded in its control; not copyable, since it owns the animator.
class TControlSkinPart {
public:
    TControlSkinPart() = default;
    explicit TControlSkinPart(TControl* control) { Init(control); }
    TControlSkinPart(const TControlSkinPart&) = delete;
    TControlSkinPart& operator=(const TControlSkinPart&) = delete;

    // For control: empty reference, no part, no animator.
    void Init(TControl* control);
    // Empty reference and no part; the animator stays.
    void Clear();
    // The reference as text: the name alone for part id 0, else "name(id)".
    AnsiString GetSkinName() const;
    // A text that differs (case-sensitively) from GetSkinName is parsed into the name and the
    // id. Nothing is resolved: Part stays until Resolve.
    void SetSkinName(const AnsiString& value);
    // Looks the part up in the skin engine (none for an empty name or one that is not found)
    // and invalidates the control.
    void Resolve();
    bool Assigned() const { return Part != nullptr; }
    // The resolved part's placement, colour, flags and font.
    void ApplyToControl(TControl* control);
    // Makes the animator follow the state about to be drawn (none: inactive at frame 0); the
    // animator is made on the first call.
    void UpdateAnimator(TSkinItemState* state, bool enabled);
    void FreeAnimator();
    TControlSkinFrameAnimator* Animator() const { return FAnimator.get(); }
    // The frame to draw the state with.
    Integer FrameIndex() const { return FAnimator ? FAnimator->FrameIndex() : 0; }

    TControl* Control = nullptr;
    AnsiString SkinName;
    Integer PartIndex = 0;
    TSkinItemPart* Part = nullptr;

private:
    TOwned<TControlSkinFrameAnimator> FAnimator;
};
