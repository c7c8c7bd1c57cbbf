// apihook_testuser.dll: calls two functions of apihook_testlib through its own import slots.
#include "HookTestLibs.h"

extern "C" {
__declspec(dllexport) int WINAPI HookTestUserAdd(int a, int b) { return HookTestAdd(a, b); }
__declspec(dllexport) int WINAPI HookTestUserMul(int a, int b) { return HookTestMul(a, b); }
}
