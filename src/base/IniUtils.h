// Reading values from INI files through the system's profile functions. Nothing is written.
//
// All routines take the file, the section, the key and then the default. The wide ones call the
// wide system functions when IsWinNT is set and the ANSI ones otherwise. None raises: a missing
// file, section or key gives the default, and a missing file is never created.
#pragma once

#include "SysUtils.h"

// The value, or def when the key is absent; values are cut to 2047 characters, as the system does
// with the 2048-character buffer.
WideString ReadIniString(const WideString& fileName, const WideString& section, const WideString& key,
                         const WideString& def);
AnsiString ReadIniStringA(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                          const AnsiString& def);
// The value as an integer, decimal or hexadecimal ("0x1F", "$1F"); def when it is absent, empty
// or not an integer that fits 32 bits.
Integer ReadIniInteger(const WideString& fileName, const WideString& section, const WideString& key, Integer def);
// Has the system write back and drop its cached copy of the file.
void FlushIni(const WideString& fileName);
