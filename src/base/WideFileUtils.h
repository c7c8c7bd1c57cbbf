// File, path, folder-search and command-line routines over wide (UTF-16) text.
//
// Every system call is made in the wide form on an NT-family system and, elsewhere, in the ANSI
// form with the text converted through the system's ANSI code page. None of the routines
// raises: failures come back as False, an empty text, an invalid handle or a system error code.
#pragma once

#include "SysUtils.h"
#include "System.h"

// True on an NT-family system: the wide system calls are used. Set once when the unit starts
// (InitializeUnits), before the program's main routine runs.
extern bool IsWinNT;
extern TUnit WideFileUtilsUnit;

// The state of one folder search. A default-made record has no open search.
struct TSearchRecW {
    Integer Time = 0;          // last write, local time, DOS date (high word) and time (low word)
    Int64 Size = 0;
    Integer Attr = 0;
    WideString Name;           // the entry's name, without folder
    Integer ExcludeAttr = 0;   // hidden, system and folder bits the caller did not ask for
    HANDLE FindHandle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW FindData{};
};

// ---------------------------------------------------------------------------------------------
// System calls in the wide or ANSI form; each returns what the system call returns.

HANDLE WideCreateFile(const WideString& fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                      DWORD creation, DWORD flags, HANDLE templateFile);
BOOL WideCreateDirectory(const WideString& dir, LPSECURITY_ATTRIBUTES security);
DWORD WideGetFileAttributes(const WideString& fileName);
// The length of the full path written to buffer, or, when bufferLength is too small, the
// length the buffer needs (its terminating 0 included) with nothing written; 0 on failure.
DWORD WideGetFullPathName(const WideString& fileName, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart);
HANDLE WideFindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& findData);
BOOL WideFindNextFile(HANDLE find, WIN32_FIND_DATAW& findData);

// ---------------------------------------------------------------------------------------------
// Files and folders

// Creates the file or empties an existing one, read and write, not shared.
HANDLE WideFileCreate(const WideString& fileName);
// Opens an existing file with an open mode (access part and share part, see fmOpenRead...).
HANDLE WideFileOpen(const WideString& fileName, WORD mode);
// One folder level; false when it exists already or its parent is missing.
bool WideCreateDir(const WideString& dir);
// The full path of a file name, relative names taken from the current directory; empty on
// failure.
WideString WideExpandFileName(const WideString& fileName);
// The attributes, -1 when there are none (a missing path).
Integer WideFileGetAttr(const WideString& fileName);
bool WideFileExists(const WideString& fileName);
bool WideDirectoryExists(const WideString& dir);

// Folder search. Path is a folder and a pattern ("Languages\*.dat"); attr the attribute bits the
// caller accepts besides plain files (faHidden, faSysFile, faDirectory...). 0 on success, else
// the system error code; a failed WideFindFirst leaves no open search, a WideFindNext that
// reaches the end leaves it open for WideFindClose.
Integer WideFindFirst(const WideString& path, Integer attr, TSearchRecW& f);
Integer WideFindNext(TSearchRecW& f);
void WideFindClose(TSearchRecW& f);

constexpr Integer faReadOnly = 0x01;
constexpr Integer faHidden = 0x02;
constexpr Integer faSysFile = 0x04;
constexpr Integer faVolumeID = 0x08;
constexpr Integer faDirectory = 0x10;
constexpr Integer faArchive = 0x20;

// ---------------------------------------------------------------------------------------------
// Paths: text operations only.

// The 1-based position of the last character of s that is one of delimiters; 0 when none.
int WideLastDelimiter(std::wstring_view delimiters, std::wstring_view s);
bool WideIsPathDelimiter(std::wstring_view s, int index);
WideString WideIncludeTrailingPathDelimiter(std::wstring_view s);
// The text up to and including the last backslash or colon.
WideString WideExtractFilePath(std::wstring_view fileName);
// The text up to the last backslash or colon, that backslash dropped unless a colon or a
// backslash stands before it (C:\a.dat gives C:\).
WideString WideExtractFileDir(std::wstring_view fileName);

// ---------------------------------------------------------------------------------------------
// The program file and its command line

// The file name of a loaded module (0: the program); empty when the call fails.
WideString WideGetModuleFileName(HMODULE module);
// Reads the command-line parameter at p into param and returns the position after it (see
// GetParamStr in the class library for the rules).
const wchar_t* GetNextParam(const wchar_t* p, WideString& param);
int WideParamCount();
// Parameter index of the wide command line; 0 is the program's file name.
WideString WideParamStr(int index);
// True when some parameter is a switch: a first character out of chars (any, when chars is
// empty) followed by the whole switch text (compared without regard to case when ignoreCase).
// value then receives the rest of that parameter; otherwise it is left alone.
bool WideFindCmdLineSwitch(const WideString& switchName, const TSysCharSet& chars, bool ignoreCase,
                           WideString& value);
// The rule WideFindCmdLineSwitch applies to one parameter.
bool WideMatchCmdLineSwitch(const WideString& param, const WideString& switchName, const TSysCharSet& chars,
                            bool ignoreCase, WideString& value);

// ANSI paths relative to the program's folder: that folder with one trailing backslash, then
// name.
AnsiString AppFilePath(const AnsiString& name);
// dirPath := AppFilePath(subDir); filePath := dirPath with a trailing backslash, then name.
void AppSubFolderPath(const AnsiString& subDir, const AnsiString& name, AnsiString& dirPath, AnsiString& filePath);
