/*
 * Turns a document's image, title and objects into one byte array and back, and adds the file
 * access around that. Encoding appends values through Writer and decoding pulls them through
 * Cursor, so the field order in encodeProject and decodeProject must stay the same. A failure up
 * to and including the image rejects the file, while a failure after it returns what was read
 * together with a damage note. The loaders at the end build on readProject to return a flattened
 * picture or just the stored image.
 */
#include "editor/project/Project.h"

#include "common/ImageFiles.h"
#include "common/SaveFile.h"
#include "editor/model/Limits.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cstring>

namespace {

// Separate characters rather than a string literal, so the array has no terminating zero and
// exactly four bytes are written and compared.
constexpr char kMagic[4] = {'O', 'R', 'V', 'P'};

// ---- Writing ----

class Writer {
public:
    void bytes(const void* p, qsizetype n) { out_.append(static_cast<const char*>(p), n); }
    // Going through a byte buffer fixes the order whatever the machine's own is: 1 is stored as 01
    // 00 00 00.
    void u32(uint32_t v)
    {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        bytes(b, 4);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v)
    {
        uint32_t bits;
        // The bit pattern is copied rather than the value converted, so 0.1f reads back as exactly
        // the same float.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void b32(bool v) { u32(v ? 1 : 0); }
    void str(const QString& s)
    {
        // Counts UTF-16 units, not characters: an emoji stored as a surrogate pair counts as 2 and
        // takes 4 bytes.
        u32(uint32_t(s.size()));
        const ushort* units = s.utf16();
        for (qsizetype i = 0; i < s.size(); ++i) {
            char b[2];
            qToLittleEndian<quint16>(units[i], b);
            bytes(b, 2);
        }
    }
    void png(const QByteArray& data)
    {
        // The length goes first because the reader needs it to cut out the picture and to find the
        // field that follows.
        u32(uint32_t(data.size()));
        out_.append(data);
    }
    // Moves the buffer out, so this is the last call to make on a writer.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// ---- Reading ----

// A read position with a running "ok" flag: a read past the end yields a zero value and clears it.
class Cursor {
public:
    Cursor(const QByteArray& data, qint64 pos) : data_(data), pos_(pos) {}

    qint64 left() const { return qint64(data_.size()) - pos_; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    uint32_t u32()
    {
        if (left() < 4) {
            // Jumping to the end makes later reads fail too, so a caller can read a run of fields
            // and test ok() once afterwards.
            pos_ = data_.size();
            ok_ = false;
            return 0;
        }
        const uint32_t v = qFromLittleEndian<quint32>(data_.constData() + pos_);
        pos_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    bool b32() { return u32() != 0; }
    QString str()
    {
        // A failed read returns 0, which would pass for an empty string, hence the test of the
        // flag. The count is widened to 64 bits before it is doubled, as 0x80000000 units would
        // wrap to 0 bytes in 32 bits.
        const uint32_t n = u32();
        if (!ok_)
            return {};
        // Checked against the bytes left before anything is allocated.
        if (qint64(n) * 2 > left()) {
            pos_ = data_.size();
            ok_ = false;
            return {};
        }
        // Can stay uninitialised because the loop below fills every unit.
        QString s(qsizetype(n), Qt::Uninitialized);
        char16_t* units = reinterpret_cast<char16_t*>(s.data());
        const char* p = data_.constData() + pos_;
        for (uint32_t i = 0; i < n; ++i)
            units[i] = qFromLittleEndian<quint16>(p + 2 * qint64(i));
        pos_ += qint64(n) * 2;
        return s;
    }
    // A view of the next n bytes (checked by the caller against left()).
    QByteArray take(qint64 n)
    {
        // mid() clips at the end of the data, yet pos_ moves by the full n, which is why n must
        // not exceed left().
        QByteArray b = data_.mid(pos_, n);
        pos_ += n;
        return b;
    }

private:
    // A reference, not a copy: the byte array must outlive the cursor.
    const QByteArray& data_;
    qint64 pos_;
    bool ok_ = true;
};

// The size a picture's header declares, read before any pixel memory is allocated; invalid when
// the header is not readable.
QSize DeclaredSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A zero side is turned into an invalid size as well, so callers need only the one isValid()
    // test.
    return size.isValid() && size.width() > 0 && size.height() > 0 ? size : QSize();
}

// Decodes an embedded picture only if its header declares no more than `maxPixels`.
Result<Raster> DecodeBounded(const QByteArray& bytes, qint64 maxPixels)
{
    const QSize size = DeclaredSize(bytes);
    if (!size.isValid())
        return Result<Raster>::Fail(QStringLiteral("The image data is not readable."));
    // The product is formed in 64 bits: 70000 × 70000 is 4,900,000,000, which does not fit in an
    // int.
    if (qint64(size.width()) * size.height() > maxPixels)
        return Result<Raster>::Fail(QStringLiteral("The image is too large (%1 × %2 pixels).")
                                        .arg(size.width()).arg(size.height()));
    auto r = DecodeImage(bytes);
    // Tested again on the decoded raster, so the limit holds for the real size even if it differs
    // from the declared one.
    if (r.ok() && qint64(r.value.width()) * r.value.height() > maxPixels)
        return Result<Raster>::Fail(QStringLiteral("The image is too large."));
    return r;
}

} // namespace

Result<QByteArray> encodeProject(const Raster& image, const QString& captureTitle, const std::vector<Obj>& objects)
{
    if (image.isEmpty())
        return Result<QByteArray>::Fail(QStringLiteral("There is no image to save."));
    auto png = EncodePng(image);
    if (!png.ok())
        return Result<QByteArray>::Fail(png.error);
    if (objects.size() > UINT32_MAX)
        return Result<QByteArray>::Fail(QStringLiteral("Too many objects."));

    Writer w;
    // The marker fills bytes 0 to 3 and the version bytes 4 to 7; decodeProject reads both at
    // these fixed offsets and starts its cursor at 8.
    w.bytes(kMagic, 4);
    w.u32(kProjectVersion);
    w.png(png.value);
    w.str(captureTitle);
    w.u32(uint32_t(objects.size()));
    // Records carry no length and no field tags, so a field added, removed or moved here shifts
    // everything after it. decodeProject must change in step, and files with the old layout can
    // then only be told apart by the version number.
    for (const Obj& o : objects) {
        w.u32(kindNumber(o.kind));
        w.f32(o.x1);
        w.f32(o.y1);
        w.f32(o.x2);
        w.f32(o.y2);
        w.f32(o.cx);
        w.f32(o.cy);
        w.b32(o.hasControl);
        w.u32(uint32_t(o.points.size()));
        for (const ObjPoint& p : o.points) {
            w.f32(p.x);
            w.f32(p.y);
        }
        w.u32(o.strokeColor);
        w.u32(o.fillColor);
        w.u32(o.textColor);
        w.f32(o.width);
        w.f32(o.opacity);
        w.b32(o.shadow);
        w.i32(o.shapeStyle);
        w.i32(o.startHead);
        w.i32(o.endHead);
        w.b32(o.tapered);
        w.i32(o.dash);
        w.i32(o.highlighter);
        w.str(o.text);
        w.str(o.fontName);
        w.f32(o.fontSize);
        w.b32(o.bold);
        w.b32(o.italic);
        w.i32(o.stepNumber);
        w.i32(o.stepStyle);
        w.i32(o.stamp);
        w.i32(o.blurMode);
        w.i32(o.strength);
        w.f32(o.zoom);
        // A null picture and an empty one are both stored as the flag 0 alone, so an empty picture
        // reads back as none.
        if (o.image && !o.image->isEmpty()) {
            auto pic = EncodePng(*o.image);
            // Dropping a picture silently would lose the user's work: the save fails instead.
            if (!pic.ok())
                return Result<QByteArray>::Fail(QStringLiteral("An image object could not be encoded: %1").arg(pic.error));
            w.u32(1);
            w.png(pic.value);
        } else {
            w.u32(0);
        }
    }
    return Result<QByteArray>::Ok(w.take());
}

Result<ProjectData> decodeProject(const QByteArray& bytes, const ProjectLimits& limits)
{
    using R = Result<ProjectData>;
    // The length test comes first so that the marker and the version can be read directly, without
    // a cursor.
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return R::Fail(QStringLiteral("The file is not an Orvello project."));
    const uint32_t version = qFromLittleEndian<quint32>(bytes.constData() + 4);
    // Exactly one version is accepted: with no field tags, another layout would be read as wrong
    // values without any error.
    if (version != kProjectVersion)
        return R::Fail(QStringLiteral("The project was written in an unsupported format (version %1).").arg(version));

    Cursor c(bytes, 8);
    const uint32_t imageLength = c.u32();
    if (!c.ok() || qint64(imageLength) > c.left())
        return R::Fail(QStringLiteral("The project's image is cut short."));
    // The last step that can reject the file. Without an image there is no document for the
    // objects to belong to.
    auto image = DecodeBounded(c.take(imageLength), limits.maxImagePixels);
    if (!image.ok())
        return R::Fail(QStringLiteral("The project's image could not be read: %1").arg(image.error));

    ProjectData d;
    d.image = std::move(image.value);
    if (c.left() == 0)
        return R::Ok(std::move(d));   // image only: a document without objects

    // Everything left out is damage; the first few reasons are kept.
    int reasons = 0;
    // Sets the flag on every call but keeps only three reasons, so a file with thousands of bad
    // objects still gives a short message.
    auto damaged = [&d, &reasons](const QString& why) {
        d.damaged = true;
        if (++reasons <= 3)
            d.damage = d.damage.isEmpty() ? why : d.damage + QLatin1Char(' ') + why;
    };

    d.captureTitle = c.str();
    // One test covers the title and the count, since the cursor's flag stays cleared once a read
    // has failed.
    const uint32_t count = c.u32();
    if (!c.ok()) {
        damaged(QStringLiteral("The file ends inside its header."));
        return R::Ok(std::move(d));
    }

    DocumentBudget budget;
    budget.maxPicturePixels = limits.maxPicturePixels;
    const uint32_t toRead = std::min(count, limits.maxObjects);
    // With 5 objects in the file and a limit of 3, three are read and the rest is noted as damage.
    // A limit of 0 is a request for the image alone, as loadProjectBase makes it, so nothing is
    // noted then.
    if (toRead < count && limits.maxObjects > 0)
        damaged(QStringLiteral("Only the first %1 of its %2 objects were read.").arg(toRead).arg(count));
    for (uint32_t i = 0; i < toRead; ++i) {
        Obj o;
        o.kind = kindFromNumber(c.u32());
        o.x1 = c.f32();
        o.y1 = c.f32();
        o.x2 = c.f32();
        o.y2 = c.f32();
        o.cx = c.f32();
        o.cy = c.f32();
        o.hasControl = c.b32();
        const uint32_t pointCount = c.u32();
        // Reading stops rather than skipping to the next object, because without a record length
        // its start is unknown.
        if (pointCount > limits.maxPoints) {
            damaged(QStringLiteral("Object %1 declares %2 points.").arg(i + 1).arg(pointCount));
            break;
        }
        // A point is two 4-byte floats, so 1000 points need 8000 bytes. The test comes before the
        // resize, which would otherwise allocate for points the file cannot hold. If the cursor
        // had already run out, the count reads as 0, passes here and is caught by ok() further
        // down.
        if (qint64(pointCount) * 8 > c.left()) {
            damaged(QStringLiteral("The file ends inside object %1.").arg(i + 1));
            break;
        }
        o.points.resize(pointCount);
        for (ObjPoint& p : o.points) {
            p.x = c.f32();
            p.y = c.f32();
        }
        o.strokeColor = c.u32();
        o.fillColor = c.u32();
        o.textColor = c.u32();
        o.width = c.f32();
        o.opacity = c.f32();
        o.shadow = c.b32();
        o.shapeStyle = c.i32();
        o.startHead = c.i32();
        o.endHead = c.i32();
        o.tapered = c.b32();
        o.dash = c.i32();
        o.highlighter = c.i32();
        o.text = c.str();
        o.fontName = c.str();
        o.fontSize = c.f32();
        o.bold = c.b32();
        o.italic = c.b32();
        o.stepNumber = c.i32();
        o.stepStyle = c.i32();
        o.stamp = c.i32();
        o.blurMode = c.i32();
        o.strength = c.i32();
        o.zoom = c.f32();
        const uint32_t hasImage = c.u32();
        if (c.ok() && hasImage != 0) {
            const uint32_t n = c.u32();
            if (!c.ok() || qint64(n) > c.left()) {
                damaged(QStringLiteral("The picture of object %1 is cut short.").arg(i + 1));
                break;
            }
            // A picture past the pictures' budget, or one that does not decode, leaves the object
            // without one; the file is damaged either way.
            const QByteArray picture = c.take(n);
            // The cursor is already past the picture, so the next fields are found even when this
            // picture is left out. A picture without a readable size gets no budget message and is
            // refused by DecodeBounded instead.
            const QSize declared = DeclaredSize(picture);
            const QString over = declared.isValid() ? budget.pictureRoom(qint64(declared.width()) * declared.height())
                                                    : QString();
            if (!over.isEmpty()) {
                damaged(QStringLiteral("The picture of object %1 was left out: the project holds %2.").arg(i + 1).arg(over));
            } else {
                // Only the pixels still free are allowed: with a budget of 100 million and 70
                // million used, this picture may have 30 million.
                auto pic = DecodeBounded(picture, budget.maxPicturePixels - budget.picturePixels);
                if (pic.ok())
                    o.image = MakeRasterPtr(std::move(pic.value));
                else
                    damaged(QStringLiteral("The picture of object %1 could not be read: %2").arg(i + 1).arg(pic.error));
            }
        }
        // Tested after the whole record, so an object cut short at any field is dropped rather
        // than kept with zeros in place of the missing values.
        if (!c.ok()) {
            damaged(QStringLiteral("The file ends inside object %1.").arg(i + 1));
            break;
        }
        // Values no editor writes (a strength of two billion, a width of 1e30, NaN) are brought
        // into range here, and a document that would take minutes to draw stops at the budget.
        if (clampToLimits(o))
            damaged(QStringLiteral("Object %1 was cut to the longest text or freehand stroke an object may hold.").arg(i + 1));
        // Comes after the clamping, so the object is measured as it will be kept. An object over
        // the budget ends the reading, whereas a picture over its budget costs only that picture.
        const QString over = budget.add(o, d.image.width(), d.image.height());
        if (!over.isEmpty()) {
            damaged(QStringLiteral("Object %1 and the ones after it were left out: the project holds %2.")
                        .arg(i + 1).arg(over));
            break;
        }
        d.objects.push_back(std::move(o));
    }
    return R::Ok(std::move(d));
}

Status writeProject(const Document& e, const QString& path)
{
    if (!e.image)
        return Status::Fail(QStringLiteral("There is no image to save."));
    // Everything is encoded in memory before the file is written, so an encoding failure leaves
    // the disk untouched.
    auto bytes = encodeProject(*e.image, e.captureTitle, e.objects);
    if (!bytes.ok())
        return Status::Fail(bytes.error);
    return WriteFileAtomically(path, bytes.value);
}

Result<ProjectData> readProject(const QString& path, const ProjectLimits& limits)
{
    auto bytes = ReadWholeFile(path);
    if (!bytes.ok())
        return Result<ProjectData>::Fail(QStringLiteral("Couldn't open %1: %2").arg(path, bytes.error));
    auto d = decodeProject(bytes.value, limits);
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the path is not
    // mistaken for a marker.
    if (!d.ok())
        d.error = QStringLiteral("Couldn't open %1: %2").arg(path, d.error);
    return d;
}

std::unique_ptr<Document> editorFromProject(ProjectData project, const QString& path)
{
    auto e = newDocument(project.image, path, project.captureTitle);
    if (!e)
        return nullptr;
    // The project was passed by value, so its objects can be moved into the document instead of
    // being copied.
    e->objects = std::move(project.objects);
    return e;
}

Result<Raster> loadProjectFlattened(const QString& path, const ObjectDrawer& draw)
{
    // A damaged project is not an error here: the picture shows the objects that could be read.
    auto d = readProject(path);
    if (!d.ok())
        return Result<Raster>::Fail(d.error);
    auto e = editorFromProject(std::move(d.value), path);
    if (!e)
        return Result<Raster>::Fail(QStringLiteral("Couldn't open %1: the project has no image.").arg(path));
    // The grown extent keeps annotations that reach past the image's edge.
    auto f = flatten(*e, draw, FlattenExtent::Grown);
    if (!f.ok())
        return Result<Raster>::Fail(f.error);
    return Result<Raster>::Ok(std::move(f.value.image));
}

Result<Raster> loadProjectFlattened(const QString& path)
{
    return loadProjectFlattened(path, objectDrawer());
}

bool isProjectPath(const QString& path)
{
    // The constant is lower case with its dot, so matching in any case relies on ExtensionOf
    // returning that form.
    return ExtensionOf(path) == QLatin1String(kProjectExtension);
}

Result<Raster> loadProjectBase(const QString& path)
{
    if (!isProjectPath(path))
        return LoadImageFile(path);
    ProjectLimits imageOnly;
    // Makes decodeProject stop after the title and the object count, so no time goes into objects
    // or their pictures.
    imageOnly.maxObjects = 0;
    auto d = readProject(path, imageOnly);
    if (!d.ok())
        return Result<Raster>::Fail(d.error);
    return Result<Raster>::Ok(std::move(d.value.image));
}
