#pragma once
// Frame sources on an X11 display. Each has a connection of its own, so its grabs never queue
// behind the UI thread's requests. Frames go through one reused MIT-SHM segment that holds the
// buffers themselves (plus room to put together an area that reaches off the monitors); where
// shared memory is not available, plain GetImage replies are copied into buffers of its own. The
// pointer comes from XFixes, asked in the same round trip as the picture.
#include "platform/FrameSource.h"

#include <QByteArray>
#include <memory>

// Opens a frame source on `display` (empty: $DISPLAY) for options that FrameSourceOptionsError
// accepted. allowSharedMemory = false always takes the plain GetImage path.
Result<std::unique_ptr<FrameSource>> OpenX11FrameSource(const QByteArray& display, bool allowSharedMemory,
                                                       const FrameSourceOptions& options);
