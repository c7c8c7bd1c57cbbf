// apihook_testlib.dll: functions that other modules import.
#include "HookTestLibs.h"

extern "C" {
__declspec(dllexport) int WINAPI HookTestAdd(int a, int b) { return a + b; }
__declspec(dllexport) int WINAPI HookTestMul(int a, int b) { return a * b; }
__declspec(dllexport) int WINAPI HookTestUnused(int a) { return -a; }
}
