#pragma once
// OVTools: the tools bar on the left of an editor window, two columns of tool buttons.
#include "editor/canvas/tools/Commands.h"

#include <QRect>
#include <QWidget>
#include <vector>

struct Document;
class OVCanvas;

class OVTools : public QWidget {
    Q_OBJECT
public:
    // `doc` and `canvas` must outlive the bar. Clicking a button chooses the tool on the canvas
    // and gives the canvas the focus.
    OVTools(Document& doc, OVCanvas& canvas, QWidget* parent = nullptr);
    ~OVTools() override;

    // Re-reads the visible tools (HiddenTools) and the palette (DarkMode) and repaints.
    void refresh();

    // The tools shown, in button order.
    const std::vector<int>& shownTools() const { return tools_; }
    // The button of `tool` (logical pixels), or an empty rectangle when it is hidden.
    QRect buttonRect(int tool) const;
    QSize sizeHint() const override;

signals:
    // The status bar's message part (the tool under the mouse).
    void message(const QString& text);
    // The right button: "Customize tools…".
    void commandRequested(Cmd id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Button i of the two columns.
    static QRect slotRect(int i);
    // The index into tools_ of the button at `p`, or -1.
    int slotAt(QPoint p) const;
    void setHover(int slot);

    Document& doc_;
    OVCanvas& canvas_;
    std::vector<int> tools_;
    int hover_ = -1;
    bool dark_ = false;
};
