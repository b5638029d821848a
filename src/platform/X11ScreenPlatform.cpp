/*
 * Answers questions about an X11 screen over an XCB connection of its own: monitors, windows,
 * pointer and pixels. open makes the connection, checks the pixel format and looks up what the
 * server offers; the other methods rely on what it stored in Impl. A grab asks for the monitor
 * part of the area through shared memory, falls back to a plain image reply, and adds black areas
 * and the pointer afterwards. The buffers of a grab are kept for the next one and guarded by a
 * mutex. Window queries send their requests in batches and skip windows that vanish before the
 * answer.
 */
#include "platform/X11ScreenPlatform.h"

#include "common/NearestRect.h"
#include "common/Raster.h"
#include "platform/FrameSourceX11.h"
#include "platform/PointerEventsX11.h"
#include "platform/X11Copy.h"
#include "platform/quick/ScreenPixels.h"
#include "platform/quick/XcbScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>
#include <QMutexLocker>
#include <QRegion>
#include <QVector>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxTitle = 255;
constexpr int kMinWindowSide = 8; // windows of 7 pixels or less are not offered
// Both limits bound the walk in childRectsOf, which costs a round trip or more for each window it
// enters.
constexpr int kMaxChildDepth = 32;
constexpr int kMaxChildren = 4096;

} // namespace

// Holds the connection, what open learned about the server, and the buffers of a grab. Requests
// that fail leave empty replies, which the helpers below turn into empty values.
struct X11ScreenPlatform::Impl {
    xcb_connection_t* c = nullptr;
    QByteArray display;
    xcb_window_t root = 0;
    int rootW = 0, rootH = 0;
    bool randrMonitors = false;
    bool xfixes = false;
    bool shm = false;
    bool allowShm = true;

    struct Atoms {
        xcb_atom_t clientListStacking = 0, clientList = 0, frameExtents = 0, gtkFrameExtents = 0, wmState = 0,
                   wmStateHidden = 0, wmName = 0, utf8 = 0, supportingCheck = 0;
    } atom;

    // Everything below belongs to grabScreen and is guarded by grabMutex.
    QMutex grabMutex;
    ShmSegment shmSegment;
    QImage cache; // the pixels of the last grab, written again when nobody else holds them

    std::unique_ptr<PointerEventsX11> pointerEvents;

    ~Impl()
    {
        // The segment has to be detached while the connection is still there. Members are
        // destroyed only after this body, which would be after xcb_disconnect; release leaves
        // nothing behind for the second call made by the segment's own destructor.
        pointerEvents.reset();
        shmSegment.release();
        if (c) xcb_disconnect(c);
    }

    // A shared segment of at least bytes; false when shared memory cannot be had.
    bool ensureShm(size_t bytes)
    {
        if (!shm) return false;
        if (shmSegment.ensure(c, bytes)) return true;
        // A refusal by the server is final, so shm is switched off and usesSharedMemory() reports
        // false from then on. Other failures leave it on, and the next grab tries again.
        if (shmSegment.refused()) shm = false;
        return false;
    }

    // The 0 for only_if_exists creates a name the server does not know yet, so the atom stays
    // valid when a window manager that uses it starts later. A failed request gives 0, the "none"
    // atom.
    xcb_atom_t intern(const char* name)
    {
        XcbReply r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
        return r ? r->atom : 0;
    }

    QList<QRect> monitors() { return MonitorRects(c, root, rootW, rootH, randrMonitors); }

