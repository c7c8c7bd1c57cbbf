// The skin binding a control keeps for each skin reference it shows: the reference, the part
// it resolves to, and the frame animator of that part's animated states.
#include "KVSkinEngine.h"

void TControlSkinPart::Init(TControl* control)
{
    FreeAnimator();
    Control = control;
    SkinName.clear();
    PartIndex = 0;
    Part = nullptr;
}

void TControlSkinPart::Clear()
{
    SkinName.clear();
    PartIndex = 0;
    Part = nullptr;
}

AnsiString TControlSkinPart::GetSkinName() const
{
    return FormatSkinRef(SkinName, PartIndex);
}

void TControlSkinPart::SetSkinName(const AnsiString& value)
{
    if (value == GetSkinName())
        return;
    ParseSkinRef(value, SkinName, PartIndex);
}

void TControlSkinPart::Resolve()
{
    // The engine maps the part id through the item's language map at every look-up, and a
    // reload frees the parts it gave out, so the part is looked up each time.
    Part = SkinEngine ? SkinEngine->GetPart(SkinName, PartIndex) : nullptr;
    if (Control)
        Control->Invalidate();
}

void TControlSkinPart::ApplyToControl(TControl* control)
{
    if (Part)
        Part->ApplyToControl(control);
}

void TControlSkinPart::UpdateAnimator(TSkinItemState* state, bool enabled)
{
    if (!FAnimator)
        FAnimator.reset(New<TControlSkinFrameAnimator>(Control, enabled));
    else if (state)
        FAnimator->SetEnabled(enabled);
    FAnimator->Bind(state);
}

void TControlSkinPart::FreeAnimator()
{
    FAnimator.reset();
}
