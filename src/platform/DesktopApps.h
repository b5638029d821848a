#pragma once
// The desktop's installed applications (freedesktop .desktop entries) that declare a MIME type,
// and starting one of them on a file, for an "Open with" list where the desktop has no chooser.
#include "common/Status.h"

#include <QString>
#include <QStringList>
#include <vector>

struct DesktopApp {
    QString id;           // desktop file id ("org.gnome.eog.desktop"; sub-folders joined by '-')
    QString name;         // Name=
    QString exec;         // Exec=, as written
    QString icon;         // Icon=
    QString desktopFile;  // where it was read
};

// Applications whose MimeType= lists `mimeType`, from $XDG_DATA_HOME/applications then each of
// $XDG_DATA_DIRS (the first entry of an id wins, as the desktop decides); hidden, NoDisplay,
// non-application and Exec-less entries are left out. Sorted by name.
std::vector<DesktopApp> DesktopAppsFor(const QString& mimeType);

// The program and its arguments for opening `filePath` with `app`: Exec= split by the entry
// format's quoting rules and its field codes filled in (%f %F the path, %u %U its file URL, %i the
// icon, %c the name, %k the entry's file, %% a percent sign; the others dropped); the path is
// appended when Exec names no file. Fails on an Exec= it cannot split.
Result<QStringList> DesktopAppCommand(const DesktopApp& app, const QString& filePath);

// Starts the command above detached, without a shell in between.
Status LaunchDesktopApp(const DesktopApp& app, const QString& filePath);
