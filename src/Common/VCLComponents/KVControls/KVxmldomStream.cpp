// The encoded text stream: bytes to UTF-16 characters and back, with undo, line counting, the
// token buffer and the writer's nesting and line breaks.
#include "KVxmldom.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a byte stream into UTF-16 units, or units into bytes, one direction per object. Reading
// goes from Fill, which keeps a window of raw bytes, through Decode, which follows the decoder
// chosen by SelectDecoder, to NextChar, which adds one level of undo and the line counters.
// Writing gathers text in FPending until ConvertAndWrite encodes it, when enough is waiting or on
// Flush. A character that needs two units leaves its second one in FPendingLow for the next
// Decode. The constructor settles the encoding; while reading, SetCodePage can replace it only if
// no mark or UTF-16 page has fixed it.
constexpr size_t BufferSize = 65536;
// Counted in UTF-16 units, not in bytes.
constexpr size_t PendingLimit = 32768;

bool IsUnicodeCodePage(WORD cp) { return cp == 1200 || cp == 1201 || cp == 65001; }

// Code pages whose conversion takes no "default character used" report from the platform.
bool NoDefaultCharReport(WORD cp)
{
    return cp == 42 || (cp >= 50220 && cp <= 50229) || cp == 54936 || (cp >= 57002 && cp <= 57011) ||
           cp == 65000 || cp == 65001;
}

} // namespace

TXMLTextStream::TXMLTextStream(TStream* stream, WORD codePage, bool writeMode)
    : FStream(stream), FWriteMode(writeMode), FCodePage(codePage), FOutput(256), FPreviousBuffer(256)
{
    if (FWriteMode) {
        FStream->SetSize(0);
        FStream->SetPosition(0);
        static const unsigned char bomLE[] = {0xFF, 0xFE}, bomBE[] = {0xFE, 0xFF}, bom8[] = {0xEF, 0xBB, 0xBF};
        if (!IsUnicodeCodePage(FCodePage) && !IsValidCodePage(FCodePage))
            RaiseXMLCode(9, 68);
        // The mark goes straight to the stream, ahead of all text in FPending. TXMLNode::XML
        // relies on the two-byte mark and skips the first unit of its result.
        if (FCodePage == 1200)
            FStream->WriteBuffer(bomLE, 2);
        else if (FCodePage == 1201)
            FStream->WriteBuffer(bomBE, 2);
        else if (FCodePage == 65001)
            FStream->WriteBuffer(bom8, 3);
        return;
    }
    FBuf.resize(BufferSize);
    // Reading starts at the stream's current position, which need not be zero; with it in
    // FBufBase, the offsets kept here are absolute in the stream.
    FBufBase = FStream->Position();
    // A byte-order mark decides the encoding, whatever the caller asked for.
    if (Fill(2)) {
        // If Fill(3) fails below, nothing is lost: the two bytes stay in the buffer and are
        // decoded as text.
        const unsigned char* b = FBuf.data() + FBufPos;
        if (b[0] == 0xFF && b[1] == 0xFE) {
            FCodePage = 1200;
            FBufPos += 2;
            FEncodingFixed = true;
        } else if (b[0] == 0xFE && b[1] == 0xFF) {
            FCodePage = 1201;
            FBufPos += 2;
            FEncodingFixed = true;
        } else if (b[0] == 0xEF && b[1] == 0xBB && Fill(3) && FBuf[FBufPos + 2] == 0xBF) {
            FCodePage = 65001;
            FBufPos += 3;
            FEncodingFixed = true;
        }
    }
    if (FCodePage == 1200 || FCodePage == 1201)
        FEncodingFixed = true;
    // The first line starts after the mark, so CurrentLineText never decodes the mark as a
    // character.
    FLineStart = FBufBase + static_cast<Int64>(FBufPos);
    SelectDecoder();
}

