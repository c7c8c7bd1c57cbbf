// The skin engine: the model of a skin file, read from XML (the values it is built from, image
// references and the shared images they find, the drawing states of a part with their drawing in
// every fill mode, shape and shadow style, the parts that hold those states, the items that hold
// parts and slices with their language maps), the skin files the engine has loaded with the
// shared image cache, the engine itself (the one SkinEngine, started and stopped with the unit
// KVSkinEngine) and the reader that finds skin files and images in skin folders on disk. Then
// what controls use to play a skin: frame and fade animators ticked by the one animator thread,
// and the skin binding a control keeps for each skin reference.
//
// Skin files are outside input (a user can install any skin), so reading is lenient: unknown
// elements and attributes are ignored, a malformed number or boolean reads as its default, names
// compare without regard to case, and only a malformed colour fails a file (EConvertError).
// Drawing checks every rectangle a file gives against its image before any pixel is touched.
//
// The model lives on the user-interface thread (the animator thread only ticks animators; see
// there). Images come from a TSkinImageSource (the engine: its shared image cache and its skin
// folder reader); parts and states reach it through the item that holds them (TSkinPartHost).
#pragma once

#include "BmpUtils.h"
#include "KVClasses.h"
#include "KVCommon.h"
#include "KVxmldom.h"

#include <atomic>
#include <mutex>

class TKVSkinEngine;
class TSkinFile;
class TSkinImage;
class TSkinImageRef;
class TSkinItem;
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
    // are returned as they are; none for a graphic that is no bitmap. Raises when the copy
    // cannot be made (out of memory); TSkinImageRef::OpaqueBitmap turns that into no image.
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
    // output, tried again at the next request). In bitmap mode a picture that does not become a
    // bitmap is no image; it stays cached as such until the cache is emptied.
    TSkinImage* Resolve(BYTE kind);
    // The entry's graphic, owned by the cache: use it for the drawing at hand only.
    TGraphic* GetImage(BYTE kind);
    // The opaque form of image (an entry of this reference's image); none when the copy cannot
    // be made, reported once like a file that cannot be loaded and tried again at the next request.
    TBitmap* OpaqueBitmap(TSkinImage* image);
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

// Margins from a skin file limited to a size the nine-grid arithmetic can add up safely.
TMargins SaneMargins(const TMargins& m);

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
// Language maps

// One row of a language map: under language LangId, part id Id shows the part Mapto.
class TSkinMapItem : public TObject {
    KV_CLASS(TSkinMapItem, TObject)
public:
    // Reads the row from the node's attributes Id, LangId and Mapto (absent or malformed: 0).
    explicit TSkinMapItem(IXMLNode* node = nullptr);
    void LoadFromXML(IXMLNode* node);

    Integer Id = 0;
    Integer Mapto = 0;
    Integer LangId = 0;
};

// An item's language map: the part ids a language shows instead of others.
class TSkinMapList : public TObject {
    KV_CLASS(TSkinMapList, TObject)
public:
    // Empties the rows, then one row for every child node of element, whatever its kind.
    void LoadFromXML(IXMLNode* element);
    // The rows of source, copied.
    void Assign(const TSkinMapList* source);
    TSkinMapItem* AddRow(Integer id, Integer langId, Integer mapto);
    // The part id to show for id under langId: the first row of that id and language, else
    // (for a language other than 0) the first row of that id and language 0, else id itself.
    Integer MapPartId(Integer id, Integer langId) const;
    Integer Count() const { return static_cast<Integer>(FRows.size()); }
    TSkinMapItem* Rows(Integer index) const { return FRows[static_cast<size_t>(index)].get(); }

private:
    std::vector<TOwned<TSkinMapItem>> FRows;
};

// =============================================================================================
// Slices: named rectangles of an item's image, usable wherever a picture is.

