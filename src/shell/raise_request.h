// A later start of the program brings the running window to the front instead of ending
// unseen: the running instance listens on a local socket in the user's private runtime folder,
// and the later start sends its request there before it ends.
#pragma once

#include <QLocalServer>
#include <functional>
#include <memory>

// Asks the running instance to show its window; false when none answers within a second.
bool AskRunningWindowToRaise();

// Calls onRaise on the window thread for each request, as long as the returned server lives;
// none when there is no private folder to listen in or the socket cannot be made. Only the
// instance that holds the single-instance lock may listen: it takes over a socket left behind.
// At most 8 clients are held, each until its first line or 2 seconds of silence (the oldest
// gives way to a new one); a listener closed for want of descriptors is made again within a
// second once it can be.
std::unique_ptr<QLocalServer> WatchRaiseRequests(std::function<void()> onRaise);
