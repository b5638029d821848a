/*
 * Takes one screen recording from the choice of its area to the finished or discarded file. Open()
 * picks the area and creates the single live recorder, which shows a frame and a control bar and
 * waits in Idle until begin(). After an optional countdown a worker thread runs RunRecording(),
 * while the UI thread steers it only through the flags in control_ and by stopping the frame
 * source. The worker's outcome is queued back to the UI thread, where the thread is joined before
 * the camera is closed. A recorder that never started a worker ends through close() instead;
 * either way it emits finished() and deletes itself later.
 */
#include "recording/windows/Recorder.h"

#include "capture/CaptureNaming.h"
#include "capture/Countdown.h"
#include "capture/RegionSelection.h"
#include "capture/RunCapture.h"
#include "common/HotkeyWord.h"
#include "media/Camera.h"
#include "media/WebcamOverlay.h"
#include "platform/FrameSource.h"
#include "platform/Hotkeys.h"
#include "platform/Paths.h"
#include "platform/ScreenPlatform.h"
#include "recording/windows/OVCamPreview.h"
#include "recording/RecorderLayout.h"
#include "recording/RecorderLog.h"
#include "recording/windows/RecorderWindows.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Set by the constructor and cleared by release(), so a new recorder can open while the old object
// still waits for its deferred deletion.
Recorder* g_recorder = nullptr;

// Both are registered together with Shift: Shift+F9 starts, pauses or resumes, Shift+F10 stops.
constexpr int kVkF9 = 0x78, kVkF10 = 0x79;

// The work area (device pixels) of the monitor nearest a point; the monitor itself when the
// toolkit knows no screens.
QRect WorkAreaAt(ScreenPlatform& platform, QPoint p)
{
    const QRect monitor = platform.monitorRectAt(p);
    // The toolkit's geometry is logical, so each screen is scaled by its own ratio before the
    // comparison: 1920x1080 at 1.5 becomes 2880x1620. Testing for the monitor's centre instead of
    // equal rectangles tolerates the pixel that truncation can lose.
    for (QScreen* s : QGuiApplication::screens()) {
        const double dpr = s->devicePixelRatio();
        const QRect g = s->geometry(), a = s->availableGeometry();
        const QRect device(QPoint(int(g.x() * dpr), int(g.y() * dpr)), QSize(int(g.width() * dpr), int(g.height() * dpr)));
        if (device.contains(monitor.center()))
            return QRect(QPoint(int(a.x() * dpr), int(a.y() * dpr)), QSize(int(a.width() * dpr), int(a.height() * dpr)));
    }
    return monitor;
}

// 96 dots per inch count as 1.0, so 144 gives 1.5. Lower densities stay at 1.0, which keeps the
// bar from shrinking below its base size.
double UiScale()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? std::max(1.0, s->logicalDotsPerInch() / 96.0) : 1.0;
}

// Device pixels to the toolkit's logical ones (one ratio: the primary screen's).
QRect ToLogical(const QRect& r)
{
    // At a ratio of 1.5 the rectangle 300,150 900x600 becomes 200,100 600x400. Fractions are cut
    // off, so converting back need not give the same pixels.
    const QScreen* s = QGuiApplication::primaryScreen();
    const double dpr = s ? s->devicePixelRatio() : 1.0;
    if (dpr == 1.0)
        return r;
    return QRect(QPoint(int(r.x() / dpr), int(r.y() / dpr)), QSize(int(r.width() / dpr), int(r.height() / dpr)));
}

