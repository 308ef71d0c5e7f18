// Waiting while the window stays alive. It never throws.
#pragma once

class IClock;
class IUi;

// Processes the window system's messages until the time has passed on the clock or a nested
// wait ended meanwhile. Returns true when the full time passed without being cut short.
bool WaitProcessingMessages(IUi& ui, IClock& clock, unsigned milliseconds);
