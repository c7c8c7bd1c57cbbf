// Skin files are outside input. Truncated and mutated copies of a skin file and of the product's
// shipped skin files (a fixed seed and a bounded count) are read, and every state of every part
// that reads without error is drawn in every fill mode into a small memory device context:
// nothing may crash, hang or raise, and an image state without shadow never paints outside its
// destination. The shipped files, unchanged, draw every image state from their real images. The
// same mutations also go through the engine as whole skin files: items, language maps and slices.
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every round starts again from this text, so mutations do not pile up. It is well-formed, so
// round 0 can load it unchanged, and its parts name different fill modes, state types, shadows and
// animations so that a small edit can reach many branches of the reader. missing.bmp is named on
// purpose without such an image being supplied: a part whose picture cannot be found is exercised
// too.
const char* const SeedSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Skin>
  <Graphic Name="skin.bmp"/>
  <Item name="Button" PartIdStart="0">
    <Part id="0" Name="Face" FillMode="stretch" TransparentColor="clFuchsia" RelPos="5" X="2" X2="2">
      <Font Name="Tahoma" Size="8" Color="clBtnText" Style="bold"/>
      <Margins Left="3" Top="3" Right="3" Bottom="3"/>
      <State Left="0" Top="0" Width="24" Height="16"><Margins Left="4" Top="4" Right="4" Bottom="4"/><Color>clBtnFace</Color></State>
      <State Top="0" Width="24" Height="16"><Shadow X="1" Y="1" Color="clGray"/></State>
      <State Top="0" Width="24" Height="16" TransparentMode="Alpha"><Spaces Left="2"/><Alignment>1</Alignment></State>
      <State type="box"><Pen Color="clGray" Style="dash" Width="2"/><Brush Color="$C0C0C0" Style="cross"/><Frame left="1" top="1"/></State>
    </Part>
    <Part FillMode="tile"><Graphic Name="alpha.bmp"/>
      <State Left="0" Top="0" Width="8" Height="8"><Animation FrameCount="4" FrameDelay="50"/></State>
      <State Left="0" Top="8" Width="8" Height="8"><Animation FrameCount="2" Arrange="Vertical"/></State>
    </Part>
    <Part FillMode="HCenterTile" TransparentMode="Mask">
      <State Left="0" Top="16" Width="30" Height="10"><Margins Left="10" Right="10"/><Margins Left="10" Right="10" Scale="1"/></State>
    </Part>
    <Part FillMode="VCenterTile"><State Left="32" Top="0" Width="10" Height="30"><Margins Top="10" Bottom="10"/></State></Part>
    <Part FillMode="center"><Graphic Name="missing.bmp"/><State Width="16" Height="16"/></Part>
    <Part>
      <State type="roundrect" Left="0" Top="0" Width="6" Height="6"><Pen Color="clRed"/><Brush Color="clWhite"/>
        <Shadow style="double" X="1" Y="1" X2="2" Y2="2" Color="clGray" Color2="clSilver"/></State>
      <State type="ellipse"><Brush Color="clBlue" Style="bdiagonal"/></State>
      <State type="horizontalline"><Pen Color="clBlack"/></State>
      <State type="verticalline"><Pen Color="clBlack" Style="dot"/></State>
      <Shape type="RoundRect" width="4" height="4"/><Position RelPos="8" X="1" Y="1" X2="1" Y2="1"/><Padding Left="2"/>
    </Part>
  </Item>
  <Item name="Other"><MapList><Map Id="0" LangId="2052" Mapto="1"/></MapList><Slice Id="s" rect="0,0,4,4"/>
    <Part><Graphic Name="skin.bmp" Type="png"/><State Left="56" Top="56" Width="8" Height="8"/></Part>
  </Item>
</Skin>
)";

// A small generator of our own, so the cases are the same on every build.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : FState(seed) {}
    // A linear congruential step; the unsigned 64-bit product wraps, which the language defines.
    // The result is the top 31 bits of the state, because the low bits of such a generator repeat
    // after short periods.
    uint32_t Next()
    {
        FState = FState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(FState >> 33);
    }
    // A value from 0 to n - 1. For n = 0 it returns 0 without advancing the generator, which
    // spares callers a division by zero on an empty text.
    size_t Below(size_t n) { return n ? Next() % n : 0; }

private:
    uint64_t FState;
};

