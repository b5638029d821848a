#pragma once
// Tags per file name, in the "Tags" section of tags.ini in the data folder: the key is the file's
// name without its folder, lower-cased (tags follow the name, so files of one name in different
// folders share them); the value is the text the user typed, unchanged. No key means no tags.
#include "common/Status.h"

#include <QHash>
#include <QString>

// A read returns at most this many characters of a value.
constexpr int kMaxTagsChars = 511;

// DataFolder() + "/tags.ini".
QString defaultTagsPath();

// The tags of the file `path` (only its name counts); empty when it has none or the file cannot
// be read.
QString readTags(const QString& tagsPath, const QString& path);
// Stores `text` as the tags of `path`; an empty text removes the key. Every other line of the file
// is kept; the file is replaced atomically. Fails for a name that cannot be an INI key (one
// containing '=' or a line break, starting with '[' or ';', or with blanks at either end) and when
// the existing file cannot be read (it is then left alone).
Status writeTags(const QString& tagsPath, const QString& path, const QString& text);

// The whole file read once, for looking up many names (the library rebuild).
class TagsSnapshot {
public:
    // Same answers as readTags for the file `path`.
    QString read(const QString& path) const;

private:
    friend TagsSnapshot readAllTags(const QString& tagsPath);
    QHash<QString, QString> tags_; // case-folded key → value
};
TagsSnapshot readAllTags(const QString& tagsPath);
