#include "platform/FrameSourceX11.h"

#include "platform/X11Copy.h"
#include "platform/quick/ScreenPixels.h"
#include "platform/quick/XcbScreen.h"

#include <QRegion>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <new>

namespace {

class X11FrameSource final : public FrameSource {
public:
    explicit X11FrameSource(const FrameSourceOptions& o)
        : FrameSource(o), stride_(size_t(o.area.width()) * 4), frameBytes_(stride_ * size_t(o.area.height())),
          shapes_(size_t(o.buffers))
    {
    }

    ~X11FrameSource() override
    {
        shm_.release();
        if (c_) xcb_disconnect(c_);
    }

    // Connects and sets up the buffers; an error text, empty on success.
    QString open(const QByteArray& display, bool allowShm)
    {
        c_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(c_))
            return QStringLiteral("Cannot open the X display \"%1\" for recording.")
                .arg(QString::fromLocal8Bit(display.isEmpty() ? qgetenv("DISPLAY") : display));
        // The same screen the platform reads: the first one.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        monitorList_ = XcbHasMonitorList(c_);
        if (options().cursor != FrameCursor::Hidden && !ServerHasCursorImage(c_))
            return QStringLiteral("The mouse pointer cannot be recorded on this display.");
        // The segment holds every buffer and, behind them, room for the part of the area on the
        // monitors when the area reaches beyond them: it never has to grow, so frames already
        // handed out stay where they are. Pages of the spare room are only touched when used.
        const size_t buffers = size_t(options().buffers);
        useShm_ = allowShm && ServerHasShm(c_) && shm_.ensure(c_, frameBytes_ * (buffers + 1));
        if (!useShm_) {
            heap_.reset(new (std::nothrow) uint8_t[frameBytes_ * buffers]);
            if (!heap_) return QStringLiteral("Not enough memory for the frame buffers.");
        }
        readLayout();
        return {};
    }

protected:
    Status grabInto(Frame& out, int buffer) override
    {
        if (xcb_connection_has_error(c_)) return Status::Fail(QStringLiteral("The connection to the X display was lost."));
        const QRect area = options().area;
        uint8_t* dst = bufferAt(buffer);
        // A failed copy usually means the screen changed size: read the layout again and retry once.
        for (int attempt = 0;; ++attempt) {
            if (copyScreen(dst, buffer, out)) break;
            if (attempt > 0) return Status::Fail(QStringLiteral("The X server did not hand out the screen contents."));
            readLayout();
        }
        out.pixels = reinterpret_cast<uint32_t*>(dst);
        out.width = area.width();
        out.height = area.height();
        out.strideBytes = int(stride_);
        return Status::Ok();
    }

private:
    uint8_t* bufferAt(int i) const { return (useShm_ ? shm_.data() : heap_.get()) + frameBytes_ * size_t(i); }

