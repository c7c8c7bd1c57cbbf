// The form compiler: the text form of a form description to its binary stream.
//
//   object frmMain: TfrmMain              object (or inherited / inline), name, class
//     Caption = 'Main'#13#10'window'      strings: quoted parts and #code characters, joined
//     Font.Height = -11                     by '+' across lines; dotted property names
//     Color = $00FF00                     integers (decimal or $hex), floats 1.5 (suffix s
//     Ratio = 2.5s                          single, c currency, d date), identifiers,
//     Anchors = [akLeft, akTop]           sets, lists ( ... ), True / False / nil
//     Items = <                           collections: items, each optionally with an
//       item [2]                            index in brackets
//         Caption = 'x'
//       end>
//     Data = { 0A0B0C }                   binary as hexadecimal digit pairs
//     object btnOK: TButton [1]           nested objects, optionally with a child position
//     end
//   end
//
// The text is UTF-8. A string with any character outside ASCII is stored as a wide string,
// so nothing depends on the code page of the machine that reads it.
#include "ClassesFiler.h"

#include <charconv>
#include <cmath>

namespace {

// Compiles form text to the binary stream in one pass, without building a tree. TLexer holds one
// current token and the position just after it; TCompiler looks at that token, picks the rule that
// applies and writes straight to its TFormEncoder. Apart from an object's header, the bytes
// therefore follow the order of the text. Objects, lists and collections nest through methods that
// call each other, and each of these leaves the lexer on the first token after what it read. A
// fault ends the run with an exception that carries a line number.
enum TTokenKind { tkEnd, tkSymbol, tkName, tkInteger, tkFloat, tkText };

struct TToken {
    TTokenKind Kind = tkEnd;
    int Line = 1;
    char Symbol = 0;
    std::string Name;             // identifiers, dotted ones included
    std::int64_t Int = 0;
    double Float = 0;
    char FloatKind = 0;           // 0 extended, 's' single, 'c' currency, 'd' date
    std::u32string Text;          // code points of a string token
};

bool IsAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHex(char c)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one range test covers both
    // cases.
    return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
int HexValue(char c)
{
    // Valid just for characters that IsHex accepts: B becomes b, and 'b' - 'a' + 10 is 11.
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

class TLexer {
public:
    // The first token is read at once, so the constructor itself can throw on bad text.
    explicit TLexer(std::string_view text) : FText(text) { Next(); }

    // The reference is to the one token that Next overwrites, so copy what is needed before moving
    // on.
    const TToken& Token() const { return FToken; }

    [[noreturn]] void Fail(const std::string& msg, int line = 0) const
    {
        throw TFormFormatError(msg, line ? line : FToken.Line);
    }

    void Next()
    {
        SkipBlanks();
        // A fresh token has the kind tkEnd, so at the end of the text it stays that way however
        // often Next is called.
        FToken = TToken();
        FToken.Line = FLine;
        if (FPos >= FText.size())
            return;
        char c = FText[FPos];
        if (IsAlpha(c))
            ReadName();
        else if (IsDigit(c) || c == '$')
            ReadNumber();
        else if (c == '\'' || c == '#')
            ReadText();
        else {
            FToken.Kind = tkSymbol;
            FToken.Symbol = c;
            ++FPos;
        }
    }

    // The hexadecimal digits up to the closing brace (the opening one is the current token).
    std::string ReadHexUntilBrace()
    {
        // Reads characters and not tokens, so the opening brace must still be the current token. A
        // Next before this call would swallow the first digits as a number or a name.
        std::string bytes;
        int pending = -1;
        for (;;) {
            SkipBlanks();
            if (FPos >= FText.size())
                Fail("'}' expected but end of text found", FLine);
            char c = FText[FPos++];
            if (c == '}')
                break;
            if (!IsHex(c))
                Fail(std::string("Invalid binary value: '") + c + "'", FLine);
            // pending holds the first digit of a pair, or -1 when no pair is open: 0 and then A
            // give 0 * 16 + 10 = 10. Blanks and line ends may stand between digits, even inside a
            // pair.
            if (pending < 0)
                pending = HexValue(c);
            else {
                bytes.push_back(static_cast<char>(pending * 16 + HexValue(c)));
                pending = -1;
            }
        }
        if (pending >= 0)
            Fail("Invalid binary value: odd number of digits", FLine);
        Next();
        return bytes;
    }

    static std::string Describe(const TToken& t)
    {
        switch (t.Kind) {
        case tkEnd: return "end of text";
        case tkSymbol: return std::string("'") + t.Symbol + "'";
        case tkName: return "'" + t.Name + "'";
        case tkInteger:
        case tkFloat: return "number";
        case tkText: return "string";
        }
        return "token";
    }

private:
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\n')
                ++FLine;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\f')
                break;
            ++FPos;
        }
    }

