#include "capture/CaptureWindow.h"

#include "settings/Settings.h"
#include "common/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <array>

namespace {

// Sizes are device-independent pixels; Qt scales them for the screen.
constexpr int kMargin = 20;
constexpr int kColumn = CaptureWindow::kWidth - 2 * kMargin;
constexpr int kRowHeight = 28;
constexpr int kRowStep = 38;

const QColor kText(40, 42, 48);
const QColor kGrey(120, 124, 132);

// The option checkboxes of all modes. modes: bit 0 Image, bit 1 Video, bit 2 GIF.
struct CheckInfo {
    const char* key;
    const char* label;
    bool Settings::*field;
    int modes;
};
const std::array<CheckInfo, 10> kChecks = {{
    {"Cursor", "Capture cursor", &Settings::Cursor, 1},
    {"Clipboard", "Copy to clipboard", &Settings::Clipboard, 1},
    {"AutoSave", "Auto-save to capture folder", &Settings::AutoSave, 1},
    {"Mic", "Microphone", &Settings::Mic, 2},
    {"SysAudio", "System audio", &Settings::SysAudio, 2},
    {"NoiseReduce", "Reduce mic noise", &Settings::NoiseReduce, 2},
    {"Webcam", "Webcam overlay", &Settings::Webcam, 2 | 4},
    {"RecCursor", "Record cursor", &Settings::RecCursor, 2 | 4},
    {"Clicks", "Highlight clicks", &Settings::Clicks, 2 | 4},
    {"CursorHalo", "Highlight cursor", &Settings::CursorHalo, 2 | 4},
}};

const QStringList kImageKinds = {
    QStringLiteral("Region or window (all-in-one)"), QStringLiteral("Window"),
    QStringLiteral("Full screen (all monitors)"),    QStringLiteral("Monitor under cursor"),
    QStringLiteral("Fixed size region"),             QStringLiteral("Repeat last region"),
    QStringLiteral("Scrolling capture"),             QStringLiteral("Quick region (minimal overlay)"),
};
const QStringList kRecordKinds = {
    QStringLiteral("Region or window (all-in-one)"), QStringLiteral("Window"),
    QStringLiteral("Full screen (all monitors)"), QStringLiteral("Monitor under cursor"),
    QStringLiteral("Repeat last region"),
};
const QList<int> kVideoFps = {10, 15, 24, 30, 60};
const QList<int> kGifFps = {5, 8, 10, 12, 15, 20};

int Mode()
{
    return std::clamp(TheSettings().Mode, 0, 2);
}

void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

} // namespace

// ---------------------------------------------------------------------------------------------

ModeTab::ModeTab(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ModeTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF1E88E5));
        p.drawRoundedRect(r, 8, 8);
        p.setPen(Qt::white);
        p.setFont(UiFont(13, true));
    } else {
        p.setPen(QPen(QColor(0xFFD7DAE1), 1));
        p.setBrush(QColor(0xFFF0F2F6));
        p.drawRoundedRect(r, 8, 8);
        p.setPen(QColor(0xFF3C4048));
        p.setFont(UiFont(13));
    }
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(QColor(0xFF1565C0), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 6, 6);
    }
}

CaptureButton::CaptureButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Capture"));
}

void CaptureButton::setRecording(bool recording)
{
    recording_ = recording;
    update();
}

void CaptureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool down = isDown();
    QColor tint, disc;
    if (recording_) {
        tint = QColor::fromRgba(down ? 0x28B71C1C : 0x28E53935);
        disc = QColor::fromRgba(down ? 0xFFB71C1C : 0xFFE53935);
    } else {
        tint = QColor::fromRgba(down ? 0x281565C0 : 0x281E88E5);
        disc = QColor::fromRgba(down ? 0xFF1565C0 : 0xFF1E88E5);
    }
    const QRectF outer = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(outer);
    const QRectF inner = outer.adjusted(8, 8, -8, -8);
    p.setBrush(disc);
    p.drawEllipse(inner);

    const QPointF c = inner.center();
    const double u = inner.width() / 80.0;
    p.setBrush(Qt::white);
    if (recording_) {
        p.drawEllipse(c, 14 * u, 14 * u);
    } else {
        p.drawRoundedRect(QRectF(c.x() - 22 * u, c.y() - 13 * u, 44 * u, 30 * u), 4 * u, 4 * u);
        p.drawRoundedRect(QRectF(c.x() - 9 * u, c.y() - 19 * u, 18 * u, 8 * u), 2 * u, 2 * u);
        p.setBrush(disc);
        p.drawEllipse(QRectF(c.x() - 10 * u, c.y() - 8 * u, 20 * u, 20 * u));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(c.x() - 6 * u, c.y() - 4 * u, 12 * u, 12 * u));
    }
    if (hasFocus()) {
        p.setPen(QPen(disc, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(outer.adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------

QString CaptureWindow::notAvailableTip()
{
    return QStringLiteral("Not available yet in this version of Orvello");
}

CaptureWindow::CaptureWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CaptureWindow"));
    setFixedSize(kWidth, kHeight);
    setFont(UiFont(14));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::WindowText, kText);
    pal.setColor(QPalette::ButtonText, kText);
    setPalette(pal);
    setAutoFillBackground(true);

    install_ = new QPushButton(QStringLiteral("Install on this PC…"), this);
    install_->setObjectName(QStringLiteral("install"));
    install_->setGeometry(kWidth - kMargin - 160, 22, 160, 28);
    install_->hide();
    connect(install_, &QPushButton::clicked, this, [this] { emit command(CaptureWindowCommand::Install); });

    const QStringList modeNames = {QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("GIF")};
    for (int m = 0; m < 3; ++m) {
        auto* tab = new ModeTab(modeNames[m], this);
        tab->setObjectName(QStringLiteral("mode") + modeNames[m]);
        const int x0 = kMargin + kColumn * m / 3, x1 = kMargin + kColumn * (m + 1) / 3;
        tab->setGeometry(x0 + (m ? 2 : 0), 70, x1 - x0 - (m ? 2 : 0), 36);
        connect(tab, &QAbstractButton::clicked, this, [this, m] { setMode(m); });
        tabs_.append(tab);
    }

    selectionLabel_ = new QLabel(QStringLiteral("Selection"), this);
    selection_ = new QComboBox(this);
    selection_->setObjectName(QStringLiteral("selection"));
    connect(selection_, &QComboBox::activated, this, &CaptureWindow::selectionChosen);

    sizeLabel_ = new QLabel(QStringLiteral("Size (px)"), this);
    auto digits = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setValidator(new QIntValidator(1, 99999, e));
        connect(e, &QLineEdit::textEdited, this, &CaptureWindow::readOptions);
        return e;
    };
    fixedW_ = digits("fixedW");
    times_ = new QLabel(QStringLiteral("×"), this);
    times_->setAlignment(Qt::AlignCenter);
    fixedH_ = digits("fixedH");

    countdown_ = new QCheckBox(QStringLiteral("Countdown"), this);
    countdown_->setObjectName(QStringLiteral("countdown"));
    connect(countdown_, &QCheckBox::toggled, this, &CaptureWindow::readOptions);
    seconds_ = new QSpinBox(this);
    seconds_->setObjectName(QStringLiteral("countdownSeconds"));
    seconds_->setRange(1, 60);
    connect(seconds_, &QSpinBox::valueChanged, this, &CaptureWindow::readOptions);
    secondsLabel_ = new QLabel(this);

    afterLabel_ = new QLabel(this);
    after_ = new QComboBox(this);
    after_->setObjectName(QStringLiteral("afterCapture"));
    connect(after_, &QComboBox::activated, this, &CaptureWindow::afterOrFpsChosen);

    section_ = new QLabel(this);
    section_->setFont(UiFont(12, true));
    SetTextColor(section_, kGrey);

    for (const CheckInfo& info : kChecks) {
        auto* box = new QCheckBox(QString::fromUtf8(info.label), this);
        box->setObjectName(QLatin1String(info.key));
        connect(box, &QCheckBox::toggled, this, &CaptureWindow::readOptions);
        checks_.append(box);
    }

    capture_ = new CaptureButton(this);
    capture_->setObjectName(QStringLiteral("captureButton"));
    connect(capture_, &QAbstractButton::clicked, this, [this] {
        readOptions();
        emit captureRequested(Mode());
    });

    hotkeyLine_ = new QLabel(this);
    hotkeyLine_->setObjectName(QStringLiteral("hotkeyLine"));
    hotkeyLine_->setFont(UiFont(12));
    hotkeyLine_->setAlignment(Qt::AlignCenter);
    SetTextColor(hotkeyLine_, kGrey);

    toolsLabel_ = new QLabel(QStringLiteral("TOOLS"), this);
    toolsLabel_->setFont(UiFont(12, true));

    auto requestTool = [this](QPushButton* b, int type) {
        connect(b, &QPushButton::clicked, this, [this, type] { emit captureRequested(type); });
    };
    auto commandTool = [this](QPushButton* b, CaptureWindowCommand cmd) {
        connect(b, &QPushButton::clicked, this, [this, cmd] { emit command(cmd); });
    };
    requestTool(toolButton(QStringLiteral("Grab Text"), "toolGrabText", false), 10);
    requestTool(toolButton(QStringLiteral("Step Capture"), "toolStepCapture", false), 11);
    requestTool(toolButton(QStringLiteral("Screen Ruler"), "toolScreenRuler", false), 12);
    QPushButton* qr = toolButton(QStringLiteral("QR Code ▾"), "toolQrCode", false);
    qrMenu_ = new QMenu(this);
    qrMenu_->addAction(QStringLiteral("Read a QR code on screen"), this, [this] { emit captureRequested(13); });
    qrMenu_->addAction(QStringLiteral("Create a QR code…"), this, [this] { emit command(CaptureWindowCommand::CreateQr); });
    connect(qr, &QPushButton::clicked, this, [this, qr] { qrMenu_->popup(qr->mapToGlobal(QPoint(0, qr->height()))); });
    commandTool(toolButton(QStringLiteral("Pin Last Capture"), "toolPinLast", false), CaptureWindowCommand::PinLast);
    commandTool(toolButton(QStringLiteral("Trim a Video"), "toolTrimVideo", false), CaptureWindowCommand::TrimVideo);
    requestTool(toolButton(QStringLiteral("Search Google"), "toolSearchGoogle", false), 14);
    commandTool(toolButton(QStringLiteral("Upload Last"), "toolUploadLast", false), CaptureWindowCommand::UploadLast);
    commandTool(toolButton(QStringLiteral("Upload Settings"), "toolUploadSettings", false),
                CaptureWindowCommand::UploadSettings);

    const QList<QPair<QString, CaptureWindowCommand>> bottom = {
        {QStringLiteral("Open Editor"), CaptureWindowCommand::OpenEditor},
        {QStringLiteral("Capture Folder"), CaptureWindowCommand::CaptureFolder},
        {QStringLiteral("Preferences"), CaptureWindowCommand::Preferences},
    };
    for (int i = 0; i < bottom.size(); ++i) {
        auto* b = new QPushButton(bottom[i].first, this);
        b->setObjectName(QStringLiteral("bottom%1").arg(i));
        const int w = (kColumn - 16) / 3;
        b->setGeometry(kMargin + i * (w + 8), kHeight - 50, w, 30);
        commandTool(b, bottom[i].second);
        bottom_.append(b);
    }
    bottom_[2]->setToolTip(notAvailableTip());

    fillFromSettings();
}

QPushButton* CaptureWindow::toolButton(const QString& text, const char* name, bool available)
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    if (!available)
        b->setToolTip(notAvailableTip());
    const int i = int(tools_.size());
    const int w = (kColumn - 12) / 3;
    // The grid sits just above the bottom row, so it stays put when the mode changes.
    b->setGeometry(kMargin + (i % 3) * (w + 6), kHeight - 50 - 122 + (i / 3) * 36, w, 30);
    tools_.append(b);
    return b;
}

