#pragma once
// Hostile PNG files for tests (link ZLIB::ZLIB).
#include <QByteArray>
#include <QtEndian>
#include <zlib.h>

// A PNG whose header claims the given size, with a valid CRC but no pixel data.
inline QByteArray PngHeaderOnly(quint32 w, quint32 h)
{
    QByteArray ihdr("IHDR");
    char body[13] = {};
    qToBigEndian(w, body);
    qToBigEndian(h, body + 4);
    body[8] = 8;  // bit depth
    body[9] = 6;  // RGBA
    ihdr.append(body, 13);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&out](const QByteArray& typeAndBody) {
        char len[4], crc[4];
        qToBigEndian<quint32>(quint32(typeAndBody.size() - 4), len);
        qToBigEndian<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typeAndBody.constData()), uInt(typeAndBody.size())), crc);
        out.append(len, 4).append(typeAndBody).append(crc, 4);
    };
    chunk(ihdr);
    chunk(QByteArray("IDAT") + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    chunk(QByteArray("IEND"));
    return out;
}
