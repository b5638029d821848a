#pragma once
// OVTools: the tools bar on the left of an editor window, two columns of tool buttons.
#include <QWidget>

struct Editor;
class OVCanvas;

class OVTools : public QWidget {
    Q_OBJECT
public:
    // `doc` and `canvas` must outlive the bar. Clicking a button chooses the tool on the canvas
    // and gives the canvas the focus.
    OVTools(Editor& doc, OVCanvas& canvas, QWidget* parent = nullptr);
    ~OVTools() override;

    // Re-reads the visible tools (HiddenTools) and the palette (DarkMode) and repaints.
    void refresh();

signals:
    // The status bar's message part (the tool under the mouse).
    void message(const QString& text);
    // The right button: "Customize tools…".
    void commandRequested(int id);

private:
    Editor& doc_;
    OVCanvas& canvas_;
};