class TSkinItemSlice : public TGraphic {
    KV_CLASS(TSkinItemSlice, TGraphic)
public:
    TSkinItemSlice();
    explicit TSkinItemSlice(TSkinItem* item);
    ~TSkinItemSlice() override;
    // Reads a Slice element. A malformed TransparentColor raises EConvertError.
    void LoadFromXML(IXMLNode* element);
    // From a slice: id, rectangle, margins and key colour (the item stays).
    void Assign(TPersistent* source) override;
    // A slice of the same item with the same id and an equal rectangle.
    bool Equals(TGraphic* graphic) override;
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream*) override {}

    // The item's image reference (its own, else its skin file's); none.
    TSkinImageRef* GetImageRef() const;
    // The item's image as a bitmap to take this slice from: a colour-keyed slice gets the image
    // with every pixel opaque (the shared image itself is never changed, since others may blend
    // it), any other slice the image as it is. None without an image.
    TBitmap* GetItemBitmap();
    // The part of SliceRect that lies inside bitmap; empty for an empty or inverted rectangle.
    TRect ClippedRect(TBitmap* bitmap) const;

    TSkinItem* Item() const { return FItem; }
    TBorderMargins* Margins() const { return FMargins.get(); }

    AnsiString Id;
    TRect SliceRect;                  // as read; clipped to the image where it is used
    TColor TransparentColor = clDefault;   // clDefault: no key colour

protected:
    // A bitmap receives the slice's pixels (and its key colour); anything else: the copy error.
    void AssignTo(TPersistent* dest) override;
    // A nine-grid of the slice with its margins, keyed or blended as the image asks.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() override;
    Integer GetWidth() override;
    Integer GetHeight() override;
    void SetWidthValue(Integer value) override;
    void SetHeightValue(Integer value) override;

private:
    TSkinItem* FItem = nullptr;
    TOwned<TBorderMargins> FMargins;
};

// An item's slices, which it owns.
class TSkinSliceList : public TObject {
    KV_CLASS(TSkinSliceList, TObject)
public:
    // Appends; the list owns the slice from then on.
    void Add(TSkinItemSlice* slice);
    Integer Count() const { return static_cast<Integer>(FSlices.size()); }
    TSkinItemSlice* Items(Integer index) const { return FSlices[static_cast<size_t>(index)].get(); }

private:
    std::vector<TOwned<TSkinItemSlice>> FSlices;
};

// =============================================================================================
// Items

// A named skin item ("NavPanel", "ScrollBar"): its parts by id, its slices, its image and its
// language map. The item is the host of its parts and states.
class TSkinItem : public TPersistent, public TSkinPartHost {
    KV_CLASS(TSkinItem, TPersistent)
public:
    // The image reference takes the skin file's folder as its base folder.
    explicit TSkinItem(TKVSkinEngine* engine = nullptr, const AnsiString& name = AnsiString(), TSkinFile* file = nullptr);
    ~TSkinItem() override;
    // Reads an Item element: the running part id starts at PartIdStart; parts, slices, the
    // image and the language map in document order. A malformed colour raises EConvertError.
    void LoadFromXML(IXMLNode* element);
    // From an item: PartIdStart, InheritFrom, the image, the language map, and copies of its
    // parts and slices appended (name, engine and file stay).
    void Assign(TPersistent* source) override;

    // Appends a new part whose id is the number of parts before it.
    TSkinItemPart* NewPart();
    // Appends part; the item owns it from then on.
    void AddPart(TSkinItemPart* part);
    // The list index of the first part of that id; -1 when none.
    Integer IndexOfPartId(Integer id) const;
    // The part for id: the id mapped through the language map for the engine's language, else
    // the unmapped id; none when neither is there.
    TSkinItemPart* GetPart(Integer id);

    // These accept a missing item (none).
    static TSkinItemPart* GetPartByIndex(const TSkinItem* item, Integer index);
    // The part's state for a control's condition (TSkinItemPart::FindState).
    static TSkinItemState* FindState(TSkinItem* item, Integer id, bool enabled, bool hot, bool down);
    // The part's state at stateIndex.
    static TSkinItemState* GetPartState(TSkinItem* item, Integer id, Integer stateIndex);

    // What the item's parts and states ask of it.
    TSkinImageSource* ImageSource() override;
    AnsiString ImageFolder() override;
    TSkinImageRef* GetImageRef() override;
    Integer GetPartCount() override { return static_cast<Integer>(FParts.size()); }

