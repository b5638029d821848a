#pragma once
// A plain window that shows one image file at its size (scrolling when larger than the screen).
// It stands in where no editor is available, so an opened or captured picture is never dropped.
#include "common/Raster.h"

#include <QScrollArea>

class ImageViewer : public QScrollArea {
    Q_OBJECT
public:
    ImageViewer(const QString& path, const Raster& image, QWidget* parent = nullptr);
    QString path() const { return path_; }

private:
    QString path_;
};
