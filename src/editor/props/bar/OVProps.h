#pragma once
// OVProps: the properties bar across the top of an editor window. It shows the controls that fit
// the selected objects, or the current tool when nothing is selected, and applies every change to
// the selection and to the matching tool's style.
//
// The rules without widgets (which controls a context shows, the value lists, the changes, the
// layout, saved styles) are in PropsModel.h and Styles.h.
#include "editor/canvas/tools/Commands.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

struct Document;
enum class PropId : int;
struct ToolState;
class OVCanvas;
class QLabel;
struct SavedStyle;
struct BarItem;

class OVProps : public QWidget {
    Q_OBJECT
public:
    // `doc`, the window's `tools` and `canvas` must outlive the bar. The bar follows the
    // document's and the canvas's changes by itself.
    OVProps(Document& doc, ToolState& tools, OVCanvas& canvas, QWidget* parent = nullptr);
    ~OVProps() override;

    // Shows and hides the controls for the context, sets their values, relabels them, writes the
    // status message and lays the bar out.
    void refreshProperties();
    // Light or dark palette.
    void applyTheme(bool dark);
    // The bar's height at `width` (logical pixels): 46 for every row of controls.
    int barHeight(int width) const;

    // The control with id `id` (see PropsModel.h), or null. Each is also named "prop<number>"
    // (propNumber) for findChild.
    QWidget* control(PropId id) const;
    // The styles file; stylesFilePath() unless set (tests use a folder of their own).
    void setStylesPath(const QString& path) { stylesPath_ = path; }
    const QString& stylesPath() const { return stylesPath_; }
    // "Styles ▾": the menu of quick colours and saved styles of the context's tool.
    void showStylesMenu();
    // Runs an entry of the styles menu as if chosen: a quick colour (46000 + i), a saved style
    // (46100 + i), "Delete a saved style" (46200 + i) or "Save current style…" (40095).
    void runStylesChoice(int id);
    // Saves the style source under `name` in the context tool's section of the styles file.
    // False (after telling the user) when it could not be written.
    bool saveCurrentStyle(const QString& name);

signals:
    // A command of the window: New Capture, Search, Upload, Crop to selection, Copy, Delete, Invert.
    void commandRequested(Cmd id);
    // The status bar's message part.
    void message(const QString& text);
    // The number of rows changed; the window lays itself out again.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Control {
        PropId id{};
        QWidget* widget = nullptr;
        QLabel* label = nullptr;
    };

    void createControls();
    // Refreshes on the next turn of the event loop, once for any number of changes.
    void scheduleRefresh();
    void refresh(bool forceMessage);
    void relayout();
    std::vector<BarItem> barItems(int width) const;
    // A control was used (OnPropCommand): `value` is the list index or the check state.
    void onPropCommand(PropId id, int value);
    void pickColour(PropId id);
    void chooseFont();
    void runStylesChoice(int id, const std::vector<SavedStyle>& styles);
    void backToCanvas();

    Document& doc_;
    ToolState& tools_;
    OVCanvas& canvas_;
    std::map<PropId, Control> controls_;
    QString stylesPath_;
    QString lastMessage_;
    int listener_ = 0;
    int rows_ = 1;
    bool shapeListForStep_ = false;   // the Shape control holds the Step list (else the others)
    bool refreshing_ = false;
    bool pending_ = false;
    bool dark_ = false;
};