void CaptureWindow::setInstallOffered(bool offered)
{
    install_->setVisible(offered);
}

void CaptureWindow::setMode(int mode)
{
    Settings& s = TheSettings();
    if (s.Mode != mode) {
        s.Mode = mode;
        SaveSettings();
    }
    fillFromSettings();
}

void CaptureWindow::selectionChosen(int position)
{
    if (filling_ || position < 0)
        return;
    Settings& s = TheSettings();
    s.Selection = (Mode() != 0 && position == 4) ? 5 : position;
    SaveSettings();
    layoutControls();
}

void CaptureWindow::afterOrFpsChosen(int position)
{
    if (filling_ || position < 0)
        return;
    Settings& s = TheSettings();
    switch (Mode()) {
    case 0: readOptions(); return; // AfterCapture is one of the options read there
    case 1: s.Fps = kVideoFps.value(position, 30); break;
    default: s.GifFps = kGifFps.value(position, 5); break;
    }
    SaveSettings();
}

void CaptureWindow::fillFromSettings()
{
    filling_ = true;
    const Settings& s = TheSettings();
    const int mode = Mode();
    tabs_[mode]->setChecked(true);

    selection_->clear();
    if (mode == 0) {
        selection_->addItems(kImageKinds);
        selection_->setCurrentIndex(std::clamp(s.Selection, 0, 7));
    } else {
        selection_->addItems(kRecordKinds);
        int pos = s.Selection;
        if (pos == 4 || pos == 6 || pos == 7 || pos < 0 || pos > 7)
            pos = 0;
        else if (pos == 5)
            pos = 4;
        selection_->setCurrentIndex(pos);
    }

    fixedW_->setText(QString::number(s.FixedW));
    fixedH_->setText(QString::number(s.FixedH));

    const bool imageMode = mode == 0;
    countdown_->setChecked(imageMode ? s.CapCountdown : s.RecCountdown);
    seconds_->setValue(std::clamp(imageMode ? s.Delay : s.RecDelay, 1, 60));
    secondsLabel_->setText(imageMode ? QStringLiteral("seconds before capture") : QStringLiteral("seconds before recording"));
    seconds_->setEnabled(countdown_->isChecked());
    secondsLabel_->setEnabled(countdown_->isChecked());

    after_->clear();
    if (imageMode) {
        afterLabel_->setText(QStringLiteral("After capture"));
        after_->addItems({QStringLiteral("Open in the editor"), QStringLiteral("Show quick actions popup"),
                          QStringLiteral("Just save / copy")});
        after_->setCurrentIndex(std::clamp(s.AfterCapture, 0, 2));
    } else {
        afterLabel_->setText(QStringLiteral("Frame rate"));
        const QList<int>& list = mode == 1 ? kVideoFps : kGifFps;
        for (int f : list)
            after_->addItem(QStringLiteral("%1 fps").arg(f));
        const int at = list.indexOf(mode == 1 ? s.Fps : s.GifFps);
        after_->setCurrentIndex(at >= 0 ? at : (mode == 1 ? kVideoFps.indexOf(30) : 0));
    }

    section_->setText(mode == 0 ? QStringLiteral("OPTIONS") : mode == 1 ? QStringLiteral("RECORDING")
                                                                         : QStringLiteral("GIF RECORDING"));
    for (size_t i = 0; i < kChecks.size(); ++i)
        checks_[int(i)]->setChecked(s.*(kChecks[i].field));

    capture_->setRecording(mode != 0);
    capture_->setToolTip(mode == 0 ? QString() : notAvailableTip());
    if (mode == 0)
        hotkeyLine_->setText(QStringLiteral("Hotkey: %1   •   Full screen: %2").arg(HotkeyName(s.HkImage), HotkeyName(s.HkFull)));
    else
        hotkeyLine_->setText(QStringLiteral("Hotkey: %1   •   Stop: Shift+F10").arg(HotkeyName(mode == 1 ? s.HkVideo : s.HkGif)));

    filling_ = false;
    layoutControls();
    update();
}

