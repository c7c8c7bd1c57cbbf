/*
 * Converts the form text from the input's current position to its end, and rethrows a format error
 * as EParserError with the line number in its message.
 */
#include "TestStreams.h"

void ObjectTextToBinary(TStream* input, TStream* output)
{
    AnsiString text(static_cast<size_t>(input->Size() - input->Position()), '\0');
    input->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
    std::string bytes;
    try {
        bytes = FormTextToBinary(text);
    } catch (const TFormFormatError& e) {
        throw EParserError(Format("%s on line %d", e.what(), e.Line));
    }
    output->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}