// Applies one of four kinds of edit to a copy of seed: cut the end off, overwrite bytes, insert
// awkward fragments, or duplicate a piece. The number of values taken from rnd differs by branch,
// so changing one branch also changes the mutations that follow it.
AnsiString Mutate(const AnsiString& seed, TRandom& rnd)
{
    AnsiString s = seed;
    // Numbers at and beyond the limits of a 32-bit integer, a hex prefix without digits, and tags
    // or quotes that upset the nesting.
    static const char* const inserts[] = {"99999999999", "-2147483648", "2147483647", "$FFFFFFFF", "0x",
                                          "-1",          "<State/>",    "</Part>",    "\"",        "<"};
    static const char alphabet[] = "0123456789-+$xX <>/=\"'abcClLtT";
    switch (rnd.Below(4)) {
    case 0:
        // The new length is at most size - 1, so a text that is not empty gets shorter, possibly
        // down to nothing.
        s.resize(rnd.Below(s.size()));
        break;
    case 1: {
        const size_t n = 1 + rnd.Below(6);
        for (size_t i = 0; i < n && !s.empty(); ++i) {
            size_t at = rnd.Below(s.size());
            // About one byte in three becomes an arbitrary value from 0 to 255, zero included. The
            // others come from characters common in skin files, which gives the result a better
            // chance of still parsing and reaching the skin reader. The - 1 leaves out the array's
            // terminating zero.
            s[at] = rnd.Below(3) == 0 ? static_cast<char>(rnd.Below(256)) : alphabet[rnd.Below(sizeof alphabet - 1)];
        }
        break;
    }
    case 2: {
        const size_t n = 1 + rnd.Below(3);
        // Up to three fragments; the + 1 in the position allows appending at the very end, and a
        // later fragment may split an earlier one.
        for (size_t i = 0; i < n; ++i)
            s.insert(rnd.Below(s.size() + 1), inserts[rnd.Below(std::size(inserts))]);
        break;
    }
    default: {
        // A piece of the file copied elsewhere.
        size_t from = rnd.Below(s.size()), len = rnd.Below(200);
        // from lies inside the text, so substr does not throw; a piece of up to 199 bytes is
        // clipped at the end of the text.
        AnsiString piece = s.substr(from, len);
        s.insert(rnd.Below(s.size() + 1), piece);
        break;
    }
    }
    return s;
}

// Collects Part elements depth first, in document order. The pointers hold no reference, so the
// document must outlive the list.
void CollectParts(IXMLNode* node, std::vector<IXMLNode*>& parts)
{
    ForEachChildElement(node, [&](IXMLNode* child) {
        if (NodeHasName(child, L"Part"))
            parts.push_back(child);
        // Descends into a Part as well, since a mutation can nest one Part in another; the inner
        // one follows the outer in the list.
        CollectParts(child, parts);
    });
}

// True when a pixel outside r (clipped to the bitmap) is no longer white.
bool PaintedOutside(TBitmap& b, const TRect& r)
{
    // GDI may still hold drawing calls in its batch; without the flush the direct read of the
    // pixel memory could miss them.
    GdiFlush();
    for (int y = 0; y < b.Height(); ++y) {
        // Rows are read as 32-bit pixels, so the bitmap must have that format. The mask below
        // ignores the top byte, which is not part of the colour.
        const DWORD* row = static_cast<const DWORD*>(b.ScanLine(y));
        for (int x = 0; x < b.Width(); ++x)
            if ((row[x] & 0xFFFFFF) != 0xFFFFFF && !r.Contains(TPoint(x, y)))
                return true;
    }
    return false;
}


// The product's skin folder beside the test program (made by the build).
WideString ShippedSkinFolder()
{
    WideString exe = GetModuleNameW(nullptr);
    // The + 1 keeps the backslash: D:\bin\Test.exe gives D:\bin\Skin\ENG\. The trailing backslash
    // is needed because callers append file names directly.
    return exe.substr(0, exe.find_last_of(L'\\') + 1) + L"Skin\\ENG\\";
}

AnsiString ReadText(const WideString& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    // The text takes its full size first and is then filled in place, byte for byte without
    // conversion; an empty file skips the read.
    AnsiString text(static_cast<size_t>(f.Size()), '\0');
    if (!text.empty())
        f.ReadBuffer(text.data(), static_cast<Integer>(text.size()));
    return text;
}

