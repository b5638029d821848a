#pragma once
// The program's temporary folder. The system temporary folder is shared by every user, so ours
// is private: $XDG_RUNTIME_DIR/Orvello when the runtime folder is usable, else /tmp/Orvello-<uid>,
// created with mode 0700 and refused unless it is a real folder owned by this user.
#include "common/Status.h"

#include <QString>

// The user's runtime folder ($XDG_RUNTIME_DIR) when it is a private folder of this user, else the
// private temporary folder below. For sockets and locks that only this user may reach.
Result<QString> UserRuntimeFolder();

// The private folder, created if missing. Fails when it exists but is not safe to use.
Result<QString> PrivateTempFolder();
// The folder + "/" + name. Empty when the folder cannot be made safe.
QString TempFilePath(const QString& name);

// Creates a new, empty file in the private folder whose name starts with prefix and ends with
// suffix, exclusively (O_CREAT | O_EXCL, mode 0600), and returns its path. Never reuses or follows
// an existing name.
Result<QString> CreateTempFile(const QString& prefix, const QString& suffix);