    void ReadName()
    {
        std::size_t start = FPos;
        // A dot with no letter or underscore after it is left unread and becomes a symbol token.
        for (;;) {
            while (FPos < FText.size() && (IsAlpha(FText[FPos]) || IsDigit(FText[FPos])))
                ++FPos;
            // A dot joins two names (Font.Height, Form1.Button1).
            if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsAlpha(FText[FPos + 1]))
                ++FPos;
            else
                break;
        }
        FToken.Kind = tkName;
        FToken.Name = std::string(FText.substr(start, FPos - start));
    }

    void ReadNumber()
    {
        std::size_t start = FPos;
        if (FText[FPos] == '$') {
            ++FPos;
            std::uint64_t v = 0;
            int digits = 0;
            while (FPos < FText.size() && IsHex(FText[FPos])) {
                // Sixteen digits fill the 64 bits of v, so one more would push the first out.
                if (++digits > 16)
                    Fail("Number out of range");
                v = v * 16 + static_cast<unsigned>(HexValue(FText[FPos++]));
            }
            if (!digits)
                Fail("Invalid number");
            // Digits are counted with leading zeros, so $0FFFFFFFF has nine and gives 4294967295.
            FToken.Kind = tkInteger;
            // Up to eight digits are a 32-bit pattern ($FFFFFFFF is -1), as integers read
            // everywhere else in the class library.
            FToken.Int = digits <= 8 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
                                     : static_cast<std::int64_t>(v);
            CheckEndOfNumber();
            return;
        }
        bool isFloat = false;
        while (FPos < FText.size() && IsDigit(FText[FPos]))
            ++FPos;
        if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsDigit(FText[FPos + 1])) {
            isFloat = true;
            ++FPos;
            while (FPos < FText.size() && IsDigit(FText[FPos]))
                ++FPos;
        }
        if (FPos < FText.size() && (FText[FPos] | 0x20) == 'e') {
            std::size_t e = FPos + 1;
            if (e < FText.size() && (FText[e] == '+' || FText[e] == '-'))
                ++e;
            // FPos moves past the e once a digit is found. In 1e or 1e+ it stays on the e, and
            // CheckEndOfNumber then rejects the number.
            if (e < FText.size() && IsDigit(FText[e])) {
                isFloat = true;
                FPos = e;
                while (FPos < FText.size() && IsDigit(FText[FPos]))
                    ++FPos;
            }
        }
        // Cut off before the suffix is looked at, because from_chars is to get the digits alone. A
        // suffix makes a whole number a float too: 2s is the single 2.
        std::string_view digits = FText.substr(start, FPos - start);
        char kind = 0;
        if (FPos < FText.size()) {
            char s = static_cast<char>(FText[FPos] | 0x20);
            if (s == 's' || s == 'c' || s == 'd') {
                kind = s;
                isFloat = true;
                ++FPos;
            }
        }
        if (isFloat) {
            FToken.Kind = tkFloat;
            FToken.FloatKind = kind;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), FToken.Float);
            if (r.ec != std::errc() || !std::isfinite(FToken.Float))
                Fail("Number out of range");
        } else {
            // A minus is a symbol token of its own that TCompiler applies, so the digits here
            // carry no sign.
            FToken.Kind = tkInteger;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), FToken.Int);
            if (r.ec != std::errc())
                Fail("Number out of range");
        }
        CheckEndOfNumber();
    }

    void CheckEndOfNumber()
    {
        // Keeps 12abc from being read as the number 12 followed by the name abc.
        if (FPos < FText.size() && (IsAlpha(FText[FPos]) || IsDigit(FText[FPos])))
            Fail("Invalid number");
    }

    // Quoted parts and #code characters written next to each other make one string.
    void ReadText()
    {
        FToken.Kind = tkText;
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted part has to end on its own line; longer texts are joined with a
                    // plus sign in TCompiler::Text.
                    if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
                        Fail("Unterminated string");
                    if (FText[FPos] == '\'') {
                        // Two quotes inside a string stand for one, so 'it''s' gives it's.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            FToken.Text.push_back(U'\'');
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    FToken.Text.push_back(ReadUtf8());
                }
            } else if (c == '#') {
                ++FPos;
                std::uint32_t code = 0;
                bool hex = FPos < FText.size() && FText[FPos] == '$';
                if (hex)
                    ++FPos;
                int digits = 0;
                while (FPos < FText.size() && (hex ? IsHex(FText[FPos]) : IsDigit(FText[FPos]))) {
                    code = code * (hex ? 16 : 10) + static_cast<unsigned>(HexValue(FText[FPos++]));
                    // Tested after each digit, so code is at most 0x10FFFF before the next one is
                    // added and cannot overflow 32 bits.
                    if (++digits > 7 || code > 0x10FFFF)
                        Fail("Invalid character code");
                }
                if (!digits)
                    Fail("Invalid character code");
                FToken.Text.push_back(code);
            } else
                break;
        }
    }

    char32_t ReadUtf8()
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(FText[i]); };
        unsigned char b = byte(FPos);
        // The high bits of the first byte tell how many bytes follow: binary 110 means one, 1110
        // two and 11110 three. A stray continuation byte gives -1 and fails.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || FPos + static_cast<std::size_t>(extra) >= FText.size())
            Fail("Invalid UTF-8 text");
        // The mask keeps the lead byte's share of the code. For the bytes C3 A9 this is 3, and the
        // loop makes it 3 * 64 + 41 = 233.
        char32_t code = extra ? (b & (0x3F >> extra)) : b;
        for (int i = 1; i <= extra; ++i) {
            unsigned char n = byte(FPos + static_cast<std::size_t>(i));
            if ((n & 0xC0) != 0x80)
                Fail("Invalid UTF-8 text");
            code = (code << 6) | (n & 0x3F);
        }
        FPos += static_cast<std::size_t>(extra) + 1;
        return code;
    }

    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
    TToken FToken;
};

