/*
 * Adapts a Raster to EncodePng and turns its failure codes into messages. WritePngInto describes
 * the rows, lets the encoder size the caller's array through a callback, then trims it to the
 * length reported back; WritePngBytes does the same with a fresh array.
 */
#include "common/PngWriter.h"

#include <new>

Status WritePngInto(const Raster& raster, QByteArray& out, int level)
{
    // Emptied first so that an early failure leaves no old bytes; unlike clear(), resize(0)
    // doesn't drop the capacity.
    out.resize(0);
    if (raster.isEmpty())
        return Status::Fail(QStringLiteral("The image is empty."));
    PixelRows rows;
    rows.bits = reinterpret_cast<const uint8_t*>(raster.row(0));
    rows.width = raster.width();
    rows.height = raster.height();
    // The stride is measured between the first two rows; a single row has no second one to measure
    // against, so width × 4 is used.
    rows.stride = raster.height() > 1 ? size_t(reinterpret_cast<const uint8_t*>(raster.row(1)) - rows.bits)
                                      : size_t(raster.width()) * 4;
    size_t length = 0;
    const PngFailure f = EncodePng(
        rows,
        [&](size_t n) -> uint8_t* {
            // Keeps the cast to qsizetype below in range.
            if (n > size_t(std::numeric_limits<qsizetype>::max() / 2))
                return nullptr;
            out.resize(qsizetype(n));
            return out.size() == qsizetype(n) ? reinterpret_cast<uint8_t*>(out.data()) : nullptr;
        },
        length, level);
    switch (f) {
    case PngFailure::None:
        out.resize(qsizetype(length));
        return Status::Ok();
    case PngFailure::Empty:
        out.resize(0);
        return Status::Fail(QStringLiteral("The image is empty."));
    case PngFailure::NoMemory:
        out.resize(0);
        return Status::Fail(QStringLiteral("Not enough memory to encode the image as PNG."));
    case PngFailure::TooLarge:
        break;
    }
    out.resize(0);
    return Status::Fail(QStringLiteral("The image is too large to encode as PNG."));
}

Result<QByteArray> WritePngBytes(const Raster& raster)
{
    QByteArray bytes;
    Status s = WritePngInto(raster, bytes);
    if (!s.ok())
        return Result<QByteArray>::Fail(s.error);
    // The buffer was sized for the worst case; give the unused tail back.
    bytes.squeeze();
    return Result<QByteArray>::Ok(std::move(bytes));
}