TXMLTextStream::~TXMLTextStream()
{
    if (FWriteMode) {
        try {
            Flush();
        } catch (...) {
            // The writer that wanted to know called Flush itself.
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding

bool TXMLTextStream::Fill(size_t need)
{
    // Makes need bytes available from FBufPos on. On false the input ended first, and the bytes
    // that did arrive stay unread in the buffer. A refill moves unread bytes to the front, so
    // pointers into FBuf must be taken again after the call: with FBufPos 65535 and FBufLen 65536,
    // Fill(3) moves one byte to index 0 and adds 65535 to FBufBase.
    if (FBufLen - FBufPos >= need)
        return true;
    if (FEndOfBytes)
        return false;
    if (FBufPos > 0) {
        std::memmove(FBuf.data(), FBuf.data() + FBufPos, FBufLen - FBufPos);
        FBufLen -= FBufPos;
        FBufBase += static_cast<Int64>(FBufPos);
        FBufPos = 0;
    }
    while (FBufLen < need) {
        // A short read only makes the loop ask again; 0 means the end. So need must not exceed
        // BufferSize, or a full buffer would ask for 0 bytes and look like the end.
        Integer n = FStream->Read(FBuf.data() + FBufLen, static_cast<Integer>(FBuf.size() - FBufLen));
        if (n < 0)
            throw EReadError("Stream read error");
        if (n == 0) {
            FEndOfBytes = true;
            return false;
        }
        FBufLen += static_cast<size_t>(n);
    }
    return true;
}

void TXMLTextStream::SelectDecoder()
{
    // Drops a waiting second unit and text converted whole, but keeps the raw bytes, so what is
    // still unread in FBuf is decoded by the new rules.
    FPendingLow = 0;
    FWhole.clear();
    FWholePos = 0;
    switch (FCodePage) {
    case 65001: FDecoder = dcUTF8; return;
    case 1200: FDecoder = dcUTF16LE; return;
    case 1201: FDecoder = dcUTF16BE; return;
    default: break;
    }
    if (!IsValidCodePage(FCodePage))
        RaiseXMLCode(9, 68);
    CPINFO info{};
    if (GetCPInfo(FCodePage, &info) && info.MaxCharSize <= 2) {
        // Converting each byte once here leaves Decode a plain table look-up. A byte that cannot
        // be converted alone keeps 0xFFFD. The lead marks are cleared because an earlier code page
        // may have set them.
        for (int b = 0; b < 256; ++b) {
            char ch = static_cast<char>(b);
            wchar_t w = 0xFFFD;
            MultiByteToWideChar(FCodePage, 0, &ch, 1, &w, 1);
            FSingleByte[b] = w;
            FLeadByte[b] = false;
        }
        FDecoder = dcSingleByte;
        if (info.MaxCharSize == 2) {
            // LeadByte holds pairs of first and last lead byte, ended by zero. Code page 932 gives
            // 0x81 to 0x9F and 0xE0 to 0xFC.
            for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
                for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
                    FLeadByte[b] = true;
            FDecoder = dcDoubleByte;
        }
        return;
    }
    // Stateful and longer multi-byte code pages cannot be cut into characters byte by byte:
    // the rest of the input is converted in one piece.
    FDecoder = dcWhole;
}

// Called for a first byte of 0x80 or above. Each further byte adds six bits: E2 82 AC gives 2,
// then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC. FBufPos moves only after all
// checks have passed.
bool TXMLTextStream::DecodeUTF8(wchar_t& c)
{
    unsigned b0 = FBuf[FBufPos];
    size_t len;
    char32_t cp;
    // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only start an overlong form,
    // and 0xF5 and above would pass the last code point, so all of these end in the error branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        RaiseXMLCode(5, 13);
    }
    if (!Fill(len))
        RaiseXMLCode(5, 25);
    const unsigned char* p = FBuf.data() + FBufPos;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            RaiseXMLCode(5, 13);
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past the last code point are not UTF-8.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        RaiseXMLCode(5, 13);
    FBufPos += len;
    FPreviousBytes = static_cast<Integer>(len);
    // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D now, its low ten bits give 0xDE00
    // for the next Decode.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        c = wchar_t(0xD800 + (cp >> 10));
        FPendingLow = wchar_t(0xDC00 + (cp & 0x3FF));
    } else {
        c = wchar_t(cp);
    }
    return true;
}

bool TXMLTextStream::DecodeDoubleByte(wchar_t& c)
{
    // Both bytes are used up even when the pair cannot be converted, and c is then 0xFFFD. Only a
    // lead byte cut off by the end of the input is an error.
    if (!Fill(2))
        RaiseXMLCode(5, 25);
    wchar_t w[2];
    int n = MultiByteToWideChar(FCodePage, 0, reinterpret_cast<const char*>(FBuf.data() + FBufPos), 2, w, 2);
    FBufPos += 2;
    FPreviousBytes = 2;
    if (n <= 0) {
        c = 0xFFFD;
    } else {
        c = w[0];
        if (n == 2)
            FPendingLow = w[1];
    }
    return true;
}

bool TXMLTextStream::DecodeWhole(wchar_t& c)
{
    // The first call drains the input and converts it, once for the length and once for the text;
    // later calls step through FWhole. FPreviousBytes stays 0 because a unit can no longer be tied
    // to its own bytes.
    if (FWhole.empty() && FWholePos == 0) {
        std::vector<char> bytes;
        do {
            bytes.insert(bytes.end(), FBuf.begin() + static_cast<std::ptrdiff_t>(FBufPos),
                         FBuf.begin() + static_cast<std::ptrdiff_t>(FBufLen));
            FBufPos = FBufLen;
        } while (Fill(1));
        if (!bytes.empty()) {
            int n = MultiByteToWideChar(FCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
            if (n <= 0)
                RaiseXMLCode(9, 68);
            FWhole.resize(static_cast<size_t>(n));
            MultiByteToWideChar(FCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), FWhole.data(), n);
        }
    }
    FPreviousBytes = 0;
    if (FWholePos >= FWhole.size())
        return false;
    c = FWhole[FWholePos++];
    return true;
}

bool TXMLTextStream::Decode(wchar_t& c)
{
    if (FPendingLow) {
        c = FPendingLow;
        FPendingLow = 0;
        FPreviousBytes = 0;   // the pair's bytes went with its first half
        return true;
    }
    if (FDecoder == dcWhole)
        return DecodeWhole(c);
    if (FBufPos >= FBufLen && !Fill(1))
        return false;
    unsigned b = FBuf[FBufPos];
    switch (FDecoder) {
    case dcUTF8:
        if (b < 0x80) {
            ++FBufPos;
            FPreviousBytes = 1;
            c = wchar_t(b);
            return true;
        }
        return DecodeUTF8(c);
    case dcUTF16LE:
    case dcUTF16BE:
        if (!Fill(2))
            RaiseXMLCode(5, 25);
        c = FDecoder == dcUTF16LE ? wchar_t(FBuf[FBufPos] | (FBuf[FBufPos + 1] << 8))
                                  : wchar_t((FBuf[FBufPos] << 8) | FBuf[FBufPos + 1]);
        FBufPos += 2;
        FPreviousBytes = 2;
        return true;
    case dcDoubleByte:
        if (FLeadByte[b])
            return DecodeDoubleByte(c);
        [[fallthrough]];
    case dcSingleByte:
        ++FBufPos;
        FPreviousBytes = 1;
        c = FSingleByte[b];
        return true;
    case dcWhole: break;
    }
    return false;
}

void TXMLTextStream::SetCodePage(WORD codePage)
{
    if (FWriteMode) {
        // Text already collected must be encoded in the old page before FCodePage changes. No mark
        // is written for the new page.
        Flush();
        if (!IsUnicodeCodePage(codePage) && !IsValidCodePage(codePage))
            RaiseXMLCode(9, 68);
        FCodePage = codePage;
        return;
    }
    // A mark or UTF-16 text fixed the encoding; a declaration read in one byte encoding cannot
    // turn the rest into UTF-16 either.
    if (FEncodingFixed || codePage == FCodePage || codePage == 1200 || codePage == 1201)
        return;
    WORD old = FCodePage;
    FCodePage = codePage;
    try {
        SelectDecoder();
    } catch (...) {
        FCodePage = old;
        SelectDecoder();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

// A character newly read: it can be undone, and it moves the line and position counters.
inline void TXMLTextStream::Count(wchar_t c)
{
    // Decode has already moved FBufPos past the character, so the start recorded at a line feed is
    // the first byte of the next line. FLinePosition counts UTF-16 units, two for a surrogate
    // pair.
    FAtEnd = false;
    FCanUndo = true;
    FPreviousChar = c;
    ++FLinePosition;
    if (c == L'\n') {
        ++FLine;
        FLinePosition = 0;
        FLineStart = FBufBase + static_cast<Int64>(FBufPos);
    }
}

bool TXMLTextStream::NextChar(wchar_t& c)
{
    // The common case first: a plain ASCII byte of UTF-8 text already in the buffer.
    if (FDecoder == dcUTF8 && !FReadFromUndo && !FPendingLow && FBufPos < FBufLen && FBuf[FBufPos] < 0x80) {
        c = wchar_t(FBuf[FBufPos++]);
        FPreviousBytes = 1;
        Count(c);
        return true;
    }
    if (FReadFromUndo) {
        // A character read again is counted once: the counters already hold it.
        FReadFromUndo = false;
        c = TakeUndoChar();
        return true;
    }
    if (!Decode(c)) {
        // After the end, undo has nothing to bring back.
        FAtEnd = true;
        FCanUndo = false;
        return false;
    }
    Count(c);
    return true;
}

void TXMLTextStream::UnreadChar()
{
    // Sets only a flag, and undo goes one deep: read a character, unread it, read it again and
    // unread it once more, and the next read raises, because only a newly decoded character sets
    // FCanUndo again.
    if (!FAtEnd)
        FReadFromUndo = true;
}

wchar_t TXMLTextStream::TakeUndoChar()
{
    if (!FCanUndo)
        RaiseXMLCode(5, 23, "Only one undo level is supported");
    FCanUndo = false;
    return FPreviousChar;
}

bool TXMLTextStream::ReadText(WideString& text, Integer count)
{
    // On false the input ran out, and text holds the units read up to then.
    text.clear();
    wchar_t c;
    for (Integer i = 0; i < count; ++i) {
        if (!NextChar(c))
            return false;
        text += c;
    }
    return true;
}

Int64 TXMLTextStream::InputPosition() const
{
    // FBufPos is already past an unread character, so its bytes are taken off: a three-byte
    // character ending at offset 10 gives 7 once unread.
    Int64 pos = FBufBase + static_cast<Int64>(FBufPos);
    if (FReadFromUndo)
        pos -= FPreviousBytes;
    return pos;
}

WideString TXMLTextStream::CurrentLineText()
{
    Int64 here = FBufBase + static_cast<Int64>(FBufPos);
    if (FWriteMode || FDecoder == dcWhole || here <= FLineStart)
        return WideString();
    // The line is decoded again from its first byte, up to the last character read. Decode is
    // called instead of NextChar so that the line counters do not move.
    FStream->SetPosition(FLineStart);
    FBufBase = FLineStart;
    FBufPos = FBufLen = 0;
    FEndOfBytes = false;
    FPendingLow = 0;
    WideString line;
    wchar_t c;
    try {
        for (Integer i = 0; i < FLinePosition && Decode(c); ++i)
            line += c;
    } catch (const EXMLException&) {
        // The bytes that broke the load end the line.
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// The token buffer

void TXMLTextStream::AppendOutput(wchar_t c)
{
    // FOutputPos is the index of the last unit and -1 for an empty token, so it moves before the
    // store. Unit 257 gets index 256 and doubles a buffer of 256 to 512.
    ++FOutputPos;
    if (FOutputPos >= static_cast<Integer>(FOutput.size()))
        FOutput.resize(FOutput.size() * 2);
    FOutput[static_cast<size_t>(FOutputPos)] = c;
}

WideString TXMLTextStream::TakeOutput()
{
    // The token stays in its buffer as the previous output; the other buffer takes the next.
    size_t n = static_cast<size_t>(FOutputPos + 1);
    WideString s(FOutput.data(), n);
    FOutput.swap(FPreviousBuffer);
    if (FOutput.size() < FPreviousBuffer.size())
        FOutput.resize(FPreviousBuffer.size());
    FPreviousLength = n;
    FOutputPos = -1;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Writing

void TXMLTextStream::IncIndent()
{
    if (FIndentLevel == IndentZeroAfterNesting)
        FIndentLevel = 0;
    ++FIndentLevel;
}

void TXMLTextStream::DecIndent()
{
    // Below level zero there is nothing to step down to: the marks stay as they are.
    if (FIndentLevel == IndentZeroAfterNesting || FIndentLevel < 0)
        return;
    // Coming down from 1 leaves the mark instead of 0, which keeps the level after nesting
    // distinct from the level before it. IncIndent turns the mark back into 0 before counting.
    --FIndentLevel;
    if (FIndentLevel == 0)
        FIndentLevel = IndentZeroAfterNesting;
}

void TXMLTextStream::BreakLine(bool forceBreak)
{
    // Format 0 adds nothing, and only format 2 indents, by two spaces a level: level 3 gives six.
    // The upper bound keeps the mark from being used as a depth.
    if (FOutputFormat == 0)
        return;
    if (forceBreak || FIndentLevel > 0)
        WriteText(L"\r\n");
    if (FOutputFormat == 2 && FIndentLevel > 0 && FIndentLevel < IndentZeroAfterNesting)
        FPending.append(static_cast<size_t>(FIndentLevel) * 2, L' ');
}

void TXMLTextStream::WriteText(std::wstring_view text)
{
    if (text.empty())
        return;
    FPending.append(text);
    if (FPending.size() >= PendingLimit)
        ConvertAndWrite(false);
}

void TXMLTextStream::Flush()
{
    if (FWriteMode)
        ConvertAndWrite(true);
}

void TXMLTextStream::ConvertAndWrite(bool final)
{
    // Text leaves FPending only after it has been written, so an error keeps it there. With final
    // set, a high surrogate at the end is converted as it stands, since no partner can follow.
    size_t n = FPending.size();
    // A surrogate pair is never split between two conversions.
    if (!final && n > 0 && FPending[n - 1] >= 0xD800 && FPending[n - 1] <= 0xDBFF)
        --n;
    if (n == 0)
        return;
    std::wstring_view text(FPending.data(), n);
    if (FCodePage == 1200) {
        FStream->WriteBuffer(text.data(), static_cast<Integer>(n * 2));
    } else if (FCodePage == 1201) {
        std::vector<unsigned char> bytes(n * 2);
        for (size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(text[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(text[i]);
        }
        FStream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    } else if (FCodePage == 65001) {
        AnsiString bytes = UTF8Encode(text);
        FStream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    } else {
        bool report = !NoDefaultCharReport(FCodePage);
        BOOL usedDefault = FALSE;
        // The flag stops the platform from choosing a look-alike character, so that such a
        // character shows up in usedDefault.
        DWORD flags = report ? WC_NO_BEST_FIT_CHARS : 0;
        int len = WideCharToMultiByte(FCodePage, flags, text.data(), static_cast<int>(n), nullptr, 0, nullptr,
                                      report ? &usedDefault : nullptr);
        // A code page may refuse the flag, so a failed sizing call is repeated without it, with
        // the report still on.
        if (len <= 0 && flags) {
            flags = 0;
            len = WideCharToMultiByte(FCodePage, 0, text.data(), static_cast<int>(n), nullptr, 0, nullptr,
                                      report ? &usedDefault : nullptr);
        }
        // A character the code page cannot hold is an error, not a silent substitute.
        if (len <= 0 || usedDefault)
            RaiseXMLCode(5, 130, CodePageName(FCodePage));
        std::vector<char> bytes(static_cast<size_t>(len));
        // Uses the flags of the sizing call that succeeded, so that the length in len still fits.
        WideCharToMultiByte(FCodePage, flags, text.data(), static_cast<int>(n), bytes.data(), len, nullptr, nullptr);
        FStream->WriteBuffer(bytes.data(), len);
    }
    FPending.erase(0, n);
}