    TKVSkinEngine* Engine() const { return FEngine; }
    TSkinFile* SkinFile() const { return FFile; }
    TSkinImageRef* ImageRef() const { return FImageRef.get(); }
    TSkinSliceList* Slices() const { return FSlices.get(); }
    TSkinMapList* MapList() const { return FMapList.get(); }

    AnsiString Name;
    Integer PartIdStart = 0;
    AnsiString InheritFrom;       // kept; no lookup uses it

private:
    TKVSkinEngine* FEngine;
    TSkinFile* FFile;
    std::vector<TOwned<TSkinItemPart>> FParts;
    TOwned<TSkinSliceList> FSlices;
    TOwned<TSkinMapList> FMapList;
    TOwned<TSkinImageRef> FImageRef;
};

// A change of an item list: lnAdded, lnExtracted (removed) or lnDeleted.
using TSkinItemNotifyEvent = TMethod<void(TSkinItem* Item, TListNotification Action)>;

class TSkinItemListEnumerator;

// Items by name. An owning list (a skin file's) keeps its items in reading order and frees those
// deleted from it; a list that does not own its items (the engine's index) is sorted and finds
// names by halving. Names compare without regard to case.
class TSkinItemList : public TObject {
    KV_CLASS(TSkinItemList, TObject)
public:
    TSkinItemList(TKVSkinEngine* engine, bool ownsObjects);
    ~TSkinItemList() override;
    // Enters item under its name (a sorted list enters a name only once) and notifies lnAdded.
    Integer Add(TSkinItem* item);
    // Takes the entry of that item out (lnExtracted) without freeing it; none when absent.
    TSkinItem* Remove(TSkinItem* item);
    // Notifies lnDeleted for every entry, last first (an error of one notification is dropped),
    // then empties the list.
    void Clear();
    Integer Count() const { return FNames->Count(); }
    // EListError outside 0..Count()-1.
    TSkinItem* GetItem(Integer index) const;
    Integer IndexOf(const AnsiString& name) const;
    // A new enumerator that the caller frees.
    TSkinItemListEnumerator* GetEnumerator();
    bool OwnsObjects() const { return FOwnsObjects; }
    TKVSkinEngine* Engine() const { return FEngine; }

    TSkinItemNotifyEvent OnNotify;

protected:
    // OnNotify, then an owning list frees a deleted item.
    virtual void Notify(TSkinItem* item, TListNotification action);

private:
    TOwned<TStringList> FNames;
    TKVSkinEngine* FEngine;
    bool FOwnsObjects;
};

class TSkinItemListEnumerator : public TObject {
    KV_CLASS(TSkinItemListEnumerator, TObject)
public:
    explicit TSkinItemListEnumerator(TSkinItemList* list) : FList(list) {}
    bool MoveNext();
    TSkinItem* GetCurrent() const { return FList->GetItem(FIndex); }

private:
    Integer FIndex = -1;
    TSkinItemList* FList;
};

// =============================================================================================
// Skin files and the shared image cache

// One loaded skin file: the items it defined and its own image.
class TSkinFile : public TPersistent {
    KV_CLASS(TSkinFile, TPersistent)
public:
    explicit TSkinFile(TKVSkinEngine* engine);
    ~TSkinFile() override;
    // Reads the file the engine's reader finds for name; true when its root element has an
    // Item child (also when every item in it was already defined elsewhere). False when there
    // is no such file. A malformed colour raises EConvertError; the items read until then are
    // freed with the file. damage, when given, receives why a file that is there is not
    // well-formed XML (left as it was otherwise).
    bool LoadFromFile(const AnsiString& name, AnsiString* damage = nullptr);
    // Reads the children of a skin file's root element; true when one of them is an Item.
    bool ReadRoot(const AnsiString& name, IXMLNode* root);
    // Reads one Item element (named by its name attribute, else by fileName) unless the engine
    // already knows an item of that name.
    void ReadItem(IXMLNode* element, const AnsiString& fileName);
    // Takes every item of this file out of the engine's index.
    void UnlistItems();
    // The file's image when it names one; none otherwise.
    TSkinImageRef* GetImageRef() const { return FImageRef->IsGiven() ? FImageRef.get() : nullptr; }

