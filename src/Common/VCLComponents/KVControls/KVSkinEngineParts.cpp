// Item parts: reading a Part element with its states, copying, the choice of the state for a
// control's condition with the grayed copy for disabled controls, and applying a part to a control.
#include "KVSkinEngine.h"

// Keeps one part of a skin item: its states in order, with the margins, placement, font, image
// reference and shape that go with them. LoadFromXML builds the state list by chaining ReadState
// calls, where a state starts from values of the one before it. Afterwards FindState turns a
// control's condition into an index, and SelectState turns the index into a state, falling back to
// a grayed copy or to state 0. The part owns both, so the pointers it returns are borrowed.
KV_REGISTER(TSkinItemPart, c) {}

TSkinItemPart::TSkinItemPart(TSkinPartHost* item)
    : Id(item ? item->GetPartCount() : 0),
      FItem(item),
      FMargins(New<TBorderMargins>(this, true)),
      FPosition(New<TSkinItemPos>()),
      FFont(New<TSkinFont>()),
      FImageRef(New<TSkinImageRef>(item ? item->ImageSource() : nullptr, this)),
      FShape(New<TSkinControlShape>()),
      FPadding(New<TBorderMargins>(this, true))
{
}

TSkinItemPart::~TSkinItemPart() = default;

void TSkinItemPart::Assign(TPersistent* source)
{
    auto* s = dynamic_cast<TSkinItemPart*>(source);
    if (!s) {
        inherited::Assign(source);
        return;
    }
    Id = s->Id;
    Name = s->Name;
    FPosition->Assign(s->FPosition.get());
    FFont->Assign(s->FFont.get());
    FMargins->Assign(s->FMargins.get());
    FPadding->Assign(s->FPadding.get());
    FImageRef->Assign(s->FImageRef.get());
    FShape->Assign(s->FShape.get());
    Enabled = s->Enabled;
    Visible = s->Visible;
    FillMode = s->FillMode;
    TransparentMode = s->TransparentMode;
    TransparentColor = s->TransparentColor;
    LangID = s->LangID;
    KeepingSize = s->KeepingSize;
    CopyStates(s);
}

void TSkinItemPart::CopyStates(TSkinItemPart* source)
{
    FStates.clear();
    for (const TOwned<TSkinItemState>& from : source->FStates) {
        // The copies are built with this part and its own host, so they do not point back to the
        // source part.
        TOwned<TSkinItemState> state(New<TSkinItemState>(FItem, this));
        state->Assign(from.get());
        FStates.push_back(std::move(state));
    }
}

void TSkinItemPart::LoadFromXML(IXMLNode* element)
{
    Id = SkinReadInt(element, L"id", Id);
    Name = SkinAttr(element, L"Name");
    Visible = SkinReadBool(element, L"Visible", true);
    Enabled = SkinReadBool(element, L"Enabled", true);
    LangID = SkinReadInt(element, L"LangID", 0);
    KeepingSize = ParseKeepingSize(SkinAttr(element, L"KeepingSize"));
    AnsiString fill = SkinAttr(element, L"FillMode");
    FillMode = ParseFillMode(fill.empty() ? SkinAttr(element, L"Stretch") : fill);
    FPosition->LoadFromXML(element);
    // Only the first Font child counts, whatever follows.
    IXMLNode* font = nullptr;
    // The font needs a pass of its own ahead of the states: a state left without a font copies the
    // part's while it is being read, so a Font element placed after the State elements would
    // otherwise come too late.
    ForEachChildElement(element, [&](IXMLNode* child) {
        if (!font && NodeHasName(child, L"Font"))
            font = child;
    });
    if (font)
        FFont->LoadFromXML(font);
    FImageRef->BaseFolder = FItem ? FItem->ImageFolder() : AnsiString();

    // Points at the last state read. It stays valid while FStates grows, because the list moves
    // the owning pointers and not the states.
    TSkinItemState* previous = nullptr;
    ForEachChildElement(element, [&](IXMLNode* child) {
        if (NodeHasName(child, L"State"))
            previous = ReadState(child, previous);
        else if (NodeHasName(child, L"Position"))
            FPosition->LoadFromXML(child);
        else if (NodeHasName(child, L"Margins"))
            FMargins->LoadFromXML(child);
        else if (NodeHasName(child, L"Padding"))
            FPadding->LoadFromXML(child);
        else if (NodeHasName(child, L"Graphic"))
            FImageRef->LoadFromXML(child);
        else if (NodeHasName(child, L"Shape"))
            FShape->LoadFromXML(child);
    });
    // The part's own transparency, read last, wins over its states'.
    ReadTransparency(element);
}

