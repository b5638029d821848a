#pragma once
// "The capture folder changed": every code path that creates, changes or removes a file there
// calls BroadcastLibraryChanged afterwards, and every editor window has registered a callback that
// rebuilds its library. UI thread only.
#include <functional>

// Registers a callback; returns an id for RemoveLibraryListener.
int AddLibraryListener(std::function<void()> callback);
void RemoveLibraryListener(int id);
// Calls every registered callback once, in registration order. A callback may add or remove
// listeners (those added during the call are not called this time).
void BroadcastLibraryChanged();
