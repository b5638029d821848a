#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the event loop, so the shutdown order
// (settings saved, tray icon removed) runs as after "Exit Orvello".
#include <functional>

// Installs the handlers; onQuit runs on the UI thread from the event loop. Call once, after the
// QCoreApplication exists.
void InstallQuitSignals(std::function<void(int signal)> onQuit);
