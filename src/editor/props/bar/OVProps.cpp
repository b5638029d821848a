/*
 * Builds one row or more of property controls above a canvas, fills them from the selection or the
 * current tool, and turns what the user does in them into edits. The widgets are made once and
 * afterwards only shown, hidden, moved and relabelled. Changes in the document or the canvas
 * arrive through scheduleRefresh(), which queues a single refresh(). User input goes the other
 * way, through onPropCommand(), into the document, the tool styles or the pixel options. While
 * refresh() writes values into the widgets, refreshing_ makes onPropCommand() ignore the signals
 * this sets off.
 */
#include "editor/props/bar/OVProps.h"

#include "common/Fonts.h"
#include "common/dialogs/ColorPicker.h"
#include "common/dialogs/Prompt.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/EditorTheme.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/props/PropsModel.h"
#include "editor/props/Styles.h"
#include "editor/render/Render.h"
#include "editor/render/TextPath.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <cmath>

namespace {

// Rings a focused PropButton and is also the selection highlight of the palette in applyTheme(),
// so the two change together.
constexpr QRgb kFocusBorder = 0xFF1E88E5;

// The command a plain button of the bar runs in the window, or Cmd::None.
Cmd commandOfButton(PropId id)
{
    // Cmd::None makes onPropCommand() treat the id as a list. A new command button therefore needs
    // its case here, or its click ends up in listChange().
    switch (id) {
    case PropId::CropToSelection: return Cmd::CropToSelection;
    case PropId::Copy: return Cmd::Copy;
    case PropId::Delete: return Cmd::Delete;
    case PropId::Invert: return Cmd::InvertSelection;
    case PropId::Search: return Cmd::SearchImage;
    case PropId::Upload: return Cmd::Upload;
    case PropId::NewCapture: return Cmd::NewCapture;
    default: return Cmd::None;
    }
}

// The owner-drawn buttons: "Styles ▾" and the three colour buttons, painted with the bar's
// palette roles (face, pressed, border, text); a colour button shows its colour as a swatch.
class PropButton : public QAbstractButton {
public:
    PropButton(const QString& text, bool colourButton, QWidget* parent)
        : QAbstractButton(parent), colourButton_(colourButton)
    {
        setText(text);
        setFont(UiFont(12));
        setFocusPolicy(Qt::StrongFocus);
    }
    void setColour(uint32_t argb)
    {
        // refresh() calls this each time it runs, so an unchanged colour must not cost a repaint.
        if (argb != colour_) {
            colour_ = argb;
            update();
        }
    }
    uint32_t colour() const { return colour_; }
    void setDark(bool dark)
    {
        dark_ = dark;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of the one-pixel pen on pixel centres, which keeps
        // the border sharp and inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A toggle keeps the pressed look while it is on. The other buttons are not checkable, so
        // for them only the mouse or key being down counts.
        const bool pressed = isDown() || isChecked();
        p.setPen(hasFocus() ? QColor::fromRgba(kFocusBorder) : themeColour(ThemeRole::PropsButtonBorder, dark_));
        p.setBrush(themeColour(pressed ? ThemeRole::SelectedToolBackground : ThemeRole::PropsButton, dark_));
        p.drawRoundedRect(r, 4, 4);

        QRectF textArea = r.adjusted(8, 0, -6, 0);
        if (colourButton_) {
            const QRectF swatch(r.left() + 7, r.center().y() - 8, 16, 16);
            // The top byte is alpha, so anything below 0x01000000 is fully transparent: 0x00FFFFFF
            // counts as no colour, while 0x01000000 is a very faint black and goes to the checker
            // branch.
            if (colour_ < 0x01000000u) {
                // No colour: white with a red slash.
                p.setPen(themeColour(ThemeRole::PropsButtonBorder, dark_));
                p.setBrush(Qt::white);
                p.drawRoundedRect(swatch, 3, 3);
                p.setPen(QPen(QColor(0xE5, 0x39, 0x35), 1.6));
                p.drawLine(swatch.bottomLeft() + QPointF(3, -3), swatch.topRight() + QPointF(-3, 3));
            } else {
                // Opaque over a checker so a translucent colour shows as such.
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRoundedRect(swatch, 3, 3);
                // Two grey squares in opposite corners of the white 16-pixel swatch make a checker
                // of 8-pixel cells.
                p.setBrush(QColor(0xCC, 0xCC, 0xCC));
                p.drawRect(QRectF(swatch.left(), swatch.top(), 8, 8));
                p.drawRect(QRectF(swatch.left() + 8, swatch.top() + 8, 8, 8));
                p.setBrush(QColor::fromRgba(colour_));
                p.setPen(themeColour(ThemeRole::PropsButtonBorder, dark_));
                p.drawRoundedRect(swatch, 3, 3);
            }
            textArea.setLeft(swatch.right() + 6);
        }
        p.setPen(themeColour(ThemeRole::PropsButtonText, dark_));
        p.setFont(font());
        // textArea already leaves out the swatch and the side margins, so a long caption ends in
        // an ellipsis before it reaches the border.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, int(textArea.width()));
        p.drawText(textArea, Qt::AlignVCenter | (colourButton_ ? Qt::AlignLeft : Qt::AlignHCenter), shown);
    }

private:
    bool colourButton_ = false;
    bool dark_ = false;
    // Alpha is zero at the start, so a colour button shows the red slash until refresh() gives it
    // a colour.
    uint32_t colour_ = 0;
};

QPushButton* makeButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    b->setAutoDefault(false);
    return b;
}