class TCompiler {
public:
    explicit TCompiler(std::string_view text) : FLex(text) {}

    std::string Run()
    {
        FOut.WriteSignature();
        Object();
        // The text holds one top object, so anything after its end is a fault.
        if (Tok().Kind != tkEnd)
            Expected("End of text");
        // Moves the buffer out, so a TCompiler is good for one Run.
        return std::move(FOut.Bytes);
    }

private:
    const TToken& Tok() const { return FLex.Token(); }

    [[noreturn]] void Expected(const std::string& what) const
    {
        FLex.Fail(what + " expected but " + TLexer::Describe(Tok()) + " found");
    }

    bool IsSymbol(char c) const { return Tok().Kind == tkSymbol && Tok().Symbol == c; }
    bool IsWord(std::string_view w) const { return Tok().Kind == tkName && SameIdent(Tok().Name, w); }
    // Also ends the property loop in Object, so a property cannot have one of these words as its
    // whole name.
    bool AtObject() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    void Symbol(char c)
    {
        if (!IsSymbol(c))
            Expected(std::string("'") + c + "'");
        FLex.Next();
    }

    std::string Name()
    {
        if (Tok().Kind != tkName)
            Expected("Identifier");
        std::string n = Tok().Name;
        FLex.Next();
        return n;
    }

    std::int64_t Integer()
    {
        bool negative = IsSymbol('-');
        if (negative)
            FLex.Next();
        if (Tok().Kind != tkInteger)
            Expected("Integer");
        std::int64_t v = Tok().Int;
        FLex.Next();
        return negative ? -v : v;
    }

