// The real mouse for tests: moved, pressed and released through the system's input, as a user's
// hardware does, so that the place the system reports is the one the test chose.
//
// Under Wine the cursor has two places: the server's, which routes the mouse messages, and the
// display's pointer, which GetCursorPos reads once the server's has not changed for 100 ms.
// SetCursorPos moves the pointer only when it changes the server's place; input sent with
// SendInput moves the server's place alone. And a pointer move that starts over a window has the
// desktop process report the pointer's old place a little later, which sets the server's place
// back there. So a press without a place of its own after SetCursorPos can land where the
// pointer was before, and GetCursorPos can answer the old place.
#pragma once

#include <windows.h>

// Moves the mouse to a screen point: the server's place and the display's pointer are both there
// when it returns, and no report of an earlier place can still come. It moves the pointer next
// to the point first, over a small window of its own that it shows for the move. False when the
// system never confirmed the move.
bool MoveMouseTo(POINT at);

// One mouse input at a screen point, with the move to it in the same input (flags: a button's
// MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP..., or 0 for the move alone), so that it lands there
// whatever moved the cursor before. It moves the server's place only: after MoveMouseTo to the
// same point, or for the moves of a drag.
void MouseInputAt(DWORD flags, POINT at);

// A left click at a screen point, the mouse moved there first (false when the move failed).
bool ClickAt(POINT at);
