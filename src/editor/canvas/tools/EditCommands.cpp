// The editing commands: undo and redo, the clipboard, delete, order, flatten, the image selection,
// nudging and the crop.
#include "editor/canvas/tools/CanvasTools.h"

#include "common/Clipboard.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/imageops/ImageOps.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"
#include "editor/undo/History.h"

#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cmath>

// Runs the editing commands against the open document. A command id arrives at runCommand and is
// handed to one method; most of these first commit an open text edit, then look at either the
// image selection (a mask of pixels) or the object selection (indices into doc.objects). Those
// that edit pixels or objects in place call pushUndo before the first change, and a notification
// goes out after the last one. Copied objects travel as an encoded project next to an ordinary
// picture, so pasteFrom can restore them as objects while other programs still receive an image.
const char* const kObjectsMimeType = "application/x-orvello-objects";

// Reusing the project format means a copied object carries what a saved one does. The format wants
// an image, hence the one-pixel raster, which decodeObjects ignores. The result is an empty array
// when encoding fails.
QByteArray encodeObjects(const std::vector<Obj>& objects)
{
    // The project file's object records, behind a one-pixel image.
    auto bytes = encodeProject(Raster(1, 1), QString(), objects);
    return bytes.ok() ? bytes.value : QByteArray();
}

// Turns clipboard bytes back into objects, or fails with a message that can be shown as it stands.
// maxObjects is the room left in the document, not the document's total limit.
Result<std::vector<Obj>> decodeObjects(const QByteArray& bytes, uint32_t maxObjects)
{
    ProjectLimits limits;
    // One more than fits is let through, so that the check below can tell too many objects from
    // just enough: with room for 3, the reader is allowed 4, and a result of 4 gets the message
    // about the count.
    limits.maxObjects = maxObjects + 1;
    auto project = decodeProject(bytes, limits);
    if (!project.ok())
        return Result<std::vector<Obj>>::Fail(project.error);
    // This comes before the damage check, so a clipboard that is both overfull and damaged is
    // reported as overfull.
    if (project.value.objects.size() > maxObjects)
        return Result<std::vector<Obj>>::Fail(
            QStringLiteral("The clipboard holds more objects than a document can take (at most %1 more).")
                .arg(maxObjects));
    // A project marked as damaged may still hold some objects, but a paste takes all of them or
    // none.
    if (project.value.damaged)
        return Result<std::vector<Obj>>::Fail(QStringLiteral("The objects on the clipboard could not be read: %1")
                                                  .arg(project.value.damage));
    return Result<std::vector<Obj>>::Ok(std::move(project.value.objects));
}

namespace {

// Writes one colour over each selected pixel: cut and delete pass 0, fill passes its own colour.
// The mask must match the image size, which callers check with hasUsableSelectionMask, and they
// call pushUndo first because the pixels are overwritten here.
void clearSelectedPixels(Document& e, uint32_t colour)
{
    Raster& img = detachImage(e);
    const int W = img.width();
    // The bounds are half-open, so r and b are one past the last selected column and row. Scanning
    // only this box spares the rest of the image, but the mask is still needed inside it, since an
    // ellipse or a lasso leaves gaps.
    const auto [l, t, r, b] = e.selectionBounds;
    for (int y = t; y < b; ++y) {
        uint32_t* row = img.mutableRow(y);
        // The mask has one byte per image pixel, row after row, so its stride is the image width
        // and not the width of the bounds.
        const uint8_t* m = e.selectionMask.data() + size_t(y) * W;
        for (int x = l; x < r; ++x)
            if (m[x])
                row[x] = colour;
    }
    notifyChanged(e, DocChange::Image);
}

// The size the header of the first picture offered declares (PNG first, as the clipboard reader
// takes it); invalid when none declares one. Read without decoding, to tell why a picture was
// refused.
QSize offeredPictureSize(const QMimeData* data)
{
    // Removing PNG and putting it back in front moves it to the head of the list without listing
    // it twice.
    QStringList formats = data->formats();
    formats.removeAll(QStringLiteral("image/png"));
    if (data->hasFormat(QStringLiteral("image/png")))
        formats.prepend(QStringLiteral("image/png"));
    for (const QString& format : formats) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QBuffer buffer;
        buffer.setData(data->data(format));
        buffer.open(QIODevice::ReadOnly);
        // The size comes from the header alone, so a huge picture costs no pixel memory here. A
        // format whose header can't be read gives an invalid size, and the loop goes on to the
        // next one.
        const QSize size = QImageReader(&buffer).size();
        if (size.isValid() && size.width() > 0 && size.height() > 0)
            return size;
    }
    return {};
}

