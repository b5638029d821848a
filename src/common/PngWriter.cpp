#include "common/PngWriter.h"

#include <QBuffer>
#include <QImageWriter>

Result<QByteArray> WritePngBytes(const Raster& raster)
{
    if (raster.isEmpty())
        return Result<QByteArray>::Fail(QStringLiteral("The image is empty."));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(raster.toQImage()))
        return Result<QByteArray>::Fail(writer.errorString());
    return Result<QByteArray>::Ok(std::move(bytes));
}
