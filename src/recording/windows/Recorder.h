#pragma once
// The live state of one screen recording, MP4 or GIF, from the moment the user picks an area
// until the file is written and handed on. At most one recorder exists in the process; it lives
// on the UI thread and owns the border around the area (OVRecFrame), the control bar (OVRecBar),
// the recorder hotkeys (Shift+F9, Shift+F10 under ids 20 and 21), the frame source and the
// worker thread (RecordingWorker.h).
//
// States: idle (border dashed, bar waiting) → [countdown] → recording ⇄ paused → saving → gone.
// Idle ends by the close button, Shift+F10 or a cancelled countdown; recording ends when the
// worker has seen the stop flag, finished the file and posted its outcome back to the UI thread.
//
// Left out of the recorded frames: the border lies outside the area (the area grown by 3 pixels,
// within the screen: an area reaching the screen's edges has none) and the bar is placed outside
// it where the monitor has room. Nothing relies on a compositor: a window over the area is
// shaped, never transparent. X11 has no way to exclude a window
// from screen copies, so a bar that must sit inside the area (an area filling its monitor) is
// recorded too.
#include "recording/AfterRecording.h"
#include "recording/RecordingWorker.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>
#include <thread>

class ScreenPlatform;
class HotkeyRegistrar;
class FrameSource;
class CameraCapture;
class OVCamPreview;
class OVRecFrame;
class OVRecBar;
class QTimer;

enum class RecorderState { Idle, Countdown, Recording, Paused, Saving };

// What a recorder needs from the program; kept by the caller for the program's life.
struct RecorderEnv {
    ScreenPlatform* platform = nullptr;
    HotkeyRegistrar* hotkeys = nullptr;  // none: the bar and tray still work
    RecorderHooks hooks;
    // Test seam: picks the area instead of the selection overlay (null: the Selection setting).
    std::function<QRect(bool isGif)> pickArea;
    // Test seam: a warning for the user, such as why the webcam did not open (null: a warning
    // box over the bar).
    std::function<void(const QString& text)> warn;
};

constexpr int kRecorderPauseHotkeyId = 20;  // Shift+F9
constexpr int kRecorderStopHotkeyId = 21;   // Shift+F10

class Recorder : public QObject {
    Q_OBJECT
public:
    // The recorder of the process, or null.
    static Recorder* current();
    // Chooses the area and opens a recorder on it (recording does not begin yet). With a
    // recorder already open, its bar is brought forward and the call returns false; a cancelled
    // or too small area returns false silently.
    static bool Open(bool isGif, RecorderEnv& env);

    ~Recorder() override;

    RecorderState state() const { return state_; }
    bool isGif() const { return isGif_; }
    bool hasBegun() const { return state_ != RecorderState::Idle && state_ != RecorderState::Countdown; }
    double elapsedSeconds() const { return control_.elapsedSeconds.load(); }
    QRect area() const { return area_; }
    QString outputPath() const { return outputPath_; }
    const RecordingControl& control() const { return control_; }
    OVRecBar* bar() const;
    OVRecFrame* frame() const;

    // Record button, Shift+F9 before recording; ignored once begun.
    void begin();
    // Pause button; only while recording or paused.
    void togglePause();
    // While recording: stop (discarding the file when asked) and let the worker finish; before
    // recording: close at once.
    void requestStop(bool discard);
    // The close button: before recording closes; while recording asks whether to discard.
    void closeOrDiscard();
    // The tray's "Stop recording" / "Cancel recording": stop and save, or close.
    void stopOrCancel();
    // Hotkey ids 20 and 21.
    void onHotkey(int id);
    // Brings the bar to the front.
    void raiseBar();
    // Microphone and speaker buttons: before recording they switch the Mic / SysAudio settings,
    // while recording they mute and unmute a running capture.
    void toggleSound(AudioSource source);
    bool soundOn(AudioSource source) const;
    bool soundActive(AudioSource source) const;

    // The camera button. Before recording it opens or closes the webcam (CamId) and remembers
    // the choice in the Webcam setting; a camera that does not open is explained in a warning
    // and the setting goes back to off. While recording it shows or hides the circle in the
    // frames that follow; the camera keeps running.
    void toggleWebcam();
    // Before recording: the webcam is open. While recording: the circle is being drawn.
    bool webcamOn() const;
    // The camera runs (it opened before recording and has not been closed).
    bool webcamRunning() const;
    const CameraCapture* camera() const { return camera_.get(); }
    OVCamPreview* preview() const;

    // Test seam: the confirmation asked before discarding (default: a Yes/No box).
    std::function<bool()> confirmDiscard;

signals:
    void stateChanged(RecorderState state);
    // The recorder is about to go; `outcome` is the worker's (frames 0 when it never began).
    void finished(const RecordingOutcome& outcome);

private:
    Recorder(bool isGif, const QRect& area, RecorderEnv& env);
    void setState(RecorderState s);
    void startWorker();
    void workerDone(const RecordingOutcome& outcome);
    void close();
    void release();
    void checkBar(bool created);
    void setWebcam(bool on);
    double outputScale() const;
    void warn(const QString& text);

    bool isGif_;
    QRect area_;
    RecorderEnv& env_;
    RecorderState state_ = RecorderState::Idle;
    RecordingControl control_;
    QString outputPath_;
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<RecordingClock> clock_;
    std::unique_ptr<AudioFeed> audio_;
    std::unique_ptr<CameraCapture> camera_;
    QPointer<OVCamPreview> preview_;
    QString webcamEnded_; // why the camera stopped delivering while recording, once logged
    std::thread worker_;
    QPointer<OVRecFrame> frame_;
    QPointer<OVRecBar> bar_;
    QTimer* timer_ = nullptr;
    int barFixes_ = 0;
    bool micMuted_ = false, speakerMuted_ = false;
    bool closing_ = false;
    bool released_ = false;
    bool firstFrameLogged_ = false;
    friend class OVRecBar;
};