// The flag alone is not enough: the mask is indexed by image pixel, so its size must equal the
// image's pixel count before anything reads through it.
bool hasUsableSelectionMask(const Document& e)
{
    return e.hasImageSelection && e.image && e.selectionMask.size() == e.image->pixelCount();
}

} // namespace

// Returns true when the id is handled here, even if the command found nothing to do, and false for
// ids that the caller has to deal with, such as CropToSelection and FillSelection from the context
// menu.
bool CanvasTools::runCommand(Cmd id)
{
    switch (id) {
    case Cmd::Undo: undoCommand(); return true;
    case Cmd::Redo: redoCommand(); return true;
    case Cmd::Cut: cut(); return true;
    case Cmd::Copy: copy(); return true;
    case Cmd::CopyAll: copyAll(); return true;
    case Cmd::Paste: paste(); return true;
    case Cmd::Delete: deleteSelection(); return true;
    case Cmd::SelectAll: selectAll(); return true;
    case Cmd::Deselect: deselect(); return true;
    case Cmd::Duplicate: duplicate(); return true;
    case Cmd::BringToFront: bringToFront(); return true;
    case Cmd::SendToBack: sendToBack(); return true;
    case Cmd::Flatten: flattenObjects(); return true;
    case Cmd::InvertSelection: invertImageSelection(); return true;
    case Cmd::EditText:
        // Text editing works on one object, so with none or several selected the command is
        // accepted but does nothing.
        if (doc.selection.size() == 1)
            beginTextEdit(doc.selection[0]);
        return true;
    case Cmd::ZoomIn: commitTextEdit(); view.zoomStep(true); if (host.viewChanged) host.viewChanged(); return true;
    case Cmd::ZoomOut: commitTextEdit(); view.zoomStep(false); if (host.viewChanged) host.viewChanged(); return true;
    case Cmd::ActualSize: zoomTo(1.0f, view.centre()); return true;
    case Cmd::FitToWindow: commitTextEdit(); fitToWindow(); return true;
    default: return false;
    }
}

bool CanvasTools::undoCommand()
{
    // The open edit is committed first, so that undo acts on a document that already contains the
    // typed text.
    commitTextEdit();
    const bool done = undo(doc);
    // The step undone may have changed the image size, as a crop or a flatten does, so the view is
    // given the new size and then clamped to it.
    if (done && doc.image) {
        view.setImageSize(QSize(doc.image->width(), doc.image->height()));
        view.clampView();
    }
    return done;
}

bool CanvasTools::redoCommand()
{
    commitTextEdit();
    const bool done = redo(doc);
    if (done && doc.image) {
        view.setImageSize(QSize(doc.image->width(), doc.image->height()));
        view.clampView();
    }
    return done;
}

