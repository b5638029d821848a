/*
 * Shows the settings as a form and writes them back only on OK. Open allows one window at a time
 * and releases the global hotkeys; accept, reject or, failing both, the destructor registers them
 * again, with finished_ keeping the destructor from doing it twice. Values travel from Settings
 * through PrefsForm to the widgets and back the same way. Device choices are positions in
 * devices_, so that list and the combo boxes must change together. A background thread reads the
 * real device list and hands it to setDevices on the application's thread.
 */
#include "app/OVPrefs.h"

#include "app/HotkeyEdit.h"
#include "audio/AudioDevices.h"
#include "common/Fonts.h"
#include "common/dialogs/MessageBox.h"
#include "media/Camera.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include <thread>

namespace {

// Becomes null by itself when the window is deleted, so the next Open builds a new one instead of
// using a dangling pointer.
QPointer<OVPrefs> g_open;

constexpr int kColumnWidth = 470;
constexpr int kMargin = 18;
constexpr int kLabelWidth = 170;

const char* const kDefaultDevice = "System default";
const char* const kFirstCamera = "First camera found";

QLabel* Header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(UiFont(14, true));
    return l;
}

// form() and setForm() exchange these choices as plain indexes, so the order of items is part of
// what a setting means: putting a new item anywhere but at the end shifts the ones after it. A
// width of 0 leaves the box at its natural width.
QComboBox* Choices(const char* key, std::initializer_list<const char*> items, QWidget* parent, int width = 0)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(key));
    for (const char* item : items)
        c->addItem(QString::fromUtf8(item));
    if (width > 0)
        c->setFixedWidth(width);
    return c;
}

// Fills a device list: the default entry, then the devices, selecting the one with `id`.
void FillDevices(QComboBox* box, const char* defaultText, const std::vector<PrefsDevice>& devices, const QString& id)
{
    // Clearing loses the old selection, so callers work out the id to keep before they call.
    box->clear();
    box->addItem(QString::fromUtf8(defaultText));
    for (const PrefsDevice& d : devices)
        box->addItem(d.name, d.id);
    // The position counts the default entry as 0, so the first device is 1 and the second is 2.
    // DeviceIdAt is used for the way back and has to count the same way.
    box->setCurrentIndex(DevicePosition(devices, id));
}

} // namespace

PrefsDevices ListPrefsDevices()
{
    PrefsDevices out;
    // Each pair carries a pointer into out, so the loop's copy still fills the real list. A kind
    // that cannot be listed leaves its list empty and does not stop the others.
    for (auto [kind, list] : {std::pair{AudioDeviceKind::Microphone, &out.mics}, std::pair{AudioDeviceKind::Output, &out.outputs}}) {
        const auto listed = ListAudioDevices(kind);
        if (listed)
            for (const AudioDevice& d : listed.value)
                list->push_back({d.description, d.id});
    }
    for (const CameraInfo& c : ListCameras())
        out.cameras.push_back({c.name, c.id});
    return out;
}

OVPrefs* OVPrefs::Open(QWidget* owner, PrefsHooks hooks)
{
    // An open window is only brought to the front. It keeps the hooks it was created with, and
    // those passed in this call are dropped.
    if (g_open) {
        g_open->showNormal();
        g_open->raise();
        g_open->activateWindow();
        return g_open;
    }
    auto* w = new OVPrefs(owner, std::move(hooks));
    g_open = w;
    // From here on the hotkeys are off until the window ends, so every way of closing it must lead
    // to registerHotkeys.
    if (w->hooks_.releaseHotkeys)
        w->hooks_.releaseHotkeys();
    // Placing comes after show because the window frame, which frameGeometry includes, is not
    // known before.
    w->show();
    w->placeOnScreen();
    w->raise();
    w->activateWindow();
    return w;
}

OVPrefs* OVPrefs::current()
{
    return g_open;
}

