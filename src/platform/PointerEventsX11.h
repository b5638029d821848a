#pragma once
// The device positions of the pointer events this program receives on X11, read from the X input
// events before the toolkit turns them into its own. The toolkit's events carry whole logical
// pixels, which on a scaled monitor cannot tell neighbouring device pixels apart; the X events
// carry the exact root position. Lives on the GUI thread (where native events are filtered).
#include "platform/ScreenPlatform.h"

#include <QAbstractNativeEventFilter>
#include <QPoint>

#include <array>
#include <cstdint>

class PointerEventsX11 : public QAbstractNativeEventFilter {
public:
    PointerEventsX11(); // starts recording (needs the application object)
    ~PointerEventsX11() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    // The first recorded event after the last one matched that has this kind and time and a
    // position `agrees` accepts; false when there is none.
    bool match(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees, QPoint& out);

private:
    struct Record {
        PointerEventKind kind;
        uint32_t time;
        QPoint device;
    };
    void add(PointerEventKind kind, uint32_t time, QPoint device);

    static constexpr uint64_t kKept = 256;
    std::array<Record, kKept> records_{};
    uint64_t written_ = 0; // records ever added
    uint64_t next_ = 0;    // where the next match starts
};