    // Reads from the start of the property without deleting it. longs counts 32-bit units, so 1
    // asks for one window id and 1 << 16 for up to 65536.
    XcbReply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t longs)
    {
        return XcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, longs), nullptr));
    }

    // True when a window manager that follows EWMH is running now (not just left its hints).
    bool windowManagerRunning()
    {
        auto r = property(root, atom.supportingCheck, XCB_ATOM_WINDOW, 1);
        if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4) return false;
        // The window named on the root must carry the same property pointing to itself. A hint
        // left by a manager that has ended normally names a window that is gone, so the second
        // read fails.
        const xcb_window_t check = *static_cast<xcb_window_t*>(xcb_get_property_value(r.p));
        auto again = property(check, atom.supportingCheck, XCB_ATOM_WINDOW, 1);
        return again && again->format == 32 && xcb_get_property_value_length(again.p) >= 4 &&
               *static_cast<xcb_window_t*>(xcb_get_property_value(again.p)) == check;
    }

    static QString titleFrom(const xcb_get_property_reply_t* r, bool utf8)
    {
        // Format 8 means the value is a string of bytes. A missing property has format 0 and gives
        // an empty title, which lets windowList try the older name.
        if (!r || r->format != 8) return {};
        const int len = xcb_get_property_value_length(r);
        const char* s = static_cast<const char*>(xcb_get_property_value(r));
        QString t = utf8 ? QString::fromUtf8(s, len) : QString::fromLatin1(s, len);
        return t.left(kMaxTitle);
    }

    // Reads any list of 32-bit values, so it serves window ids and atoms as well as numbers. The
    // length comes in bytes: 16 bytes make 4 values. A null reply or another format gives an empty
    // list.
    static QVector<uint32_t> cardinals(const xcb_get_property_reply_t* r)
    {
        QVector<uint32_t> v;
        if (!r || r->format != 32) return v;
        const int n = xcb_get_property_value_length(r) / 4;
        const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
        v = QVector<uint32_t>(p, p + n);
        return v;
    }
};

X11ScreenPlatform::X11ScreenPlatform() : d(std::make_unique<Impl>()) {}
X11ScreenPlatform::~X11ScreenPlatform() = default;

Result<std::unique_ptr<X11ScreenPlatform>> X11ScreenPlatform::open(const QByteArray& display, bool allowSharedMemory)
{
    using R = Result<std::unique_ptr<X11ScreenPlatform>>;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect reports failure through the connection object and not by returning null, and
    // that object has to be released with xcb_disconnect even then.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return R::Fail(QStringLiteral("Cannot open the X display \"%1\".")
                           .arg(QString::fromLocal8Bit(display.isEmpty() ? qgetenv("DISPLAY") : display)));
    }
    // From here on Impl owns the connection, so the early return for an unusual pixel format
    // closes it too.
    std::unique_ptr<X11ScreenPlatform> p(new X11ScreenPlatform);
    Impl& d = *p->d;
    d.c = c;
    d.display = display;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    d.root = screen->root;
    d.rootW = screen->width_in_pixels;
    d.rootH = screen->height_in_pixels;

    // Screen copies are read as 32-bit little-endian 0x00RRGGBB words.
    int bpp = 0;
    if (!UsualScreenPixels(setup, screen, bpp))
        return R::Fail(QStringLiteral("The X display uses a pixel format this program cannot read "
                                      "(depth %1, %2 bits per pixel).").arg(screen->root_depth).arg(bpp));

    d.allowShm = allowSharedMemory;
    // The server is not asked about shared memory when the caller does not want it.
    d.shm = allowSharedMemory && ServerHasShm(c);
    d.xfixes = ServerHasCursorImage(c);
    d.randrMonitors = XcbHasMonitorList(c);
    d.atom.clientListStacking = d.intern("_NET_CLIENT_LIST_STACKING");
    d.atom.clientList = d.intern("_NET_CLIENT_LIST");
    d.atom.frameExtents = d.intern("_NET_FRAME_EXTENTS");
    d.atom.gtkFrameExtents = d.intern("_GTK_FRAME_EXTENTS");
    d.atom.wmState = d.intern("_NET_WM_STATE");
    d.atom.wmStateHidden = d.intern("_NET_WM_STATE_HIDDEN");
    d.atom.wmName = d.intern("_NET_WM_NAME");
    d.atom.utf8 = d.intern("UTF8_STRING");
    d.atom.supportingCheck = d.intern("_NET_SUPPORTING_WM_CHECK");
    return R::Ok(std::move(p));
}

bool X11ScreenPlatform::usesSharedMemory() const { return d->shm; }

QList<QRect> X11ScreenPlatform::monitorRects() { return d->monitors(); }

QRect X11ScreenPlatform::virtualScreenRect()
{
    QRect u;
    // A null rectangle united with another gives the other, so the empty start adds nothing.
    // Monitors of 1920 × 1080 at (0, 0) and 1280 × 1024 at (1920, 0) give 3200 × 1080.
    for (const QRect& m : d->monitors()) u |= m;
    return u;
}

