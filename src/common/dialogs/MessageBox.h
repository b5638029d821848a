#pragma once
// The program's message boxes: one OK button, an icon, the caption "Orvello" unless told otherwise.
#include <QString>

class QWidget;

enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxAnswer { Ok, Yes, No, Cancel };

// Shows `text` modally over `owner` (without one, application-modal) and returns when it is closed.
void ShowMessageBox(QWidget* owner, BoxIcon icon, const QString& text,
                    const QString& title = QStringLiteral("Orvello"));

// Asks `text` modally over `owner`: Yes/No/Cancel (Yes the default button), or OK/Cancel with
// Cancel the default when `okCancel` is set. Closing the box answers Cancel.
BoxAnswer AskQuestion(QWidget* owner, BoxIcon icon, const QString& text, bool okCancel,
                      const QString& title = QStringLiteral("Orvello"));
