/*
 * Shows a text in an editable box that stays above other windows, with buttons to copy it, close
 * the window and, if the whole text is one web link, open it. The constructor works the link out
 * once, and the layout leaves a place for its button just when there is one. ShowTextResult
 * centres the window on the screen with the mouse pointer. The window deletes itself on closing,
 * so the returned pointer is good until then.
 */
#include "tools/TextResultWindow.h"

#include "common/Clipboard.h"
#include "common/Fonts.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

constexpr int kMargin = 12;
constexpr int kButtonHeight = 32;
constexpr int kButtonGap = 8;

} // namespace

QString TextResultLink(const QString& text)
{
    QString t = text;
    // Trailing blanks and line ends are dropped, but leading ones are kept and make the text fail
    // the prefix test.
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    const bool www = t.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    if (!www && !t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    for (QChar c : {QLatin1Char(' '), QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char('\t')})
        if (t.contains(c))
            return {};
    // Without a scheme, QUrl would take the text for a relative path.
    return www ? QStringLiteral("https://") + t : t;
}

TextResultWindow::TextResultWindow(const QString& title, const QString& text)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("OVTextResult"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title + QStringLiteral(" — Orvello"));
    // Taken from the text as given; later edits in the box do not change what "Open link" opens.
    link_ = TextResultLink(text);

    edit_ = new QPlainTextEdit(this);
    QFont font = UiFont(16);
    edit_->setFont(font);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Texts from elsewhere may carry CR LF line ends; the box shows one line per line.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(shown);

    copy_ = new QPushButton(QStringLiteral("Copy all"), this);
    copy_->setDefault(true);
    copy_->setAutoDefault(true);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    open_ = new QPushButton(QStringLiteral("Open link"), this);
    open_->setVisible(!link_.isEmpty());
    for (QPushButton* b : {copy_, close_, open_})
        b->setFont(UiFont(14));

    connect(copy_, &QPushButton::clicked, this, [this] {
        // What the box holds now, the user's changes included.
        CopyTextToClipboard(edit_->toPlainText());
        copy_->setText(QStringLiteral("Copied ✓"));
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(open_, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(link_)); });

    // The resize event of a hidden window is put off until it is shown, so the children are placed
    // here directly. They must all exist by then.
    resize(560, 380);
    layoutChildren();
}

void TextResultWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutChildren();
}

void TextResultWindow::layoutChildren()
{
    const int w = width(), h = height();
    // Three margins: above the box, between box and buttons, and below them. At 560 x 380 the box
    // is 536 x 312 and the buttons start at 336. The lower limit of 0 keeps a tiny window from
    // giving negative sizes.
    edit_->setGeometry(kMargin, kMargin, std::max(0, w - 2 * kMargin), std::max(0, h - 3 * kMargin - kButtonHeight));
    const int top = h - kMargin - kButtonHeight;
    int right = w - kMargin;
    // Placed from the right edge leftwards: at a width of 560, Close starts at 452, Copy at 348
    // and Open link at 230.
    for (auto [button, width] : {std::pair{close_, 96}, std::pair{copy_, 96}, std::pair{open_, 110}}) {
        if (button == open_ && link_.isEmpty())
            continue;
        button->setGeometry(right - width, top, width, kButtonHeight);
        right -= width + kButtonGap;
    }
}

TextResultWindow* ShowTextResult(const QString& title, const QString& text)
{
    auto* window = new TextResultWindow(title, text);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The pointer can be at a position that no screen covers.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect m = screen->geometry();
        // Uses the size set in the constructor, without the frame: on a 1920 x 1080 screen at the
        // origin this gives (680, 350).
        window->move(m.x() + (m.width() - window->width()) / 2, m.y() + (m.height() - window->height()) / 2);
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->editor()->setFocus();
    return window;
}