QRect X11ScreenPlatform::monitorRectAt(QPoint p)
{
    return MonitorAt(d->monitors(), p);
}

ScreenFeatures X11ScreenPlatform::features() const
{
    ScreenFeatures f = ScreenFeature::WindowList | ScreenFeature::MovePointer;
    if (d->xfixes) f |= ScreenFeature::PointerInGrabs;
    // The exact positions are read from the toolkit's own X events.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) f |= ScreenFeature::ExactPointerEvents;
    return f;
}

Result<std::unique_ptr<FrameSource>> X11ScreenPlatform::openFrameSource(const FrameSourceOptions& options)
{
    if (const QString why = FrameSourceOptionsError(options, d->xfixes); !why.isEmpty())
        return Result<std::unique_ptr<FrameSource>>::Fail(why);
    // Passes the display name and the caller's wish for shared memory, not this connection or its
    // segment, so recording does not share the buffers guarded by grabMutex.
    return OpenX11FrameSource(d->display, d->allowShm, options);
}

void X11ScreenPlatform::prepareCapture()
{
    // One throw-away grab of the whole screen: it sizes the shared segment for the root, makes
    // both this process and the server fault its pages in, and leaves the output buffer ready.
    {
        // The lock ends with this block, because grabScreen takes the same non-recursive mutex and
        // would otherwise wait for itself.
        QMutexLocker lock(&d->grabMutex);
        d->ensureShm(size_t(d->rootW) * size_t(d->rootH) * 4);
    }
    grabScreen(virtualScreenRect(), false);
}