// Picks what to copy in a fixed order: the pixels of an image selection, then the selected
// objects, then the whole flattened image when nothing is selected.
void CanvasTools::copy()
{
    commitTextEdit();
    if (hasUsableSelectionMask(doc)) {
        auto pixels = exportImage(doc);
        if (pixels.ok())
            CopyImageToClipboard(pixels.value);
        return;
    }
    auto flat = flatten(doc);
    if (!flat.ok()) {
        showMessage(flat.error);
        return;
    }
    if (doc.selection.empty()) {
        // Asked before the message is chosen, so the user learns why the copied picture is larger
        // than the image they see.
        const bool grown = isGrown(doc);
        CopyImageToClipboard(flat.value.image);
        showMessage(grown ? QStringLiteral("Copied the whole image (grown to fit your annotations) to the clipboard")
                          : QStringLiteral("Copied the whole image to the clipboard"));
        return;
    }
    // The indices are followed in selection order, which is therefore the order the objects have
    // when pasted. The area begins as a null rectangle, and uniting with that simply gives the
    // first object's bounds.
    std::vector<Obj> copies;
    QRectF area;
    for (int32_t i : doc.selection) {
        copies.push_back(doc.objects[size_t(i)]);
        area = area.united(paintBounds(doc.objects[size_t(i)]));
    }
    // The objects with the image beneath them, as other programs paste them.
    const int l = int(std::floor(area.left())), t = int(std::floor(area.top()));
    const int r = int(std::ceil(area.right())), b = int(std::ceil(area.bottom()));
    // Image coordinates are shifted by the offsets because the flattened picture may begin left of
    // or above the image. Bounds from 10.2 to 20.5 give l = 10 and r = 21, so 12 columns; with an
    // offset of 5 they start at column 15. The intersection then trims whatever lies outside the
    // picture.
    const QRect inFlat = QRect(l + flat.value.offsetX, t + flat.value.offsetY, r - l + 1, b - t + 1)
                             .intersected(QRect(0, 0, flat.value.image.width(), flat.value.image.height()));
    // Objects that cover no part of the flattened picture still need some image to travel with, so
    // a one-pixel raster takes its place.
    Raster picture = inFlat.isEmpty() ? Raster(1, 1) : Raster::fromQImage(flat.value.image.toQImage().copy(inFlat));
    QMimeData* data = MakeImageMimeData(picture);
    // Both forms go into the same clipboard entry: the picture for other programs, the encoded
    // objects for pasteFrom, which looks for them first.
    data->setData(QString::fromLatin1(kObjectsMimeType), encodeObjects(copies));
    QGuiApplication::clipboard()->setMimeData(data);
}

void CanvasTools::cut()
{
    commitTextEdit();
    if (hasUsableSelectionMask(doc)) {
        copy();
        // The copy is made before the pixels are cleared, since it reads them from the document.
        // The undo step comes between the two, so undoing brings the pixels back.
        pushUndo(doc);
        clearSelectedPixels(doc, 0);
        return;
    }
    // Remembered before copying: with no objects selected, copy takes the whole image, and a cut
    // must then remove nothing.
    const bool objects = !doc.selection.empty();
    copy();
    if (objects)
        deleteSelection();
}

// Unlike copy, this ignores both selections and always takes the flattened image.
void CanvasTools::copyAll()
{
    commitTextEdit();
    auto flat = flatten(doc);
    if (!flat.ok()) {
        showMessage(flat.error);
        return;
    }
    CopyImageToClipboard(flat.value.image);
    showMessage(QStringLiteral("Copied the image to the clipboard"));
}

// Pictures and text land in the middle of what the view currently shows. Objects ignore this point
// and are placed relative to where they were copied.
void CanvasTools::paste()
{
    pasteFrom(QGuiApplication::clipboard()->mimeData(), view.toImage(view.centre()));
}