    TKVSkinEngine* Engine() const { return FEngine; }
    TSkinItemList* Items() const { return FItems.get(); }
    TSkinImageRef* ImageRef() const { return FImageRef.get(); }
    const AnsiString& Folder() const { return FFolder; }
    const AnsiString& FileName() const { return FFileName; }

private:
    // Keeps the engine's index in step with the file's items.
    void ItemsChanged(TSkinItem* item, TListNotification action);

    TKVSkinEngine* FEngine;
    TOwned<TSkinItemList> FItems;
    AnsiString FFolder;           // the folder part of the name as loaded ("" for a bare name)
    AnsiString FFileName;         // the name as passed to LoadFromFile
    TOwned<TSkinImageRef> FImageRef;
};

// The engine's loaded skin files, in load order; it owns them.
class TSkinFileList : public TObject {
    KV_CLASS(TSkinFileList, TObject)
public:
    explicit TSkinFileList(TKVSkinEngine* engine);
    ~TSkinFileList() override;
    void Add(TSkinFile* file);
    // Holds the files of other instead of its own (which it frees); the two then share them.
    void Assign(const TSkinFileList* other);
    // Empties the list without freeing any file; each is still reported as gone.
    void Detach();
    Integer Count() const { return FList->Count(); }
    TSkinFile* Items(Integer index) const { return static_cast<TSkinFile*>(FList->Items(index)); }

private:
    // A file that leaves the list takes its items out of the engine's index.
    void FilesChanged(void* item, TListNotification action);

    TOwned<TKVObjectList> FList;
    TKVSkinEngine* FEngine;
};

// The shared image cache: one decoded image per image name (as written in the skin files,
// compared without regard to case), owned by its entry.
class TSkinShareImageList : public TObject {
    KV_CLASS(TSkinShareImageList, TObject)
public:
    TSkinShareImageList();
    ~TSkinShareImageList() override;
    // Caches graphic (owned from then on) under name; the entry's index. A name already present
    // keeps its entry, and the graphic offered is freed.
    Integer Add(const AnsiString& name, TGraphic* graphic);
    TSkinImage* Find(const AnsiString& name) const;
    Integer IndexOf(const AnsiString& name) const;
    TSkinImage* Get(Integer index) const;
    Integer Count() const { return FEntries->Count(); }
    // Frees the entry of name; its former index, or -1 when absent.
    Integer Remove(const AnsiString& name);
    // Takes the entry out of the list, then frees it.
    void Delete(Integer index);
    // Holds the entries of other (shared, not copied) instead of its own, which it does not free.
    void Assign(const TSkinShareImageList* other);
    // Empties the list without freeing the entries.
    void Clear();
    // Frees every entry, the last first, and empties the list.
    void FreeAll();

private:
    TOwned<TStringList> FEntries;
    Integer FImageId = 0;
};

// =============================================================================================
// The skin folder reader

// Called for each skin folder found: its name twice, then the caller's two values; false stops.
using TSkinFolderCallback =
    TMethod<bool(const AnsiString& Name, const AnsiString& Folder, Integer Data1, Integer Data2)>;

// Where the engine's skin files and images come from.
class TKVSkinReader : public TObject {
    KV_CLASS(TKVSkinReader, TObject)
public:
    explicit TKVSkinReader(TKVSkinEngine* engine) : Engine(engine) {}
    // The number of skin folders the callback accepted.
    virtual Integer EnumSkins(Integer data1, Integer data2, const TSkinFolderCallback& callback) = 0;
    // Makes the named skin the current one; true when its folder exists.
    virtual bool SelectSkin(const AnsiString& name) = 0;
    // The skin file of that name; none when there is no such file.
    virtual IPtr<IXMLDocumentNode> LoadDocument(const AnsiString& name) = 0;
    // A new graphic of the named image that the caller owns, or none. mode ikBitmap asks for a
    // bitmap, anything else for a GDI+ picture.
    virtual TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                                  BYTE mode) = 0;

    TKVSkinEngine* Engine;
    AnsiString RootFolder;        // the skins' folder below the program's folder
    AnsiString SkinName;          // as last given to SelectSkin
};