// Style names as menu items: ampersands shown as such, tabs (the shortcut column) as blanks,
// very long names shortened.
QString menuText(const QString& name)
{
    QString t = name;
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Up to 80 UTF-16 units pass whole; 81 become 79 plus the ellipsis. If the unit at index 78 is
    // the first half of a surrogate pair, only 78 are kept, since the cut would otherwise split
    // the character.
    if (t.size() > 80)
        t = t.left(t.at(78).isHighSurrogate() ? 78 : 79) + QChar(0x2026);
    // Doubled after the shortening, so that the cut cannot fall between two paired ampersands and
    // leave one that marks a shortcut key.
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

QIcon swatchIcon(uint32_t argb)
{
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents; clearing it keeps the area outside the rounded square
    // see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 90));
    p.setBrush(QColor::fromRgba(argb));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    return QIcon(pm);
}

} // namespace

// The order matters: createControls() fills controls_, applyTheme() passes the theme on to the
// buttons in it, and refresh() then sets the values and places the widgets. The listener's number
// is kept for the destructor.
OVProps::OVProps(Document& doc, ToolState& tools, OVCanvas& canvas, QWidget* parent)
    : QWidget(parent), doc_(doc), tools_(tools), canvas_(canvas), stylesPath_(stylesFilePath())
{
    setObjectName(QStringLiteral("OVProps"));
    setAutoFillBackground(false);
    setFont(UiFont(12));
    useInstalledDefaultFont(tools_);
    createControls();
    applyTheme(false);
    listener_ = addListener(doc_, [this](DocChanges) { scheduleRefresh(); });
    connect(&canvas_, &OVCanvas::toolChanged, this, [this] { scheduleRefresh(); });
    refresh(false);
}

// The listener captures this and the document outlives the bar, so without the removal the next
// change would call into a destroyed object.
OVProps::~OVProps() { removeListener(doc_, listener_); }

QWidget* OVProps::control(PropId id) const
{
    // Uses find() because operator[] would add an empty Control for an unknown id, and refresh()
    // would then dereference its null widget.
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.widget;
}

