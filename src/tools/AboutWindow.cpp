/*
 * Builds the About dialog at fixed coordinates and keeps at most one open. ShowAbout brings the
 * existing dialog forward or creates and centres a new one; closing it deletes it, which makes
 * room for the next. Copying takes the text from the notices box to the clipboard and then reports
 * through a callback installed from outside. Feedback goes to the web browser, with the clipboard
 * and a message box as the fallback.
 */
#include "tools/AboutWindow.h"

#include "common/Clipboard.h"
#include "common/Fonts.h"
#include "common/dialogs/MessageBox.h"
#include "tools/AboutText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

namespace {

// Does not own the dialog, which deletes itself on close. QPointer turns null at that moment,
// where a plain pointer would be left dangling.
QPointer<AboutWindow> g_about;

std::function<void(const QString&, const QString&)>& Notifier()
{
    // Constructed at first use, so the callback can be set or read at any point of start-up. The
    // caller gets a reference and assigns through it.
    static std::function<void(const QString&, const QString&)> notify;
    return notify;
}

QIcon ProgramIcon()
{
    const QIcon icon = QApplication::windowIcon();
    // An application without an icon of its own gets the theme's camera, and failing that the
    // style's desktop icon.
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("camera-photo"),
                                            QApplication::style()->standardIcon(QStyle::SP_DesktopIcon))
                         : icon;
}

QLabel* StaticText(QWidget* parent, const QString& text, const QFont& font, const QRect& r)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setGeometry(r);
    return label;
}

QPushButton* Button(QWidget* parent, const QString& text, const QRect& r)
{
    auto* b = new QPushButton(text, parent);
    b->setFont(UiFont(14));
    b->setGeometry(r);
    // Buttons in a QDialog are auto-default unless told otherwise, and would take over Enter when
    // focused. Off, Enter stays with OK, the default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

AboutWindow::AboutWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OVAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Orvello"));
    setWindowIcon(ProgramIcon());
    // The size and the coordinates below belong together: margins of 18 around a width of 484 make
    // 520, and the buttons end at 358 + 30 = 388, 18 above the lower edge.
    setFixedSize(520, 406);

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(44, 44));
    icon->setGeometry(18, 18, 44, 44);

    const QFont ui = UiFont(14);
    // The title font is made once and kept, like the other interface fonts.
    static const QFont title = UiFont(22, true);
    // The text starts 52 further right than the margin, to clear the icon, and gives up the same
    // 52 in width, so it still ends at 502.
    StaticText(this, QStringLiteral("Orvello"), title, QRect(70, 18, 484 - 52, 30));
    StaticText(this, QString::fromUtf8(kAboutVersionLine), ui, QRect(70, 48, 484 - 52, 20));
    StaticText(this, QString::fromUtf8(kAboutDescription), ui, QRect(18, 82, 484, 20));
    StaticText(this, QStringLiteral("Third-party notices"), ui, QRect(18, 114, 484, 20));

    notices_ = new QPlainTextEdit(this);
    notices_->setObjectName(QStringLiteral("notices"));
    notices_->setReadOnly(true);
    notices_->setFont(ui);
    notices_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notices_->setPlainText(QString::fromUtf8(kThirdPartyNotices));
    notices_->setGeometry(18, 136, 484, 210);

    copy_ = Button(this, QStringLiteral("Copy notices"), QRect(18, 358, 110, 30));
    feedback_ = Button(this, QStringLiteral("Send feedback…"), QRect(136, 358, 130, 30));
    ok_ = Button(this, QStringLiteral("OK"), QRect(412, 358, 90, 30));
    ok_->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, &AboutWindow::copyNotices);
    connect(feedback_, &QPushButton::clicked, this, [] { SendFeedback(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    ok_->setFocus();
}

void AboutWindow::copyNotices()
{
    // Exactly what the box shows, so what is pasted matches what was read.
    if (!CopyTextToClipboard(notices_->toPlainText()).ok())
        return;
    // The callback may be unset, and calling an empty std::function throws.
    if (Notifier())
        Notifier()(QStringLiteral("Copied"), QStringLiteral("The third-party notices are on your clipboard."));
}

void ShowAbout(QWidget* owner)
{
    if (g_about) {
        g_about->show();
        g_about->raise();
        g_about->activateWindow();
        return;
    }
    auto* w = new AboutWindow(owner);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect r(QPoint(), w->size());
        // The size is fixed in the constructor, so it is right before the dialog is shown. On a
        // 1920 x 1040 work area at the origin the corner lands at (700, 317).
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
    g_about = w;
    w->show();
    w->raise();
    w->activateWindow();
}

AboutWindow* CurrentAboutWindow()
{
    return g_about;
}

QString FeedbackAddress()
{
    return QStringLiteral(ORVELLO_FEEDBACK_URL);
}

void SendFeedback()
{
    const QString address = FeedbackAddress();
    if (QDesktopServices::openUrl(QUrl(address)))
        return;
    CopyTextToClipboard(address);
    ShowMessageBox(nullptr, BoxIcon::Information,
                   QStringLiteral("Couldn't open your web browser. The feedback address has been copied to your "
                                  "clipboard:\n\n")
                       + address);
}

void SetAboutNotifier(std::function<void(const QString& title, const QString& text)> notify)
{
    Notifier() = std::move(notify);
}
