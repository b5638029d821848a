#pragma once
// Lets the user choose the program that opens a file.
#include <QString>
#include <functional>

// Asks the desktop portal (org.freedesktop.portal.OpenURI.OpenFile with "ask") to offer its
// application chooser for the file; `parentWindow` is the portal's window identifier of the
// asking window ("x11:<hex id>", or empty). Without a portal, or when it refuses, `withoutChooser`
// runs instead (the caller's own list, DesktopApps.h); without one the file is opened with the
// desktop's default handler: the desktop then has no chooser to offer. Returns at once; the
// answer is awaited in the event loop.
void OpenWithChooser(const QString& filePath, const QString& parentWindow = {},
                     std::function<void()> withoutChooser = {});
