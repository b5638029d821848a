#pragma once
// File names are bytes on Linux, and not every name is UTF-8 (a file from an old archive or
// another system can be called "a\xff\xfe.png"). Qt's own conversions (QFile::decodeName,
// QString::fromLocal8Bit, QUrl::toLocalFile) turn such bytes into U+FFFD, after which the name no
// longer reaches the file. These keep every byte: valid UTF-8 decodes as usual, and each byte of
// an invalid sequence becomes a lone surrogate U+DC80–U+DCFF, which FileNameBytes turns back into
// that byte. Every name that comes from outside (command line, hand-over, drop) is decoded here,
// and every file the program opens by such a name is opened through FileNameBytes; Qt's file
// classes (QFile, QFileInfo) cannot reach these names.
#include <QByteArray>
#include <QString>

class QUrl;

QString FileNameFromBytes(const QByteArray& bytes);
QByteArray FileNameBytes(const QString& name);
// The local file a file: URL names, its percent-encoded bytes kept; empty for other URLs.
QString LocalFileOfUrl(const QUrl& url);
// The current folder, every byte kept.
QString CurrentFolder();
// True when the name is a regular file (links followed).
bool IsRegularFile(const QString& path);