QString RectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The area a new recorder records, chosen as the Selection setting says; empty when cancelled.
QRect ChooseArea(bool isGif, RecorderEnv& env)
{
    // A supplied picker replaces the whole choice: the Selection setting is not consulted and the
    // last region is not saved.
    if (env.pickArea)
        return env.pickArea(isGif);
    ScreenPlatform& platform = *env.platform;
    Settings& s = TheSettings();
    const QRect virt = platform.virtualScreenRect();
    QRect picked;
    const QRect stored = StoredLastRegion(s);
    switch (SelectionKindOf(s)) {
    case SelectionKind::FullScreen: picked = virt; break;
    case SelectionKind::Monitor: picked = platform.monitorRectAt(platform.cursorPos()); break;
    case SelectionKind::RepeatLast:
        if (!stored.isEmpty()) {
            // Clipped to the present virtual screen, because the monitors may have been rearranged
            // since the region was stored.
            picked = stored.intersected(virt);
            break;
        }
        // With nothing stored yet, the user is asked just as for an ordinary region selection.
        [[fallthrough]];
    default: {
        // The user selects on a still picture of the whole virtual screen. A failed grab ends like
        // a cancel, with an empty area.
        const Raster frozen = GrabScreen(platform, virt, false);
        if (frozen.isEmpty())
            return {};
        RegionOptions options;
        options.forRecording = true;
        const RegionChoice choice = RunRegionSelection(frozen, virt, platform, options);
        if (!choice.picked)
            return {};
        picked = choice.rect.intersected(virt);
        // Right and bottom are stored as exclusive edges: x 100 with width 640 gives 740, where
        // QRect::right() would say 739. Only a region picked here is remembered; the full-screen
        // and monitor choices leave the stored one alone.
        s.LastL = picked.x();
        s.LastT = picked.y();
        s.LastR = picked.x() + picked.width();
        s.LastB = picked.y() + picked.height();
        SaveSettings();
        break;
    }
    }
    return picked;
}

} // namespace

Recorder* Recorder::current()
{
    return g_recorder;
}

// Returns true only when a new recorder was created. If one is already open, its bar is brought
// forward instead.
bool Recorder::Open(bool isGif, RecorderEnv& env)
{
    if (g_recorder) {
        g_recorder->raiseBar();
        return false;
    }
    if (!env.platform)
        return false;
    const QRect area = RecordableArea(ChooseArea(isGif, env));
    // g_recorder is tested a second time because picking the area can keep events running, and
    // another Open() may have succeeded in the meantime.
    if (area.isEmpty() || g_recorder)
        return false;
    // Nobody holds the returned pointer: the recorder registers itself in g_recorder and later
    // disposes of itself with deleteLater().
    new Recorder(isGif, area, env);
    return true;
}