    // Wraps encoder faults (a name too long ...) with the current line.
    template <class F>
    void Emit(F f)
    {
        // Taken before f runs, since f may move the lexer on, as it does for binary values.
        int line = Tok().Line;
        try {
            f();
        } catch (const TFormFormatError& e) {
            // Faults from the lexer have their line already and pass unchanged; those from the
            // encoder come with 0.
            if (e.Line)
                throw;
            throw TFormFormatError(e.what(), line);
        }
    }

    void Object()
    {
        if (!AtObject())
            Expected("'object'");
        unsigned flags = IsWord("inherited") ? 1u << ffInherited : IsWord("inline") ? 1u << ffInline : 0;
        FLex.Next();
        std::string name;
        // The first name counts as the class until a colon shows that it was the object's name. So
        // "object TButton" gives the class TButton and an empty name.
        std::string cls = Name();
        if (IsSymbol(':')) {
            FLex.Next();
            name = cls;
            cls = Name();
        }
        int childPos = 0;
        if (IsSymbol('[')) {
            FLex.Next();
            std::int64_t pos = Integer();
            if (pos < INT32_MIN || pos > INT32_MAX)
                FLex.Fail("Number out of range");
            childPos = static_cast<int>(pos);
            flags |= 1u << ffChildPos;
            Symbol(']');
        }
        // The text has the name first and the position last, but the stream wants prefix,
        // position, class and name. The header must therefore be read to its end before any of it
        // is written.
        Emit([&] {
            FOut.WritePrefix(flags, childPos);
            FOut.WriteStr(cls);
            FOut.WriteStr(name);
        });
        // Properties must come before nested objects: one that follows a nested object is not read
        // here any more and fails at the test for end.
        while (Tok().Kind == tkName && !AtObject() && !IsWord("end"))
            Property();
        // One list end closes the properties and a second the children, and both are written even
        // when there are none. An object with neither ends in two zero bytes.
        FOut.WriteListEnd();
        while (AtObject())
            Object();
        FOut.WriteListEnd();
        if (!IsWord("end"))
            Expected("'end'");
        FLex.Next();
    }

    void Property()
    {
        std::string name = Tok().Name;
        Emit([&] { FOut.WriteStr(name); });
        FLex.Next();
        Symbol('=');
        Value();
    }

    void Value()
    {
        // t refers to the lexer's live token, so it changes with each Next and must not be used
        // for the old one afterwards.
        const TToken& t = Tok();
        if (t.Kind == tkInteger || IsSymbol('-')) {
            bool negative = IsSymbol('-');
            if (negative)
                FLex.Next();
            if (Tok().Kind == tkInteger)
                FOut.WriteInteger(negative ? -Tok().Int : Tok().Int);
            else if (Tok().Kind == tkFloat)
                Float(negative);
            else
                Expected("Number");
            FLex.Next();
        } else if (t.Kind == tkFloat) {
            Float(false);
            FLex.Next();
        } else if (t.Kind == tkText)
            Text();
        else if (t.Kind == tkName && !IsWord("end")) {
            // Must run before Next replaces the name. The word end is ruled out above, so a
            // property without a value is a fault and not an identifier.
            Emit([&] { FOut.WriteIdent(t.Name); });
            FLex.Next();
        } else if (IsSymbol('['))
            Set();
        else if (IsSymbol('('))
            List();
        else if (IsSymbol('<'))
            Collection();
        else if (IsSymbol('{'))
            Emit([&] {
                std::string bytes = FLex.ReadHexUntilBrace();
                FOut.WriteBinary(bytes.data(), bytes.size());
            });
        else
            Expected("Property value");
    }

