#pragma once
// The small form dialog that asks for a few values at once (sizes, names, choices).
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

struct PromptField {
    enum Kind { Text = 0, Check = 1, Choice = 2 };
    QString label;
    // Given as the default and replaced on OK: a text field's text (at most 1023 characters), a
    // check box's "1" or "0", a choice list's chosen index as decimal text ("-1" for none).
    QString value;
    int kind = Text;
    QStringList choices;   // Choice only
};

// Shows the form modally over `owner` (centred on it; without one, on the primary screen) and
// returns true when the user pressed OK; the fields' values are then replaced. Escape, Cancel and
// the close box return false and leave the values as they were.
bool ShowPrompt(QWidget* owner, const QString& title, std::vector<PromptField>& fields,
                const QString& note = {});
