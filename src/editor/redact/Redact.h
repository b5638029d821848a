#pragma once
// Finding sensitive text in recognised words, for the editor's "Smart Redact" and "Redact text"
// commands. Everything here works on a recognition result alone; the editor turns the findings
// into Blur objects.
#include "recognition/Ocr.h"

#include <QList>
#include <QString>
#include <QStringList>

// A rectangle to cover, in image pixels, and the height of the recognised line it lies in (from
// the top of its highest word to the bottom of its lowest; 0 when unknown), which sizes the margin
// the covering object adds around it.
struct RedactFinding {
    float x = 0, y = 0, width = 0, height = 0;
    float lineHeight = 0;
    bool operator==(const RedactFinding&) const = default;
};

// Not empty, only digits and ( ) + - . / # :, and at least one digit.
bool IsNumberish(const QString& word);

// The smallest box around the boxes of words[first, first + count) of one line. A single box is
// returned as it is; each further box widens the union, whose edges are cut toward zero to whole
// pixels. The line height is taken over all of `words`.
RedactFinding UnionOfBoxes(const QList<OcrWord>& words, qsizetype first, qsizetype count);

// Every e-mail address, link, IP address, long number and key-like token, and every run of
// numberish words on one line that holds 7 digits or more (a phone number in several words).
QList<RedactFinding> FindSensitiveText(const OcrResult& result);

// The phrases of a "Redact text" entry: cut at commas, lower-cased, split into words at white
// space; phrases without words are dropped.
QList<QStringList> RedactPhrases(const QString& typed);
// Every place a phrase appears in a line. A one-word phrase matches any word containing it; in a
// longer phrase the words must be equal, except that the first may end a line word and the last
// may begin one. Every match counts, so a word may be covered more than once.
QList<RedactFinding> FindPhrases(const OcrResult& result, const QList<QStringList>& phrases);

// The texts the editor shows around the commands.
QString SmartRedactDescription();
QString RedactTextDescription(const QString& typed);
QString NothingToRedactText(const QString& description);
QString RedactedStatusText(qsizetype count);

// The box of the object covering a finding, as two corners (x1, y1) and (x2, y2): the finding
// grown left and right by 0.6 × the line height and up and down by a quarter of it (the finding's
// own height when that is taller; each margin rounded to whole pixels and at least 3), then
// clamped to the picture (width × height pixels). The engine's word boxes can leave out the
// anti-aliased edges of the letters and even most of a first or last glyph (a "4" whose bar
// reaches left, a "J" whose hook does); the margins cover whole glyphs, ascenders and descenders.
struct RedactBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const RedactBox&) const = default;
};
RedactBox RedactionBox(const RedactFinding& finding, int pictureWidth, int pictureHeight);
