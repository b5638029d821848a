#pragma once
// Starting the program when the user signs in: the freedesktop autostart entry
// $XDG_CONFIG_HOME/autostart/orvello.desktop (default ~/.config/autostart), which the session
// runs at sign-in. Its Exec= runs the program with "/tray", the program's path quoted by the
// desktop-entry rules (never a shell string).
#include "common/Status.h"

#include <QByteArray>
#include <QString>

QString AutostartEntryPath();

// One Exec= argument as the entry format wants it: quoted when it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes and `%` doubled. The result is still
// to be written as a string value (EscapeDesktopValue).
QString QuoteExecArgument(const QString& arg);
// A string value of an entry: `\` doubled; tabs, newlines and carriage returns as \t \n \r.
QString EscapeDesktopValue(const QString& value);

// The whole entry for `program` (an absolute path). Fails for a path an entry cannot hold: not
// absolute, or with control characters or bytes that are not UTF-8 (FileNames.h).
Result<QByteArray> AutostartEntryText(const QString& program);

// Writes the entry for `program` (on; only when it differs from what is there) or removes it
// (off; an absent entry is fine). Written through the atomic writer.
Status ApplyAutostart(bool on, const QString& program);