// Builds a picture object centred on the given point, shrunk when needed to fit within 90 % of the
// image on both axes, and never enlarged. The document must have an image.
Obj pictureObject(const Document& doc, const Raster& picture, QPointF centre)
{
    const double W = doc.image->width(), H = doc.image->height();
    // A 2000 × 400 picture on a 1000 × 800 image gives 0.9·800/400 = 1.8 and 0.9·1000/2000 = 0.45.
    // The smaller one wins, so the object becomes 900 × 180.
    const double f = std::min(0.9 * H / picture.height(), 0.9 * W / picture.width());
    const double scale = f < 1 ? f : 1.0;
    const double w = picture.width() * scale, h = picture.height() * scale;
    Obj o;
    o.kind = Kind::Image;
    o.shadow = false;
    o.width = 0;
    o.x1 = float(centre.x() - w / 2);
    o.y1 = float(centre.y() - h / 2);
    o.x2 = float(o.x1 + w);
    o.y2 = float(o.y1 + h);
    o.image = MakeRasterPtr(picture);
    return o;
}

// Fills in the document's objects and image size for the general check. An empty string means the
// objects fit; otherwise the text says what the document would then hold.
QString refusalToAdd(const Document& doc, const std::vector<Obj>& added)
{
    return refusalToAdd(doc.objects, added, doc.image ? doc.image->width() : 0, doc.image ? doc.image->height() : 0);
}

// Tries the offered data in order: this program's own objects, then a picture or a local file,
// then text. The first kind present decides the outcome, so a picture that fails is reported and
// not retried as text. Each branch checks its refusals before pushUndo, so a refused paste leaves
// neither a change nor an undo step.
void CanvasTools::pasteFrom(const QMimeData* data, QPointF centre)
{
    commitTextEdit();
    if (!data)
        return;
    // The sizes are unsigned, so subtracting from a full document without the comparison could
    // wrap round to a huge room instead of 0.
    const size_t room = doc.objects.size() < kMaxObjects ? kMaxObjects - doc.objects.size() : 0;
    // Nothing is added that would make the document larger than the project reader reads whole.
    auto refused = [this](const std::vector<Obj>& added, const QString& what) {
        const QString why = refusalToAdd(doc, added);
        if (!why.isEmpty())
            showMessage(QStringLiteral("%1: the document would then hold %2.").arg(what, why));
        return !why.isEmpty();
    };
    const QString objectsType = QString::fromLatin1(kObjectsMimeType);
    if (data->hasFormat(objectsType)) {
        const QByteArray bytes = data->data(objectsType);
        auto objects = decodeObjects(bytes, uint32_t(room));
        if (!objects.ok()) {
            showMessage(objects.error);
            return;
        }
        // Pasting the same copy again cascades down and to the right.
        const int count = bytes == lastPastePayload_ ? pasteCount_ + 1 : 1;
        const float d = 12.0f * float(count);
        for (Obj& o : objects.value)
            ::move(o, d, d);
        if (refused(objects.value, QStringLiteral("Couldn't paste the objects")))
            return;
        // The counter and payload are stored only once the paste is certain, so a refused attempt
        // doesn't widen the next offset.
        pasteCount_ = count;
        lastPastePayload_ = bytes;
        pushUndo(doc);
        doc.selection.clear();
        for (Obj& o : objects.value) {
            doc.objects.push_back(std::move(o));
            // The index is taken after push_back, so it is the place of the object just added. The
            // pasted objects end up selected, and in front of the older ones.
            doc.selection.push_back(int32_t(doc.objects.size()) - 1);
        }
        notify(DocChange::Objects | DocChange::Selection);
        return;
    }
    const QStringList formats = data->formats();
    // Some sources list an image format that Qt does not report through hasImage, so the format
    // names are checked as well.
    const bool offersImage = data->hasImage() || std::any_of(formats.begin(), formats.end(), [](const QString& f) {
        return f.startsWith(QLatin1String("image/"));
    });
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    const bool offersFile = std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
    if (offersImage || offersFile) {
        // A picture over the document's budget is refused from its header, before it is decoded.
        auto image = ImageFromMimeData(data, kMaxPicturePixels);
        if (image.ok()) {
            const Raster& px = image.value;
            // The limit is applied again to the decoded pixels, whatever the header had declared.
            if (qint64(px.pixelCount()) > kMaxPicturePixels) {
                showMessage(QStringLiteral("The image on the clipboard is too large to paste (%1 × %2 pixels).")
                                .arg(px.width()).arg(px.height()));
                return;
            }
            Obj o = pictureObject(doc, px, centre);
            if (refused({o}, QStringLiteral("Couldn't paste the image")))
                return;
            pushUndo(doc);
            doc.objects.push_back(std::move(o));
            // The new picture becomes the only selected object, and switching to the Move tool
            // below lets the user drag it into place at once.
            doc.selection.assign(1, int32_t(doc.objects.size()) - 1);
            notify(DocChange::Objects | DocChange::Selection);
            if (tool() != Tool::Move)
                setTool(Tool::Move);
            return;
        }
        // A picture that cannot be used, or a copied file that is not one (a pipe, a folder, a
        // document), is refused with the reason; the list of its names never becomes a text.
        const QSize declared = image.tooLarge.isValid() ? image.tooLarge : offeredPictureSize(data);
        // Widening to 64 bits before multiplying matters: 70000 × 70000 is 4.9 billion, more than
        // a 32-bit int can hold.
        if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPicturePixels)
            showMessage(QStringLiteral("The image on the clipboard is too large to paste (%1 × %2 pixels).")
                            .arg(declared.width()).arg(declared.height()));
        else
            showMessage(image.error);
        return;
    }
    if (data->hasText()) {
        QString text = data->text();
        // Windows line ends become plain line feeds this way. Text made only of carriage returns
        // ends up empty and is not pasted.
        text.remove(QLatin1Char('\r'));
        if (text.isEmpty())
            return;
        if (text.size() > kMaxTextUnits) {
            text.truncate(kMaxTextUnits);
            showMessage(QStringLiteral("The text was cut to its first %1 characters.").arg(kMaxTextUnits));
        }
        // The object starts as the Text tool's current style, so the fields that style may carry
        // from elsewhere (control point, points, picture, blur cache) are reset below.
        Obj o = toolState.style(Tool::Text);
        o.kind = Kind::Text;
        o.text = text;
        o.x1 = float(centre.x());
        o.y1 = float(centre.y());
        // A starting box in proportion to the font: a size of 20 gives 320 × 40. fitTextBox then
        // adjusts it to the text, and must run after the text and corners are set.
        o.x2 = float(centre.x() + 16 * o.fontSize);
        o.y2 = float(centre.y() + 2 * o.fontSize);
        o.hasControl = false;
        o.points.clear();
        o.image.reset();
        o.blurCache.reset();
        fitTextBox(o);
        if (refused({o}, QStringLiteral("Couldn't paste the text")))
            return;
        pushUndo(doc);
        doc.objects.push_back(std::move(o));
        doc.selection.assign(1, int32_t(doc.objects.size()) - 1);
        notify(DocChange::Objects | DocChange::Selection);
    }
}