// Skin folders on disk: "Skin\<name>" in the program's folder. Paths are wide, so a program
// folder outside the ANSI code page finds its skin.
class TKVFileSkinReader : public TKVSkinReader {
    KV_CLASS(TKVFileSkinReader, TKVSkinReader)
public:
    explicit TKVFileSkinReader(TKVSkinEngine* engine);
    // Calls back with each folder in the skins' folder of the program's folder.
    Integer EnumSkins(Integer data1, Integer data2, const TSkinFolderCallback& callback) override;
    // A name with a backslash is the folder itself; any other is a folder in the skins' folder
    // of the program's folder. It becomes the skin folder even when it does not exist.
    bool SelectSkin(const AnsiString& name) override;
    // The file name in the skin folder (a name with a folder part as it is), with DefaultExt
    // added when it has no extension; else the name as given, from the current directory.
    IPtr<IXMLDocumentNode> LoadDocument(const AnsiString& name) override;
    // The image name resolved against baseFolder, else the skin folder (a name with a folder part
    // that does not begin with "." as it is). Bitmap mode: "bmp" or no type as a Windows bitmap
    // file (raises when missing or damaged), other types through GDI+ as a bitmap (none when
    // they cannot be read); any other mode: a GDI+ picture or none.
    TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                          BYTE mode) override;
    // A folder other than the current one (compared exactly) becomes the skin folder, and the
    // engine reloads its default files from it.
    void SetSkinFolder(const WideString& path);
    const WideString& SkinFolder() const { return FSkinFolder; }
    // The program's folder with a trailing backslash.
    static WideString ProgramFolder();

    AnsiString DefaultExt = "xml";   // given to skin file names without an extension

private:
    WideString FSkinFolder;       // as set: absolute, or relative to the current directory
};

// =============================================================================================
// The engine

// Called by Reload after the new skin has loaded: the engine and the caller's two values.
using TSkinReloadCallback = TMethod<void(TObject* Sender, Integer A, Integer B)>;

// Owns the loaded skin files, the index of their items by name, the shared image cache and the
// skin folder reader, and answers the controls: the item of a name (a skin file of that name is
// loaded when no loaded file defines it) and the part of an item by id. User-interface thread
// only; no operation raises for a missing, unreadable or malformed skin file.
class TKVSkinEngine : public TComponent, public TSkinImageSource {
    KV_CLASS(TKVSkinEngine, TComponent)
public:
    explicit TKVSkinEngine(TComponent* owner);
    ~TKVSkinEngine() override;

    // The loaded item of that name (an empty name finds "Default"); none. A repeat of the last
    // name found (exactly, case included) is answered without a search.
    TSkinItem* FindItem(const AnsiString& name);
    // The item of that name, loading the skin file of that name when no loaded file defines it
    // (a name without a file is tried again at every request that misses; a file loaded so, or
    // one that fails to read, is read once until the next reload, and such a failure goes to
    // the debugger output once, by name); none for an empty name.
    TSkinItem* GetItem(const AnsiString& name);
    // GetItem(name), then its part for partId under the current language; none.
    TSkinItemPart* GetPart(const AnsiString& name, Integer partId);
    // Loads the skin file of that name and keeps it; false when it is missing, has no Item or
    // fails to read (a file that fails leaves nothing behind).
    bool LoadSkinFile(const AnsiString& name);
    // The reader's SelectSkin: the folder becomes the skin folder and, when it differs from the
    // current one, the default files reload from it. True when the folder exists.
    bool SelectSkin(const AnsiString& name);
    // The reader's SetSkinFolder.
    void SetSkinFolder(const AnsiString& path);
    void SetSkinFolder(const WideString& path);
    // Drops every file, item and image, loads the default files when loadDefaults, then calls
    // callback(this, a, b), OnReloaded, OnSkinChange and the listeners (code 0, then code 1).
    // The old files, items, parts and images stay alive until those have run and are freed
    // before Reload returns, also when one of them raises. Always true.
    bool Reload(Integer a, Integer b, bool loadDefaults, const TSkinReloadCallback& callback = {});
    // Reload(0, 0, true): the reader calls it when the skin folder changes.
    void ReloadDefaults() { Reload(0, 0, true); }
    // LoadSkinFile of every default file ("Controls"), results ignored.
    void LoadDefaultFiles();
    // Caches graphic under name (owned by the cache from then on); the entry's index.
    Integer AddSharedImage(const AnsiString& name, TGraphic* graphic);

