// A program whose animator thread is idle when its main routine returns: it signals the named
// event given on its command line and returns; the program's end stops the thread.
#include "KVSkinEngine.h"

#include <cstdlib>

namespace {

class TIdleAnimator : public TSkinAnimator {
    KV_CLASS(TIdleAnimator, TSkinAnimator)
public:
    TIdleAnimator() : TSkinAnimator(nullptr, true) { FActive = true; }
    void Tick() override { ++Ticks; }
    std::atomic<int> Ticks{0};
};

int MainRoutine()
{
    if (__argc < 2)
        return 2;
    HANDLE returned = OpenEventA(EVENT_MODIFY_STATE, FALSE, __argv[1]);
    if (!returned)
        return 3;
    TOwned<TIdleAnimator> animator(New<TIdleAnimator>());
    animator->Start();
    for (int i = 0; i < 500 && animator->Ticks == 0; ++i)
        Sleep(10);
    if (animator->Ticks == 0)
        return 4;
    animator->Stop();
    Sleep(200);   // the thread sits in its idle wait
    SetEvent(returned);
    CloseHandle(returned);
    return 0;
}

} // namespace

KV_REGISTER(TIdleAnimator, c) {}

int main()
{
    RunProgram(&MainRoutine);
}