// Image files of a folder, decoded as the skin folder reader decodes them: bitmap files as
// bitmaps (raising when missing or damaged), other pictures through GDI+.
class TFolderImageSource : public TTestImageSource {
public:
    // The folder must end with a backslash, as LoadGraphic appends the image name to it.
    explicit TFolderImageSource(const WideString& folder) : FFolder(folder) {}
    TGraphic* LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString&, BYTE kind) override
    {
        ++Loads;
        WideString path = FFolder + AnsiToWide(name);
        if (kind != ikBitmap)
            return LoadGPGraphic(path);
        // For the bitmap kind the type decides: empty or bmp in any letter case reads a bitmap
        // file, and any other type goes to the PNG loader.
        if (type.empty() || SameText(type, "bmp"))
            return LoadBitmapFile(path);
        return LoadPNGGraphic(path);
    }

private:
    WideString FFolder;
};

// Counters that ReadAndDraw adds to and does not reset, so a caller chooses whether they cover one
// file or a whole run. They let the tests prove that skins were really drawn, not merely that
// nothing failed.
struct TDrawCounts {
    int Parts = 0;
    int Draws = 0;
    int ImageStatesDrawn = 0;   // image states of the unmutated file that drew
    int ImageStates = 0;
};

// Reads the parts of every Item element (each with the item's image, else the file's) and draws
// every state in every fill mode; false when a part fails to read (a malformed colour).
bool ReadAndDraw(IXMLNode* root, TSkinImageSource& source, TBitmap& surface, TRandom& rnd, TDrawCounts& counts,
                 bool unmutated)
{
    // One destination well inside the 48 x 48 surface, one of a single pixel, one whose right edge
    // (10) lies left of its left edge (30), and one that reaches past the surface on the left, top
    // and right.
    static const TRect dests[] = {TRect(4, 4, 44, 44), TRect(20, 20, 21, 21), TRect(30, 5, 10, 40),
                                  TRect(-5, -5, 60, 9)};
    static const TRect clip(2, 2, 30, 30);
    // Taken from direct children of the root; if there are several, the last one wins, and without
    // one the name stays empty.
    AnsiString fileImage;
    ForEachChildElement(root, [&](IXMLNode* c) {
        if (NodeHasName(c, L"Graphic"))
            fileImage = SkinAttr(c, L"Name");
    });
    std::vector<IXMLNode*> items;
    ForEachChildElement(root, [&](IXMLNode* c) {
        if (NodeHasName(c, L"Item"))
            items.push_back(c);
    });
    for (IXMLNode* itemElement : items) {
        TTestItem item(&source);
        // The file's image is the default, which a Graphic directly below the Item then replaces.
        item.Image->Name = fileImage;
        ForEachChildElement(itemElement, [&](IXMLNode* c) {
            if (NodeHasName(c, L"Graphic"))
                item.Image->Name = SkinAttr(c, L"Name");
        });
        std::vector<IXMLNode*> partElements;
        CollectParts(itemElement, partElements);
        // Declared after item, so the parts, which were given its address, are destroyed before
        // it.
        std::vector<TOwned<TSkinItemPart>> parts;
        // All parts of an item are read before the first is drawn. A conversion error ends the
        // call, but items handled earlier have already been drawn and counted. Other exceptions
        // pass through to the test.
        try {
            for (IXMLNode* element : partElements) {
                TOwned<TSkinItemPart> part(New<TSkinItemPart>(&item));
                part->LoadFromXML(element);
                parts.push_back(std::move(part));
            }
        } catch (const EConvertError&) {
            return false;   // a malformed colour fails the whole file
        }
        for (TOwned<TSkinItemPart>& part : parts) {
            ++counts.Parts;
            // Kept because the loop below overwrites the part's fill mode; the draws for the
            // unmutated file come first and use this own mode.
            const BYTE ownFill = part->FillMode;
            if (unmutated) {
                for (Integer i = 0; i < part->GetStateCount(); ++i) {
                    TSkinItemState* state = part->StateAt(i);
                    if (state->StateType != stImage)
                        continue;
                    ++counts.ImageStates;
                    surface.Canvas()->Brush()->SetColor(clWhite);
                    surface.Canvas()->FillRect(Rect(0, 0, 48, 48));
                    if (state->Draw(surface.Canvas(), Rect(4, 4, 44, 44)))
                        ++counts.ImageStatesDrawn;
                }
            }
            part->EnsureGrayedState();
            std::vector<TSkinItemState*> states;
            for (Integer i = 0; i < part->GetStateCount(); ++i)
                states.push_back(part->StateAt(i));
            // The grayed state is not reached through StateAt, and there may be none even after
            // EnsureGrayedState.
            if (part->GrayedState())
                states.push_back(part->GrayedState());
            for (TSkinItemState* state : states) {
                // Eight draws per state, one for each fill value; 7 is the one that also passes
                // centre as true.
                for (BYTE fill = 0; fill <= 7; ++fill) {
                    part->FillMode = fill;
                    const TRect& dest = dests[rnd.Below(std::size(dests))];
                    // Chosen without regard to the state's frame count, so frame 3 may be asked of
                    // an animation with two frames.
                    const Integer frame = static_cast<Integer>(rnd.Below(4));
                    const bool centre = fill == 7, noShrink = rnd.Below(2) == 0;
                    const TRect* clipRect = rnd.Below(3) == 0 ? &clip : nullptr;
                    surface.Canvas()->Brush()->SetColor(clWhite);
                    surface.Canvas()->FillRect(Rect(0, 0, 48, 48));
                    // The result of Draw is ignored here: a state without a usable image may draw
                    // nothing, as long as it does not raise.
                    EXPECT_NO_THROW(state->Draw(surface.Canvas(), dest, frame, static_cast<BYTE>(rnd.Below(10)),
                                                clipRect, centre, noShrink));
                    ++counts.Draws;
                    // Limited to image states without a shadow, because a shadow is offset from
                    // its state and shapes are drawn with pens.
                    if (state->StateType == stImage && !state->Shadow()->IsGiven()) {
                        EXPECT_FALSE(PaintedOutside(surface, dest)) << "fill " << int(fill);
                    }
                }
            }
            part->FillMode = ownFill;
        }
    }
    return true;
}

} // namespace

