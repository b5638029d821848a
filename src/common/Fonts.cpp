#include "common/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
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
        // The desktop's own font. It may be named by an alias ("Sans Serif"); the family the font
        // system matches it with is the one text is drawn in, and the one to show and store.
        QFont generic;
        generic.setStyleHint(QFont::SansSerif);
        QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (desktop.family().isEmpty())
            desktop = QFont(generic.defaultFamily());
        const QString matched = QFontInfo(desktop).family();
        return matched.isEmpty() ? desktop.family() : matched;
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