OVPrefs::OVPrefs(QWidget* owner, PrefsHooks hooks) : QDialog(owner), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("OVPrefs"));
    setWindowTitle(QStringLiteral("Orvello Preferences"));
    // A dialog frame: title, system menu and close, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The window frees itself once closed, so it must live on the heap and no caller may keep a
    // bare pointer past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(14));
    // Over its owner, the capture window waits (as with any dialog); without one nothing else does.
    setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    // Creates the widgets that setForm fills below, so it has to run first.
    build();

    // Until the lists are read, a stored device stays selected under its identifier, so an OK
    // meanwhile keeps it.
    const Settings& s = TheSettings();
    // The real names are not known yet, so the id doubles as the name. An empty id means no stored
    // device, and the box then holds just its default entry.
    PrefsDevices stored;
    if (!s.MicId.isEmpty())
        stored.mics.push_back({s.MicId, s.MicId});
    if (!s.SpkId.isEmpty())
        stored.outputs.push_back({s.SpkId, s.SpkId});
    if (!s.CamId.isEmpty())
        stored.cameras.push_back({s.CamId, s.CamId});
    // Set before setForm, which looks up the form's device positions in devices_. FormFromSettings
    // gets the same list, so both count alike.
    devices_ = stored;
    setForm(FormFromSettings(s, devices_));

    if (hooks_.listDevices) {
        // The thread gets its own copy of the hook and never touches the window; self is tested
        // only in the queued call, on the thread that also deletes the window. The thread is
        // detached, so closing the window does not wait for a slow device list, and a late result
        // is dropped. The hook must be able to run off the main thread.
        std::thread([list = hooks_.listDevices, self = QPointer<OVPrefs>(this)] {
            PrefsDevices devices = list();
            QMetaObject::invokeMethod(qApp, [self, devices = std::move(devices)] {
                if (self)
                    self->setDevices(devices);
            }, Qt::QueuedConnection);
        }).detach();
    }
}

// Matters when the window is deleted without being closed, for example together with its owner.
// The title bar's close button goes through reject, which has set finished_ by then.
OVPrefs::~OVPrefs()
{
    // Closed by any road (the window manager, the program ending): the hotkeys come back.
    if (!finished_ && hooks_.registerHotkeys)
        hooks_.registerHotkeys();
}