    // The current language's numeric identifier (0: none), through which items map part ids.
    // Written by the language manager; nothing reloads.
    Integer LangID() const { return FLangID; }
    void SetLangID(Integer value) { FLangID = value; }

    // The images as the image references see them.
    TSkinImage* FindImage(const AnsiString& name) override;
    TSkinImage* AddImage(const AnsiString& name, TGraphic* graphic) override;
    void RemoveImage(const AnsiString& name) override;
    TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                          BYTE kind) override;
    bool FirstLoadFailure(const AnsiString& name) override;

    TSkinFileList* Files() const { return FFiles.get(); }
    TSkinItemList* ItemIndex() const { return FItemIndex.get(); }
    TSkinShareImageList* ImageCache() const { return FImageCache.get(); }
    TKVSkinReader* Reader() const { return FReader.get(); }
    TStringList* DefaultFiles() const { return FDefaultFiles.get(); }
    TKVEventList* Listeners() const { return FListeners.get(); }
    bool Destroying() const { return FDestroying; }
    const AnsiString& LastName() const { return FLastName; }
    TSkinItem* LastItem() const { return FLastItem; }

    TNotifyEvent OnReloaded;
    TNotifyEvent OnSkinChange;

private:
    void ItemIndexChanged(TSkinItem* item, TListNotification action);
    void NotifyListeners(BYTE code);
    // LoadSkinFile; failure, when given, receives why a file that was there failed to read or
    // is not well-formed XML (left empty when there was no file, or a well-formed one without
    // an Item).
    bool ReadSkinFile(const AnsiString& name, AnsiString* failure);

    TOwned<TSkinFileList> FFiles;
    TOwned<TSkinItemList> FItemIndex;
    TOwned<TSkinShareImageList> FImageCache;
    AnsiString FLastName;
    TSkinItem* FLastItem = nullptr;
    Integer FLangID = 0;
    TOwned<TKVSkinReader> FReader;
    TOwned<TStringList> FDefaultFiles;
    TOwned<TKVEventList> FListeners;
    bool FDestroying = false;
    TOwned<TStringList> FFailedImages;   // image names reported as failing since the last reload
    TOwned<TStringList> FReadOnDemand;   // names whose file GetItem read (loaded or failed) since the last reload
};

// The one engine, named "SkinEngine": made when the unit KVSkinEngine starts and freed when it
// stops, after the units that use it (the animator thread's) and before GDI+ shuts down.
extern TKVSkinEngine* SkinEngine;
extern TUnit KVSkinEngineUnit;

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
// Its unit stops the thread; it uses the application window and the engine.
extern TUnit KVSkinEngineAnimatorsUnit;

// The clock the animators read, in milliseconds; it wraps after 49.7 days, so every comparison
// uses unsigned differences. Null puts the system's tick count back (tests bring their own).
using TAnimatorClock = DWORD (*)();
void SetAnimatorClock(TAnimatorClock clock);
DWORD AnimatorTickCount();
// How long the thread waits without animators before it ends; 8000 ms unless a test shortens it.
void SetAnimatorIdleTime(DWORD ms);
DWORD AnimatorIdleTime();
// Called on the animator thread as it goes idle, just before it resets its wake-up event; null
// (the default) calls nothing. Tests stage the race of a stop signal with that reset through it.
using TAnimatorIdleHook = void (*)(TSkinAnimatorThread* thread);
void SetAnimatorIdleHook(TAnimatorIdleHook hook);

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
    // Manual reset: set by a registration and by the request to end, reset as the thread goes idle.
    HANDLE WakeEvent() const { return FWakeEvent; }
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
