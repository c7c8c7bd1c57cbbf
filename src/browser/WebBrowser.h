// The program's entry and exit: the main routine, the start-up procedure that resolves and opens
// the settings file, and the exit hook that restores the floating-point control word.
#pragma once

#include "SysUtils.h"

// The settings-file path chosen by StartUp.
extern AnsiString IniPath;
// The floating-point control word in force when StartUp ran.
extern WORD SavedFPUControlWord;

// Runs once before the main window exists: saves the control word, takes the settings path from
// argument 4 or else "ReelwarpStudio.ini" in the common application-data folder
// "Quillmoor Reelwarp Studio", fills Config and scans the language files "Languages\*.dat" (an
// export switch on the command line writes a language file there and ends the program).
void StartUp();
// The exit hook: sets the floating-point control word back to SavedFPUControlWord.
void RestoreFPU();
// The main routine: starts the application, opens the browser window and runs the message loop
// until the window closes; returns the program's exit code. The program's entry runs it through
// RunProgram: the units start before it, and after it the program ends in order (the forms,
// then the exit procedures and RestoreFPU, then the units).
int RunWebBrowser();