    // Which part of the area lies on the monitors now.
    void readLayout()
    {
        XcbReply geo(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const int w = geo ? geo->width : screen->width_in_pixels, h = geo ? geo->height : screen->height_in_pixels;
        shown_ = ShownPart(options().area, MonitorRects(c_, root_, w, h, monitorList_));
        src_ = shown_.boundingRect();
        direct_ = shown_ == QRegion(options().area);
    }

    // The picture of the area into dst, and the pointer as the options ask; false when the
    // server refused the copy.
    bool copyScreen(uint8_t* dst, int buffer, Frame& out)
    {
        const QRect area = options().area;
        const FrameCursor cursor = options().cursor;
        // Both requests go out before either answer is read: one round trip for picture and pointer.
        // An area wholly on the monitors lands in its buffer directly; otherwise in the spare room.
        const uint32_t offset = uint32_t(frameBytes_ * size_t(direct_ ? buffer : options().buffers));
        const auto x = int16_t(src_.x()), y = int16_t(src_.y());
        const auto w = uint16_t(src_.width()), h = uint16_t(src_.height());
        xcb_shm_get_image_cookie_t shmCookie{};
        xcb_get_image_cookie_t plainCookie{};
        if (!src_.isEmpty()) {
            if (useShm_)
                shmCookie = xcb_shm_get_image(c_, root_, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shm_.id(), offset);
            else
                plainCookie = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, w, h, ~0u);
        }
        xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
        xcb_query_pointer_cookie_t buttonsCookie{};
        if (cursor != FrameCursor::Hidden) {
            cursorCookie = xcb_xfixes_get_cursor_image(c_);
            buttonsCookie = xcb_query_pointer(c_, root_);
        }

        bool ok = true;
        const uint8_t* data = nullptr;
        XcbReply<xcb_get_image_reply_t> plain(nullptr);
        if (!src_.isEmpty() && useShm_) {
            XcbReply r(xcb_shm_get_image_reply(c_, shmCookie, nullptr));
            ok = bool(r);
            data = shm_.data() + offset;
        } else if (!src_.isEmpty()) {
            plain = XcbReply(xcb_get_image_reply(c_, plainCookie, nullptr));
            ok = plain && size_t(xcb_get_image_data_length(plain.p)) >= size_t(w) * h * 4;
            data = ok ? xcb_get_image_data(plain.p) : nullptr;
        }
        // Read even when the copy failed, so no answer is left behind on the connection.
        XcbReply<xcb_xfixes_get_cursor_image_reply_t> pointer(
            cursor != FrameCursor::Hidden ? xcb_xfixes_get_cursor_image_reply(c_, cursorCookie, nullptr) : nullptr);
        XcbReply<xcb_query_pointer_reply_t> held(
            cursor != FrameCursor::Hidden ? xcb_query_pointer_reply(c_, buttonsCookie, nullptr) : nullptr);
        if (!ok) return false;
        if (held) {
            if (held->mask & XCB_BUTTON_MASK_1) out.buttons |= Frame::kLeftButton;
            if (held->mask & XCB_BUTTON_MASK_3) out.buttons |= Frame::kRightButton;
        }

        if (direct_ && data == dst) {
            if (options().opaque)
                MakeOpaqueInPlace(reinterpret_cast<uint32_t*>(dst), frameBytes_ / 4);
        }
        else if (direct_)
            CopyOpaque(reinterpret_cast<const uint32_t*>(data), reinterpret_cast<uint32_t*>(dst), frameBytes_ / 4);
        else
            ComposeArea(data, src_, shown_, area, dst, stride_);

        if (pointer) {
            out.pointerKnown = true;
            out.pointer = QPoint(pointer->x - area.x(), pointer->y - area.y());
            if (cursor == FrameCursor::Drawn) {
                DrawPointer(pointer.p, area, dst, stride_);
            } else if (cursor == FrameCursor::Reported) {
                // One picture per buffer: a frame's picture lasts as long as its pixels.
                PointerShape& s = shapes_[size_t(buffer)];
                if (s.pixels.empty() || s.serial != pointer->cursor_serial) {
                    const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(pointer.p);
                    s.width = pointer->width;
                    s.height = pointer->height;
                    s.hotspot = QPoint(pointer->xhot, pointer->yhot);
                    s.serial = pointer->cursor_serial;
                    s.pixels.assign(px, px + size_t(pointer->width) * pointer->height);
                }
                out.shape = &s;
            }
        }
        return true;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool monitorList_ = false;
    bool useShm_ = false;
    const size_t stride_;
    const size_t frameBytes_;
    ShmSegment shm_;
    std::unique_ptr<uint8_t[]> heap_; // the buffers when there is no shared memory
    QRegion shown_;
    QRect src_;
    bool direct_ = false;
    std::vector<PointerShape> shapes_;
};

} // namespace

Result<std::unique_ptr<FrameSource>> OpenX11FrameSource(const QByteArray& display, bool allowSharedMemory,
                                                       const FrameSourceOptions& options)
{
    using R = Result<std::unique_ptr<FrameSource>>;
    auto source = std::make_unique<X11FrameSource>(options);
    if (const QString why = source->open(display, allowSharedMemory); !why.isEmpty()) return R::Fail(why);
    return R::Ok(std::move(source));
}