void OVProps::createControls()
{
    // Makes one hidden widget for each table entry; relayout() decides later which ones show. The
    // slots capture the id by value, because the loop's variables are gone when a signal comes.
    for (const PropControl& c : kPropControls) {
        Control ctl;
        ctl.id = c.id;
        const QString text = QString::fromUtf8(c.text);
        const PropId id = c.id;
        switch (c.kind) {
        case ControlKind::List: {
            auto* combo = new QComboBox(this);
            // Arrow's entries match shapeListForStep_ starting as false. refresh() refills the
            // Shape list when the context changes to or from Step.
            combo->addItems(listEntries(id, Tool::Arrow));
            // The list drops down about 400 pixels.
            combo->setMaxVisibleItems(std::max(1, 400 / std::max(1, combo->fontMetrics().height() + 8)));
            combo->setFocusPolicy(Qt::StrongFocus);
            // activated() comes only from the user, not from setCurrentIndex(), so refresh() can
            // set the index without causing an edit. It also fires when the same entry is chosen
            // again.
            connect(combo, &QComboBox::activated, this, [this, id](int index) { onPropCommand(id, index); });
            ctl.widget = combo;
            break;
        }
        case ControlKind::ColourButton:
        case ControlKind::StylesButton: {
            auto* b = new PropButton(text, c.kind == ControlKind::ColourButton, this);
            connect(b, &QAbstractButton::clicked, this, [this, id] { onPropCommand(id, 0); });
            ctl.widget = b;
            break;
        }
        case ControlKind::Button: {
            auto* b = makeButton(text, this);
            connect(b, &QAbstractButton::clicked, this, [this, id] { onPropCommand(id, 0); });
            ctl.widget = b;
            break;
        }
        case ControlKind::Toggle: {
            auto* b = new PropButton(text, false, this);
            b->setCheckable(true);
            QFont f = b->font();
            // The Bold caption is drawn bold and the Italic one italic, as samples of what they
            // switch on.
            f.setBold(id == PropId::Bold);
            f.setItalic(id == PropId::Italic);
            b->setFont(f);
            connect(b, &QAbstractButton::clicked, this, [this, id](bool on) { onPropCommand(id, on ? 1 : 0); });
            ctl.widget = b;
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = new QCheckBox(text, this);
            connect(b, &QAbstractButton::clicked, this, [this, id](bool on) { onPropCommand(id, on ? 1 : 0); });
            ctl.widget = b;
            break;
        }
        case ControlKind::NumberEdit: {
            auto* e = new QLineEdit(this);
            // Digits only, few enough that every number fits an int.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), e));
            // Unlike clicked() and activated(), textChanged() also fires when refresh() calls
            // setText(), which is where the refreshing_ test is needed. An emptied field sends 0,
            // because toInt() returns 0 for text it can't read.
            connect(e, &QLineEdit::textChanged, this, [this, id](const QString& t) { onPropCommand(id, t.toInt()); });
            ctl.widget = e;
            break;
        }
        }
        ctl.widget->setObjectName(QStringLiteral("prop%1").arg(propNumber(id)));
        ctl.widget->setFixedSize(c.width, controlHeight(c.kind));
        ctl.widget->hide();
        // An empty label text in the table means no label. ctl.label then stays null, so refresh()
        // and relayout() test it before use.
        if (*c.label) {
            ctl.label = new QLabel(QString::fromUtf8(c.label), this);
            ctl.label->hide();
        }
        controls_[id] = ctl;
    }
}

void OVProps::scheduleRefresh()
{
    if (pending_)
        return;
    pending_ = true;
    // Queued, so several changes made in one go cost one refresh. If refresh() is called directly
    // in the meantime it clears pending_ and the queued call does nothing. With this as the
    // context object, Qt drops the call when the bar is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        if (pending_)
            refresh(false);
    }, Qt::QueuedConnection);
}

// Forces the message out even if its text is the same as last time, since the status text may have
// been replaced since, as saveCurrentStyle() does.
void OVProps::refreshProperties() { refresh(true); }

