// Form streams: every value type, prefix flag and nesting through TWriter and TReader, and the
// form compiler's text with its errors.
#include "Classes.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Writes values, objects and form text into the binary form format and reads them back, checking
// types, contents and error messages. TWriter and TReader work on a shared memory stream: the
// writer has to flush before the reader starts, and the stream has to be rewound between the two.
// Reading is strictly sequential, so each check must consume exactly what was written, including
// the end marks of lists. The form compiler's tests feed text to ObjectTextToBinary and walk
// through the result with the same reader.
std::string Bytes(TMemoryStream& s)
{
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

} // namespace

// One case for each value type: write it, compare the type byte, read it back, then skip it. The
// skip has to end at the same place as the read.
TEST(FormStream, EveryValueTypeRoundTrips)
{
    struct Case {
        const char* name;
        // The type the writer is expected to choose. WriteInteger and WriteString pick it from the
        // value, so the same call appears with several types.
        TValueType type;
        std::function<void(TWriter&)> write;
        std::function<void(TReader&)> check;
    };
    // The integers sit where the writer must go to a larger size: -128 still fits in one byte,
    // -300 needs two, -70000 needs four and 1 shifted left by 40 needs eight. In the same way, a
    // text of 300 characters is too long for a string with a one-byte length.
    const Case cases[] = {
        {"null", vaNull, [](TWriter& w) { w.WriteValue(vaNull); },
         [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "Null"); }},
        {"list", vaList,
         [](TWriter& w) { w.WriteListBegin(); w.WriteInteger(1); w.WriteString("two"); w.WriteListEnd(); },
         [](TReader& r) {
             r.ReadListBegin();
             EXPECT_EQ(r.ReadInteger(), 1);
             EXPECT_EQ(r.ReadString(), "two");
             EXPECT_TRUE(r.EndOfList());
             r.ReadListEnd();
         }},
        {"int8", vaInt8, [](TWriter& w) { w.WriteInteger(-128); }, [](TReader& r) { EXPECT_EQ(r.ReadInteger(), -128); }},
        {"int16", vaInt16, [](TWriter& w) { w.WriteInteger(-300); }, [](TReader& r) { EXPECT_EQ(r.ReadInteger(), -300); }},
        {"int32", vaInt32, [](TWriter& w) { w.WriteInteger(-70000); }, [](TReader& r) { EXPECT_EQ(r.ReadInteger(), -70000); }},
        {"extended", vaExtended, [](TWriter& w) { w.WriteFloat(-1234.5678e-100); },
         [](TReader& r) { EXPECT_DOUBLE_EQ(r.ReadFloat(), -1234.5678e-100); }},
        {"string", vaString, [](TWriter& w) { w.WriteString("it's"); }, [](TReader& r) { EXPECT_EQ(r.ReadString(), "it's"); }},
        {"ident", vaIdent, [](TWriter& w) { w.WriteIdent("alClient"); }, [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "alClient"); }},
        {"false", vaFalse, [](TWriter& w) { w.WriteBoolean(false); }, [](TReader& r) { EXPECT_FALSE(r.ReadBoolean()); }},
        {"true", vaTrue, [](TWriter& w) { w.WriteIdent("true"); }, [](TReader& r) { EXPECT_TRUE(r.ReadBoolean()); }},
        {"binary", vaBinary, [](TWriter& w) { w.WriteBinary("\x00\x01\xFF", 3); },
         [](TReader& r) { EXPECT_EQ(r.ReadBinary(), std::string("\x00\x01\xFF", 3)); }},
        {"set", vaSet, [](TWriter& w) { w.WriteSet({"akLeft", "akTop"}); },
         [](TReader& r) { EXPECT_EQ(r.ReadSet(), (std::vector<AnsiString>{"akLeft", "akTop"})); }},
        {"long string", vaLString, [](TWriter& w) { w.WriteString(AnsiString(300, 'x')); },
         [](TReader& r) { EXPECT_EQ(r.ReadString(), AnsiString(300, 'x')); }},
        {"nil", vaNil, [](TWriter& w) { w.WriteIdent("nil"); }, [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "nil"); }},
        {"collection", vaCollection,
         [](TWriter& w) {
             // The collection mark opens the outer level itself, without a WriteListBegin. That is
             // why there are two list begins below but three list ends: one for each item and one
             // for the collection.
             w.WriteValue(vaCollection);
             w.WriteListBegin();
             // Property names go through WriteStr and values through WriteString; the reader has
             // to use the matching pair.
             w.WriteStr("Caption");
             w.WriteString("first");
             w.WriteListEnd();
             w.WriteInteger(7);   // an item preceded by its index
             w.WriteListBegin();
             w.WriteListEnd();
             w.WriteListEnd();
         },
         [](TReader& r) {
             // Checks for the mark and steps over it, leaving the reader at the first item's list.
             r.CheckValue(vaCollection);
             r.ReadListBegin();
             EXPECT_EQ(r.ReadStr(), "Caption");
             EXPECT_EQ(r.ReadString(), "first");
             r.ReadListEnd();
             EXPECT_EQ(r.ReadInteger(), 7);
             r.ReadListBegin();
             r.ReadListEnd();
             r.ReadListEnd();
         }},
        {"single", vaSingle, [](TWriter& w) { w.WriteSingle(2.5f); }, [](TReader& r) { EXPECT_EQ(r.ReadSingle(), 2.5f); }},
        {"currency", vaCurrency, [](TWriter& w) { w.WriteCurrency(-12.3456); },
         [](TReader& r) { EXPECT_DOUBLE_EQ(r.ReadCurrency(), -12.3456); }},
        {"date", vaDate, [](TWriter& w) { w.WriteDate(45000.25); }, [](TReader& r) { EXPECT_EQ(r.ReadDate(), 45000.25); }},
        {"wide string", vaWString, [](TWriter& w) { w.WriteWideString(L"\u03A9 x"); },
         [](TReader& r) { EXPECT_EQ(r.ReadWideString(), L"\u03A9 x"); }},
        {"int64", vaInt64, [](TWriter& w) { w.WriteInteger(Int64(1) << 40); },
         [](TReader& r) { EXPECT_EQ(r.ReadInt64(), Int64(1) << 40); }},
        {"utf8 string", vaUTF8String, [](TWriter& w) { w.WriteUTF8String("\xCE\xA9"); },
         [](TReader& r) { EXPECT_EQ(r.ReadWideString(), L"\u03A9"); }},
        {"double", vaDouble, [](TWriter& w) { w.WriteDouble(0.1); }, [](TReader& r) { EXPECT_EQ(r.ReadDouble(), 0.1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        {
            // The inner block ends the writer's life before the stream is read, so no buffered
            // bytes can arrive late.
            TWriter w(&stream);
            c.write(w);
            // A marker behind the value. If reading or skipping takes one byte too few or too
            // many, this string no longer comes out right.
            w.WriteString("after");
            w.FlushBuffer();
        }
        ASSERT_GT(stream.Size(), 0);
        EXPECT_EQ(static_cast<unsigned char>(static_cast<const char*>(stream.Memory())[0]), c.type);
        stream.SetPosition(0);
        TReader r(&stream);
        // Looks at the type without consuming it; the check that follows still finds the complete
        // value.
        EXPECT_EQ(r.NextValue(), c.type);
        c.check(r);
        EXPECT_EQ(r.ReadString(), "after");
        // Skipping reaches the same place.
        r.SetPosition(0);
        r.SkipValue();
        EXPECT_EQ(r.ReadString(), "after");
    }
}

// Writes a small tree of objects and reads it back recursively, with buffers so small that values
// are split between two fills.
TEST(FormStream, ObjectsWithPrefixFlagsAndNesting)
{
    struct Obj {
        TFilerFlags flags;
        int childPos;
        AnsiString cls, name;
        std::vector<Obj> children;
    };
    // Covers an object without flags, each flag on its own, and two flags together. The child
    // positions are one negative number and one too large for a byte, and the last object has no
    // name.
    const Obj tree{{}, 0, "TForm1", "Form1",
                   {{{ffInherited}, 0, "TPanel", "pnl",
                     {{{ffChildPos}, -3, "TButton", "btn", {}}, {{ffInline, ffChildPos}, 300, "TFrame1", "frm", {}}}},
                    {{}, 0, "TEdit", "", {}}}};
    std::function<void(TWriter&, const Obj&)> write = [&](TWriter& w, const Obj& o) {
        // An object is laid out as prefix, class name, object name, property list and child list.
        // Both lists carry an end mark even when empty, so a childless object still finishes with
        // two of them.
        w.WritePrefix(o.flags, o.childPos);
        w.WriteStr(o.cls);
        w.WriteStr(o.name);
        w.WriteStr("Tag");
        w.WriteInteger(static_cast<Int64>(o.children.size()));
        w.WriteListEnd();
        for (const Obj& c : o.children)
            write(w, c);
        w.WriteListEnd();
    };
    std::function<void(TReader&, const Obj&)> check = [&](TReader& r, const Obj& o) {
        SCOPED_TRACE(o.cls);
        TFilerFlags flags;
        // Starts at -1 so that a position left untouched is noticed: for objects without
        // ffChildPos, ReadPrefix is expected to set 0.
        int pos = -1;
        r.ReadPrefix(flags, pos);
        EXPECT_EQ(flags, o.flags);
        EXPECT_EQ(pos, o.childPos);
        EXPECT_EQ(r.ReadStr(), o.cls);
        EXPECT_EQ(r.ReadStr(), o.name);
        // Position has to account for what is already buffered, because SetPosition later returns
        // to exactly this place.
        Int64 props = r.Position();
        EXPECT_EQ(r.ReadStr(), "Tag");
        EXPECT_EQ(r.ReadInteger(), static_cast<int>(o.children.size()));
        // Only looks ahead. The end mark stays in the stream and is consumed by the ReadListEnd
        // further down.
        EXPECT_TRUE(r.EndOfList());
        // Going back to a saved position re-reads the property list, as the language export does.
        r.SetPosition(props);
        r.SkipProperty();
        r.ReadListEnd();
        for (const Obj& c : o.children)
            check(r, c);
        r.ReadListEnd();
    };
    TMemoryStream stream;
    {
        TWriter w(&stream, 16);   // a small buffer: flushes in the middle of values
        w.WriteSignature();
        // There is no FlushBuffer call here, so the writer's destructor at the end of the block
        // has to bring the remaining bytes to the stream.
        write(w, tree);
    }
    stream.SetPosition(0);
    TReader r(&stream, 16);
    r.ReadSignature();
    check(r, tree);
    // Every end mark has been consumed; a missing or surplus one would show as a difference here.
    EXPECT_EQ(r.Position(), stream.Size());
}

// Damaged input has to end in an EReadError with a fixed message, whether the fault is an unknown
// type, a type that does not suit the call, or too few bytes. The type numbers are reported in
// decimal: 0x16 becomes 22 and 0x30 becomes 48.
TEST(FormStream, BrokenStreamsRaise)
{
    struct Case {
        const char* name;
        // Held as a std::string with its length, so the end of the data is exactly where the case
        // puts it.
        std::string bytes;
        std::function<void(TReader&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"signature", "TPF1", [](TReader& r) { r.ReadSignature(); }, "Invalid stream format"},
        {"unknown type", std::string(1, '\x16'), [](TReader& r) { r.SkipValue(); }, "Invalid value type 22"},
        {"unknown type in a list", std::string("\x01\x02\x05\x30", 4), [](TReader& r) { r.SkipValue(); }, "Invalid value type 48"},
        {"wrong kind", std::string("\x06\x01x", 3), [](TReader& r) { r.ReadInteger(); }, "Invalid property value"},
        {"truncated", std::string("\x04\x01\x02", 3), [](TReader& r) { r.ReadInteger(); }, "Stream read error"},
        {"huge count", std::string("\x0C\xFF\xFF\xFF\x7F", 5), [](TReader& r) { r.ReadString(); }, "Stream read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringStream stream(c.bytes);
        TReader r(&stream);
        try {
            c.read(r);
            ADD_FAILURE() << "no exception";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(FormStream, ExtendedFloatsDecodedByHand)
{
    struct Case {
        double value;
        const char* bytes;   // the ten bytes as x87 stores them
    };
    // The last two bytes hold sign and exponent, low byte first, and the eight before them the
    // mantissa with its leading 1 stored. For 0.75 the exponent is 0x3FFE, which is 2^-1, and the
    // mantissa starting with 0xC0 is 1.5; together 1.5 * 0.5 = 0.75. For -2.0, 0xC000 is the sign
    // bit plus 0x4000, or 2^1.
    const Case cases[] = {
        {1.0, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"},
        {-2.0, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0"},
        {0.0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"},
        {0.75, "\x00\x00\x00\x00\x00\x00\x00\xC0\xFE\x3F"},
        {HUGE_VAL, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::uint8_t bytes[10];
        DoubleToExtended(c.value, bytes);
        // Both strings need the explicit length of 10. The encodings start with zero bytes, at
        // which a plain C string would end.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10), std::string(c.bytes, 10));
        EXPECT_EQ(ExtendedToDouble(reinterpret_cast<const std::uint8_t*>(c.bytes)), c.value);
    }
    // A denormal of the 80-bit form that a double still holds.
    std::uint8_t tiny[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x3C};   // 2^(0x3C01 - 16383)
    // 0x3C01 is 15361, and 15361 - 16383 = -1022, the lowest exponent of a normal double. The
    // result must be exact, not rounded to zero.
    EXPECT_EQ(ExtendedToDouble(tiny), std::ldexp(1.0, 0x3C01 - 16383));
}

// ---------------------------------------------------------------------------------------------
// The form compiler

namespace {

// Lets an EParserError pass through to the caller, which the error cases depend on.
std::string Compile(const char* text)
{
    TStringStream in(text);
    TMemoryStream out;
    ObjectTextToBinary(&in, &out);
    return Bytes(out);
}

} // namespace

// Compiles one form with every kind of value and then reads it in the order of the text. The reads
// cannot be reordered, since each starts where the previous one stopped.
TEST(FormText, CompilesEveryKindOfValue)
{
    std::string bin = Compile(
        "object frmMain: TfrmMain\n"
        "  Caption = 'It''s'#13#10 +\n"
        "    ' done'\n"
        "  Title = 'Gr\xC3\xBC\xC3\x9F' + #$3A9\n"
        "  Font.Height = -11\n"
        "  Color = $FFFFFFFF\n"
        "  Big = 12345678901\n"
        "  Ratio = 2.5\n"
        "  Small = 1.5s\n"
        "  Money = -3.25c\n"
        "  When = 2d\n"
        "  Align = alClient\n"
        "  Visible = False\n"
        "  Default = True\n"
        "  Action = nil\n"
        "  Anchors = [akLeft, akTop]\n"
        "  Empty = []\n"
        "  Lines.Strings = (\n"
        "    'a'\n"
        "    1)\n"
        "  Items = <\n"
        "    item\n"
        "      Caption = 'x'\n"
        "    end\n"
        "    item [4]\n"
        "    end>\n"
        "  Data = {\n"
        "    0A0b\n"
        "    FF}\n"
        "  object pnl: TPanel [2]\n"
        "    inline fra: TFrame\n"
        "    end\n"
        "  end\n"
        "  inherited TEdit\n"
        "  end\n"
        "end\n");
    TStringStream stream(bin);
    TReader r(&stream);
    r.ReadSignature();
    TFilerFlags flags;
    int pos;
    r.ReadPrefix(flags, pos);
    EXPECT_TRUE(flags.Empty());
    EXPECT_EQ(r.ReadStr(), "TfrmMain");
    EXPECT_EQ(r.ReadStr(), "frmMain");
    // Reads the name but only peeks at the type. The caller has to read or skip the value before
    // the next call, or the next name is read from the middle of this one.
    auto prop = [&](const char* name, TValueType type) {
        EXPECT_EQ(r.ReadStr(), name);
        EXPECT_EQ(r.NextValue(), type) << name;
    };
    prop("Caption", vaString);
    // Three pieces become one string: the doubled quote gives a single one, #13#10 gives the line
    // break, and the plus sign joins the text of the next line.
    EXPECT_EQ(r.ReadString(), "It's\r\n done");
    // The text goes beyond ASCII, so it is stored as a wide string. The UTF-8 bytes in quotes and
    // the character code $3A9 end up in the same value.
    prop("Title", vaWString);
    EXPECT_EQ(r.ReadWideString(), L"Gr\u00FC\u00DF\u03A9");
    prop("Font.Height", vaInt8);
    EXPECT_EQ(r.ReadInteger(), -11);
    // $FFFFFFFF is taken as a 32-bit pattern, which is -1, and therefore fits the smallest integer
    // type.
    prop("Color", vaInt8);
    EXPECT_EQ(r.ReadInteger(), -1);
    prop("Big", vaInt64);
    EXPECT_EQ(r.ReadInt64(), 12345678901);
    prop("Ratio", vaExtended);
    EXPECT_EQ(r.ReadFloat(), 2.5);
    prop("Small", vaSingle);
    EXPECT_EQ(r.ReadSingle(), 1.5f);
    prop("Money", vaCurrency);
    EXPECT_EQ(r.ReadCurrency(), -3.25);
    prop("When", vaDate);
    EXPECT_EQ(r.ReadDate(), 2.0);
    prop("Align", vaIdent);
    EXPECT_EQ(r.ReadIdent(), "alClient");
    prop("Visible", vaFalse);
    // For False, True and nil the type alone is the value, so skipping is enough once prop has
    // checked it.
    r.SkipValue();
    prop("Default", vaTrue);
    r.SkipValue();
    prop("Action", vaNil);
    r.SkipValue();
    prop("Anchors", vaSet);
    EXPECT_EQ(r.ReadSet(), (std::vector<AnsiString>{"akLeft", "akTop"}));
    prop("Empty", vaSet);
    EXPECT_TRUE(r.ReadSet().empty());
    prop("Lines.Strings", vaList);
    r.ReadListBegin();
    EXPECT_EQ(r.ReadString(), "a");
    EXPECT_EQ(r.ReadInteger(), 1);
    r.ReadListEnd();
    prop("Items", vaCollection);
    // Consumes the collection mark; the first item's list follows directly.
    r.ReadValue();
    r.ReadListBegin();
    EXPECT_EQ(r.ReadStr(), "Caption");
    EXPECT_EQ(r.ReadString(), "x");
    r.ReadListEnd();
    // The number in "item [4]" is written in front of the item's list. The first item has none.
    EXPECT_EQ(r.ReadInteger(), 4);
    r.ReadListBegin();
    r.ReadListEnd();
    r.ReadListEnd();
    prop("Data", vaBinary);
    // Hex digits may be in either case and spread over several lines; they are joined into bytes.
    EXPECT_EQ(r.ReadBinary(), "\x0A\x0B\xFF");
    // Ends the form's own property list. What follows are its children.
    r.ReadListEnd();
    // Children: pnl at position 2 holding an inline frame; a nameless inherited edit.
    r.ReadPrefix(flags, pos);
    EXPECT_EQ(flags, TFilerFlags{ffChildPos});
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(r.ReadStr(), "TPanel");
    EXPECT_EQ(r.ReadStr(), "pnl");
    r.ReadListEnd();
    r.ReadPrefix(flags, pos);
    EXPECT_EQ(flags, TFilerFlags{ffInline});
    EXPECT_EQ(r.ReadStr(), "TFrame");
    EXPECT_EQ(r.ReadStr(), "fra");
    // Three ends in a row: fra's properties, fra's children and pnl's children.
    r.ReadListEnd();
    r.ReadListEnd();
    r.ReadListEnd();
    r.ReadPrefix(flags, pos);
    EXPECT_EQ(flags, TFilerFlags{ffInherited});
    EXPECT_EQ(r.ReadStr(), "TEdit");
    EXPECT_EQ(r.ReadStr(), "");
    // Again three ends: the edit's properties, its children, and finally the children of the form.
    r.ReadListEnd();
    r.ReadListEnd();
    r.ReadListEnd();
    EXPECT_EQ(r.Position(), stream.Size());
    EXPECT_EQ(FormTextClassName("object frmMain: TfrmMain\nend"), "TfrmMain");
    // Finds the class without an object name and with everything on a single line.
    EXPECT_EQ(FormTextClassName("inherited TEdit end"), "TEdit");
}

TEST(FormText, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"object A: TA\n  Left = \nend", "Property value expected but 'end' found on line 3"},
        {"object A: TA\n  Left 1\nend", "'=' expected but number found on line 2"},
        {"object A: TA\n\n  Caption = 'open\nend", "Unterminated string on line 3"},
        {"object A: TA\n  Data = {\n  0A0\n  }\nend", "Invalid binary value: odd number of digits on line 4"},
        {"object A: TA\n  Data = { 0G }\nend", "Invalid binary value: 'G' on line 2"},
        {"object A: TA\n  Left = 99999999999999999999\nend", "Number out of range on line 2"},
        {"object A: TA\n  Anchors = [akLeft akTop]\nend", "']' expected but 'akTop' found on line 2"},
        {"object A: TA\n  object B: TB\n  end\n", "'end' expected but end of text found on line 4"},
        {"thing A: TA\nend", "'object' expected but 'thing' found on line 1"},
        {"object A: TA\nend\nend", "End of text expected but 'end' found on line 3"},
        {"object A: TA\n  Items = <\n    Caption = 'x'\n  >\nend", "'item' expected but 'Caption' found on line 3"},
        {"object A: TA\n  Caption = 'a' +\n    1\nend", "String expected but number found on line 3"},
        {"object A: TA\n  Caption = '\xC3'\nend", "Invalid UTF-8 text on line 2"},
        {"object A: TA\n  Left = 12px\nend", "Invalid number on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The result is dropped on purpose; what counts is the exception.
            Compile(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}