void OVPrefs::build()
{
    auto* columns = new QHBoxLayout;
    columns->setSpacing(kMargin);

    // Left column: hotkeys and general behaviour.
    auto* leftBox = new QWidget(this);
    leftBox->setFixedWidth(kColumnWidth);
    auto* left = new QGridLayout(leftBox);
    left->setContentsMargins(0, 0, 0, 0);
    left->setColumnMinimumWidth(0, kLabelWidth);
    // Next free grid row. Only the last widget of a row advances it, so a label and its field
    // share one.
    int row = 0;
    left->addWidget(Header(QStringLiteral("Global hotkeys"), leftBox), row++, 0, 1, 2);
    // The index ties three things together: the row table, hotkeys_ and the hotkeys of PrefsForm.
    // form() and setForm() copy by that index, not by key.
    for (size_t i = 0; i < kPrefsHotkeyRows.size(); ++i) {
        auto* label = new QLabel(QString::fromUtf8(kPrefsHotkeyRows[i].label), leftBox);
        hotkeys_[i] = new HotkeyEdit(leftBox);
        hotkeys_[i]->setObjectName(QLatin1String(kPrefsHotkeyRows[i].key));
        hotkeys_[i]->setMinimumHeight(26);
        label->setBuddy(hotkeys_[i]);
        left->addWidget(label, row, 0);
        left->addWidget(hotkeys_[i], row++, 1);
    }
    left->setRowMinimumHeight(row++, 10);
    left->addWidget(Header(QStringLiteral("General"), leftBox), row++, 0, 1, 2);
    for (size_t i = 0; i < kPrefsCheckRows.size(); ++i) {
        checks_[i] = new QCheckBox(QString::fromUtf8(kPrefsCheckRows[i].label), leftBox);
        checks_[i]->setObjectName(QLatin1String(kPrefsCheckRows[i].key));
        left->addWidget(checks_[i], row++, 0, 1, 2);
    }
    left->setRowStretch(row, 1);

    // Right column: saving, clipboard, recording devices.
    auto* rightBox = new QWidget(this);
    rightBox->setFixedWidth(kColumnWidth);
    auto* right = new QGridLayout(rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    right->setColumnMinimumWidth(0, 150);
    // The right grid counts its own rows from 0 again; addRow captures row by reference, so its
    // rows and those added directly stay in sequence.
    row = 0;
    auto addRow = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, rightBox);
        label->setBuddy(field);
        right->addWidget(label, row, 0);
        right->addWidget(field, row++, 1);
    };
    right->addWidget(Header(QStringLiteral("Saving & clipboard"), rightBox), row++, 0, 1, 2);

    auto* folderRow = new QWidget(rightBox);
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folder_ = new QLineEdit(folderRow);
    folder_->setObjectName(QStringLiteral("Folder"));
    auto* browse = new QPushButton(QStringLiteral("Browse…"), folderRow);
    browse->setObjectName(QStringLiteral("browseFolder"));
    browse->setFixedWidth(78);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press this
    // one while it has the focus. Without it Enter goes to OK.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &OVPrefs::browseFolder);
    folderLayout->addWidget(folder_);
    folderLayout->addWidget(browse);
    addRow(QStringLiteral("Capture folder"), folderRow);

    pattern_ = new QLineEdit(rightBox);
    pattern_->setObjectName(QStringLiteral("Pattern"));
    addRow(QStringLiteral("File name pattern"), pattern_);
    auto* note = new QLabel(QStringLiteral("Use {date}, {time} and {title} (window title)."), rightBox);
    note->setFont(UiFont(12));
    right->addWidget(note, row++, 1);

    auto* formatRow = new QWidget(rightBox);
    auto* formatLayout = new QHBoxLayout(formatRow);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    format_ = Choices("Format", {"PNG", "JPEG", "BMP"}, formatRow, 100);
    jpegQuality_ = new QLineEdit(formatRow);
    jpegQuality_->setObjectName(QStringLiteral("JpegQuality"));
    jpegQuality_->setFixedWidth(50);
    // Limits only the typing to three digits. Empty text and 999 both pass, so form() can hand on
    // either one.
    jpegQuality_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), jpegQuality_));
    auto* qualityLabel = new QLabel(QStringLiteral("JPEG quality"), formatRow);
    qualityLabel->setBuddy(jpegQuality_);
    formatLayout->addWidget(format_);
    formatLayout->addSpacing(12);
    formatLayout->addWidget(qualityLabel);
    formatLayout->addWidget(jpegQuality_);
    formatLayout->addStretch(1);
    addRow(QStringLiteral("Image format"), formatRow);

    clipMode_ = Choices("ClipMode", {"The image", "The file path (and file)", "Image + file"}, rightBox);
    addRow(QStringLiteral("Clipboard gets"), clipMode_);
    afterRecord_ = Choices("AfterRecord", {"Open it in the trimmer", "Open it in the default player",
                                           "Show it in its folder", "Do nothing"}, rightBox);
    addRow(QStringLiteral("After a recording"), afterRecord_);

    right->setRowMinimumHeight(row++, 10);
    right->addWidget(Header(QStringLiteral("Recording devices"), rightBox), row++, 0, 1, 2);
    mic_ = new QComboBox(rightBox);
    mic_->setObjectName(QStringLiteral("MicId"));
    addRow(QStringLiteral("Microphone"), mic_);
    output_ = new QComboBox(rightBox);
    output_->setObjectName(QStringLiteral("SpkId"));
    addRow(QStringLiteral("System audio from"), output_);
    camera_ = new QComboBox(rightBox);
    camera_->setObjectName(QStringLiteral("CamId"));
    addRow(QStringLiteral("Webcam"), camera_);
    camPos_ = Choices("CamPos", {"Bottom right", "Bottom left", "Top right", "Top left"}, rightBox, 150);
    addRow(QStringLiteral("Webcam position"), camPos_);
    camSize_ = Choices("CamSize", {"Small", "Medium", "Large"}, rightBox, 150);
    addRow(QStringLiteral("Webcam size"), camSize_);
    noiseReduce_ = new QCheckBox(QStringLiteral("Reduce background noise on the microphone"), rightBox);
    noiseReduce_->setObjectName(QStringLiteral("NoiseReduce"));
    right->addWidget(noiseReduce_, row++, 0, 1, 2);
    right->setRowStretch(row, 1);
    // Keeps a long device name from widening its box: the size hint no longer follows the entries,
    // and the column has a fixed width.
    for (QComboBox* c : {mic_, output_, camera_})
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    columns->addWidget(leftBox, 0, Qt::AlignTop);
    columns->addWidget(rightBox, 0, Qt::AlignTop);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setFixedWidth(90);
    // Enter in a hotkey field also ends up here, because HotkeyEdit passes that key on to the
    // dialog.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFixedWidth(90);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &OVPrefs::accept);
    connect(cancel, &QPushButton::clicked, this, &OVPrefs::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    all->setSpacing(kMargin);
    all->addLayout(columns);
    all->addLayout(buttons);
    // Holds the dialog at its size hint, so it cannot be resized. The width comes to two columns
    // of 470, 18 between them and 18 at each edge: 994.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

// Copies the widgets as they stand, without checking them. The device fields are positions in the
// current devices_, so the result must be read with that same list, as accept does.
PrefsForm OVPrefs::form() const
{
    PrefsForm f;
    for (size_t i = 0; i < hotkeys_.size(); ++i)
        f.hotkeys[i] = hotkeys_[i]->word();
    for (size_t i = 0; i < checks_.size(); ++i)
        f.checks[i] = checks_[i]->isChecked();
    f.folder = folder_->text();
    f.pattern = pattern_->text();
    f.format = format_->currentIndex();
    f.jpegQuality = jpegQuality_->text();
    f.clipMode = clipMode_->currentIndex();
    f.afterRecord = afterRecord_->currentIndex();
    f.mic = mic_->currentIndex();
    f.output = output_->currentIndex();
    f.camera = camera_->currentIndex();
    f.camPos = camPos_->currentIndex();
    f.camSize = camSize_->currentIndex();
    f.noiseReduce = noiseReduce_->isChecked();
    return f;
}

// Expects devices_ to match the list the form was made with; with another list the same position
// would name a different device.
void OVPrefs::setForm(const PrefsForm& f)
{
    for (size_t i = 0; i < hotkeys_.size(); ++i)
        hotkeys_[i]->setWord(f.hotkeys[i]);
    for (size_t i = 0; i < checks_.size(); ++i)
        checks_[i]->setChecked(f.checks[i]);
    folder_->setText(f.folder);
    pattern_->setText(f.pattern);
    format_->setCurrentIndex(f.format);
    jpegQuality_->setText(f.jpegQuality);
    clipMode_->setCurrentIndex(f.clipMode);
    afterRecord_->setCurrentIndex(f.afterRecord);
    // The position is turned into an id before the box is refilled, and FillDevices finds the
    // entry again by that id.
    FillDevices(mic_, kDefaultDevice, devices_.mics, DeviceIdAt(devices_.mics, f.mic));
    FillDevices(output_, kDefaultDevice, devices_.outputs, DeviceIdAt(devices_.outputs, f.output));
    FillDevices(camera_, kFirstCamera, devices_.cameras, DeviceIdAt(devices_.cameras, f.camera));
    camPos_->setCurrentIndex(f.camPos);
    camSize_->setCurrentIndex(f.camSize);
    noiseReduce_->setChecked(f.noiseReduce);
}

void OVPrefs::setDevices(const PrefsDevices& devices)
{
    // The choice shown (the stored device, or one picked meanwhile) stays selected when it is
    // present; a device that is gone gives way to the default entry.
    const QString mic = DeviceIdAt(devices_.mics, mic_->currentIndex());
    // All three ids are read before devices_ is replaced, because the boxes still count in the old
    // list. A stored microphone at position 1 of its one-entry list may be at position 2 in the
    // new one, and keeping the number would select its neighbour.
    const QString output = DeviceIdAt(devices_.outputs, output_->currentIndex());
    const QString camera = DeviceIdAt(devices_.cameras, camera_->currentIndex());
    devices_ = devices;
    FillDevices(mic_, kDefaultDevice, devices_.mics, mic);
    FillDevices(output_, kDefaultDevice, devices_.outputs, output);
    FillDevices(camera_, kFirstCamera, devices_.cameras, camera);
    // Set before the signal, so whoever receives it already sees the lists as read.
    devicesListed_ = true;
    emit devicesArrived();
}

void OVPrefs::browseFolder()
{
    // Cancelling returns an empty string, which leaves the typed folder alone.
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Capture folder"), folder_->text());
    if (!chosen.isEmpty())
        folder_->setText(chosen);
}

void OVPrefs::placeOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    // Takes the larger of the two sizes, in case the shown geometry has not reached the full
    // layout size yet.
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    // Centres the window: 994 wide in a 1920 work area starts 463 from its left edge. When the
    // window is larger than the area the offset would be negative, and 0 keeps its top left corner
    // on the screen.
    move(work.left() + std::max(0, (work.width() - size.width()) / 2),
         work.top() + std::max(0, (work.height() - size.height()) / 2));
}

