// The scroll bar's skin items from the skin engine.
#include "KVNCScrlbr.h"

void TNCScrollBar::UpdateSkin()
{
    ScrollBarItem = nullptr;
    SizeGridItem = nullptr;
    HookData.Active = FEnabled && ScrollBarItem;
}

TSkinItemPart* TNCScrollBar::BarPart(Integer) const
{
    return nullptr;
}

TSkinItemPart* TNCScrollBar::GripPart(Integer) const
{
    return nullptr;
}