void OVProps::refresh(bool forceMessage)
{
    // Cleared before the work starts, so a change reported while this runs can queue another
    // refresh instead of being lost.
    pending_ = false;
    refreshing_ = true;
    const PropsContext context = propsContext(doc_, tools_);
    const Obj& source = styleSource(doc_, tools_);
    const PixelOptions& options = canvas_.tools().options;

    for (auto& [id, ctl] : controls_) {
        const PropControl* info = findPropControl(id);
        if (ctl.label)
            ctl.label->setText(controlLabel(id, context));
        switch (info->kind) {
        case ControlKind::List: {
            auto* combo = static_cast<QComboBox*>(ctl.widget);
            // The list is refilled only on a change between Step and another context. It must come
            // before the index is set, because clear() resets the current index.
            if (id == PropId::Shape && (context == Tool::Step) != shapeListForStep_) {
                combo->clear();
                combo->addItems(listEntries(id, context));
                shapeListForStep_ = context == Tool::Step;
            }
            const int index = listIndex(id, context, source, options);
            if (combo->currentIndex() != index)
                combo->setCurrentIndex(index);
            break;
        }
        case ControlKind::ColourButton: {
            auto* b = static_cast<PropButton*>(ctl.widget);
            b->setText(controlLabel(id, context));
            b->setColour(id == PropId::Outline ? source.strokeColor
                         : id == PropId::Fill  ? source.fillColor
                                               : source.textColor);
            break;
        }
        case ControlKind::Toggle:
        case ControlKind::CheckBox:
            static_cast<QAbstractButton*>(ctl.widget)->setChecked(checkValue(id, source, options));
            break;
        case ControlKind::NumberEdit: {
            auto* e = static_cast<QLineEdit*>(ctl.widget);
            // A step number below 1 is shown as 1.
            const int next = std::max(1, source.stepNumber);
            // While the user types in it, the field is theirs (an empty or partial number stays).
            if (!e->hasFocus() && e->text() != QString::number(next))
                e->setText(QString::number(next));
            break;
        }
        case ControlKind::Button:
            // Font is the one plain button whose caption follows the object. The Search caption
            // depends on the bar's width and is set in relayout().
            if (id == PropId::Font)
                static_cast<QAbstractButton*>(ctl.widget)->setText(fontButtonText(source));
            break;
        case ControlKind::StylesButton:
            break;
        }
    }
    refreshing_ = false;

    const QString text = propsMessage(doc_, tools_);
    // Comparing with the last text sent keeps refreshes that change nothing from overwriting
    // another message, such as the note that a style was saved.
    if (forceMessage || text != lastMessage_) {
        lastMessage_ = text;
        emit message(text);
    }
    // Needed on each refresh, since a new context, an image selection or a pending crop changes
    // which controls barItems() returns.
    relayout();
    update();
}

// Lists the controls to show, in table order, with their sizes for a bar `width` pixels wide. It
// reads no widget's size, so barHeight() can ask about a width the bar doesn't have yet.
std::vector<BarItem> OVProps::barItems(int width) const
{
    const PropsContext context = propsContext(doc_, tools_);
    std::vector<BarItem> items;
    const QFontMetrics fm(font());
    for (const PropControl& c : kPropControls) {
        if (!controlShown(c.id, context, doc_.hasImageSelection, doc_.cropPending))
            continue;
        int w = c.width;
        // Has to equal the width relayout() gives the button, or the layout would leave a gap
        // after it or let the next control overlap it.
        if (c.id == PropId::Search && width < kNarrowBarWidth)
            w = 66;
        // The label is measured with the context's wording plus 6 pixels; a control without a
        // label reserves nothing.
        const int labelWidth = *c.label ? fm.horizontalAdvance(controlLabel(c.id, context)) + 6 : 0;
        items.push_back({c.id, labelWidth, w, controlHeight(c.kind)});
    }
    return items;
}

int OVProps::barHeight(int width) const { return kBarRowHeight * layoutBar(barItems(width), width).rows; }