TEST(SkinFuzz, MutatedSkinFilesReadAndDrawWithoutFailing)
{
    TTestImageSource source;
    auto skin = SolidBitmap(64, 64, clSilver);
    FillCells(skin.get(), Rect(0, 0, 24, 16), clBlue);
    // The middle of the HCenterTile state: it spans x 0 to 30 from y 16, and margins of 10 on both
    // sides leave x 10 to 20.
    FillCells(skin.get(), Rect(10, 16, 20, 26), clLime);
    source.Files["skin.bmp"] = std::move(skin);
    auto alpha = SolidBitmap(32, 32, 0x000040);
    SetBitmapRectAlpha(alpha.get(), Rect(0, 0, 16, 32), 64);
    source.Files["alpha.bmp"] = std::move(alpha);

    auto surface = Surface(48, 48);
    // One generator feeds both the mutations and the choices made while drawing. An extra call
    // anywhere in ReadAndDraw therefore changes the later files, and can move the totals checked
    // at the end.
    TRandom rnd(19);
    TDrawCounts counts;
    int files = 0, failedFiles = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        AnsiString text = round == 0 ? AnsiString(SeedSkin) : Mutate(SeedSkin, rnd);
        IPtr<IXMLDocumentNode> doc;
        try {
            doc = NewXMLDocumentFromText(AnsiToWide(text));
        } catch (const Exception&) {
            continue;   // not XML the reader accepts: never a skin file
        }
        ++files;
        IPtr<IXMLNode> root = doc ? doc->DocumentElement() : nullptr;
        // Round 0 also passes false for unmutated, so the seed's image states are not counted as
        // drawn or not drawn.
        if (!ReadAndDraw(root.get(), source, *surface, rnd, counts, false))
            ++failedFiles;
        // Stops at the first failing round, so the trace names that round and later ones do not
        // bury it.
        if (HasFatalFailure() || HasFailure())
            return;
    }
    // The run really read and drew skins, and really met broken ones.
    EXPECT_GT(files, 60);
    EXPECT_GT(failedFiles, 0);
    // Each state adds eight draws, so this takes more than 625 states.
    EXPECT_GT(counts.Draws, 5000);
}

TEST(SkinFuzz, TheShippedSkinDrawsAndSurvivesMutation)
{
    const WideString folder = ShippedSkinFolder();
    TFolderImageSource source(folder);
    auto surface = Surface(48, 48);
    // Shared by both files, so the mutations of the second depend on what the first consumed.
    TRandom rnd(20);
    for (const wchar_t* file : {L"Controls.xml", L"MediaLib.xml"}) {
        SCOPED_TRACE(WideToAnsi(file));
        const AnsiString seed = ReadText(folder + file);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            IPtr<IXMLDocumentNode> doc;
            try {
                doc = NewXMLDocumentFromText(AnsiToWide(round == 0 ? seed : Mutate(seed, rnd)));
            } catch (const Exception&) {
                continue;
            }
            IPtr<IXMLNode> root = doc ? doc->DocumentElement() : nullptr;
            // New for each round, so the checks of round 0 see that round's file alone.
            TDrawCounts counts;
            bool read = ReadAndDraw(root.get(), source, *surface, rnd, counts, round == 0);
            if (round == 0) {
                // As shipped: every part reads and every image state draws from its real image.
                EXPECT_TRUE(read);
                EXPECT_GT(counts.Parts, 5);
                EXPECT_GT(counts.ImageStates, 5);
                EXPECT_EQ(counts.ImageStatesDrawn, counts.ImageStates);
            }
            if (HasFailure())
                return;
        }
    }
}

