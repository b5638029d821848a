/*
 * Runs the open and save dialogs unless an override is set, whose path is returned as it is, with
 * no suffix added. Otherwise each function builds a dialog on the stack, runs it modally and
 * returns the first selected path, or an empty string. The save dialog also converts between the
 * caller's 1-based filter number and the filter strings, using the same list in both directions.
 */
#include "common/dialogs/FileDialogs.h"

#include "common/dialogs/DialogOverrides.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The toolkit's file dialogs start from a folder or a path; a missing folder falls back to home.
QString startIn(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

} // namespace

QStringList FilterStrings(const FileFilters& filters)
{
    // The two-argument arg fills both markers in one pass, so a "%2" inside the display text stays
    // as it is.
    QStringList out;
    for (const auto& [text, patterns] : filters)
        out << QStringLiteral("%1 (%2)").arg(text, patterns);
    return out;
}

QString AskSavePath(QWidget* owner, const FileFilters& filters, const QString& defaultExtension,
                    const QString& suggestedName, const QString& startFolder, int* filterIndex)
{
    if (const auto& answer = CurrentDialogOverrides().savePath)
        return answer(filters, suggestedName, filterIndex);
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(startIn(startFolder));
    const QStringList names = FilterStrings(filters);
    dialog.setNameFilters(names);
    // Needs the filters set above: 2 selects names[1], while 0 or a number past the end selects
    // nothing here.
    if (filterIndex && *filterIndex >= 1 && *filterIndex <= names.size())
        dialog.selectNameFilter(names[*filterIndex - 1]);
    if (!defaultExtension.isEmpty())
        dialog.setDefaultSuffix(defaultExtension);
    dialog.selectFile(suggestedName.left(519));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (filterIndex) {
        // Of filters with identical strings, the first one's number is reported. Cancelling has
        // already returned, so it leaves the caller's number alone.
        const qsizetype chosen = names.indexOf(dialog.selectedNameFilter());
        if (chosen >= 0)
            *filterIndex = int(chosen) + 1;
    }
    return dialog.selectedFiles().constFirst();
}

QString AskOpenPath(QWidget* owner, const FileFilters& filters, const QString& startFolder)
{
    if (const auto& answer = CurrentDialogOverrides().openPath)
        return answer(filters);
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(startIn(startFolder));
    dialog.setNameFilters(FilterStrings(filters));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