void CaptureWindow::readOptions()
{
    if (filling_)
        return;
    Settings& s = TheSettings();
    const int mode = Mode();
    bool ok = false;
    if (const int w = fixedW_->text().toInt(&ok); ok && w > 0)
        s.FixedW = w;
    if (const int h = fixedH_->text().toInt(&ok); ok && h > 0)
        s.FixedH = h;
    const int secs = std::clamp(seconds_->value(), 1, 60);
    if (mode == 0) {
        s.CapCountdown = countdown_->isChecked();
        s.Delay = secs;
    } else {
        s.RecCountdown = countdown_->isChecked();
        s.RecDelay = secs;
    }
    seconds_->setEnabled(countdown_->isChecked());
    secondsLabel_->setEnabled(countdown_->isChecked());
    for (size_t i = 0; i < kChecks.size(); ++i) {
        // Only the boxes of the shown mode reflect what the user sees.
        if (kChecks[i].modes & (1 << mode))
            s.*(kChecks[i].field) = checks_[int(i)]->isChecked();
    }
    if (mode == 0 && after_->currentIndex() >= 0) {
        s.AfterCapture = after_->currentIndex();
        s.OpenEditor = s.AfterCapture == 0;
    }
    SaveSettings();
}

void CaptureWindow::layoutControls()
{
    const int mode = Mode();
    int y = 118;
    selectionLabel_->setGeometry(kMargin, y, 110, kRowHeight);
    selection_->setGeometry(kMargin + 110, y, kColumn - 110, kRowHeight);
    y += kRowStep;

    const bool fixed = mode == 0 && TheSettings().Selection == 4;
    for (QWidget* w : {static_cast<QWidget*>(sizeLabel_), static_cast<QWidget*>(fixedW_),
                       static_cast<QWidget*>(times_), static_cast<QWidget*>(fixedH_)})
        w->setVisible(fixed);
    if (fixed) {
        sizeLabel_->setGeometry(kMargin, y, 110, kRowHeight);
        fixedW_->setGeometry(kMargin + 110, y, 70, kRowHeight);
        times_->setGeometry(kMargin + 180, y, 24, kRowHeight);
        fixedH_->setGeometry(kMargin + 204, y, 70, kRowHeight);
        y += kRowStep;
    }

    countdown_->setGeometry(kMargin, y, 110, kRowHeight);
    seconds_->setGeometry(kMargin + 110, y, 60, kRowHeight);
    secondsLabel_->setGeometry(kMargin + 178, y, kColumn - 178, kRowHeight);
    y += kRowStep;

    afterLabel_->setGeometry(kMargin, y, 110, kRowHeight);
    after_->setGeometry(kMargin + 110, y, kColumn - 110, kRowHeight);
    y += kRowStep + 4;

    section_->setGeometry(kMargin, y, kColumn, 16);
    y += 24;

    int shown = 0;
    const bool twoPerRow = mode != 0;
    for (size_t i = 0; i < kChecks.size(); ++i) {
        QCheckBox* box = checks_[int(i)];
        const bool visible = kChecks[i].modes & (1 << mode);
        box->setVisible(visible);
        if (!visible)
            continue;
        const int col = twoPerRow ? shown % 2 : 0;
        const int row = twoPerRow ? shown / 2 : shown;
        box->setGeometry(kMargin + col * (kColumn / 2), y + row * 27, twoPerRow ? kColumn / 2 : kColumn, 24);
        ++shown;
    }
    y += (twoPerRow ? (shown + 1) / 2 : shown) * 27 + 10;

    capture_->setGeometry((kWidth - 88) / 2, y, 88, 88);
    hotkeyLine_->setGeometry(kMargin, y + 92, kColumn, 18);

    toolsLabel_->setGeometry(kMargin, kHeight - 50 - 122 - 24, kColumn, 16);
}

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QIcon icon = window()->windowIcon();
    if (!icon.isNull())
        icon.paint(&p, QRect(20, 18, 32, 32));
    QFont title = UiFont(20, true);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xFF1E2026));
    p.drawText(QRect(60, 14, 200, 28), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Orvello"));
    p.setFont(UiFont(11));
    p.setPen(QColor(0xFF787C84));
    p.drawText(QRect(62, 40, 300, 18), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Capture • Record • Annotate"));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0xFFE8EAEE));
    p.drawLine(0, 62, width(), 62);
}