Result<Raster> X11ScreenPlatform::grabScreen(const QRect& rect, bool withCursor)
{
    using R = Result<Raster>;
    if (rect.isEmpty()) return R::Fail(QStringLiteral("Nothing to capture: the area is empty."));
    if (xcb_connection_has_error(d->c)) return R::Fail(QStringLiteral("The connection to the X display was lost."));
    const QList<QRect> mons = d->monitors(); // before the lock: it only reads the connection

    QMutexLocker lock(&d->grabMutex);
    // What lies on a monitor is copied; everything else of rect is black.
    const QRegion shown = ShownPart(rect, mons);
    // The server rejects an image request that reaches outside the root, so only the box around
    // the shown part is asked for. With rect 300 × 50 at (-100, 0) and one monitor at (0, 0), src
    // is 200 × 50 at (0, 0), or 40000 bytes.
    const QRect src = shown.boundingRect();
    const uint8_t* data = nullptr;
    XcbReply<xcb_get_image_reply_t> plain(nullptr);
    // When no part of rect is on a monitor, no request is sent and data stays null. ComposeArea
    // then has no shown rectangles to read and paints everything black.
    if (!src.isEmpty()) {
        const size_t bytes = size_t(src.width()) * size_t(src.height()) * 4;
        if (d->ensureShm(bytes)) {
            XcbReply r(xcb_shm_get_image_reply(
                d->c,
                xcb_shm_get_image(d->c, d->root, int16_t(src.x()), int16_t(src.y()), uint16_t(src.width()),
                                  uint16_t(src.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, d->shmSegment.id(), 0),
                nullptr));
            // The pixels are in the segment and not in the reply, but only the reply tells that
            // the server has finished writing them.
            if (r) data = d->shmSegment.data();
        }
        // Reached without shared memory and also when the shared request failed, so a failure
        // there costs speed and not the picture.
        if (!data) {
            plain = XcbReply(xcb_get_image_reply(
                d->c,
                xcb_get_image(d->c, XCB_IMAGE_FORMAT_Z_PIXMAP, d->root, int16_t(src.x()), int16_t(src.y()),
                              uint16_t(src.width()), uint16_t(src.height()), ~0u),
                nullptr));
            // A reply shorter than the requested box would make the copy below read past its end.
            if (!plain || size_t(xcb_get_image_data_length(plain.p)) < bytes)
                return R::Fail(QStringLiteral("The X server did not hand out the screen contents."));
            data = xcb_get_image_data(plain.p);
        }
    }

    // Equal regions mean that src is rect itself, so the rows of the reply have the width and
    // order the image needs. After a shared-memory grab plain is empty and the other branch runs.
    if (plain && shown == QRegion(rect)) {
        // The reply already holds exactly the picture: it becomes the image, instead of being
        // copied into another buffer of the same size (fresh pages are what a single grab mostly
        // pays for).
        auto* px = reinterpret_cast<uint32_t*>(xcb_get_image_data(plain.p));
        MakeOpaqueInPlace(px, size_t(rect.width()) * size_t(rect.height()));
        // The pixels lie inside the reply's own allocation, so the image gets the reply pointer to
        // free once its last user is gone, and plain gives up ownership. XCB replies come from
        // malloc, hence free.
        d->cache = QImage(reinterpret_cast<uchar*>(px), rect.width(), rect.height(), rect.width() * 4,
                          QImage::Format_ARGB32, [](void* reply) { free(reply); }, plain.release());
    } else {
        // Write into the buffer of the last grab when its holder has let it go; otherwise start anew.
        // A fresh buffer comes from the raster allocator: large ones are huge-page mappings, so
        // filling them does not pay a page fault every 4 KiB.
        if (d->cache.size() != rect.size() || !d->cache.isDetached())
            d->cache = Raster(rect.width(), rect.height()).toQImage();
        if (d->cache.isNull())
            return R::Fail(QStringLiteral("Not enough memory for a %1 × %2 screen image.").arg(rect.width()).arg(rect.height()));
        ComposeArea(data, src, shown, rect, d->cache.bits(), size_t(d->cache.bytesPerLine()));
    }
    QImage& img = d->cache;

    if (withCursor && d->xfixes) {
        // The pointer is drawn last, over pixels that are already opaque. If its picture cannot be
        // had, the grab still succeeds without it.
        XcbReply cur(xcb_xfixes_get_cursor_image_reply(d->c, xcb_xfixes_get_cursor_image(d->c), nullptr));
        if (cur) DrawPointer(cur.p, rect, img.bits(), size_t(img.bytesPerLine()));
    }
    return R::Ok(Raster::fromQImage(img));
}

QList<WindowInfo> X11ScreenPlatform::windowList()
{
    QList<WindowInfo> out;
    xcb_connection_t* c = d->c;
    // A window manager usually puts clients inside frame windows of its own, so its client list is
    // used when there is one. Without a manager the children of the root are the windows
    // themselves.
    const bool managed = d->windowManagerRunning();

    QVector<xcb_window_t> wins; // top-most first
    if (managed) {
        auto r = d->property(d->root, d->atom.clientListStacking, XCB_ATOM_WINDOW, 1 << 16);
        if (!r || r->type == XCB_NONE) // a manager without the stacking list: mapping order then
            r = d->property(d->root, d->atom.clientList, XCB_ATOM_WINDOW, 1 << 16);
        // The stacking list runs from bottom to top, so prepending turns A, B, C into C, B, A.
        for (uint32_t w : Impl::cardinals(r.p)) wins.prepend(w);
    } else {
        XcbReply t(xcb_query_tree_reply(c, xcb_query_tree(c, d->root), nullptr));
        if (t) {
            const xcb_window_t* ch = xcb_query_tree_children(t.p);
            // The server lists children from bottom to top as well, so the loop runs backwards.
            for (int i = xcb_query_tree_children_length(t.p) - 1; i >= 0; --i) wins.append(ch[i]);
        }
    }

    // Ask for everything at once, then collect the answers.
    const int n = wins.size();
    // Sending all requests before reading a reply keeps the wait near one round trip. For 20
    // windows, asking one by one would take 8 × 20 = 160.
    QVector<xcb_get_window_attributes_cookie_t> attrC(n);
    QVector<xcb_get_geometry_cookie_t> geoC(n);
    QVector<xcb_translate_coordinates_cookie_t> posC(n);
    QVector<xcb_get_property_cookie_t> stateC(n), frameC(n), gtkC(n), netNameC(n), nameC(n);
    for (int i = 0; i < n; ++i) {
        const xcb_window_t w = wins[i];
        attrC[i] = xcb_get_window_attributes(c, w);
        geoC[i] = xcb_get_geometry(c, w);
        posC[i] = xcb_translate_coordinates(c, w, d->root, 0, 0);
        stateC[i] = xcb_get_property(c, 0, w, d->atom.wmState, XCB_ATOM_ATOM, 0, 64);
        frameC[i] = xcb_get_property(c, 0, w, d->atom.frameExtents, XCB_ATOM_CARDINAL, 0, 4);
        gtkC[i] = xcb_get_property(c, 0, w, d->atom.gtkFrameExtents, XCB_ATOM_CARDINAL, 0, 4);
        // The length is in 32-bit units: 255 × 4 = 1020 units are 4080 bytes, more than 255
        // characters need at four bytes each.
        netNameC[i] = xcb_get_property(c, 0, w, d->atom.wmName, d->atom.utf8, 0, kMaxTitle * 4);
        nameC[i] = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitle * 4);
    }
    for (int i = 0; i < n; ++i) {
        // All eight replies are fetched before any test can skip the window, since XCB would keep
        // an unread reply queued on the connection.
        XcbReply attr(xcb_get_window_attributes_reply(c, attrC[i], nullptr));
        XcbReply geo(xcb_get_geometry_reply(c, geoC[i], nullptr));
        XcbReply pos(xcb_translate_coordinates_reply(c, posC[i], nullptr));
        XcbReply state(xcb_get_property_reply(c, stateC[i], nullptr));
        XcbReply frame(xcb_get_property_reply(c, frameC[i], nullptr));
        XcbReply gtk(xcb_get_property_reply(c, gtkC[i], nullptr));
        XcbReply netName(xcb_get_property_reply(c, netNameC[i], nullptr));
        XcbReply name(xcb_get_property_reply(c, nameC[i], nullptr));
        if (!attr || !geo || !pos) continue; // gone meanwhile
        if (attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        // A manager may keep a minimised window mapped, so being viewable does not settle it; the
        // hidden state is checked too.
        if (Impl::cardinals(state.p).contains(d->atom.wmStateHidden)) continue;

        QRect r;
        if (managed) {
            // The translated origin is in root coordinates, while the position in geo is relative
            // to the parent, which may be the manager's frame.
            r = QRect(pos->dst_x, pos->dst_y, geo->width, geo->height);
            const QVector<uint32_t> fe = Impl::cardinals(frame.p); // left, right, top, bottom
            // The frame lies outside the client, so the rectangle grows. A client of 800 × 600 at
            // (100, 130) with extents 4, 4, 30, 4 becomes 808 × 634 at (96, 100).
            if (fe.size() == 4) r.adjust(-int(fe[0]), -int(fe[2]), int(fe[1]), int(fe[3]));
            const QVector<uint32_t> ge = Impl::cardinals(gtk.p); // client-side shadows
            // These shadows are part of the client window, so the rectangle shrinks. With 26, 26,
            // 23, 29 a window of 852 × 652 at (100, 100) becomes 800 × 600 at (126, 123).
            if (ge.size() == 4) r.adjust(int(ge[0]), int(ge[2]), -int(ge[1]), -int(ge[3]));
        } else {
            const int bw = geo->border_width;
            // Here the parent is the root, so the position is already a screen position. X sizes
            // leave out the border, which is added on both sides: 800 wide with a border of 2
            // gives 804.
            r = QRect(geo->x, geo->y, geo->width + 2 * bw, geo->height + 2 * bw);
        }
        if (r.width() < kMinWindowSide || r.height() < kMinWindowSide) continue;

        WindowInfo info;
        info.frame = r;
        info.nativeId = wins[i];
        info.title = Impl::titleFrom(netName.p, true);
        // The older name may come in several encodings, so it was asked for with any type. The
        // type of the reply decides between UTF-8 and Latin-1.
        if (info.title.isEmpty() && name)
            info.title = Impl::titleFrom(name.p, name->type == d->atom.utf8);
        out.append(info);
    }
    return out;
}

QList<QRect> X11ScreenPlatform::childRectsOf(quint64 nativeId)
{
    QList<QRect> out;
    xcb_connection_t* c = d->c;
    const auto win = xcb_window_t(nativeId);
    XcbReply pos(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, d->root, 0, 0), nullptr));
    XcbReply geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr));
    if (!pos || !geo) return out;

    // Children come before their parent and upper siblings before lower ones, so the first
    // rectangle that contains a point is the innermost, top-most window there.
    auto visit = [&](auto&& self, xcb_window_t w, QPoint origin, const QRect& clip, int depth) -> void {
        // Depth 0 lists the direct children of the window, so 32 levels are entered at most. A
        // window that is gone gives no tree and ends its branch only.
        if (depth >= kMaxChildDepth || out.size() >= kMaxChildren) return;
        XcbReply t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!t) return;
        const xcb_window_t* ch = xcb_query_tree_children(t.p);
        const int n = xcb_query_tree_children_length(t.p);
        QVector<xcb_get_window_attributes_cookie_t> ac(n);
        QVector<xcb_get_geometry_cookie_t> gc(n);
        for (int i = 0; i < n; ++i) {
            ac[i] = xcb_get_window_attributes(c, ch[i]);
            gc[i] = xcb_get_geometry(c, ch[i]);
        }
        struct Kid { xcb_window_t w; QRect outer; QPoint inner; };
        QVector<Kid> kids;
        for (int i = 0; i < n; ++i) {
            XcbReply a(xcb_get_window_attributes_reply(c, ac[i], nullptr));
            XcbReply g(xcb_get_geometry_reply(c, gc[i], nullptr));
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
            const int bw = g->border_width;
            // Child positions count from inside the parent's border, and outer includes the
            // child's own. With origin (100, 100), a child of 50 × 30 at (10, 20) with border 1
            // has outer 52 × 32 at (110, 120), and its own children count from (111, 121).
            const QRect outer = QRect(origin.x() + g->x, origin.y() + g->y, g->width + 2 * bw, g->height + 2 * bw) & clip;
            if (outer.isEmpty()) continue;
            kids.append({ch[i], outer, QPoint(origin.x() + g->x + bw, origin.y() + g->y + bw)});
        }
        // The server lists siblings from bottom to top, so going backwards puts upper ones first.
        // Each child's own subtree is added before the child itself, clipped to the child's
        // visible rectangle.
        for (int i = kids.size() - 1; i >= 0 && out.size() < kMaxChildren; --i) {
            self(self, kids[i].w, kids[i].inner, kids[i].outer, depth + 1);
            out.append(kids[i].outer);
        }
    };
    const QPoint origin(pos->dst_x, pos->dst_y);
    visit(visit, win, origin, QRect(origin, QSize(geo->width, geo->height)), 0);
    return out;
}

