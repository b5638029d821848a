#pragma once
// OVProps: the properties bar across the top of an editor window. It shows the controls that fit
// the selected objects, or the current tool when nothing is selected, and applies every change to
// the selection and to the matching tool's style.
#include <QWidget>

struct Editor;
class OVCanvas;

class OVProps : public QWidget {
    Q_OBJECT
public:
    // `doc` and `canvas` must outlive the bar. The bar follows the document's and the canvas's
    // changes by itself.
    OVProps(Editor& doc, OVCanvas& canvas, QWidget* parent = nullptr);
    ~OVProps() override;

    // Shows and hides the controls for the context, sets their values, relabels them, writes the
    // status message and lays the bar out.
    void refreshProperties();
    // Light or dark palette.
    void applyTheme(bool dark);
    // The bar's height at `width` (logical pixels): 46 for every row of controls.
    int barHeight(int width) const;

signals:
    // A command of the window: New Capture, Search, Upload, Crop to selection, Copy, Delete, Invert.
    void commandRequested(int id);
    // The status bar's message part.
    void message(const QString& text);
    // The number of rows changed; the window lays itself out again.
    void heightChanged();

private:
    Editor& doc_;
    OVCanvas& canvas_;
};
