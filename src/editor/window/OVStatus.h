#pragma once
// The editor's status bar: four single-line texts separated by rules. Part 0 shows the size, 1 the
// zoom, 2 the pointer position, 3 messages.
#include <QString>
#include <QWidget>
#include <array>

class OVStatus : public QWidget {
    Q_OBJECT
public:
    explicit OVStatus(QWidget* parent = nullptr);

    // Replaces one text (index 0–3; others are ignored) and repaints.
    void setPart(int index, const QString& text);
    QString part(int index) const;
    void setDark(bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, 4> texts_;
    std::array<int, 3> edges_{150, 240, 350};
    bool dark_ = false;
};
