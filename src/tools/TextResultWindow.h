#pragma once
// The text result window (object name "OVTextResult"): recognised text, a QR code's contents or
// an upload link, in an editable box with "Copy all", "Close" and, for a link, "Open link". Any
// number may be open; each lives until the user closes it and has no owner, so it outlives the
// window that opened it.
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The link a text stands for: the text without trailing white space when it begins (in any case)
// with "http://", "https://" or "www." and holds no space, tab or line break; "www." links get
// "https://" in front. Empty when the text is not a link.
QString TextResultLink(const QString& text);

class TextResultWindow : public QWidget {
    Q_OBJECT
public:
    TextResultWindow(const QString& title, const QString& text);

    QPlainTextEdit* editor() const { return edit_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* linkButton() const { return open_; }
    QString link() const { return link_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutChildren();

    QPlainTextEdit* edit_;
    QPushButton* copy_;
    QPushButton* close_;
    QPushButton* open_;
    QString link_;
};

// Opens a new text result window titled title + " — Orvello", centred on the monitor under the
// pointer, in front and with the focus in the text.
TextResultWindow* ShowTextResult(const QString& title, const QString& text);