void OVPrefs::accept()
{
    // A copy, not a reference: TheSettings() is overwritten below, while the old values are still
    // needed to undo the autostart change and for the applied hook.
    const Settings before = TheSettings();
    const Settings after = SettingsFromForm(form(), before, devices_);
    // Nothing is stored unless all of it can be: a folder that cannot take captures, a start-up
    // entry that cannot be written or a settings file that cannot be saved keep the window open.
    if (after.Folder != before.Folder) {
        // Checked only when the folder was changed, so an old folder that is out of reach at the
        // moment does not block other changes.
        if (Status st = CheckCaptureFolder(after.Folder); !st) {
            ShowMessageBox(this, BoxIcon::Warning, st.error);
            folder_->setFocus();
            return;
        }
    }
    const bool autostartChanged = after.StartWithWindows != before.StartWithWindows;
    // Done before the file is written because this step can be undone if saving fails. Without the
    // hook the choice is just stored.
    if (autostartChanged && hooks_.applyAutostart) {
        if (Status st = hooks_.applyAutostart(after.StartWithWindows); !st) {
            ShowMessageBox(this, BoxIcon::Warning, QStringLiteral("Orvello couldn't change whether it starts when you sign in.\n") + st.error);
            return;
        }
    }
    if (Status st = SaveSettingsFile(SettingsPath(), after); !st) {
        // The start-up entry was already changed above, so it goes back to the old value to match
        // the settings that stay in force.
        if (autostartChanged && hooks_.applyAutostart)
            hooks_.applyAutostart(before.StartWithWindows);
        ShowMessageBox(this, BoxIcon::Warning, QStringLiteral("Your preferences couldn't be saved.\n") + st.error);
        return;
    }
    // Changed only after the file is written, so a failed save leaves memory and file in
    // agreement. It also comes before the hooks, so one that reads TheSettings() gets the new
    // values.
    TheSettings() = after;
    finished_ = true;
    const QString conflicts = hooks_.registerHotkeys ? hooks_.registerHotkeys() : QString();
    // Read while this window still exists. It turns null if the owner is deleted before the queued
    // message runs, and the box then opens without a parent.
    QPointer<QWidget> owner = parentWidget();
    if (hooks_.applied)
        hooks_.applied(before);
    // Closing also schedules the deletion of this window, which is why the queued call below
    // captures the owner and the text but not this.
    QDialog::accept();
    if (!conflicts.isEmpty()) {
        // Shown once this window is gone, over its owner; not modal, so nothing waits on it.
        QMetaObject::invokeMethod(qApp, [owner, conflicts] {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvello"), HotkeyConflictText(conflicts),
                                        QMessageBox::Ok, owner.data());
            box->setObjectName(QStringLiteral("hotkeyConflicts"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }, Qt::QueuedConnection);
    }
}

// Settings, file and start-up entry are untouched, so the hotkeys are simply registered again.
// finished_ is set first to keep the destructor from repeating that.
void OVPrefs::reject()
{
    finished_ = true;
    if (hooks_.registerHotkeys)
        hooks_.registerHotkeys();
    QDialog::reject();
}
