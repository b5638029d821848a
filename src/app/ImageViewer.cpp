/*
 * Puts the picture into a label inside the scroll area and sizes the window to fit it within 80 %
 * of the primary screen. The window deletes itself when closed, so it has to be created with new.
 */
#include "app/ImageViewer.h"

#include "common/ImageFiles.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

ImageViewer::ImageViewer(const QString& path, const Raster& image, QWidget* parent)
    : QScrollArea(parent), path_(path)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 — Orvello").arg(FileNameOf(path)));
    auto* label = new QLabel;
    QPixmap pixmap = QPixmap::fromImage(image.toQImage());
    // Captures are device pixels: show them 1:1 on the screen's pixel grid.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    label->setPixmap(pixmap);
    setWidget(label);
    setAlignment(Qt::AlignCenter);
    // The minimum is applied last and wins: a 100 x 50 picture still opens at 240 x 160.
    const QSize avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableSize() * 0.8 : QSize(1024, 768);
    resize((pixmap.deviceIndependentSize().toSize() + QSize(4, 4)).boundedTo(avail).expandedTo(QSize(240, 160)));
}
