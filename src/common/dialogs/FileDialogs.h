#pragma once
// The save and open file dialogs, starting in a given folder (callers pass the capture folder).
#include <QString>
#include <utility>
#include <vector>

class QWidget;

// (display text, patterns) pairs, e.g. {"PNG image", "*.png"} or {"Images", "*.png *.jpg"}.
using FileFilters = std::vector<std::pair<QString, QString>>;

// The save dialog: asks before overwriting, appends `defaultExtension` (without the dot) when the
// name has none, starts in `startFolder` with `suggestedName`. `filterIndex` (1-based, may be null)
// picks the starting filter and receives the one the user chose. Empty when cancelled.
QString AskSavePath(QWidget* owner, const FileFilters& filters, const QString& defaultExtension,
                    const QString& suggestedName, const QString& startFolder, int* filterIndex = nullptr);

// The open dialog for an existing file, starting in `startFolder`. Empty when cancelled.
QString AskOpenPath(QWidget* owner, const FileFilters& filters, const QString& startFolder);

// The filter strings the toolkit's dialogs take ("PNG image (*.png)").
QStringList FilterStrings(const FileFilters& filters);
