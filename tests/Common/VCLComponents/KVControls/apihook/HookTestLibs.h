// The two small DLLs the import-patching tests patch: apihook_testlib exports the functions,
// apihook_testuser imports two of them and calls them through its own import slots.
#pragma once

#include <windows.h>

extern "C" {
int WINAPI HookTestAdd(int a, int b);
int WINAPI HookTestMul(int a, int b);
int WINAPI HookTestUnused(int a);

int WINAPI HookTestUserAdd(int a, int b);
int WINAPI HookTestUserMul(int a, int b);
}

// The export names as GetProcAddress knows them (32-bit stdcall names carry their argument size).
#ifdef _WIN64
#define HOOKTEST_EXPORT(name, bytes) #name
#else
#define HOOKTEST_EXPORT(name, bytes) #name "@" #bytes
#endif
