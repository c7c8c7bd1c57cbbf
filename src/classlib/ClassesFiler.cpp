// The byte encoder of form streams and the 80-bit float conversion (no platform calls: the
// native form compiler builds this file too).
#include "ClassesFiler.h"

#include <bit>
#include <cmath>
#include <cstring>

// Turns values into the byte encoding of form streams and converts between doubles and 80-bit
// floats. The encoder's methods append to Bytes and do not go back, so callers must make the calls
// in stream order and close their own lists. Values get a type byte in front, while names and the
// object prefix have forms of their own. Faults thrown here carry no line number; the form
// compiler adds one.
void DoubleToExtended(double value, std::uint8_t out[10])
{
    std::uint64_t mantissa = 0;
    unsigned exponent = 0;
    bool negative = std::signbit(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        // value = m * 2^e with 0.5 <= |m| < 1; the extended form keeps the leading 1 explicitly
        // in bit 63, so m * 2^64 is the mantissa exactly (a double has 53 bits of it).
        int e = 0;
        double m = std::frexp(std::fabs(value), &e);
        // As m is at least 0.5 and below 1, the product lies from 2^63 up to but not including
        // 2^64, so it fits and bit 63 is set.
        mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
        // frexp puts the value in 0.5 to 1, hence the -1. For 1.0 it gives m = 0.5 and e = 1, so
        // the exponent is 16383 and the mantissa 0x8000000000000000.
        exponent = static_cast<unsigned>(e - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    unsigned top = exponent | (negative ? 0x8000u : 0u);
    out[8] = static_cast<std::uint8_t>(top);
    out[9] = static_cast<std::uint8_t>(top >> 8);
}

double ExtendedToDouble(const std::uint8_t in[10])
{
    std::uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i)
        mantissa = (mantissa << 8) | in[i];
    unsigned top = in[8] | (static_cast<unsigned>(in[9]) << 8);
    bool negative = (top & 0x8000) != 0;
    int exponent = static_cast<int>(top & 0x7FFF);
    double result;
    // The shift drops the explicit leading bit: with no other bit set the value is an infinity,
    // else a NaN. For finite values the mantissa counts as a whole number, which is why 63 is
    // taken off the exponent below.
    if (exponent == 0x7FFF)
        result = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    else if (exponent == 0 && mantissa == 0)
        result = 0;
    else
        // Denormals (exponent 0) carry the exponent of 1 without the leading bit.
        result = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    return negative ? -result : result;
}

bool SameIdent(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Letters are folded by hand, so the result does not depend on the locale; bytes outside a
        // to z must match exactly.
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

void TFormEncoder::WriteSignature()
{
    Bytes.append(FilerSignature, sizeof FilerSignature);
}

void TFormEncoder::WritePrefix(unsigned flags, int childPos)
{
    flags &= 7;
    if (!flags)
        return;
    // The child position alone gives 0xF2, and with the inherited flag 0xF3. Position 1 then
    // follows as the bytes 2 and 1, vaInt8 and the value.
    Bytes.push_back(static_cast<char>(0xF0 | flags));
    if (flags & (1u << ffChildPos))
        WriteInteger(childPos);
}

void TFormEncoder::WriteStr(std::string_view s)
{
    if (s.size() >= 0xF0)
        throw TFormFormatError("Name too long: " + std::string(s.substr(0, 40)) + "...");
    Bytes.push_back(static_cast<char>(s.size()));
    Bytes.append(s);
}

void TFormEncoder::WriteInteger(std::int64_t value)
{
    // The ranges are signed, so 200 does not fit vaInt8 and is written as vaInt16 with the bytes
    // C8 00.
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteValue(vaInt8);
        WriteRaw(static_cast<std::int8_t>(value));
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteValue(vaInt16);
        WriteRaw(static_cast<std::int16_t>(value));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(vaInt32);
        WriteRaw(static_cast<std::int32_t>(value));
    } else {
        WriteValue(vaInt64);
        WriteRaw(value);
    }
}

void TFormEncoder::WriteExtended(double value)
{
    std::uint8_t bytes[10];
    DoubleToExtended(value, bytes);
    WriteValue(vaExtended);
    Bytes.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void TFormEncoder::WriteSingle(float value)
{
    WriteValue(vaSingle);
    WriteRaw(std::bit_cast<std::uint32_t>(value));
}

void TFormEncoder::WriteDouble(double value)
{
    WriteValue(vaDouble);
    WriteRaw(std::bit_cast<std::uint64_t>(value));
}

void TFormEncoder::WriteDate(double value)
{
    // The eight data bytes are the same as WriteDouble's; the type byte alone tells a date from a
    // number.
    WriteValue(vaDate);
    WriteRaw(std::bit_cast<std::uint64_t>(value));
}

void TFormEncoder::WriteCurrency(std::int64_t tenThousandths)
{
    WriteValue(vaCurrency);
    WriteRaw(tenThousandths);
}

void TFormEncoder::WriteString(std::string_view s)
{
    if (s.size() <= 255) {
        WriteValue(vaString);
        Bytes.push_back(static_cast<char>(s.size()));
    } else {
        WriteValue(vaLString);
        WriteRaw(static_cast<std::uint32_t>(s.size()));
    }
    Bytes.append(s);
}

void TFormEncoder::WriteWideString(std::u16string_view s)
{
    WriteValue(vaWString);
    // The count is in 16-bit units, so a character written as a surrogate pair counts as two.
    WriteRaw(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s)
        WriteRaw(static_cast<std::uint16_t>(c));
}

void TFormEncoder::WriteUTF8String(std::string_view s)
{
    WriteValue(vaUTF8String);
    WriteRaw(static_cast<std::uint32_t>(s.size()));
    Bytes.append(s);
}

void TFormEncoder::WriteIdent(std::string_view ident)
{
    // Letter case does not matter, so TRUE also becomes vaTrue and its spelling is lost.
    auto same = [&](std::string_view word) { return SameIdent(ident, word); };
    if (same("False"))
        WriteValue(vaFalse);
    else if (same("True"))
        WriteValue(vaTrue);
    else if (same("nil"))
        WriteValue(vaNil);
    else {
        WriteValue(vaIdent);
        WriteStr(ident);
    }
}

void TFormEncoder::WriteBinary(const void* data, std::size_t count)
{
    if (count > UINT32_MAX)
        throw TFormFormatError("Binary value too large");
    WriteValue(vaBinary);
    WriteRaw(static_cast<std::uint32_t>(count));
    Bytes.append(static_cast<const char*>(data), count);
}

void TFormEncoder::WriteSet(const std::vector<std::string>& names)
{
    WriteValue(vaSet);
    for (const std::string& n : names) {
        // An empty name is a single zero byte, which is what ends the set, so one among the
        // elements would cut it short.
        if (n.empty())
            throw TFormFormatError("Empty set element");
        WriteStr(n);
    }
    WriteStr({});
}