// Places the widgets by the same barItems() and layoutBar() calls that barHeight() counts rows
// with, so the height the window reserves and the actual rows agree.
void OVProps::relayout()
{
    const int w = width();
    const BarLayout layout = layoutBar(barItems(w), w);
    if (auto* search = static_cast<QAbstractButton*>(control(PropId::Search))) {
        const bool narrow = w < kNarrowBarWidth;
        search->setText(narrow ? QStringLiteral("Search") : QStringLiteral("Search Google"));
        search->setFixedWidth(narrow ? 66 : findPropControl(PropId::Search)->width);
    }
    // The pointers lead into layout.items, which stays unchanged until this method returns.
    std::map<PropId, const PlacedItem*> placed;
    for (const PlacedItem& p : layout.items)
        placed[p.id] = &p;
    for (auto& [id, ctl] : controls_) {
        auto it = placed.find(id);
        if (it == placed.end()) {
            ctl.widget->hide();
            if (ctl.label)
                ctl.label->hide();
            continue;
        }
        // Only the position is set, as the sizes were fixed in createControls(). A label gets its
        // whole geometry because its width follows its text.
        ctl.widget->move(it->second->control.topLeft());
        ctl.widget->show();
        if (ctl.label) {
            ctl.label->setGeometry(it->second->label);
            ctl.label->show();
        }
    }
    // rows_ is updated before the signal goes out. A listener that resizes the bar comes back here
    // through resizeEvent(), and with the same row count no second signal follows.
    if (layout.rows != rows_) {
        rows_ = layout.rows;
        emit heightChanged();
    }
}

void OVProps::resizeEvent(QResizeEvent*) { relayout(); }

void OVProps::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The constructor turned off automatic background filling, so the whole area is painted here,
    // with a one-pixel separator along the bottom.
    p.fillRect(rect(), themeColour(ThemeRole::PaneBackground, dark_));
    p.fillRect(QRect(0, height() - 1, width(), 1), themeColour(ThemeRole::Separator, dark_));
}

void OVProps::applyTheme(bool dark)
{
    dark_ = dark;
    QPalette pal = palette();
    const QColor pane = themeColour(ThemeRole::PaneBackground, dark);
    const QColor text = themeColour(ThemeRole::ControlText, dark);
    const QColor edit = themeColour(ThemeRole::EditBackground, dark);
    // Both groups get the same colours, so the controls don't change their look when the window
    // loses the focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Window, pane);
        pal.setColor(g, QPalette::WindowText, text);
        pal.setColor(g, QPalette::Base, edit);
        pal.setColor(g, QPalette::AlternateBase, pane);
        pal.setColor(g, QPalette::Text, text);
        pal.setColor(g, QPalette::Button, themeColour(ThemeRole::PropsButton, dark));
        pal.setColor(g, QPalette::ButtonText, themeColour(ThemeRole::PropsButtonText, dark));
        pal.setColor(g, QPalette::Highlight, QColor::fromRgba(kFocusBorder));
        pal.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    QColor disabled = text;
    // Disabled text keeps the theme's text colour at 110 of 255, about 43 percent opacity, which
    // works on light and dark panes alike.
    disabled.setAlpha(110);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    setPalette(pal);
    // PropButton paints with themeColour() and its own dark flag instead of the palette, so each
    // one must be told. The cast skips the other widgets, which follow the palette set above.
    for (auto& [id, ctl] : controls_)
        if (auto* b = dynamic_cast<PropButton*>(ctl.widget))
            b->setDark(dark);
    update();
}

// Takes the keyboard away from the control just used, so that further keys don't go on changing
// it.
void OVProps::backToCanvas() { canvas_.setFocus(Qt::OtherFocusReason); }

