/*
 * Builds the capture panel and keeps its controls and the shared settings object in step. One set
 * of widgets serves all three modes, so most steps start by asking Mode(). Data flows two ways:
 * fillFromSettings pushes settings into the controls and ends with layoutControls, which places
 * what the mode needs, and readOptions copies the controls back and saves. The flag filling_ keeps
 * the two directions apart. The drop-down lists have slots of their own, because what a list
 * position means depends on the mode.
 */
#include "capture/CaptureWindow.h"

#include "capture/RunCapture.h"
#include "common/Fonts.h"
#include "settings/Settings.h"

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
#include <span>
#include <vector>

namespace {

// Sizes are device-independent pixels; Qt scales them for the screen.
constexpr int kMargin = 20;
// 430 - 2 * 20 = 390, so the content runs from x = 20 to x = 410.
constexpr int kColumn = CaptureWindow::kWidth - 2 * kMargin;
constexpr int kRowHeight = 28;
constexpr int kRowStep = 38;

const QColor kText(40, 42, 48);
const QColor kGrey(120, 124, 132);

// The option checkboxes of all modes. modes: bit 0 Image, bit 1 Video, bit 2 GIF.
struct CheckInfo {
    const char* key;
    const char* label;
    // The member pointer lets fillFromSettings and readOptions handle the whole table in one loop
    // each.
    bool Settings::*field;
    // Tested against 1 << mode, so 2 | 4 shows a box in Video (mode 1) and GIF (mode 2) but not in
    // Image (mode 0).
    int modes;
};
// A row's position is also its index in checks_, and it decides the order of the visible boxes on
// screen.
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

// An entry of a drop-down list and the value it stands for.
template <class V>
struct ListEntry {
    V value;
    const char* label;
};

// Fills the list and selects the entry of current; a value the list does not offer shows the
// first entry.
template <class V>
void FillList(QComboBox* box, std::span<const ListEntry<V>> entries, V current)
{
    box->clear();
    int at = 0;
    for (const ListEntry<V>& e : entries) {
        // count() is the index this entry is about to get, because addItem comes after it.
        if (e.value == current)
            at = box->count();
        box->addItem(QString::fromUtf8(e.label));
    }
    // This does not emit activated, which Qt keeps for choices made by the user, so filling a list
    // stores nothing.
    box->setCurrentIndex(at);
}

// The "Selection" list of the image mode: every kind, in list order.
using SelectionEntry = ListEntry<SelectionKind>;
constexpr SelectionEntry kImageKinds[] = {
    {SelectionKind::RegionOrWindow, "Region or window (all-in-one)"},
    {SelectionKind::Window, "Window"},
    {SelectionKind::FullScreen, "Full screen (all monitors)"},
    {SelectionKind::Monitor, "Monitor under cursor"},
    {SelectionKind::FixedSize, "Fixed size region"},
    {SelectionKind::RepeatLast, "Repeat last region"},
    {SelectionKind::Scrolling, "Scrolling capture"},
    {SelectionKind::QuickRegion, "Quick region (minimal overlay)"},
};

// The list of a mode. Recording offers no fixed size, scrolling or quick region, so its
// positions and the stored kinds differ.
std::span<const SelectionEntry> SelectionList(int mode)
{
    // Built on the first call and not changed afterwards, so the returned span stays valid. Five
    // kinds remain: position 4 is RepeatLast here but FixedSize in kImageKinds.
    static const std::vector<SelectionEntry> recording = [] {
        std::vector<SelectionEntry> kinds;
        for (const SelectionEntry& e : kImageKinds)
            if (e.value != SelectionKind::FixedSize && e.value != SelectionKind::Scrolling &&
                e.value != SelectionKind::QuickRegion)
                kinds.push_back(e);
        return kinds;
    }();
    if (mode == 0)
        return kImageKinds;
    return recording;
}

// The "After capture" list of the image mode, in list order.
constexpr ListEntry<AfterCaptureMode> kAfterModes[] = {
    {AfterCaptureMode::Editor, "Open in the editor"},
    {AfterCaptureMode::QuickActions, "Show quick actions popup"},
    {AfterCaptureMode::JustSave, "Just save / copy"},
};
const QList<int> kVideoFps = {10, 15, 24, 30, 60};
const QList<int> kGifFps = {5, 8, 10, 12, 15, 20};

int Mode()
{
    // The clamp keeps the result usable as an index into tabs_ and as a shift for
    // CheckInfo::modes: a stored 7 gives 2, a stored -1 gives 0. The stored value itself is left
    // alone.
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
    // Tabs with the same parent form one group: checking one unchecks the others, and a click on
    // the current tab cannot uncheck it.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ModeTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, so it is drawn sharp and is
    // not cut off at the widget's edge.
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
    // QAbstractButton paints nothing itself, so keyboard focus has to be made visible here.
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
    // The button shows a picture and no text, so assistive tools need this name.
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
        // The first byte is alpha: 0x28 is 40 of 255, about 16 percent, which makes the outer disc
        // a pale ring. fromRgba is needed because QColor's constructor from a plain number ignores
        // alpha.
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
    // The picture is drawn on a scale of 80 units across the inner disc. At the 88 pixels set by
    // layoutControls the inner disc is 72 wide and u is 0.9, so the record dot's radius of 14
    // units becomes 12.6 pixels.
    const double u = inner.width() / 80.0;
    p.setBrush(Qt::white);
    if (recording_) {
        p.drawEllipse(c, 14 * u, 14 * u);
    } else {
        // The camera is painted back to front: body, bump on top, a lens ring in the disc colour,
        // then the white lens centre. Each shape covers part of an earlier one, so the order
        // matters.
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
    // Has Qt fill the widget with the white Window colour before paintEvent, which draws only the
    // header.
    setAutoFillBackground(true);

    install_ = commandButton(CommandId::Install, "install");
    install_->setGeometry(kWidth - kMargin - 160, 22, 160, 28);
    // An explicit hide survives showing the parent, so the button stays away until
    // setInstallOffered(true).
    install_->hide();

    const QStringList modeNames = {QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("GIF")};
    for (int m = 0; m < 3; ++m) {
        auto* tab = new ModeTab(modeNames[m], this);
        tab->setObjectName(QStringLiteral("mode") + modeNames[m]);
        // Both edges are computed from the whole column, so rounding cannot add up towards the
        // right. The tabs start at 20, 152 and 282 and are 130, 128 and 128 wide, with 2 pixels
        // between them.
        const int x0 = kMargin + kColumn * m / 3, x1 = kMargin + kColumn * (m + 1) / 3;
        tab->setGeometry(x0 + (m ? 2 : 0), 70, x1 - x0 - (m ? 2 : 0), 36);
        // clicked is not emitted by setChecked, so fillFromSettings can check a tab without
        // calling setMode again.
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
        // The validator still lets an empty field or a 0 stand as unfinished input, so readOptions
        // checks the number itself. The field owns the validator.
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
    // Must precede the connect below: a new spin box holds 0, so the range moves it to 1 and emits
    // valueChanged. readOptions would then run while after_ is still null and checks_ is empty.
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
        // Stores what the controls show first, so that whoever receives the command finds settings
        // that match the window.
        readOptions();
        emit command(CommandForMode(Mode()).id);
    });

    hotkeyLine_ = new QLabel(this);
    hotkeyLine_->setObjectName(QStringLiteral("hotkeyLine"));
    hotkeyLine_->setFont(UiFont(12));
    hotkeyLine_->setAlignment(Qt::AlignCenter);
    SetTextColor(hotkeyLine_, kGrey);

    toolsLabel_ = new QLabel(QStringLiteral("TOOLS"), this);
    toolsLabel_->setFont(UiFont(12, true));

    // The tool grid, three to a row; "QR Code ▾" opens a menu of the two QR commands.
    toolButton(CommandId::GrabText, "toolGrabText");
    toolButton(CommandId::StepCapture, "toolStepCapture");
    toolButton(CommandId::ScreenRuler, "toolScreenRuler");
    auto* qr = new QPushButton(QStringLiteral("QR Code ▾"), this);
    qr->setObjectName(QStringLiteral("toolQrCode"));
    qrMenu_ = new QMenu(this);
    qrMenu_->setObjectName(QStringLiteral("qrMenu"));
    // A QMenu does not show the tooltips of its actions by default.
    qrMenu_->setToolTipsVisible(true);
    bool qrAvailable = false;
    for (CommandId id : {CommandId::ReadQr, CommandId::CreateQr}) {
        const Command& c = CommandOf(id);
        QAction* a = qrMenu_->addAction(QString::fromUtf8(c.buttonText), this, [this, id] { emit command(id); });
        if (c.notAvailable)
            a->setToolTip(NotAvailableTip());
        // One available command is enough; the button gets the tip only when both are unavailable.
        qrAvailable = qrAvailable || !c.notAvailable;
    }
    if (!qrAvailable)
        qr->setToolTip(NotAvailableTip());
    // popup returns at once. The menu's top left corner is placed at the button's bottom left
    // corner, in screen coordinates.
    connect(qr, &QPushButton::clicked, this, [this, qr] { qrMenu_->popup(qr->mapToGlobal(QPoint(0, qr->height()))); });
    placeTool(qr);
    toolButton(CommandId::PinLast, "toolPinLast");
    toolButton(CommandId::TrimVideo, "toolTrimVideo");
    toolButton(CommandId::SearchArea, "toolSearchGoogle");
    toolButton(CommandId::UploadLast, "toolUploadLast");
    toolButton(CommandId::UploadSettings, "toolUploadSettings");

    const CommandId bottom[] = {CommandId::OpenEditor, CommandId::CaptureFolder, CommandId::Preferences};
    for (int i = 0; i < 3; ++i) {
        // The object names are "bottom0" to "bottom2". The byte array behind the pointer lives
        // only until the end of this statement, so commandButton must not keep the pointer.
        QPushButton* b = commandButton(bottom[i], QStringLiteral("bottom%1").arg(i).toLatin1().constData());
        // (390 - 16) / 3 = 124, which puts the buttons at x = 20, 152 and 284.
        const int w = (kColumn - 16) / 3;
        b->setGeometry(kMargin + i * (w + 8), kHeight - 50, w, 30);
        bottom_.append(b);
    }

    // Has to come last: it indexes tabs_ and checks_ and, through layoutControls, moves the
    // controls created above.
    fillFromSettings();
}

// Creates a child button whose click emits command(id); the caller positions it. A command marked
// notAvailable gets a tooltip, but its button stays enabled and still emits the id.
QPushButton* CaptureWindow::commandButton(CommandId id, const char* name)
{
    const Command& c = CommandOf(id);
    auto* b = new QPushButton(QString::fromUtf8(c.buttonText), this);
    b->setObjectName(QLatin1String(name));
    if (c.notAvailable)
        b->setToolTip(NotAvailableTip());
    connect(b, &QPushButton::clicked, this, [this, id] { emit command(id); });
    return b;
}

QPushButton* CaptureWindow::toolButton(CommandId id, const char* name)
{
    QPushButton* b = commandButton(id, name);
    placeTool(b);
    return b;
}

void CaptureWindow::placeTool(QPushButton* b)
{
    // The number of buttons placed so far is the new button's slot, so the order of calls in the
    // constructor is the order on screen. With w = 126 the fifth button (i = 4) lands in column 1,
    // row 1, at x = 152, y = 644.
    const int i = int(tools_.size());
    const int w = (kColumn - 12) / 3;
    // The grid sits just above the bottom row, so it stays put when the mode changes.
    b->setGeometry(kMargin + (i % 3) * (w + 6), kHeight - 50 - 122 + (i / 3) * 36, w, 30);
    tools_.append(b);
}

void CaptureWindow::setInstallOffered(bool offered)
{
    install_->setVisible(offered);
}

void CaptureWindow::setMode(int mode)
{
    Settings& s = TheSettings();
    // Compares with the stored value, not with Mode(): a stored 7 is shown as GIF, and a click on
    // that tab then writes 2. A click on the current tab saves nothing but still refreshes the
    // controls.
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
    const std::span<const SelectionEntry> list = SelectionList(Mode());
    if (size_t(position) >= list.size())
        return;
    // The kind is stored rather than the position, so the choice keeps its meaning when another
    // mode shows a different list.
    TheSettings().Selection = int(list[size_t(position)].value);
    SaveSettings();
    // The fixed size row comes or goes with this choice, and the rows below it move.
    layoutControls();
}

void CaptureWindow::afterOrFpsChosen(int position)
{
    if (filling_ || position < 0)
        return;
    Settings& s = TheSettings();
    switch (Mode()) {
    case 0: readOptions(); return; // AfterCapture is one of the options read there
    // value() returns its second argument for a position outside the list. The fallbacks 30 and 5
    // match what fillFromSettings shows for an unknown rate.
    case 1: s.Fps = kVideoFps.value(position, 30); break;
    default: s.GifFps = kGifFps.value(position, 5); break;
    }
    SaveSettings();
}

void CaptureWindow::fillFromSettings()
{
    // setChecked and setValue below emit the signals that call readOptions. Without the flag, a
    // change from Image to Video that toggles the countdown box would run readOptions while
    // seconds_ still holds the image delay, and write that delay into RecDelay.
    filling_ = true;
    const Settings& s = TheSettings();
    const int mode = Mode();
    tabs_[mode]->setChecked(true);

    FillList(selection_, SelectionList(mode), SelectionKindOf(s));

    fixedW_->setText(QString::number(s.FixedW));
    fixedH_->setText(QString::number(s.FixedH));

    const bool imageMode = mode == 0;
    countdown_->setChecked(imageMode ? s.CapCountdown : s.RecCountdown);
    // A stored delay outside 1 to 60 shows as the nearest end, 0 as 1. The stored number changes
    // only when readOptions next runs in a mode that uses it.
    seconds_->setValue(std::clamp(imageMode ? s.Delay : s.RecDelay, 1, 60));
    secondsLabel_->setText(imageMode ? QStringLiteral("seconds before capture") : QStringLiteral("seconds before recording"));
    // readOptions normally keeps these two in step with the checkbox, but it returns early during
    // filling.
    seconds_->setEnabled(countdown_->isChecked());
    secondsLabel_->setEnabled(countdown_->isChecked());

    // One combo box serves as the "After capture" list and as the frame rate list, so the old
    // entries must go first.
    after_->clear();
    if (imageMode) {
        afterLabel_->setText(QStringLiteral("After capture"));
        FillList<AfterCaptureMode>(after_, kAfterModes, AfterCaptureModeOf(s));
    } else {
        afterLabel_->setText(QStringLiteral("Frame rate"));
        const QList<int>& list = mode == 1 ? kVideoFps : kGifFps;
        for (int f : list)
            after_->addItem(QStringLiteral("%1 fps").arg(f));
        const int at = list.indexOf(mode == 1 ? s.Fps : s.GifFps);
        // A stored rate that is not in the list shows as 30 fps in Video and 5 fps in GIF. The
        // setting keeps its value until the user picks an entry.
        after_->setCurrentIndex(at >= 0 ? at : (mode == 1 ? kVideoFps.indexOf(30) : 0));
    }

    section_->setText(mode == 0 ? QStringLiteral("OPTIONS") : mode == 1 ? QStringLiteral("RECORDING")
                                                                         : QStringLiteral("GIF RECORDING"));
    // Hidden boxes are set too; filtering by mode happens only on the way back, in readOptions.
    for (size_t i = 0; i < kChecks.size(); ++i)
        checks_[int(i)]->setChecked(s.*(kChecks[i].field));

    capture_->setRecording(mode != 0);
    capture_->setToolTip(CommandForMode(mode).notAvailable ? NotAvailableTip() : QString());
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
    // An empty field or 0 leaves the last stored size in place, so a field can be cleared while
    // typing without storing a zero size.
    if (const int w = fixedW_->text().toInt(&ok); ok && w > 0)
        s.FixedW = w;
    if (const int h = fixedH_->text().toInt(&ok); ok && h > 0)
        s.FixedH = h;
    const int secs = std::clamp(seconds_->value(), 1, 60);
    // Image has its own countdown and delay, while Video and GIF share one pair.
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
    // In the recording modes this box lists frame rates, which afterOrFpsChosen stores, so its
    // index must not be read as an AfterCaptureMode there.
    if (mode == 0 && after_->currentIndex() >= 0 && after_->currentIndex() < int(std::size(kAfterModes)))
        SetAfterCaptureMode(s, kAfterModes[after_->currentIndex()].value);
    SaveSettings();
}

void CaptureWindow::layoutControls()
{
    const int mode = Mode();
    // The tabs end at 70 + 36 = 106. From here each row shown adds its step to y, so leaving out a
    // row pulls up everything below it.
    int y = 118;
    selectionLabel_->setGeometry(kMargin, y, 110, kRowHeight);
    selection_->setGeometry(kMargin + 110, y, kColumn - 110, kRowHeight);
    y += kRowStep;

    // The stored kind can still be FixedSize while a recording mode is shown, so the mode is
    // tested as well.
    const bool fixed = mode == 0 && SelectionKindOf(TheSettings()) == SelectionKind::FixedSize;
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

    // Counts visible boxes only, so hidden ones leave no gaps. In Video, Mic has table index 3 but
    // shown 0 and takes column 0, row 0; NoiseReduce has shown 2 and starts row 1.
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
    // Rounds up for an odd count in two columns: Video shows 7 boxes, so (7 + 1) / 2 = 4 rows and
    // 4 * 27 + 10 = 118 pixels. Image shows 3 boxes in one column and takes 91.
    y += (twoPerRow ? (shown + 1) / 2 : shown) * 27 + 10;

    // y is largest in Image mode with the fixed size row: 389. The hotkey line then ends at 389 +
    // 92 + 18 = 499, which leaves 85 pixels above the tools label at 584 for any further row.
    capture_->setGeometry((kWidth - 88) / 2, y, 88, 88);
    hotkeyLine_->setGeometry(kMargin, y + 92, kColumn, 18);

    // Counted from the bottom like the grid in placeTool, 24 pixels above its first row, so it
    // does not depend on y.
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
    // Without antialiasing the separator fills one pixel row instead of being spread over two.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0xFFE8EAEE));
    p.drawLine(0, 62, width(), 62);
}