TSkinItemState* TSkinItemPart::ReadState(IXMLNode* element, TSkinItemState* previous)
{
    // Held here until the part owns it, so an error while reading frees it.
    TOwned<TSkinItemState> state(New<TSkinItemState>(FItem, this));
    // The source margins and the font serve as defaults that the element's own children overwrite,
    // so this must come before LoadFromXML. Pen, brush and colour do not carry over.
    if (previous) {
        state->Rect = previous->Rect;
        state->SrcMargins()->Assign(previous->SrcMargins());
        state->Font()->Assign(previous->Font());
    }
    state->LoadFromXML(element, previous);
    TSkinItemState* result = state.get();
    FStates.push_back(std::move(state));
    return result;
}

// States call this too while they load, so a state's attributes change the whole part. Absent
// attributes leave the present values alone. A colour alone switches to tkColorKey; an explicit
// mode is read second and overrides that.
void TSkinItemPart::ReadTransparency(IXMLNode* element)
{
    AnsiString color = SkinAttr(element, L"TransparentColor");
    if (!color.empty()) {
        TransparentColor = SkinStrToColor(color);
        TransparentMode = tkColorKey;
    }
    AnsiString mode = SkinAttr(element, L"TransparentMode");
    if (!mode.empty())
        TransparentMode = ParseTransparentMode(mode);
}

void TSkinItemPart::AddState(TSkinItemState* state)
{
    TOwned<TSkinItemState> owned(state);
    FStates.push_back(std::move(owned));
}

TSkinItemState* TSkinItemPart::GetState(const TSkinItemPart* part, Integer index)
{
    if (!part || index < 0 || index >= part->GetStateCount())
        return nullptr;
    return part->StateAt(index);
}

TColor TSkinItemPart::GetStateColor(const TSkinItemPart* part)
{
    TSkinItemState* state = GetState(part, 0);
    return state ? state->Color : clNone;
}

bool TSkinItemPart::IsTransparent(const TSkinItemPart* part)
{
    return part && (part->TransparentMode == tkColorKey || part->TransparentMode == tkAlpha);
}

void TSkinItemPart::GetImageSize(const TSkinItemPart* part, Integer& width, Integer& height)
{
    TSkinItemState* state = GetState(part, 0);
    width = state ? state->GetWidth() : 0;
    height = state ? state->GetHeight() : 0;
}

TSkinImageRef* TSkinItemPart::GetImageRef() const
{
    if (FImageRef->IsGiven())
        return FImageRef.get();
    return FItem ? FItem->GetImageRef() : nullptr;
}

// Disabled outranks down, and down outranks hot: enabled, hot and down together give 2.
BYTE TSkinItemPart::StateIndexFor(bool enabled, bool hot, bool down)
{
    if (!enabled)
        return 3;
    if (down)
        return 2;
    return hot ? 1 : 0;
}

// Disabled control, part with one state: index 3 finds nothing, so the grayed copy of state 0 is
// returned. Hot control, same part: index 1 finds nothing and state 0 itself is returned. A part
// that never had states gives null in both cases.
TSkinItemState* TSkinItemPart::SelectState(BYTE index, bool enabled)
{
    TSkinItemState* wanted = GetState(this, index);
    if (wanted && !wanted->IsEmpty())
        return wanted;
    if (!enabled) {
        EnsureGrayedState();
        return FGrayedState.get();
    }
    if (wanted)
        return wanted;
    return GetState(this, 0);
}

TSkinItemState* TSkinItemPart::FindState(bool enabled, bool hot, bool down)
{
    return SelectState(StateIndexFor(enabled, hot, down), enabled);
}

void TSkinItemPart::EnsureGrayedState()
{
    if (FGrayedState || FStates.empty())
        return;
    TOwned<TSkinItemState> grayed(New<TSkinItemState>(FItem, this));
    grayed->Assign(FStates[0].get());
    // Set after Assign, which copies the source's Grayed flag and would undo it.
    grayed->Grayed = true;
    FGrayedState = std::move(grayed);
}

// Enabled and Visible can switch the control off or hide it, but true values leave it as it is.
// The colour comes from state 0, and clNone keeps the control's own.
void TSkinItemPart::ApplyToControl(TControl* control)
{
    if (!control)
        return;
    FPosition->ApplyToControl(control);
    TColor color = GetStateColor(this);
    if (color != clNone)
        control->SetColor(color);
    if (!Enabled)
        control->SetEnabled(false);
    if (!Visible)
        control->SetVisible(false);
    FFont->ApplyTo(control->Font());
}
