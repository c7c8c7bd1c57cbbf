// Selects the skin "ENG" beside this program, as the browser does at start, and reports whether
// its folder was there, whether the item "Wide" was found and whether its first state drew.
#include "KVSkinEngine.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    InitializeUnits();
    bool exists = SkinEngine->SelectSkin("ENG");
    TSkinItemState* state = TSkinItem::GetPartState(SkinEngine->GetItem("Wide"), 0, 0);
    bool drawn = false;
    if (state) {
        TOwned<TBitmap> surface(New<TBitmap>());
        surface->SetPixelFormat(pf24bit);
        surface->SetSize(4, 4);
        drawn = state->Draw(surface->Canvas(), Rect(0, 0, 4, 4)) && surface->Canvas()->Pixels(2, 2) == clRed;
    }
    std::printf("exists=%d item=%d drawn=%d\n", exists ? 1 : 0, state ? 1 : 0, drawn ? 1 : 0);
    std::fflush(stdout);
    FinalizeUnits();
    return 0;
}
