// The fade animator: the steps of a cross-fade between a control's normal and hot look (ticked
// by the animator thread), the capture of each look into its picture while the control paints,
// and the blended frames drawn while a fade runs.
#include "KVSkinEngine.h"

#include <algorithm>

KV_REGISTER(TSkinFadeAnimator, c) {}
KV_REGISTER(TControlSkinFadeAnimator, c) {}

namespace {

TBitmap* NewPicture()
{
    TBitmap* picture = New<TBitmap>();
    picture->SetPixelFormat(pf32bit);
    return picture;
}

bool HasPicture(TBitmap* picture)
{
    return picture->HandleAllocated() && picture->Width() > 0 && picture->Height() > 0;
}

} // namespace

TSkinFadeAnimator::TSkinFadeAnimator(TControl* owner, bool enabled, const TNotifyEvent& onPaint)
    : TSkinAnimator(owner, enabled, onPaint),
      FHotBitmap(NewPicture()),
      FNormalBitmap(NewPicture()),
      FFrameBitmap(NewPicture())
{
}

TSkinFadeAnimator::~TSkinFadeAnimator()
{
    ReleaseMemDC();
}

void TSkinFadeAnimator::BeforeDestruction()
{
    Stop();
    TSkinAnimator::BeforeDestruction();
}

BYTE TSkinFadeAnimator::StepStrength(Integer step, Integer count)
{
    if (count <= 0)
        return 255;
    // (step + 1) * 255 / count to the nearest, halves up (all values are positive here).
    long long value = (static_cast<long long>(step) + 1) * 255;
    value = (value + count / 2) / count;
    return static_cast<BYTE>(std::clamp<long long>(value, 0, 255));
}

// ---------------------------------------------------------------------------------------------
// Steps

void TSkinFadeAnimator::Tick()
{
    bool paint = false;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        if (!FActive || !TakeDueTick(FLastTick, FStepInterval))
            return;
        if (FStep < FStepCount - 1) {
            ++FStep;
            paint = true;
        } else {
            // The last step has been shown (or waits to be painted: its request stays pending,
            // since it is the only paint that shows the new look at full strength).
            FActive = false;
            FStep = 0;
            FStepCount = 0;
        }
    }
    if (paint)
        RequestPaint();
}

void TSkinFadeAnimator::SetStep(Integer index)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        if (index != FStep && index >= 0 && index < FStepCount) {
            FStep = index;
            changed = true;
        }
    }
    if (changed)
        RequestPaint();
}

void TSkinFadeAnimator::Stop()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    if (!FActive)
        return;
    FActive = false;
    FStep = 0;
    FStepCount = 0;
    FPaintPending = false;
}

void TSkinFadeAnimator::SetState(bool enabled, bool hot, bool down, bool extra)
{
    if (down != FLastDown || extra != FLastExtra || enabled != FLastEnabled)
        Stop();   // the look jumps to the current picture at the next paint; Hot stays
    else if (hot)
        FadeIn();
    else
        FadeOut();
    FLastEnabled = enabled;
    FLastDown = down;
    FLastExtra = extra;
}

void TSkinFadeAnimator::FadeIn()
{
    if (!FHot)
        StartFade(FadeInSteps, FadeInInterval, true);
}

void TSkinFadeAnimator::FadeOut()
{
    if (FHot)
        StartFade(FadeOutSteps, FadeOutInterval, false);
}

void TSkinFadeAnimator::StartFade(Integer steps, Integer interval, bool hot)
{
    FHot = hot;
    FFadingOut = !hot;
    FNeedsCapture = true;
    {
        // One change as the tick sees it: it never mixes the old fade's step with the new one.
        std::lock_guard<std::mutex> guard(FStateLock);
        FStep = 0;
        FStepCount = steps;
        FStepInterval = interval;
        FPaintPending = false;
        FLastTick = AnimatorTickCount();
        FActive = true;
    }
    if (FEnabled && steps > 0)
        Start();
}

bool TSkinFadeAnimator::IsFading()
{
    return FActive && HasPicture(FHotBitmap.get()) && HasPicture(FNormalBitmap.get());
}

// ---------------------------------------------------------------------------------------------
// Painting

