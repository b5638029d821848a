/*
 * Records pointer events as they pass through the application's native event filter and later
 * finds the device position that belongs to a toolkit event. nativeEventFilter() writes to a ring
 * of fixed size through add(), and match() searches it from the entry after its last hit. Both use
 * counters that only grow, reduced to a slot when the array is accessed.
 */
#include "platform/PointerEventsX11.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

PointerEventsX11::PointerEventsX11()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

PointerEventsX11::~PointerEventsX11()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void PointerEventsX11::add(PointerEventKind kind, uint32_t time, QPoint device)
{
    // Overwrites the oldest record once the ring is full.
    records_[written_ % kKept] = Record{kind, time, device};
    ++written_;
}

bool PointerEventsX11::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || !message)
        return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    const uint8_t response = e->response_type & 0x7F;
    if (response == XCB_GE_GENERIC) {
        // XInput 2 events, which the toolkit selects on its windows. Only the extension's own
        // events carry these types; the layout of all three is the same.
        const auto* g = static_cast<const xcb_ge_generic_event_t*>(message);
        PointerEventKind kind;
        switch (g->event_type) {
        case XCB_INPUT_MOTION: kind = PointerEventKind::Move; break;
        case XCB_INPUT_BUTTON_PRESS: kind = PointerEventKind::Press; break;
        case XCB_INPUT_BUTTON_RELEASE: kind = PointerEventKind::Release; break;
        default: return false;
        }
        // A root_x of 6586368, which is 100.5 × 65536, gives pixel 100.
        const auto* b = static_cast<const xcb_input_button_press_event_t*>(message);
        // Root coordinates are 16.16 fixed point; the pixel is the integer part.
        add(kind, b->time, QPoint(int(b->root_x >> 16), int(b->root_y >> 16)));
    } else if (response == XCB_MOTION_NOTIFY) {
        const auto* m = static_cast<const xcb_motion_notify_event_t*>(message);
        add(PointerEventKind::Move, m->time, QPoint(m->root_x, m->root_y));
    } else if (response == XCB_BUTTON_PRESS || response == XCB_BUTTON_RELEASE) {
        const auto* b = static_cast<const xcb_button_press_event_t*>(message);
        add(response == XCB_BUTTON_PRESS ? PointerEventKind::Press : PointerEventKind::Release, b->time,
            QPoint(b->root_x, b->root_y));
    }
    return false; // only watching: the toolkit handles every event as usual
}

bool PointerEventsX11::match(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees,
                             QPoint& out)
{
    // Older records have been overwritten. After 300 events the ring holds numbers 44 to 299, so a
    // search that would start at 10 starts at 44.
    const uint64_t oldest = written_ > kKept ? written_ - kKept : 0;
    for (uint64_t i = std::max(next_, oldest); i < written_; ++i) {
        const Record& r = records_[i % kKept];
        // X time stamps have 32 bits, so the wider value is cut to that before comparing.
        if (r.kind == kind && r.time == uint32_t(time) && agrees(r.device)) {
            out = r.device;
            // Moves past the hit and everything skipped before it, so a record is matched at most
            // once and calls must follow the order of the events. A failed search leaves the
            // position as it was.
            next_ = i + 1;
            return true;
        }
    }
    return false;
}