// Copies the selected objects 16 to the right and 16 down, places them on top and selects them in
// place of the originals.
void CanvasTools::duplicate()
{
    commitTextEdit();
    if (doc.selection.empty())
        return;
    std::vector<Obj> copies;
    std::vector<Obj> steps;   // every Step so far, so each copied step takes the next number
    for (const Obj& o : doc.objects)
        if (o.kind == Kind::Step)
            steps.push_back(o);
    for (int32_t i : doc.selection) {
        Obj o = doc.objects[size_t(i)];
        ::move(o, 16, 16);
        if (o.kind == Kind::Step) {
            // The copied step joins the list right away; without that, two steps duplicated
            // together would be given the same number.
            o.stepNumber = nextStepNumber(steps);
            steps.push_back(o);
        }
        copies.push_back(std::move(o));
    }
    // The copies share their pictures with the originals, but a project stores each one.
    if (const QString why = refusalToAdd(doc, copies); !why.isEmpty()) {
        showMessage(QStringLiteral("Couldn't duplicate: the document would then hold %1.").arg(why));
        return;
    }
    pushUndo(doc);
    doc.selection.clear();
    for (Obj& o : copies) {
        doc.objects.push_back(std::move(o));
        doc.selection.push_back(int32_t(doc.objects.size()) - 1);
    }
    notify(DocChange::Objects | DocChange::Selection);
}