bool TSkinFadeAnimator::BeginPaintDC(HDC dc, const TRect& rect, HDC& memDC)
{
    FTargetDC = dc;
    FPaintRect = rect;
    memDC = nullptr;
    if (Inert)
        return true;
    if (!dc)
        return false;
    ReleaseMemDC();

    // Between the steps of a fade: the blended frame, without the control's painting.
    if (FHot == FPrevHot && !FNeedsCapture && FActive) {
        if (!IsFading())
            return true;
        DrawBlended(dc);
        return false;
    }

    // Otherwise the control paints into the picture of its current look.
    int width = rect.Width();
    int height = rect.Height();
    if (width <= 0 || height <= 0)
        return true;
    TBitmap* target = CurrentBitmap();
    target->SetSize(width, height);
    SetBitmapAlpha(target, 0);
    HBITMAP picture = target->Handle();
    if (!picture)
        return true;
    FMemDC = CreateCompatibleDC(nullptr);
    if (!FMemDC)
        return true;
    FOldBitmap = SelectObject(FMemDC, picture);
    // What the context already shows stays for a control that does not paint every pixel.
    BitBlt(FMemDC, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
    // The control paints with its usual coordinates.
    SetWindowOrgEx(FMemDC, rect.left, rect.top, nullptr);
    FPaintOpen = true;
    memDC = FMemDC;
    return true;
}

bool TSkinFadeAnimator::BeginPaint(TCanvas* canvas, const TRect& rect)
{
    canvas->Lock();
    try {
        HDC memDC = nullptr;
        bool result = BeginPaintDC(canvas->Handle(), rect, memDC);
        if (result && memDC) {
            FCanvas = canvas;
            canvas->SetHandle(memDC);
        }
        canvas->Unlock();
        return result;
    } catch (...) {
        canvas->Unlock();
        EndPaint(false);
        throw;
    }
}

bool TSkinFadeAnimator::EndPaint(bool draw)
{
    // Whatever happens below, the paint is over.
    struct TPaintEnd {
        TSkinFadeAnimator* A;
        ~TPaintEnd()
        {
            A->FNeedsCapture = false;
            A->FPrevHot = A->FHot;
            A->FPaintOpen = false;
            A->FTargetDC = nullptr;
            A->FCanvas = nullptr;
        }
    } end{this};

    if (TCanvas* canvas = FCanvas) {
        FCanvas = nullptr;
        canvas->Lock();
        canvas->SetHandle(FTargetDC);
        canvas->Unlock();
    }
    ReleaseMemDC();
    bool result = FTargetDC != nullptr;
    if (result && draw && FPaintOpen) {
        SetBitmapAlpha(CurrentBitmap(), 255);
        // The first paint of a new fade shows its first step; without an old picture (the
        // control's very first paint) the new one is shown as it is.
        if (FHot != FPrevHot && IsFading())
            DrawBlended(FTargetDC);
        else
            DrawCurrent(FTargetDC);
    }
    return result;
}

void TSkinFadeAnimator::ReleaseMemDC()
{
    if (!FMemDC)
        return;
    SelectObject(FMemDC, FOldBitmap);
    DeleteDC(FMemDC);
    FMemDC = nullptr;
    FOldBitmap = nullptr;
}

void TSkinFadeAnimator::DrawBlended(HDC dc)
{
    BYTE strength;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        strength = StepStrength(FStep, FStepCount);
    }
    TBitmap* from = FFadingOut ? FHotBitmap.get() : FNormalBitmap.get();
    TBitmap* to = FFadingOut ? FNormalBitmap.get() : FHotBitmap.get();
    // The frame's picture is kept from frame to frame (a new bitmap per frame costs more than
    // the blend itself); it is resized only when the control was.
    TBitmap* frame = FFrameBitmap.get();
    frame->SetSize(from->Width(), from->Height());
    CopyBitmapPixels(frame, from);
    // Over the rows and columns both pictures have (they differ after a resize).
    BlendBitmaps(frame, to, 0, 0, std::min(from->Width(), to->Width()), std::min(from->Height(), to->Height()), 0, 0,
                 strength);
    StretchDrawToDC(frame, dc, FPaintRect);
}

void TSkinFadeAnimator::DrawCurrent(HDC dc)
{
    StretchDrawToDC(CurrentBitmap(), dc, FPaintRect);
}

// ---------------------------------------------------------------------------------------------

TControlSkinFadeAnimator::TControlSkinFadeAnimator(TControl* control, bool enabled)
    : TSkinFadeAnimator(control, enabled && !(control && control->ComponentState().Contains(csDesigning)))
{
    Inert = control && control->ComponentState().Contains(csDesigning);
}

void TControlSkinFadeAnimator::DoPaint()
{
    if (!FOwner) {
        TSkinFadeAnimator::DoPaint();
        return;
    }
    if (FPaintPending.exchange(false))
        FOwner->Invalidate();
}

// ---------------------------------------------------------------------------------------------

TSkinFadePaint::TSkinFadePaint(TSkinFadeAnimator* animator, TCanvas* canvas, const TRect& rect) : FAnimator(animator)
{
    if (!animator)
        return;
    FMustPaint = animator->BeginPaint(canvas, rect);
    FOpen = FMustPaint;
}

TSkinFadePaint::~TSkinFadePaint()
{
    if (FOpen) {
        try {
            FAnimator->EndPaint(false);
        } catch (...) {
            // Not from a destructor; the canvas and the memory context are already put back.
        }
    }
}

bool TSkinFadePaint::End(bool draw)
{
    if (!FOpen)
        return false;
    FOpen = false;
    return FAnimator->EndPaint(draw);
}
