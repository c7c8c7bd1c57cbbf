// The binary form stream's platform-free half: value types, filer flags, the byte encoder that
// TWriter and the form compiler share, 80-bit float conversion, and the compiler from form text
// to binary. It uses the C++ standard library only, so the build's native form compiler
// compiles these same sources. The text compiler (ClassesFormText.cpp) goes into the form
// compiler and the tests, not into the program. The byte layout is described at the top of
// ClassesReader.cpp.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One byte in front of every value.
enum TValueType : std::uint8_t {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
    vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
    vaInt64, vaUTF8String, vaDouble
};
constexpr int vaLastValueType = vaDouble;

// Bits of an object's prefix byte.
enum TFilerFlag { ffInherited, ffChildPos, ffInline };

// The four bytes a form stream begins with.
constexpr char FilerSignature[4] = {'T', 'P', 'F', '0'};

// 80-bit x87 extended floats, converted by hand so the result does not depend on what the
// compiler makes of long double.
void DoubleToExtended(double value, std::uint8_t out[10]);
double ExtendedToDouble(const std::uint8_t in[10]);

// Names and keywords of form streams compare without regard to ASCII letter case.
bool SameIdent(std::string_view a, std::string_view b);

// A bad value handed to the encoder or a text that does not compile; Line is 0 when no line
// applies.
class TFormFormatError : public std::runtime_error {
public:
    TFormFormatError(const std::string& msg, int line = 0) : std::runtime_error(msg), Line(line) {}
    int Line;
};

// Appends the encoding of form-stream values to Bytes.
class TFormEncoder {
public:
    std::string Bytes;

    void WriteSignature();
    // The prefix byte (0xF0 plus the flags) when there are flags; the child position follows as
    // an integer value when ffChildPos is among them.
    void WritePrefix(unsigned flags, int childPos);
    // A name: one length byte, then the bytes. Names are at most 239 bytes long, so the first
    // byte of a class name can never be taken for a prefix byte.
    void WriteStr(std::string_view s);
    void WriteValue(TValueType type) { Bytes.push_back(static_cast<char>(type)); }
    // The end of a property list, a child list, a list, a set or a collection.
    void WriteListEnd() { WriteValue(vaNull); }
    // The smallest of vaInt8, vaInt16, vaInt32 and vaInt64 that holds the value.
    void WriteInteger(std::int64_t value);
    void WriteExtended(double value);
    void WriteSingle(float value);
    void WriteDouble(double value);
    void WriteDate(double value);
    // Currency: a 64-bit integer of ten-thousandths.
    void WriteCurrency(std::int64_t tenThousandths);
    // 8-bit text: vaString up to 255 bytes, vaLString beyond.
    void WriteString(std::string_view s);
    void WriteWideString(std::u16string_view s);
    void WriteUTF8String(std::string_view s);
    // An identifier; False, True and nil become their own value types.
    void WriteIdent(std::string_view ident);
    void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }
    void WriteBinary(const void* data, std::size_t count);
    void WriteSet(const std::vector<std::string>& names);

    template <class T>
    void WriteRaw(T value)
    {
        // Little-endian, whatever the host.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            Bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
};

// Compiles the text form of a form description (object Name: TClass ... end) to its binary
// stream, signature included. Raises TFormFormatError naming the line of the fault.
std::string FormTextToBinary(std::string_view text);

// The class name of the text's top object, for naming its resource; empty when there is none.
std::string FormTextClassName(std::string_view text);