TEST(SkinFuzz, MutatedSkinFilesLoadThroughTheEngine)
{
    // Declared before the engine, so the engine is destroyed before its skin folder is removed.
    TSkinFolders folders;
    auto image = SolidBitmap(64, 64, clSilver);
    FillCells(image.get(), Rect(0, 0, 24, 16), clBlue);
    image->SetPixelFormat(pf24bit);
    TMemoryStream bmp;
    image->SaveToStream(&bmp);
    folders.Write(L"skin\\skin.bmp", Bytes(bmp));
    // The same picture under a second name, so the seed's reference to alpha.bmp finds a file here
    // as well.
    folders.Write(L"skin\\alpha.bmp", Bytes(bmp));
    TOwned<TKVSkinEngine> engine = NewEngine();
    engine->SetSkinFolder(folders.Root() + L"skin");
    // The seed with more slices and a map with rows for two languages.
    AnsiString seed = SeedSkin;
    // Placed before the last closing tag, so the new Item becomes a child of the root. Its slices
    // include one starting at 60 in a 64-pixel image and one with a width of -5, and its map rows
    // send id 3 to 4 or 5 depending on the language.
    seed.insert(seed.rfind("</Skin>"),
                "<Item name='Sliced' PartIdStart='3'><Graphic Name='skin.bmp'/>"
                "<Slice Id='a' Left='0' Top='0' Width='24' Height='16' TransparentColor='clBlue'><Margins Left='2'/></Slice>"
                "<Slice Id='b' rect='60,60,10,10'/><Slice Id='c' Left='10' Width='-5' Height='3'/>"
                "<MapList><R Id='3' LangId='1033' Mapto='4'/><R Id='3' LangId='0' Mapto='5'/></MapList>"
                "<Part><State Width='8' Height='8'/></Part><Part id='5'><State Left='8' Width='8' Height='8'/></Part></Item>\n");
    auto surface = Surface(48, 48);
    TRandom rnd(21);
    int loaded = 0, items = 0, draws = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // The file is replaced before Reload and LoadSkinFile, so that the load meets this round's
        // text. Language 0 is set in rounds 0, 3, 6 and so on, 20 of the 60; the others use 1033.
        folders.Write(L"skin\\Fuzz.xml", round == 0 ? seed : Mutate(seed, rnd));
        engine->Reload(0, 0, false);
        engine->SetLangID(round % 3 == 0 ? 0 : 1033);
        bool ok = false;
        // A broken file has to be reported through the result; an exception ends the test.
        ASSERT_NO_THROW(ok = engine->LoadSkinFile("Fuzz"));
        if (round == 0) {
            ASSERT_TRUE(ok);
        }
        loaded += ok;
        // Walked even when the load returned false, so whatever items the index then holds must
        // still draw.
        for (Integer i = 0; i < engine->ItemIndex()->Count(); ++i) {
            TSkinItem* item = engine->ItemIndex()->GetItem(i);
            ++items;
            // The ids run from -1 to 7, beyond those the seed defines at both ends; GetPart may
            // return null, which the inner loop's condition handles.
            for (Integer id = -1; id < 8; ++id) {
                TSkinItemPart* part = item->GetPart(id);
                for (Integer s = 0; part && s < part->GetStateCount(); ++s) {
                    EXPECT_NO_THROW(part->StateAt(s)->Draw(surface->Canvas(), Rect(2, 2, 40, 30)));
                    ++draws;
                }
            }
            for (Integer n = 0; n < item->Slices()->Count(); ++n) {
                TSkinItemSlice* slice = item->Slices()->Items(n);
                EXPECT_NO_THROW(surface->Canvas()->StretchDraw(Rect(0, 0, 30, 20), slice));
                // A slice is also copied into a new bitmap, a different path from drawing it on a
                // canvas.
                TOwned<TBitmap> copy(New<TBitmap>());
                EXPECT_NO_THROW(copy->Assign(slice));
                ++draws;
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(loaded, 30);
    // At least one mutated file must have been refused, since round 0 is required to load.
    EXPECT_LT(loaded, 60);
    EXPECT_GT(items, 60);
    EXPECT_GT(draws, 500);
}
