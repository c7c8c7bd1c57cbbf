// formc: the form compiler of the build. Compiles a form description's text to its binary form
// stream and writes a resource script that carries it as an RCDATA resource named after the
// form's class (TFRMWEBPAGE for object frmWebPage: TfrmWebPage).
//
//   formc FORM.dfm OUT.bin OUT.rc
//
// It runs on the build machine, built natively from the class library's own form-stream
// sources, so the build needs no Windows program to make its resources.
#include "ClassesFiler.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

bool ReadFile(const char* name, std::string& text)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const char* name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// A path as a resource-script string literal.
std::string Quoted(const std::string& path)
{
    std::string q = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"')
            q += '\\';
        q += c;
    }
    return q + '"';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: formc FORM.dfm OUT.bin OUT.rc\n";
        return 2;
    }
    std::string text;
    if (!ReadFile(argv[1], text)) {
        std::cerr << argv[1] << ": error: cannot read the file\n";
        return 1;
    }
    std::string binary;
    try {
        binary = FormTextToBinary(text);
    } catch (const TFormFormatError& e) {
        std::cerr << argv[1] << ':' << e.Line << ": error: " << e.what() << '\n';
        return 1;
    }
    std::string resName;
    for (char c : FormTextClassName(text))
        resName += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::ostringstream rc;
    rc << resName << " RCDATA " << Quoted(argv[2]) << '\n';
    if (!WriteFile(argv[2], binary) || !WriteFile(argv[3], rc.str())) {
        std::cerr << argv[1] << ": error: cannot write the output\n";
        return 1;
    }
    return 0;
}