QPoint X11ScreenPlatform::cursorPos()
{
    XcbReply r(xcb_query_pointer_reply(d->c, xcb_query_pointer(d->c, d->root), nullptr));
    // A failed request gives (0, 0), which callers cannot tell from a pointer in that corner.
    return r ? QPoint(r->root_x, r->root_y) : QPoint();
}

bool X11ScreenPlatform::pointerEventDevicePos(PointerEventKind kind, quint64 time,
                                              const std::function<bool(QPoint)>& agrees, QPoint& out)
{
    // Answers false until watchPointerEvents has created the recorder, and when the recorder finds
    // no match.
    return d->pointerEvents && d->pointerEvents->match(kind, time, agrees, out);
}

void X11ScreenPlatform::watchPointerEvents()
{
    // Native events are filtered on the thread of the application object.
    if (!d->pointerEvents && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        d->pointerEvents = std::make_unique<PointerEventsX11>();
}

void X11ScreenPlatform::setCursorPos(QPoint p)
{
    // The protocol carries signed 16-bit positions. Without the clamp x = 40000 would wrap to
    // -25536; with it the request says 32767.
    xcb_warp_pointer(d->c, XCB_NONE, d->root, 0, 0, 0, 0, int16_t(std::clamp(p.x(), -32768, 32767)),
                     int16_t(std::clamp(p.y(), -32768, 32767)));
    // A warp has no reply to wait for, so without the flush it could stay in the output buffer.
    xcb_flush(d->c);
}

void X11ScreenPlatform::sync()
{
    // The focus itself does not matter. The server handles the requests of a connection in order,
    // so this reply shows that the earlier ones sent here are done.
    free(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
}
