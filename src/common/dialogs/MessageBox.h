#pragma once
// The program's message boxes: one OK button, an icon, the caption "Orvello" unless told otherwise.
#include <QString>

class QWidget;

enum class BoxIcon { Information, Warning, Error };

// Shows `text` modally over `owner` (without one, application-modal) and returns when it is closed.
void ShowMessageBox(QWidget* owner, BoxIcon icon, const QString& text,
                    const QString& title = QStringLiteral("Orvello"));
