// The program's command line, its module file name and full paths of file names.
#include "SysUtils.h"

namespace {

// Converts through the unsigned type of the same width, so the ANSI byte 0xE9 gives 233 rather
// than a sign-extended value, and the comparisons with 32 work alike for both character types.
template <class Ch>
unsigned Code(Ch c)
{
    return static_cast<std::make_unsigned_t<Ch>>(c);
}

// Quotes may open anywhere in a parameter, so a"b c"d yields ab cd. The returned position is at a
// blank or the terminating 0; calling again at the 0 gives an empty param and does not advance.
template <class Ch>
const Ch* NextParam(const Ch* p, std::basic_string<Ch>& param)
{
    param.clear();
    for (;;) {
        while (Code(*p) != 0 && Code(*p) <= 32)
            ++p;
        if (p[0] == Ch('"') && p[1] == Ch('"'))
            p += 2;   // an empty quoted pair before a parameter stands for nothing
        else
            break;
    }
    while (Code(*p) > 32) {
        if (*p == Ch('"')) {
            ++p;
            while (*p && *p != Ch('"'))
                param.push_back(*p++);
            if (*p)
                ++p;
        } else {
            param.push_back(*p++);
        }
    }
    return p;
}

// GetModuleFileNameA or W into a buffer that grows until the whole name fits.
template <class Ch>
std::basic_string<Ch> ModuleFileName(HMODULE module, DWORD(WINAPI* call)(HMODULE, Ch*, DWORD))
{
    std::basic_string<Ch> name(MAX_PATH + 1, Ch(0));
    for (;;) {
        // A cut-off name makes the call return the full buffer size, so only a smaller result
        // proves that the name is whole. Otherwise the buffer doubles, from 261 to 522 characters
        // at first.
        DWORD len = call(module, name.data(), static_cast<DWORD>(name.size()));
        if (len == 0)
            return {};
        if (len < name.size()) {
            name.resize(len);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

} // namespace

const char* GetParamStr(const char* p, AnsiString& param)
{
    return NextParam(p, param);
}

const wchar_t* GetParamStr(const wchar_t* p, WideString& param)
{
    return NextParam(p, param);
}

namespace {

template <class Ch>
int CountParams(const Ch* p)
{
    std::basic_string<Ch> param;
    p = NextParam(p, param);   // the program's own name
    int count = 0;
    for (;;) {
        p = NextParam(p, param);
        // Empty means the end of the text: leading quote pairs are skipped, so a parameter before
        // the end has at least one character.
        if (param.empty())
            return count;
        ++count;
    }
}

template <class Ch>
std::basic_string<Ch> NthParam(const Ch* p, int index)
{
    std::basic_string<Ch> param;
    if (index < 0)
        return param;
    // Index 0 takes one read, the program's name. Running out early leaves param empty, which is
    // the result for an index that is too large.
    for (int i = 0; i <= index; ++i) {
        p = NextParam(p, param);
        if (param.empty())
            break;
    }
    return param;
}

} // namespace

int ParamCountOf(const char* commandLine)
{
    return CountParams(commandLine);
}

int ParamCountOf(const wchar_t* commandLine)
{
    return CountParams(commandLine);
}

AnsiString ParamStrOf(const char* commandLine, int index)
{
    return NthParam(commandLine, index);
}

WideString ParamStrOf(const wchar_t* commandLine, int index)
{
    return NthParam(commandLine, index);
}

AnsiString GetModuleName(HMODULE module)
{
    return ModuleFileName<char>(module, &GetModuleFileNameA);
}

WideString GetModuleNameW(HMODULE module)
{
    return ModuleFileName<wchar_t>(module, &GetModuleFileNameW);
}

int ParamCount()
{
    return ParamCountOf(GetCommandLineA());
}

AnsiString ParamStr(int index)
{
    return index == 0 ? GetModuleName(nullptr) : ParamStrOf(GetCommandLineA(), index);
}

AnsiString ExpandFileName(const AnsiString& fileName)
{
    AnsiString full(MAX_PATH, '\0');
    DWORD len = GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (len >= full.size()) {
        full.resize(len);   // len counts the terminating 0 when the buffer was too small
        len = GetFullPathNameA(fileName.c_str(), len, full.data(), nullptr);
    }
    // The second call can fail or need still more room if the current directory changed in
    // between; the name is then returned unexpanded.
    if (len == 0 || len >= full.size())
        return fileName;
    full.resize(len);
    return full;
}
