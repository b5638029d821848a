#pragma once
// Deleting from the library moves the file to the desktop's trash, where the file manager can
// restore it; nothing here ever unlinks a file.
#include "common/Status.h"

#include <QByteArray>

// Moves the file (given by its native path bytes) to the freedesktop trash. A file on the file
// system of the home trash ($XDG_DATA_HOME/Trash) is moved there with its info record (the
// original path percent-encoded, so names with '%', line breaks or bytes that are not UTF-8 come
// back intact). A file elsewhere goes through QFile::moveToTrash, which uses the volume's own
// .Trash/$UID or .Trash-$UID, and fails when the volume has none it may create; a name Qt cannot
// represent is then refused. A file that cannot be moved stays where it is; the failure says why.
Status moveFileToTrash(const QByteArray& nativePath);
