#pragma once
// Shows a file selected in the desktop's file manager.
#include <QString>

// Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to show the
// file selected; when no file manager answers that call, or the file does not exist, its folder
// is opened with the desktop's default handler instead. Returns at once: the answer is awaited
// in the event loop, so a slow or hung file manager never freezes the caller's window.
void ShowInFolder(const QString& filePath);