// An image selection takes precedence: its pixels are cleared and the objects stay. Only without
// one are the selected objects removed.
void CanvasTools::deleteSelection()
{
    commitTextEdit();
    if (hasUsableSelectionMask(doc)) {
        pushUndo(doc);
        clearSelectedPixels(doc, 0);
        return;
    }
    if (doc.selection.empty())
        return;
    pushUndo(doc);
    std::vector<int32_t> order = doc.selection;
    // Erasing from the highest index down keeps the remaining indices right: for 1 and 3, removing
    // 3 first leaves object 1 where it was. Repeated indices are dropped, as a second erase at 1
    // would take the object that had moved into its place.
    std::sort(order.begin(), order.end(), std::greater<>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int32_t i : order)
        doc.objects.erase(doc.objects.begin() + i);
    doc.selection.clear();
    notify(DocChange::Objects | DocChange::Selection);
}

// Builds the menu for the current state: object commands if objects are selected, otherwise those
// for an image selection, and then the general ones in either case.
std::vector<MenuItem> CanvasTools::contextMenu() const
{
    std::vector<MenuItem> items;
    const auto add = [&](Cmd id, const QString& ownText = {}) {
        // The host may supply no label function; the text is then empty unless the entry brings
        // its own. A shortcut follows the text after a tab.
        const CommandLabel label = host.commandText ? host.commandText(id) : CommandLabel{};
        QString text = ownText.isEmpty() ? label.text : ownText;
        if (!label.shortcut.isEmpty())
            text += QLatin1Char('\t') + label.shortcut;
        items.push_back({id, text});
    };
    // A default-made item stands for a separator line.
    const auto separator = [&] { items.push_back({}); };
    if (!doc.selection.empty()) {
        if (doc.selection.size() == 1) {
            const Kind kind = doc.objects[size_t(doc.selection[0])].kind;
            if (kind == Kind::Callout || kind == Kind::Text)
                add(Cmd::EditText);
        }
        add(Cmd::Cut);
        add(Cmd::Copy);
        add(Cmd::Duplicate);
        add(Cmd::Delete);
        separator();
        add(Cmd::BringToFront);
        add(Cmd::SendToBack);
        separator();
    } else if (doc.hasImageSelection) {
        add(Cmd::CropToSelection);
        add(Cmd::Copy, QStringLiteral("Copy selection"));
        add(Cmd::Delete, QStringLiteral("Delete selection"));
        add(Cmd::FillSelection, QStringLiteral("Fill selection"));
        add(Cmd::InvertSelection, QStringLiteral("Invert selection"));
        separator();
    }
    add(Cmd::Paste);
    add(Cmd::CopyAll);
    add(Cmd::SelectAll);
    add(Cmd::Flatten);
    return items;
}

void CanvasTools::selectAll()
{
    commitTextEdit();
    doc.selection.resize(doc.objects.size());
    for (size_t i = 0; i < doc.objects.size(); ++i)
        doc.selection[i] = int32_t(i);
    // Move keeps the selection just made.
    if (tool() != Tool::Move)
        setTool(Tool::Move);
    notify(DocChange::Selection | DocChange::ImageSelection);
}

void CanvasTools::deselect()
{
    clearImageSelection(doc);
    doc.selection.clear();
    notify(DocChange::Selection | DocChange::ImageSelection);
}

