#pragma once
// Where the program keeps things on a freedesktop system.
#include <QString>

// $XDG_CONFIG_HOME/Orvello (default ~/.config/Orvello): settings.ini, styles.ini, tags.ini and
// the logs. Created when missing.
QString DataFolder();
// DataFolder() + "/settings.ini" (the folder is created).
QString SettingsPath();
// The XDG Pictures folder + "/Orvello" (fallback $HOME/Pictures/Orvello). Not created here.
QString DefaultCaptureFolder();
// The user's desktop folder (XDG), for launchers.
QString DesktopFolder();
// The running program's own file (/proc/self/exe), every byte of its name kept (FileNames.h).
QString ProgramPath();
