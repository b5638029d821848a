#pragma once
// OVTools: the tools bar on the left of an editor window, two columns of tool buttons.
#include "editor/canvas/tools/Commands.h"

#include "editor/model/ToolState.h"

#include <QRect>
#include <QWidget>
#include <vector>

class OVCanvas;

class OVTools : public QWidget {
    Q_OBJECT
public:
    // The window's `tools` and `canvas` must outlive the bar. Clicking a button chooses the tool on the canvas
    // and gives the canvas the focus.
    OVTools(const ToolState& tools, OVCanvas& canvas, QWidget* parent = nullptr);
    ~OVTools() override;

    // Re-reads the visible tools (HiddenTools) and the palette (DarkMode) and repaints.
    void refresh();

    // The tools shown, in button order.
    const std::vector<Tool>& shownTools() const { return tools_; }
    // The button of `tool` (logical pixels), or an empty rectangle when it is hidden.
    QRect buttonRect(Tool tool) const;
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

    const ToolState& state_;
    OVCanvas& canvas_;
    std::vector<Tool> tools_;
    int hover_ = -1;
    bool dark_ = false;
};