namespace {

// Moves the selected objects to the front (or back), each group keeping its order; the selection
// follows them.
void reorder(Document& e, bool front)
{
    // Flags per object make the order of the selection, and any repeated index in it, irrelevant.
    // With objects A B C D and selection {3, 1}, moving to the front gives A C B D and selection
    // {2, 3}.
    std::vector<bool> selected(e.objects.size(), false);
    for (int32_t i : e.selection)
        selected[size_t(i)] = true;
    std::vector<Obj> chosen, others;
    for (size_t i = 0; i < e.objects.size(); ++i)
        (selected[i] ? chosen : others).push_back(std::move(e.objects[i]));
    const size_t n = chosen.size();
    e.objects.clear();
    auto append = [&](std::vector<Obj>& v) { for (Obj& o : v) e.objects.push_back(std::move(o)); };
    if (front) {
        append(others);
        append(chosen);
    } else {
        append(chosen);
        append(others);
    }
    e.selection.clear();
    // The chosen objects now form one unbroken run, at the end or at the start, so the new
    // selection is simply n indices counted from there.
    const size_t first = front ? e.objects.size() - n : 0;
    for (size_t k = 0; k < n; ++k)
        e.selection.push_back(int32_t(first + k));
}

} // namespace

void CanvasTools::bringToFront()
{
    commitTextEdit();
    if (doc.selection.empty())
        return;
    pushUndo(doc);
    reorder(doc, true);
    notify(DocChange::Objects | DocChange::Selection);
}

void CanvasTools::sendToBack()
{
    commitTextEdit();
    if (doc.selection.empty())
        return;
    pushUndo(doc);
    reorder(doc, false);
    notify(DocChange::Objects | DocChange::Selection);
}

// Draws the objects into the image and then removes them. They are cleared only after replaceImage
// has succeeded, so a failure at either step leaves them editable.
void CanvasTools::flattenObjects()
{
    commitTextEdit();
    if (doc.objects.empty())
        return;
    auto flat = flatten(doc);
    if (!flat.ok()) {
        showMessage(flat.error);
        return;
    }
    // The offsets go along because the flattened image may have grown to the left or upwards,
    // which moves the old origin inside it.
    const Status s = replaceImage(doc, std::move(flat.value.image), flat.value.offsetX, flat.value.offsetY);
    if (!s) {
        showMessage(s.error);
        return;
    }
    doc.objects.clear();
    doc.selection.clear();
    view.setImageSize(QSize(doc.image->width(), doc.image->height()));
    view.clampView();
    notify(DocChange::All);
}

// Without a usable mask nothing counts as selected, so the inverse is the whole image. Inverting a
// full selection gives a mask of zeros, which setImageSelection turns into no selection.
void CanvasTools::invertImageSelection()
{
    if (!doc.image)
        return;
    std::vector<uint8_t> m;
    if (hasUsableSelectionMask(doc)) {
        m = doc.selectionMask;
        for (uint8_t& v : m)
            v = v ? 0 : 1;
    } else {
        m.assign(doc.image->pixelCount(), 1);
    }
    setImageSelection(doc, std::move(m));
}

void CanvasTools::fillImageSelection(uint32_t colour)
{
    if (!hasUsableSelectionMask(doc))
        return;
    pushUndo(doc);
    clearSelectedPixels(doc, colour);
}

// When the crop fails, the pending state and its rectangle stay as they are, so the user can
// adjust the crop and try again.
void CanvasTools::applyCrop()
{
    if (!doc.cropPending)
        return;
    const Status s = cropTo(doc, doc.cropRect);
    if (!s) {
        showMessage(s.error);
        return;
    }
    doc.cropPending = false;
    doc.cropRect = QRectF();
    fitToWindow();
    notify(DocChange::All);
}

// Each call makes its own undo step. The selection keeps its indices, so only the objects are
// reported as changed.
void CanvasTools::nudge(float dx, float dy)
{
    if (doc.selection.empty())
        return;
    pushUndo(doc);
    for (int32_t i : doc.selection)
        ::move(doc.objects[size_t(i)], dx, dy);
    notify(DocChange::Objects);
}
