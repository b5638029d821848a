/*
 * Looks up and stores tag text by loading the INI file anew on each call, while a snapshot loads
 * it once and answers from a hash. Both ways of reading shorten values only on return.
 */
#include "library/Tags.h"

#include "common/ImageFiles.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"

namespace {

const QString kSection = QStringLiteral("Tags");

QString keyOf(const QString& path)
{
    return FileNameOf(path).toLower();
}

QString cut(const QString& value)
{
    if (value.size() <= kMaxTagsChars)
        return value;
    // A surrogate pair straddling the limit is dropped whole: with a high surrogate at index 510,
    // 510 units are kept instead of 511.
    const int n = value.at(kMaxTagsChars - 1).isHighSurrogate() ? kMaxTagsChars - 1 : kMaxTagsChars;
    return value.left(n);
}

} // namespace

QString defaultTagsPath()
{
    return DataFolder() + QStringLiteral("/tags.ini");
}

QString readTags(const QString& tagsPath, const QString& path)
{
    IniFile ini;
    if (!ini.Load(tagsPath))
        return {};
    return cut(ini.Value(kSection, keyOf(path)).value_or(QString()));
}

Status writeTags(const QString& tagsPath, const QString& path, const QString& text)
{
    IniFile ini;
    if (Status loaded = ini.Load(tagsPath); !loaded)
        return loaded;
    const QString key = keyOf(path);
    if (text.isEmpty()) {
        // With no key to remove, the file isn't rewritten.
        if (!ini.RemoveKey(kSection, key))
            return Status::Ok();
    } else if (Status set = ini.SetText(kSection, key, text); !set) {
        return Status::Fail(QStringLiteral("Tags can't be stored for the file name \"%1\".").arg(FileNameOf(path)));
    }
    return ini.Save(tagsPath);
}

QString TagsSnapshot::read(const QString& path) const
{
    // Must fold exactly as readAllTags does when inserting, or lookups miss.
    return cut(tags_.value(keyOf(path).toCaseFolded()));
}

TagsSnapshot readAllTags(const QString& tagsPath)
{
    TagsSnapshot snapshot;
    IniFile ini;
    if (!ini.Load(tagsPath))
        return snapshot;
    // Keys that fold alike share one entry; the last one listed wins.
    for (auto& [key, value] : ini.Keys(kSection))
        snapshot.tags_.insert(key.toCaseFolded(), value);
    return snapshot;
}