// The order of the steps matters. The log is started before anything is written to it, and the
// webcam comes last because a camera that fails to open leads to warn(), which positions its
// message by the bar.
Recorder::Recorder(bool isGif, const QRect& area, RecorderEnv& env) : isGif_(isGif), area_(area), env_(env)
{
    g_recorder = this;
    ScreenPlatform& platform = *env.platform;
    const double ui = UiScale();

    StartRecorderLog();
    const QList<QRect> monitors = platform.monitorRects();
    for (int i = 0; i < monitors.size(); ++i)
        RecorderLog(QStringLiteral("monitor %1  work %2  dpi %3%4")
                        .arg(RectText(monitors[i]), RectText(WorkAreaAt(platform, monitors[i].center())))
                        .arg(int(96 * ui))
                        .arg(i == 0 ? QStringLiteral(" (primary)") : QString()));
    RecorderLog(QStringLiteral("area %1  ui scale %2").arg(RectText(area)).arg(ui, 0, 'f', 2));

    frame_ = new OVRecFrame(ToLogical(area), ToLogical(platform.virtualScreenRect()));
    frame_->show();

    bar_ = new OVRecBar(this, ui);
    // The point the bar belongs to: the area's centre, or the cursor when it lies in the area
    // on another monitor.
    QPoint ref = area.center();
    const QPoint cursor = platform.cursorPos();
    // For an area 3840 wide over two monitors of 1920 the centre is at x 1919, on the left one.
    // With the cursor at x 3000 the bar goes to the right monitor instead.
    if (area.contains(cursor) && platform.monitorRectAt(cursor) != platform.monitorRectAt(ref))
        ref = cursor;
    const QRect work = WorkAreaAt(platform, ref);
    // The place is planned in device pixels, like the area and the work area, and converted to
    // logical ones only for move().
    const QPoint at = PlanBarPosition(area, work, bar_->size(), ui);
    bar_->move(ToLogical(QRect(at, bar_->size())).topLeft());
    bar_->show();
    bar_->raise();
    RecorderLog(QStringLiteral("bar planned %1,%2 %3x%4 (work %5,%6-%7,%8) -> actual %9 visible=%10")
                    .arg(at.x()).arg(at.y()).arg(bar_->width()).arg(bar_->height())
                    .arg(work.x()).arg(work.y()).arg(work.x() + work.width()).arg(work.y() + work.height())
                    .arg(RectText(bar_->geometry()))
                    .arg(VisibleFraction(QRect(at, bar_->size()), monitors), 0, 'f', 2));
    // Checked at once, without waiting for the first tick, in case the bar did not end up where it
    // was put. The argument only changes the word in the log.
    checkBar(true);

    timer_ = new QTimer(this);
    // Runs on the UI thread and polls what the worker and the camera have reached.
    // firstFrameLogged_ and webcamEnded_ keep each event to one log line, and workerDone() looks
    // at the latter so as not to log the camera's end again.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (bar_)
            bar_->update();
        if (frame_)
            frame_->setState(state_);
        checkBar(false);
        if (!firstFrameLogged_ && control_.framesWritten.load() > 0) {
            firstFrameLogged_ = true;
            RecorderLog(QStringLiteral("first frame"));
        }
        if (camera_ && camera_->ended() && webcamEnded_.isEmpty()) {
            webcamEnded_ = camera_->endText();
            RecorderLog(QStringLiteral("webcam: %1").arg(webcamEnded_));
        }
    });
    timer_->start(250);

    if (env.hotkeys) {
        // Whether another program holds the keys does not matter: the bar works without them.
        env.hotkeys->registerHotkeys({{kRecorderPauseHotkeyId, HotkeyShift | kVkF9},
                                      {kRecorderStopHotkeyId, HotkeyShift | kVkF10}});
        connect(env.hotkeys, &HotkeyRegistrar::hotkeyPressed, this, &Recorder::onHotkey);
    }

    // A recorder opened with the webcam on presses the camera button once.
    if (TheSettings().Webcam)
        setWebcam(true);
}

Recorder::~Recorder()
{
    // Normally the worker has reported before; when the program ends mid-recording, the file
    // is closed as it stands (it stays playable).
    control_.stopRequested.store(true);
    // The flag is set before the source is stopped, so that a worker woken from its wait finds the
    // request already there.
    if (source_)
        source_->stop();
    // Destroying a std::thread that is still joinable ends the program, and the worker uses
    // members of this object, so it must be finished before they go.
    if (worker_.joinable())
        worker_.join();
    release();
    if (bar_)
        bar_->deleteLater();
    if (frame_)
        frame_->deleteLater();
}

// Ends everything visible and shared, once, however often it is called: close(), workerDone() and
// the destructor all come through here. No worker may be running at this point, since the camera
// it reads is closed.
void Recorder::release()
{
    if (released_)
        return;
    released_ = true;
    // Nothing of it ticks, repairs or shows any more once it has ended.
    timer_->stop();
    // The keys are free again, and the recorder gone for everyone, as soon as it ends (its
    // object itself goes a little later, from the event loop).
    if (env_.hotkeys) {
        disconnect(env_.hotkeys, nullptr, this, nullptr);
        env_.hotkeys->unregisterHotkey(kRecorderPauseHotkeyId);
        env_.hotkeys->unregisterHotkey(kRecorderStopHotkeyId);
    }
    if (bar_)
        bar_->hide();
    if (frame_)
        frame_->hide();
    // At once: the preview reads the camera, which goes with the recorder.
    delete preview_;
    // The worker has been joined (or never ran): nothing reads the camera any more.
    if (camera_)
        camera_->close();
    if (g_recorder == this)
        g_recorder = nullptr;
}

OVRecBar* Recorder::bar() const
{
    return bar_;
}

OVRecFrame* Recorder::frame() const
{
    return frame_;
}

