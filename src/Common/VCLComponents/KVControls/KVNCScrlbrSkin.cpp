// The scroll bar's skin items from the skin engine.
#include "KVNCScrlbr.h"

void TNCScrollBar::UpdateSkin()
{
    // The items belong to the engine; they stay valid until the skin reloads, after which the
    // controls are told (CM_SKINCHANGED) to resolve them again.
    ScrollBarItem = SkinEngine ? SkinEngine->GetItem(FSkinName) : nullptr;
    SizeGridItem = SkinEngine ? SkinEngine->GetItem(FSizeGridSkinName) : nullptr;
    HookData.Active = FEnabled && ScrollBarItem;
}

// The parts by id under the engine's current language (an item may map ids per language).
TSkinItemPart* TNCScrollBar::BarPart(Integer id) const
{
    return ScrollBarItem ? ScrollBarItem->GetPart(id) : nullptr;
}

TSkinItemPart* TNCScrollBar::GripPart(Integer id) const
{
    return SizeGridItem ? SizeGridItem->GetPart(id) : nullptr;
}
