#pragma once
// How one canvas shows its document: the zoom and the offset, the mapping between image and
// screen coordinates, the zoom steps, fitting and the rules that keep the image in sight.
//
// Screen coordinates are the canvas's device pixels, so zoom 1 shows one image pixel on one
// device pixel whatever the monitor's scale (a capture looks exactly as it did on screen).
// Sizes written for a 96 DPI screen are multiplied by `displayScale` (see dpi()).
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <array>

constexpr float kViewMinZoom = 0.05f;
constexpr float kViewMaxZoom = 16.0f;
// The stops of zoom in / zoom out.
constexpr std::array<float, 17> kZoomSteps{0.05f, 0.1f, 0.125f, 0.25f, 0.33f, 0.5f, 0.67f, 0.75f, 1.0f,
                                           1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f};
// Ctrl+wheel changes the zoom by this factor per step.
constexpr float kWheelZoomFactor = 1.15f;

// The scroll bar ranges of one axis: the offset may go from minimum to maximum; page is the
// client size. minimum == maximum when the image is centred (no scrolling).
struct ScrollRange {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
};

class View {
public:
    float zoom = 1.0f;            // screen pixels per image pixel
    float offsetX = 0, offsetY = 0; // screen position of image pixel (0, 0)

    void setClientSize(QSize size) { client_ = size; }
    QSize clientSize() const { return client_; }
    void setImageSize(QSize size) { image_ = size; }
    QSize imageSize() const { return image_; }
    void setDisplayScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
    double displayScale() const { return scale_; }
    // n device-independent pixels in screen pixels, rounded.
    int dpi(double n) const;

    QPointF toImage(QPointF screen) const { return (screen - QPointF(offsetX, offsetY)) / zoom; }
    QPointF toScreen(QPointF image) const { return image * zoom + QPointF(offsetX, offsetY); }
    QRectF toScreen(const QRectF& image) const;
    QRectF toImage(const QRectF& screen) const;
    QPointF centre() const { return QPointF(client_.width() / 2.0, client_.height() / 2.0); }

    // Sets the zoom (limited to kViewMinZoom…kViewMaxZoom) keeping the image point under `anchor`
    // where it is, then clampView.
    void zoomTo(float z, QPointF anchor);
    // The next step above (in) or below (out) the current zoom, anchored at the centre. False
    // past the ends of the step list (nothing changes).
    bool zoomStep(bool in);
    void actualSize() { zoomTo(1.0f, centre()); }
    // The largest zoom up to 1 that shows the whole image with 30 device-independent pixels
    // around it, then clampView. False (nothing changes) while the client is 9 pixels or less in
    // either direction, or there is no image.
    bool fitToWindow();
    // True when the zoom and offset are what fitToWindow would set for the current client and
    // image sizes (the user has not zoomed or scrolled since the last fit).
    bool isFitted() const;
    // Per axis: centres the image when it fits with a margin of 40 device-independent pixels on
    // both sides, else keeps the offset within [client − size − margin, margin].
    void clampView();
    // Moves the image by (dx, dy) screen pixels, then clampView.
    void scrollBy(float dx, float dy);

    ScrollRange horizontalRange() const;
    ScrollRange verticalRange() const;

private:
    QSize client_;
    QSize image_;
    double scale_ = 1.0;
};