// Frame and bar are told before the signal goes out, so listeners find them already in the new
// state. Setting the same state again emits nothing.
void Recorder::setState(RecorderState s)
{
    if (s == state_)
        return;
    state_ = s;
    if (frame_)
        frame_->setState(s);
    if (bar_)
        bar_->update();
    emit stateChanged(s);
}

void Recorder::raiseBar()
{
    if (bar_) {
        bar_->show();
        bar_->raise();
    }
}

void Recorder::checkBar(bool created)
{
    // The bar is left alone while it is hidden on purpose during the countdown, and while the left
    // button is down, since the user may just be dragging it.
    if (!bar_ || released_ || state_ == RecorderState::Countdown || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    ScreenPlatform& platform = *env_.platform;
    const QList<QRect> monitors = platform.monitorRects();
    const QRect was = bar_->geometry();
    const double visible = VisibleFraction(was, monitors);
    const bool shown = bar_->isVisible() && !bar_->isMinimized();
    // A little overhang is accepted: a visible fraction of 0.99 leaves the bar where it is, 0.95
    // has it moved. A hidden or minimized bar is repaired whatever its position.
    if (shown && visible > 0.98)
        return;
    const QRect work = WorkAreaAt(platform, area_.center());
    const QPoint to = RepairedBarPosition(area_, work, bar_->size(), bar_->ui());
    bar_->move(ToLogical(QRect(to, bar_->size())).topLeft());
    bar_->show();
    bar_->raise();
    // Repairs go on without limit, but only the first ten are logged, as the check runs four times
    // a second.
    if (barFixes_++ < 10)
        RecorderLog(QStringLiteral("bar fixed (%1): was %2 shown=%3 visible=%4 -> %5,%6")
                        .arg(created ? QStringLiteral("created") : QStringLiteral("check"), RectText(was))
                        .arg(shown ? 1 : 0)
                        .arg(visible, 0, 'f', 2)
                        .arg(to.x())
                        .arg(to.y()));
}

void Recorder::begin()
{
    if (state_ != RecorderState::Idle)
        return;
    Settings& s = TheSettings();
    if (s.RecCountdown) {
        setState(RecorderState::Countdown);
        if (bar_)
            bar_->hide();
        if (frame_)
            frame_->hide();
        // The recorder can be destroyed while the countdown runs. The guarded pointer is then null
        // and no member may be touched any more.
        QPointer<Recorder> self(this);
        // The delay is held to 1 to 60 seconds: a setting of 0 counts one second, 90 counts sixty.
        const bool counted = RunCountdown(std::clamp(s.RecDelay, 1, 60), env_.platform);
        if (!self)
            return;
        if (!counted) {
            close();
            return;
        }
        if (frame_)
            frame_->show();
        if (bar_)
            bar_->show();
        // Back to Idle, so that the bar checks work again and a frame source that fails to open
        // does not leave the recorder in Countdown.
        setState(RecorderState::Idle);
    }
    SaveSettings();
    // The name is made after the countdown, so its time is that of the recording's start and not
    // of the button press.
    outputPath_ = CaptureFilePath(s, isGif_ ? QStringLiteral(".gif") : QStringLiteral(".mp4"), QString(),
                                  QDateTime::currentDateTime(), 0);
    startWorker();
}

// Copies the settings into a job, so changes made later do not reach the running recording. What
// can still change, such as pause, stop and the circle's visibility, goes through control_.
void Recorder::startWorker()
{
    const Settings& s = TheSettings();
    RecordingJob job;
    job.path = outputPath_;
    job.fallbackFolder = DataFolder();
    job.isGif = isGif_;
    // GIFs are held to 2 to 30 frames per second and MP4s to 5 to 60, so a setting of 120 records
    // an MP4 at 60.
    job.fps = isGif_ ? std::clamp(s.GifFps, 2, 30) : std::clamp(s.Fps, 5, 60);
    job.area = area_.size();
    job.overlays.drawCursor = s.RecCursor;
    job.overlays.highlightClicks = s.Clicks;
    job.overlays.cursorHalo = s.CursorHalo;
    job.audio.microphone = s.Mic;
    job.audio.micId = s.MicId;
    job.audio.noiseReduce = s.NoiseReduce;
    job.audio.systemAudio = s.SysAudio;
    job.audio.speakerId = s.SpkId;
    // The job gets bare pointers into this object. They stay valid because the camera is closed
    // only after the worker is joined. A camera that is off now cannot be added to this recording
    // later.
    if (webcamRunning()) {
        job.overlays.camera = camera_.get();
        job.overlays.webcamVisible = &control_.webcamVisible;
        job.overlays.camSize = s.CamSize;
        job.overlays.camPos = s.CamPos;
    }

    ScreenPlatform& platform = *env_.platform;
    FrameSourceOptions o;
    o.area = area_;
    o.cursor = job.overlays.anyPointer() && platform.supports(ScreenFeature::PointerInGrabs) ? FrameCursor::Reported
                                                                                             : FrameCursor::Hidden;
    o.buffers = 2; // an MP4's frames are converted right after their grab, a GIF's copied
    o.opaque = isGif_; // the video encoder reads colour only
    Result<std::unique_ptr<FrameSource>> opened = platform.openFrameSource(o);
    if (!opened.ok()) {
        RecorderLog(QStringLiteral("frame source: %1").arg(opened.error));
        // The failure takes the same way out as a finished recording. workerDone() finds no thread
        // to join and reports the message.
        RecordingOutcome failed;
        failed.message = opened.error;
        workerDone(failed);
        return;
    }
    source_ = std::move(opened.value);
    clock_ = MakeSteadyRecordingClock(*source_);
    // A GIF has no sound, and with both sources off none is needed either: audio_ then stays null
    // and the worker is handed a null feed.
    if (!isGif_ && (s.Mic || s.SysAudio))
        audio_ = MakeAudioFeed();
    RecorderLog(QStringLiteral("recording %1 at %2 fps to %3").arg(isGif_ ? QStringLiteral("GIF") : QStringLiteral("MP4")).arg(job.fps).arg(outputPath_));
    setState(RecorderState::Recording);
    QPointer<Recorder> self(this);
    // The job is copied into the thread, but source, clock, control and audio feed are used in
    // place, so they must not be replaced or destroyed before the join. The outcome is posted as a
    // queued call because workerDone() joins this very thread and touches windows, which only the
    // UI thread may do.
    worker_ = std::thread([this, job] {
        const RecordingOutcome outcome = RunRecording(job, *source_, *clock_, control_, audio_.get());
        // Back to the UI thread; the recorder joins this thread there before it goes.
        QMetaObject::invokeMethod(this, [this, outcome] { workerDone(outcome); }, Qt::QueuedConnection);
    });
}

void Recorder::togglePause()
{
    if (state_ != RecorderState::Recording && state_ != RecorderState::Paused)
        return;
    const bool pause = state_ == RecorderState::Recording;
    control_.paused.store(pause);
    setState(pause ? RecorderState::Paused : RecorderState::Recording);
}

// Before the recording has begun there is nothing to save, so the recorder simply closes.
// Afterwards this only asks the worker to end; the rest happens in workerDone().
void Recorder::requestStop(bool discard)
{
    if (state_ == RecorderState::Saving)
        return;
    if (!hasBegun()) {
        close();
        return;
    }
    // Set before stopRequested, so that a worker which sees the stop also sees whether the result
    // is to be kept.
    control_.discard.store(discard);
    control_.stopRequested.store(true);
    // Wakes the worker from its wait for the next frame.
    if (source_)
        source_->stop();
    setState(RecorderState::Saving);
}

void Recorder::closeOrDiscard()
{
    if (state_ == RecorderState::Saving)
        return;
    if (!hasBegun()) {
        close();
        return;
    }
    // The recording goes on behind the question and may end, taking the recorder with it, before
    // the answer comes. If it has only reached Saving by then, requestStop() ignores a yes.
    QPointer<Recorder> self(this);
    bool yes;
    if (confirmDiscard) {
        yes = confirmDiscard();
    } else {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Orvello"), QStringLiteral("Discard this recording?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        yes = box.exec() == QMessageBox::Yes;
    }
    if (self && yes)
        requestStop(true);
}

void Recorder::stopOrCancel()
{
    if (state_ == RecorderState::Saving)
        return;
    requestStop(false);
}

void Recorder::onHotkey(int id)
{
    if (state_ == RecorderState::Saving || state_ == RecorderState::Countdown)
        return;
    // One key serves as start and pause: in Idle it begins the recording, later it pauses or
    // resumes.
    if (id == kRecorderPauseHotkeyId) {
        if (hasBegun())
            togglePause();
        else
            begin();
    } else if (id == kRecorderStopHotkeyId) {
        requestStop(false);
    }
}

// Before the start this flips the saved setting. During a recording it only mutes or unmutes a
// source that is active, for this recording alone, and the setting stays as it was.
void Recorder::toggleSound(AudioSource source)
{
    if (isGif_ || state_ == RecorderState::Saving)
        return;
    const bool mic = source == AudioSource::Microphone;
    if (!hasBegun()) {
        Settings& s = TheSettings();
        (mic ? s.Mic : s.SysAudio) = !(mic ? s.Mic : s.SysAudio);
        SaveSettings();
    } else if (soundActive(source)) {
        bool& muted = mic ? micMuted_ : speakerMuted_;
        muted = !muted;
        if (audio_)
            audio_->setMuted(source, muted);
    }
    if (bar_)
        bar_->update();
}

// Before the start this is the setting, afterwards what is really heard: a microphone switched on
// in the settings but not active in the recording counts as off.
bool Recorder::soundOn(AudioSource source) const
{
    const bool mic = source == AudioSource::Microphone;
    if (!hasBegun())
        return mic ? TheSettings().Mic : TheSettings().SysAudio;
    return soundActive(source) && !(mic ? micMuted_ : speakerMuted_);
}

bool Recorder::soundActive(AudioSource source) const
{
    return source == AudioSource::Microphone ? control_.micActive.load() : control_.systemAudioActive.load();
}

// The way out when no worker has run. closing_ is shared with workerDone(), so finished() is
// emitted once, here with an empty outcome. Deletion is deferred because callers such as begin()
// are still on the stack.
void Recorder::close()
{
    if (closing_)
        return;
    closing_ = true;
    release();
    RecordingOutcome none;
    emit finished(none);
    deleteLater();
}

void Recorder::workerDone(const RecordingOutcome& outcome)
{
    if (closing_)
        return;
    closing_ = true;
    // The wait is short, since posting the outcome is the last thing the thread does.
    if (worker_.joinable())
        worker_.join();
    RecorderLog(QStringLiteral("finished: %1, %2 frames, %3 dropped, %4 s%5")
                    .arg(control_.discard.load() ? QStringLiteral("discarded")
                         : outcome.ok            ? QStringLiteral("saved")
                                                 : QStringLiteral("failed"))
                    .arg(outcome.frames)
                    .arg(outcome.dropped)
                    .arg(outcome.seconds, 0, 'f', 2)
                    .arg(outcome.message.isEmpty() ? QString() : QStringLiteral(": ") + outcome.message));
    if (outcome.ok && !control_.discard.load())
        RecorderLog(QStringLiteral("file: %1").arg(outcome.path));
    RecordingOutcome result = outcome;
    // Has to be asked before release() closes the camera. The note is added to a saved result
    // only, on a line of its own if there is a message already; a failed one keeps just its own
    // reason.
    if (camera_ && camera_->ended()) {
        if (webcamEnded_.isEmpty())
            RecorderLog(QStringLiteral("webcam: %1").arg(camera_->endText()));
        if (result.ok)
            result.message += QString(result.message.isEmpty() ? QString() : QStringLiteral("\n")) +
                              QStringLiteral("The webcam stopped during the recording; its last picture stayed in the circle.");
    }
    release();
    const bool discarded = control_.discard.load();
    // Emitted after release(), when current() is already null, so a listener can open the next
    // recorder straight away.
    emit finished(result);
    SaveSettings();
    FinishRecording(result, discarded, TheSettings(), env_.hooks);
    deleteLater();
}

OVCamPreview* Recorder::preview() const
{
    return preview_;
}

bool Recorder::webcamRunning() const
{
    return camera_ && camera_->running();
}

// Once recording, a hidden circle counts as off although the camera keeps running behind it.
bool Recorder::webcamOn() const
{
    if (!hasBegun())
        return webcamRunning();
    return webcamRunning() && control_.webcamVisible.load();
}

// An area 3840 wide with an output 1920 wide gives 0.5. An output wider than the area still counts
// as 1.0. The division is sound because Open() refuses an empty area.
double Recorder::outputScale() const
{
    const QSize out = isGif_ ? GifOutputSize(area_.size()) : Mp4OutputSize(area_.size());
    return std::min(1.0, double(out.width()) / area_.width());
}

void Recorder::warn(const QString& text)
{
    if (env_.warn) {
        env_.warn(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Orvello"), text, QMessageBox::Ok, bar_);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (bar_) {
        // Above the bar (or below it at the top of the screen), not over it: the bar stays above
        // every window and would hide the box's button.
        box.adjustSize();
        const QRect b = bar_->frameGeometry();
        const int gap = Scaled(12, bar_->ui());
        int y = b.top() - box.height() - gap;
        // With the bar's top at 60, a box 120 high and a gap of 12, y would be -72, so the box
        // goes under the bar.
        if (y < 0)
            y = b.bottom() + gap;
        box.move(b.center().x() - box.width() / 2, y);
    }
    box.exec();
}

void Recorder::toggleWebcam()
{
    if (state_ == RecorderState::Saving || state_ == RecorderState::Countdown)
        return;
    if (hasBegun()) {
        if (!webcamRunning())
            return;
        const bool visible = !control_.webcamVisible.load();
        // The worker's overlays hold a pointer to this flag, so the circle goes or returns in the
        // recording while the camera stays open and can be shown again without a delay for opening
        // it.
        control_.webcamVisible.store(visible);
        if (preview_)
            preview_->setOverlayVisible(visible);
    } else {
        setWebcam(!webcamRunning());
    }
    if (bar_)
        bar_->update();
}

// Before recording: opens or closes the camera with its preview, and remembers the choice.
void Recorder::setWebcam(bool on)
{
    Settings& s = TheSettings();
    if (!on) {
        // The preview goes first, because its timer reads the camera through a bare pointer.
        delete preview_;
        if (camera_)
            camera_->close();
        s.Webcam = false;
        SaveSettings();
        return;
    }
    // The camera is asked for a picture about the size its circle is shown at.
    const double scale = outputScale();
    // At least 16 pixels each way, so a tiny area still yields a usable size: 20 pixels at a scale
    // of 0.5 would be 10 and become 16.
    const QSize out(std::max(16, int(area_.width() * scale)), std::max(16, int(area_.height() * scale)));
    const QRect circle = WebcamRect(out.width(), out.height(), s.CamSize, s.CamPos);
    CameraOptions o;
    o.deviceId = s.CamId;
    const QSize want = CameraSizeFor(circle.width());
    o.width = want.width();
    o.height = want.height();
    if (!camera_)
        camera_ = std::make_unique<CameraCapture>();
    if (!camera_->open(o)) {
        const QString why = camera_->errorText();
        RecorderLog(QStringLiteral("webcam: %1").arg(why));
        // Switched off and saved before the warning, which can block until it is dismissed. The
        // next recorder then does not try the same camera again by itself.
        s.Webcam = false;
        SaveSettings();
        warn(why);
        return;
    }
    RecorderLog(QStringLiteral("webcam: %1").arg(camera_->deviceId()));
    s.Webcam = true;
    SaveSettings();
    preview_ = new OVCamPreview(camera_.get());
    // The rectangle is computed in device pixels and converted here; the preview's own place()
    // would set it unconverted.
    preview_->setGeometry(ToLogical(WebcamPreviewRect(area_, scale, s.CamSize, s.CamPos)));
    preview_->show();
}
