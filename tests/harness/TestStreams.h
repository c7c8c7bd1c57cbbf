// Streams for the tests: a memory stream over a text, and the form-text compiler for tests that
// write their form streams as text. Neither is part of the program.
#pragma once

#include "Classes.h"

#include <algorithm>
#include <cstring>

// A memory stream over a text (ANSI bytes): reads from it, and writes into it.
class TStringStream : public TCustomMemoryStream {
public:
    explicit TStringStream(const AnsiString& text = {}) : FData(text) { Sync(); }
    Integer Write(const void* buffer, Integer count) override
    {
        if (count <= 0 || FPosition < 0)
            return 0;
        size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
        if (end > FData.size())
            FData.resize(end);
        std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
        FPosition = static_cast<Int64>(end);
        Sync();
        return count;
    }
    void SetSize(Int64 size) override
    {
        FData.resize(static_cast<size_t>(std::max<Int64>(size, 0)));
        if (FPosition > size)
            FPosition = size;
        Sync();
    }
    const AnsiString& DataString() const { return FData; }

private:
    void Sync() { SetPointer(FData.data(), static_cast<Int64>(FData.size())); }
    AnsiString FData;
};

// Compiles a form description's text read from input to its binary stream, written to output.
// EParserError "<reason> on line <n>" when the text is malformed. (In kv_test_formtext.)
void ObjectTextToBinary(TStream* input, TStream* output);