// The signals of all widgets made in createControls() end here; buttons without a value send 0. A
// case that ends in break hands the focus back to the canvas below, while a return leaves it where
// it is.
void OVProps::onPropCommand(PropId id, int value)
{
    if (refreshing_)
        return;
    const PropsContext context = propsContext(doc_, tools_);
    switch (id) {
    case PropId::Width:
        // The eraser's width goes through setEraserWidth() and not through an object property. The
        // list index picks an entry of kWidthValues, and an index outside the table, such as -1,
        // changes nothing.
        if (context == Tool::Erase) {
            if (value >= 0 && value < int(kWidthValues.size()))
                setEraserWidth(doc_, tools_, kWidthValues[size_t(value)]);
        } else {
            applyProperty(doc_, tools_, context, listChange(id, context, value));
        }
        break;
    case PropId::FontSize:
        if (value >= 0 && value < int(kFontSizeValues.size()))
            applyProperty(doc_, tools_, context, fontSizeChange(float(kFontSizeValues[size_t(value)]), fitTextBox));
        // Refreshing at once also clears pending_, so a refresh that the edit has queued does
        // nothing when its turn comes.
        refresh(false);
        break;
    case PropId::Tolerance:
    case PropId::Contiguous:
    case PropId::EraseTo:
    case PropId::Direction:
    case PropId::Edge:
    case PropId::SelectionShape:
        // These are settings of the canvas's tools, changed without passing through the document,
        // so the canvas is told to repaint directly.
        setPixelOption(canvas_.tools().options, id, value);
        canvas_.update();
        break;
    case PropId::Shadow:
    case PropId::Tapered:
    case PropId::Bold:
    case PropId::Italic:
        applyProperty(doc_, tools_, context, checkChange(id, value != 0));
        break;
    case PropId::Next:
        setNextStepNumber(doc_, tools_, value);
        return;   // the focus stays in the field while typing
    case PropId::Outline:
    case PropId::Fill:
    case PropId::TextColour:
        pickColour(id);
        break;
    case PropId::Font:
        chooseFont();
        break;
    case PropId::ApplyCrop:
        canvas_.tools().applyCrop();
        break;
    case PropId::CancelCrop:
        // Both fields are reset before the notification, so listeners find no crop pending and an
        // empty rectangle.
        doc_.cropPending = false;
        doc_.cropRect = QRectF();
        notifyChanged(doc_, DocChange::Crop);
        refresh(false);
        break;
    case PropId::Styles:
        showStylesMenu();
        break;
    default:
        // Command buttons only send a signal, and the window does the work. Any id without a
        // command is a list whose index listChange() turns into an edit.
        if (const Cmd cmd = commandOfButton(id); cmd != Cmd::None) {
            emit commandRequested(cmd);
            break;
        }
        applyProperty(doc_, tools_, context, listChange(id, context, value));
        break;
    }
    backToCanvas();
}

void OVProps::pickColour(PropId id)
{
    const PropsContext context = propsContext(doc_, tools_);
    const Obj source = styleSource(doc_, tools_);   // a copy: the picker runs an event loop
    uint32_t argb = id == PropId::Outline ? source.strokeColor : id == PropId::Fill ? source.fillColor : source.textColor;
    // Text and the Fill tool need a colour, so the picker offers "none" only for an outline, or
    // for a fill in other contexts.
    const bool allowNone = id != PropId::TextColour && context != Tool::Fill;
    QWidget* button = control(id);
    const QPoint at = button->mapToGlobal(QPoint(0, button->height() + 2));
    // argb goes in as the present colour and comes back as the chosen one. A cancelled picker
    // leaves everything as it was.
    if (!PickColor(this, at, argb, allowNone))
        return;
    if (context == Tool::Fill && id == PropId::Fill) {
        // The Fill tool's colour is a setting of the tool, not an edit of the document.
        tools_.style(Tool::Fill).fillColor = argb;
        // The selection is the same as before; the notification makes listeners read the tool's
        // colour again, and this bar queues a refresh whatever kind of change is reported.
        notifyChanged(doc_, DocChange::Selection);
        return;
    }
    applyProperty(doc_, tools_, context, colourChange(id, argb));
}

