#pragma once
// The GIF viewer: one window per file that plays an animated GIF with its own frame timing,
// steps through it frame by frame while paused and hands the shown frame to a new editor window.
// Frames are decoded on demand (GifFrameDecoder), so a long animation holds only the frames it
// showed last.
#include "common/Status.h"
#include "gif/GifPlayback.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;

class OVGifView final : public QWidget {
    Q_OBJECT
public:
    OVGifView(const QString& path, std::unique_ptr<GifFrameDecoder> decoder, QWidget* parent = nullptr);
    ~OVGifView() override;

    const QString& path() const { return path_; }
    int frameIndex() const { return index_; }
    int frameCount() const { return decoder_->frameCount(); }
    bool playing() const { return playing_; }
    const std::vector<int>& delaysMs() const { return delays_; }
    // The picture on the screen (the last frame that could be decoded).
    const QImage& shownFrame() const { return shown_; }
    QString barText() const { return GifBarText(index_, delays_); }
    // The interval the timer is armed with, 0 when it is not running.
    int armedIntervalMs() const;
    // The client width at which the bar's text fits between the buttons.
    int barWidthNeeded() const;

    void setPlaying(bool playing);
    void togglePlaying() { setPlaying(!playing_); }
    // Shows frame `index` modulo the frame count.
    void showFrame(int index);
    void stepBack() { showFrame(index_ - 1); }
    void stepForward() { showFrame(index_ + 1); }
    // Pauses, puts the shown frame on white and opens it in a new editor window named after the
    // file and the frame number.
    void editThisFrame();
    void showInFolder();
    void openWith();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rearm();
    void updateButtons();
    QRect pictureArea() const;

    QString path_;
    std::unique_ptr<GifFrameDecoder> decoder_;
    std::vector<int> delays_;
    int index_ = 0;
    bool playing_ = true;
    QImage shown_;
    QTimer timer_;
    GifViewerMetrics metrics_;
    QPushButton* play_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* folder_ = nullptr;
    QPushButton* openWith_ = nullptr;
};

// Opens `path` in a new viewer window, sized for the monitor under the pointer, shown, playing and
// brought to the front. The error says why the file cannot be shown (nothing is shown then).
Result<OVGifView*> OpenGifViewerQuietly(const QString& path);
// The same, showing "Couldn't open " + the file name (a warning) when it fails; null then.
OVGifView* OpenGifViewer(const QString& path);
// OpenGifViewerQuietly as the editor's open command takes it (EditorHooks::openAnimatedGif).
Status OpenAnimatedGif(const QString& path);
