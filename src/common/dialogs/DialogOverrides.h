#pragma once
// Answers for the shared dialogs without showing them, so commands that ask the user can run in
// tests. While a member is set, the dialog function calls it instead of opening its window and
// returns what it returns; an empty member keeps the real dialog. UI thread only.
#include "common/dialogs/FileDialogs.h"
#include "common/dialogs/MessageBox.h"
#include "common/dialogs/Prompt.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

struct DialogOverrides {
    // ShowPrompt: fill the fields' values and return true for OK, or return false for Cancel.
    std::function<bool(const QString& title, std::vector<PromptField>& fields, const QString& note)> prompt;
    // PickColor: set `argb` and return true, or false for a dismissed picker.
    std::function<bool(uint32_t& argb, bool allowNone)> pickColor;
    // AskOpenPath / AskSavePath: the chosen path, empty for Cancel.
    std::function<QString(const FileFilters& filters)> openPath;
    std::function<QString(const FileFilters& filters, const QString& suggestedName, int* filterIndex)> savePath;
    // ShowMessageBox: told what would have been shown.
    std::function<void(BoxIcon icon, const QString& title, const QString& text)> messageBox;
    // AskQuestion: the answer the user would have given.
    std::function<BoxAnswer(BoxIcon icon, const QString& text, bool okCancel)> question;
};

// Replaces every override at once; DialogOverrides{} brings all the real dialogs back.
void SetDialogOverrides(DialogOverrides overrides);
const DialogOverrides& CurrentDialogOverrides();
