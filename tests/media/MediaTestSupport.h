#pragma once
// Synthetic recordings for the media tests: frames that carry their own number as large black and
// white cells (readable after lossy coding), a bar that moves every frame, and ffprobe's view of
// a file.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <vector>

namespace mediatest {

constexpr int kCounterBits = 10;

// Frame `index` of a w × h clip (0xFFRRGGBB): a colour gradient, a bright bar moving 8 pixels per
// frame, and along the top kCounterBits cells (w / kCounterBits wide, h / 4 high), white for a
// set bit of `index`, black otherwise.
inline std::vector<uint32_t> CounterFrame(int w, int h, int index)
{
    std::vector<uint32_t> px(size_t(w) * h);
    const int cellW = w / kCounterBits, cellH = h / 4;
    const int bar = (index * 8) % w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (y < cellH && x < cellW * kCounterBits)
                v = (index >> (x / cellW) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
            else if (x >= bar && x < bar + 16)
                v = 0xFFF0E040u;
            else
                v = 0xFF000000u | uint32_t(255 * x / w) << 16 | uint32_t(255 * y / h) << 8 | 0x60u;
            px[size_t(y) * w + x] = v;
        }
    return px;
}

// The number a decoded frame shows (the middle of each cell, by its green level).
inline int ReadCounter(const std::vector<uint32_t>& px, int w, int h)
{
    const int cellW = w / kCounterBits, cellH = h / 4;
    int value = 0;
    for (int k = 0; k < kCounterBits; ++k) {
        const uint32_t p = px[size_t(cellH / 2) * w + k * cellW + cellW / 2];
        if ((p >> 8 & 0xFF) > 128)
            value |= 1 << k;
    }
    return value;
}

// Mean absolute difference per channel, over the whole picture.
inline double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s : {0, 8, 16})
            sum += std::abs(int(a[i] >> s & 0xFF) - int(b[i] >> s & 0xFF));
    return sum / (3.0 * a.size());
}

// ffprobe's streams and format of a file (empty objects when it fails). `countFrames` decodes
// the whole file to count the frames it really holds.
struct Probe {
    QJsonObject video, audio, format;
    bool ok = false;
};

inline Probe RunFfprobe(const QString& path, bool countFrames = false)
{
    QProcess p;
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                        QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json")};
    if (countFrames)
        args << QStringLiteral("-count_frames");
    p.start(QStringLiteral("ffprobe"), args << path);
    Probe r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return r;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const QJsonValue& s : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = s.toObject();
        if (o.value(QStringLiteral("codec_type")) == QStringLiteral("video") && r.video.isEmpty())
            r.video = o;
        if (o.value(QStringLiteral("codec_type")) == QStringLiteral("audio") && r.audio.isEmpty())
            r.audio = o;
    }
    r.format = root.value(QStringLiteral("format")).toObject();
    r.ok = !r.video.isEmpty();
    return r;
}

inline double Number(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toDouble();
}

// The top-level boxes of an MP4 file, in order ("ftyp", "moov", "mdat", ...).
inline QStringList TopLevelBoxes(const QByteArray& file)
{
    QStringList boxes;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const auto* b = reinterpret_cast<const uint8_t*>(file.constData() + at);
        uint64_t size = uint64_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | b[i];
        } else if (size == 0) {
            size = uint64_t(file.size() - at);
        }
        boxes << QString::fromLatin1(file.constData() + at + 4, 4);
        if (size < 8)
            break;
        at += qint64(size);
    }
    return boxes;
}

} // namespace mediatest
