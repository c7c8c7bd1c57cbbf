// What the scroll bar's sources share and nobody else uses: the register of live hook-data
// records and 64-bit position arithmetic.
#pragma once

#include "KVNCScrlbr.h"

namespace ncscrlbr_detail {

// Every live scroll bar's record, so that a window property's value is followed only when it is
// one of them. Safe from any thread.
void RegisterHookData(TNCScrollBarHookData* data);
void UnregisterHookData(TNCScrollBarHookData* data);
// value is the record of a live scroll bar attached to wnd.
bool IsHookDataOf(const void* value, HWND wnd) noexcept;

// a * b / c rounded to the nearest (halves away from zero), as MulDiv, without its 32-bit limits;
// -1 for c = 0.
Int64 MulDiv64(Int64 a, Int64 b, Int64 c) noexcept;
// The value kept within the 32-bit range.
Integer ClampToInteger(Int64 v) noexcept;

} // namespace ncscrlbr_detail