void OVProps::chooseFont()
{
    const PropsContext context = propsContext(doc_, tools_);
    const Obj source = styleSource(doc_, tools_);   // a copy: the dialog runs an event loop
    QFont initial(resolveFontFamily(source.fontName));
    // The dialog speaks points; the document's sizes are pixels at 96 per inch.
    initial.setPointSizeF(std::max(1.0, double(source.fontSize) * 72.0 / 96.0));
    initial.setWeight(source.bold ? QFont::Bold : QFont::Normal);
    initial.setItalic(source.italic);
    QFontDialog dialog(initial, this);
    dialog.setWindowTitle(QStringLiteral("Font"));
    // The dialog shows a family it has in place of one that is not installed, and the styles and
    // sizes that family offers. What the user leaves as the dialog first showed it stays as the
    // object had it, so OK alone changes nothing.
    const QFont shown = dialog.currentFont();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    const QString family = chosen.family() == shown.family() ? source.fontName : chosen.family();
    // An untouched weight is rebuilt from the bold flag as 700 or 400. A changed one passes on the
    // dialog's own number, so weights in between, such as 600, are possible.
    const int weight = chosen.weight() == shown.weight() ? (source.bold ? 700 : 400) : int(chosen.weight());
    const bool italic = chosen.italic() == shown.italic() ? source.italic : chosen.italic();
    // pixelSize() is -1 for a font sized in points. Then 12 points become 12 * 96 / 72 = 16
    // pixels.
    int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize() : int(std::lround(chosen.pointSizeF() * 96.0 / 72.0));
    // Sizes are compared as whole points. For a 22-pixel object the dialog starts at 16.5 points;
    // an answer of 17 rounds to the same 17, so the object keeps 22 pixels, where the conversion
    // would give 23.
    if (chosen.pixelSize() <= 0 && std::lround(chosen.pointSizeF()) == std::lround(shown.pointSizeF()))
        pixels = int(std::lround(source.fontSize));
    applyProperty(doc_, tools_, context, fontChange(family, pixels, weight, italic, fitTextBox));
    refresh(false);
}

void OVProps::showStylesMenu()
{
    const PropsContext context = propsContext(doc_, tools_);
    // An empty context compares less than any tool, so this test turns it away too, and the
    // value_or() fallback below is not reached.
    if (context < Tool::Arrow || context > Tool::Magnify)
        return;
    const QString tool = QString::fromUtf8(toolInfo(context.value_or(Tool::Move)).name);
    Result<std::vector<SavedStyle>> loaded = loadStyles(stylesPath_, tool);
    // A styles file that can't be loaded counts as an empty list: the menu still opens and still
    // offers to save the current style.
    const std::vector<SavedStyle> styles = loaded.ok() ? loaded.value : std::vector<SavedStyle>{};

    QMenu menu(this);
    if (context != Tool::Blur) {
        // An entry picked in a submenu is returned by the exec() of the top menu as well, so one
        // check at the end covers them all. Its data is a base id plus its index.
        QMenu* quick = menu.addMenu(QStringLiteral("Quick colors"));
        for (size_t i = 0; i < kQuickColours.size(); ++i)
            quick->addAction(swatchIcon(kQuickColours[i].argb), QString::fromUtf8(kQuickColours[i].name))
                ->setData(kQuickColourMenuId + int(i));
        menu.addSeparator();
    }
    // runStylesChoice() limits the count in the same way, so both accept the same range of ids.
    const int shown = std::min<int>(int(styles.size()), kMaxMenuStyles);
    if (shown == 0)
        menu.addAction(QStringLiteral("(no saved styles yet)"))->setEnabled(false);
    for (int i = 0; i < shown; ++i)
        menu.addAction(menuText(styles[size_t(i)].name))->setData(kSavedStyleMenuId + i);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Save current style\u2026"))->setData(kSaveStyleMenuId);
    if (shown > 0) {
        QMenu* remove = menu.addMenu(QStringLiteral("Delete a saved style"));
        for (int i = 0; i < shown; ++i)
            remove->addAction(menuText(styles[size_t(i)].name))->setData(kDeleteStyleMenuId + i);
    }
    QWidget* button = control(PropId::Styles);
    QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    // exec() returns null when the menu is dismissed. The list the menu was built from goes along,
    // so an index means the style the user saw even if the file has changed since.
    if (chosen && chosen->data().isValid())
        runStylesChoice(chosen->data().toInt(), styles);
}

