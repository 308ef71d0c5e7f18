// Waiting while the window stays alive, and the state of the modifier keys. None of them throws.
#pragma once

// Processes window messages until the time has passed or a nested wait ended meanwhile.
// Returns true when the full time passed without being cut short.
bool WaitProcessingMessages(unsigned milliseconds);
// Whether the key is held down now (not its toggle state).
bool ShiftDown();
bool CtrlDown();