    void Float(bool negative)
    {
        // Float leaves the lexer where it is; Value moves on after either call.
        double v = negative ? -Tok().Float : Tok().Float;
        switch (Tok().FloatKind) {
        case 's': FOut.WriteSingle(static_cast<float>(v)); break;
        case 'd': FOut.WriteDate(v); break;
        case 'c':
            // Keeps the scaled value within 64 bits: 9.2e14 * 10000 is 9.2e18, and the largest is
            // about 9.22e18. As an example, 2.5c is written as 25000.
            if (std::fabs(v) >= 9.2e14)
                FLex.Fail("Number out of range");
            FOut.WriteCurrency(static_cast<std::int64_t>(std::llround(v * 10000)));
            break;
        default: FOut.WriteExtended(v); break;
        }
    }

    void Text()
    {
        std::u32string text;
        for (;;) {
            text += Tok().Text;
            FLex.Next();
            if (!IsSymbol('+'))
                break;
            FLex.Next();
            if (Tok().Kind != tkText)
                Expected("String");
        }
        // One character of 0x80 or above makes the whole string wide. It does not matter how it
        // was typed: #233 has the same effect as the letter itself.
        bool ascii = true;
        for (char32_t c : text)
            ascii = ascii && c < 0x80;
        if (ascii) {
            FOut.WriteString(std::string(text.begin(), text.end()));
            return;
        }
        std::u16string wide;
        for (char32_t c : text) {
            // Codes beyond 16 bits become a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its
            // upper part 0x3D gives D83D and its low ten bits 0x200 give DE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else
                wide.push_back(static_cast<char16_t>(c));
        }
        FOut.WriteWideString(wide);
    }

    void Set()
    {
        FLex.Next();
        std::vector<std::string> names;
        // An empty pair of brackets is a valid empty set, but a name must follow each comma, so
        // [akLeft,] fails in Name.
        if (!IsSymbol(']')) {
            for (;;) {
                names.push_back(Name());
                if (!IsSymbol(','))
                    break;
                FLex.Next();
            }
        }
        Symbol(']');
        Emit([&] { FOut.WriteSet(names); });
    }

    void List()
    {
        FLex.Next();
        FOut.WriteValue(vaList);
        // Blanks alone separate the values; a comma would reach Value and be refused there. Value
        // also handles lists inside lists.
        while (!IsSymbol(')')) {
            if (Tok().Kind == tkEnd)
                Expected("')'");
            Value();
        }
        FLex.Next();
        FOut.WriteListEnd();
    }

    void Collection()
    {
        FLex.Next();
        FOut.WriteValue(vaCollection);
        while (!IsSymbol('>')) {
            if (!IsWord("item"))
                Expected("'item'");
            FLex.Next();
            if (IsSymbol('[')) {
                FLex.Next();
                // The index goes in front of the item's vaList. An item [2] without properties
                // becomes the bytes 2, 2, 1, 0: vaInt8, the index, vaList and the list end.
                FOut.WriteInteger(Integer());
                Symbol(']');
            }
            FOut.WriteValue(vaList);
            while (Tok().Kind == tkName && !IsWord("end"))
                Property();
            if (!IsWord("end"))
                Expected("'end'");
            FLex.Next();
            FOut.WriteListEnd();
        }
        FLex.Next();
        // Ends the collection itself; each item has closed its own property list by now.
        FOut.WriteListEnd();
    }

    TLexer FLex;
    TFormEncoder FOut;
};

} // namespace

std::string FormTextToBinary(std::string_view text)
{
    return TCompiler(text).Run();
}

std::string FormTextClassName(std::string_view text)
{
    // The lexer's constructor reads a token and can throw, so it has to be inside the try. Text
    // after the header is not read, so faults further down do not affect the result.
    try {
        TLexer lex(text);
        // Any name is accepted as the first word; whether it is one of the object keywords is left
        // to the compiler.
        if (lex.Token().Kind != tkName)
            return {};
        lex.Next();
        if (lex.Token().Kind != tkName)
            return {};
        std::string name = lex.Token().Name;
        lex.Next();
        // Without a colon the single name is the class, the same choice that TCompiler::Object
        // makes.
        if (lex.Token().Kind == tkSymbol && lex.Token().Symbol == ':') {
            lex.Next();
            return lex.Token().Kind == tkName ? lex.Token().Name : std::string();
        }
        return name;
    } catch (const TFormFormatError&) {
        return {};
    }
}
