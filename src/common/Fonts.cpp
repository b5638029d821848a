#include "common/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

QString UiFontFamilyName()
{
    static const QString name = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* want : {"Segoe UI", "Tahoma", "Arial"}) {
            const QString w = QString::fromLatin1(want);
            for (const QString& f : families)
                if (f.compare(w, Qt::CaseInsensitive) == 0)
                    return f;
        }
        QFont generic;
        generic.setStyleHint(QFont::SansSerif);
        const QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return fallback.isEmpty() ? generic.defaultFamily() : fallback;
    }();
    return name;
}

QFont UiFont(int pixelSize, bool semibold)
{
    QFont f(UiFontFamilyName());
    f.setPixelSize(pixelSize);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    f.setHintingPreference(QFont::PreferDefaultHinting);
    return f;
}