void OVProps::runStylesChoice(int id)
{
    const PropsContext context = propsContext(doc_, tools_);
    if (context < Tool::Arrow || context > Tool::Magnify)
        return;
    // No menu is open on this path, so the ids are counted against the file as it is now. If
    // loading fails, quick colours and saving still work, as they need no list.
    Result<std::vector<SavedStyle>> loaded = loadStyles(stylesPath_, QString::fromUtf8(toolInfo(context.value_or(Tool::Move)).name));
    runStylesChoice(id, loaded.ok() ? loaded.value : std::vector<SavedStyle>{});
}

// Finds the id's range and subtracts its base to get an index. Applying a colour or a style ends
// in refresh(); deleting and saving return early, because they touch the styles file and not the
// document.
void OVProps::runStylesChoice(int id, const std::vector<SavedStyle>& styles)
{
    const PropsContext context = propsContext(doc_, tools_);
    const QString tool = QString::fromUtf8(toolInfo(context.value_or(Tool::Move)).name);
    const int count = std::min<int>(int(styles.size()), kMaxMenuStyles);
    // With the base at 46000, id 46002 is kQuickColours[2]. The upper bound follows the table's
    // size, so an id past its end falls through to the tests below.
    if (id >= kQuickColourMenuId && id < kQuickColourMenuId + int(kQuickColours.size())) {
        const uint32_t c = kQuickColours[size_t(id - kQuickColourMenuId)].argb;
        applyProperty(doc_, tools_, context, ObjChange{[c](Obj& o) { applyQuickColour(o, c); }, {}});
    } else if (id >= kSavedStyleMenuId && id < kSavedStyleMenuId + count) {
        const std::optional<Obj> style = parseStyle(styles[size_t(id - kSavedStyleMenuId)].value);
        if (!style)
            return;   // a damaged line: nothing to apply
        applyProperty(doc_, tools_, context, ObjChange{[s = *style](Obj& o) { applySavedStyle(o, s); }, {}});
    } else if (id >= kDeleteStyleMenuId && id < kDeleteStyleMenuId + count) {
        // Deletes by name and not by position, so entries added to or removed from the file in the
        // meantime don't shift the target.
        const Status s = deleteStyle(stylesPath_, tool, styles[size_t(id - kDeleteStyleMenuId)].name);
        if (!s)
            QMessageBox::warning(this, QStringLiteral("Orvello"), QStringLiteral("Couldn't delete the style:\n") + s.error);
        return;
    } else if (id == kSaveStyleMenuId) {
        // Suggests a numbered name: with two styles saved it ends in 3. styles.size() is used
        // because `count` stops at the menu's limit.
        std::vector<PromptField> fields{
            {QStringLiteral("Style name"), QStringLiteral("My %1 %2").arg(tool).arg(styles.size() + 1), PromptField::Text, {}}};
        // The prompt writes the typed text back into fields[0].value. Cancelling it or leaving the
        // name empty saves nothing.
        if (ShowPrompt(this, QStringLiteral("Save style"), fields,
                       QStringLiteral("Saved styles appear in the Styles menu for this tool."))
            && !fields[0].value.isEmpty())
            saveCurrentStyle(fields[0].value);
        return;
    } else {
        return;
    }
    refresh(false);
}

bool OVProps::saveCurrentStyle(const QString& name)
{
    const PropsContext context = propsContext(doc_, tools_);
    if (context < Tool::Arrow || context > Tool::Magnify)
        return false;
    const Result<QString> saved = saveStyle(stylesPath_, QString::fromUtf8(toolInfo(context.value_or(Tool::Move)).name), name,
                                            formatStyle(styleSource(doc_, tools_)));
    if (!saved) {
        QMessageBox::warning(this, QStringLiteral("Orvello"), QStringLiteral("Couldn't save the style:\n") + saved.error);
        return false;
    }
    // Shows the name that saveStyle() reports back, not the one passed in.
    emit message(QStringLiteral("Saved style \"%1\"").arg(saved.value));
    return true;
}
