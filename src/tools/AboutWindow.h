#pragma once
// The About window (object name "OVAbout"): the program's name, version and description, the
// third-party notices with "Copy notices", "Send feedback…" and "OK". At most one exists; it is
// modeless and lives until closed. Main thread only.
#include <QDialog>
#include <QString>

#include <functional>

class QPlainTextEdit;
class QPushButton;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* owner);

    QPlainTextEdit* notices() const { return notices_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* feedbackButton() const { return feedback_; }
    QPushButton* okButton() const { return ok_; }

private:
    void copyNotices();

    QPlainTextEdit* notices_;
    QPushButton* copy_;
    QPushButton* feedback_;
    QPushButton* ok_;
};

// Opens the About window centred on the owner's monitor (without an owner, the primary one), or
// brings the open one to the front.
void ShowAbout(QWidget* owner);
// The open About window, or nullptr.
AboutWindow* CurrentAboutWindow();

// Opens the feedback page in the web browser. When no browser can be started, the address goes
// on the clipboard and a box says so.
void SendFeedback();
// The feedback page's address.
QString FeedbackAddress();

// How the About window tells the user that the notices were copied: the program's notification
// (set by the application at start-up). Unset, nothing is shown.
void SetAboutNotifier(std::function<void(const QString& title, const QString& text)> notify);
