// xmlcheck FILE: loads FILE with LoadXMLDocumentFromFile. Loaded: "OK", a line break and the
// document written back in output format 0 as UTF-8, exit code 0. A parse error:
// "ERROR <code> <line> <position> <reason>", exit code 1. A file that cannot be opened: exit 2.
#include "KVxmldom.h"

#include <cstdio>

namespace {

void Out(const std::string& bytes)
{
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD done = 0;
    if (!bytes.empty())
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: xmlcheck FILE\n", stderr);
        return 2;
    }
    try {
        IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(argv[1]);
        if (!doc) {
            std::fputs("xmlcheck: the file does not exist\n", stderr);
            return 2;
        }
        IPtr<IXMLParseError> err = doc->ParseError();
        if (err->ErrorCode() == 90) {
            std::fprintf(stderr, "xmlcheck: %s\n", UTF8Encode(err->SourceText()).c_str());
            return 2;
        }
        if (err->ErrorCode() != 0) {
            Out(Format("ERROR %d %d %d %s\n", err->ErrorCode(), err->Line(), err->LinePosition(), err->Reason()));
            return 1;
        }
        Out("OK\n" + UTF8Encode(doc->XML()));
        return 0;
    } catch (const EXMLException& e) {
        // A tree that was read but cannot be written back (a comment holding "--").
        Out(Format("ERROR %d 0 0 %s\n", e.XMLCode(), AnsiString(e.what())));
        return 1;
    } catch (const Exception& e) {
        // The parser's general exception for "<!-" without a second hyphen.
        Out(Format("ERROR 0 0 0 %s\n", AnsiString(e.what())));
        return 1;
    }
}
