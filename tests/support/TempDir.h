// Test helpers for files: a temporary folder removed afterwards, and whole-file bytes.
#pragma once

#include "Classes.h"

// A fresh folder under the system's temporary folder, removed with its files afterwards.
class TempDir {
public:
    TempDir()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // Process id, tick count and a running counter make the name: two folders created within
        // one tick still differ by the counter. The closing backslash lets operator/ append a file
        // name directly.
        FPath = WideString(base) + L"kvtest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(++Counter()) + L"\\";
        CreateDirectoryW(FPath.c_str(), nullptr);
    }
    ~TempDir()
    {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((FPath + L"*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            // The pattern also yields "." and "..", on which DeleteFileW merely fails. The search
            // handle is closed before RemoveDirectoryW, because an open one keeps hold of the
            // folder.
            do
                DeleteFileW((FPath + fd.cFileName).c_str());
            while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryW(FPath.c_str());
    }
    // A copy would hold the same path, and the first destructor to run would delete the folder
    // under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    WideString operator/(const WideString& name) const { return FPath + name; }
    const WideString& Path() const { return FPath; }

private:
    static int& Counter()
    {
        static int n = 0;
        return n;
    }
    WideString FPath;
};

inline void WriteBytes(const WideString& name, const AnsiString& bytes)
{
    TFileStream f(name, fmCreate);
    // Empty content skips the write, but fmCreate has already left an empty file.
    if (!bytes.empty())
        f.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

inline AnsiString ReadBytes(const WideString& name)
{
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    AnsiString bytes(static_cast<size_t>(f.Size()), '\0');
    if (!bytes.empty())
        f.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
}

// The bytes a memory stream holds.
inline AnsiString Bytes(TCustomMemoryStream& s)
{
    // Copies from the start of the memory, whatever the stream's position.
    return AnsiString(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
