#pragma once
// GIF files assembled byte by byte, for the cases an encoder never writes: frames without a
// graphic control extension, a logical screen far larger than the frames, damaged picture data,
// cut files. Every frame is a 1 × 1 picture of colour 1 (white) of a two-colour table.
#include <QByteArray>
#include <QSize>

#include <vector>

namespace giftest {

struct HandFrame {
    int delay = 0;          // hundredths; -1 writes no graphic control extension
    bool damaged = false;   // picture data the decoder cannot read
};

inline void PutLe16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

inline QByteArray HandMadeGif(QSize screen, const std::vector<HandFrame>& frames, bool trailer = true)
{
    QByteArray b("GIF89a");
    PutLe16(b, screen.width());
    PutLe16(b, screen.height());
    b.append(char(0x80)).append(char(0)).append(char(0));  // a global table of two colours
    b.append(QByteArray::fromHex("000000ffffff"));
    for (const HandFrame& f : frames) {
        if (f.delay >= 0) {
            b.append(QByteArray::fromHex("21f90400"));
            PutLe16(b, f.delay);
            b.append(QByteArray::fromHex("0000"));
        }
        b.append(char(0x2C));
        PutLe16(b, 0), PutLe16(b, 0), PutLe16(b, 1), PutLe16(b, 1);
        b.append(char(0));
        // Minimum code size 2: clear (4), 1, end (5) in 3-bit codes. The damaged form claims a
        // code size of 13, past the 12 bits LZW codes may have.
        b.append(char(f.damaged ? 13 : 2));
        b.append(QByteArray::fromHex("024c0100"));
    }
    if (trailer)
        b.append(char(0x3B));
    return b;
}

} // namespace giftest
