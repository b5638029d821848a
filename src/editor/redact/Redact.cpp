/*
 * Searches recognised text for words that look like private data or match typed phrases, and
 * returns a box for each hit. FindSensitiveText() judges words by their shape, while FindPhrases()
 * looks for the lower-case word lists that RedactPhrases() makes from typed text. Both stay within
 * one line and build their boxes with UnionOfBoxes(); RedactionBox() widens such a box and clips
 * it to the picture. Nothing here keeps state between calls.
 */
#include "editor/redact/Redact.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

bool IsDigit(QChar c)
{
    // Accepts ASCII digits only; QChar::isDigit() would also take digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int DigitCount(const QString& word)
{
    int n = 0;
    for (QChar c : word)
        n += IsDigit(c);
    return n;
}

float LineHeight(const QList<OcrWord>& words)
{
    // With no words, words[0] below would be out of range.
    if (words.isEmpty())
        return 0;
    float top = words[0].y, bottom = words[0].y + words[0].height;
    for (const OcrWord& w : words) {
        top = std::min(top, w.y);
        bottom = std::max(bottom, w.y + w.height);
    }
    return bottom - top;
}

bool IsEmail(const QString& w)
{
    const qsizetype at = w.indexOf(QLatin1Char('@'));
    return at > 0 && w.indexOf(QLatin1Char('.'), at + 1) > at;
}

bool IsLink(const QString& w)
{
    // The comparison is case-sensitive, so the caller passes the word in lower case.
    return w.startsWith(QLatin1String("http")) || w.startsWith(QLatin1String("www."));
}

bool IsIpAddress(const QString& w)
{
    int dots = 0, digits = 0;
    for (QChar c : w) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (IsDigit(c))
            ++digits;
        else
            return false;
    }
    return dots == 3 && digits >= 4;
}

bool IsKey(const QString& w)
{
    // A key is long and mixes letters with at least four digits, which leaves out long ordinary
    // words.
    if (w.size() < 20)
        return false;
    bool letter = false;
    for (QChar c : w)
        letter = letter || c.isLetter();
    return letter && DigitCount(w) >= 4;
}

} // namespace

bool IsNumberish(const QString& word)
{
    bool digit = false;
    for (QChar c : word) {
        if (IsDigit(c))
            digit = true;
        else if (!QStringView(u"()+-./#:").contains(c))
            return false;
    }
    // At least one digit is required, so "(555)" passes but a lone "-" doesn't.
    return digit;
}

// Pass the whole line with `first` inside it, because the line height is measured over all its
// words, not just the chosen ones. A single word keeps its exact box.
RedactFinding UnionOfBoxes(const QList<OcrWord>& words, qsizetype first, qsizetype count)
{
    const OcrWord& a = words[first];
    RedactFinding u{a.x, a.y, a.width, a.height, LineHeight(words)};
    for (qsizetype i = first + 1; i < first + count; ++i) {
        const OcrWord& b = words[i];
        // Edges are cut to whole pixels, so a right edge of 50.9 becomes 50. The margin of at
        // least 3 pixels added by RedactionBox() makes up for the lost fraction.
        const float left = std::trunc(std::min(u.x, b.x));
        const float top = std::trunc(std::min(u.y, b.y));
        const float right = std::trunc(std::max(u.x + u.width, b.x + b.width));
        const float bottom = std::trunc(std::max(u.y + u.height, b.y + b.height));
        u = {left, top, right - left, bottom - top, u.lineHeight};
    }
    return u;
}

QList<RedactFinding> FindSensitiveText(const OcrResult& result)
{
    QList<RedactFinding> found;
    for (const OcrLine& line : result.lines) {
        const QList<OcrWord>& words = line.words;
        for (qsizetype i = 0; i < words.size(); ++i) {
            // A phone or card number is often read as several words: a run of numberish words
            // on one line counts as one number.
            if (IsNumberish(words[i].text)) {
                qsizetype end = i;
                int digits = 0;
                while (end < words.size() && IsNumberish(words[end].text))
                    digits += DigitCount(words[end++].text);
                // "555 123 4567" adds up to 10 digits and gives one box over three words. Setting
                // i to end - 1 lets the loop go on after the run.
                if (digits >= 7) {
                    found.append(UnionOfBoxes(words, i, end - i));
                    i = end - 1;
                    continue;
                }
            }
            // A run of fewer than 7 digits is judged word by word here, where 6 are enough:
            // "123456" is found, "123 456" is not.
            const QString w = words[i].text.toLower();
            if (IsEmail(w) || IsLink(w) || IsIpAddress(w) || (IsNumberish(w) && DigitCount(w) >= 6) || IsKey(w))
                found.append(UnionOfBoxes(words, i, 1));
        }
    }
    return found;
}

QList<QStringList> RedactPhrases(const QString& typed)
{
    QList<QStringList> phrases;
    for (const QString& part : typed.split(QLatin1Char(','))) {
        // "Red car, 42" gives the phrases [red, car] and [42]. Parts with nothing but blanks are
        // dropped, so FindPhrases() gets no empty phrase.
        const QStringList words = part.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (!words.isEmpty())
            phrases.append(words);
    }
    return phrases;
}

QList<RedactFinding> FindPhrases(const OcrResult& result, const QList<QStringList>& phrases)
{
    QList<RedactFinding> found;
    for (const OcrLine& line : result.lines) {
        QStringList lower;
        for (const OcrWord& w : line.words)
            lower << w.text.toLower();
        for (const QStringList& phrase : phrases) {
            const qsizetype n = phrase.size();
            // A phrase longer than the line is not tried at all. Phrases are searched
            // independently, so two that match the same words give two findings.
            for (qsizetype s = 0; s + n <= lower.size(); ++s) {
                bool all = true;
                for (qsizetype k = 0; k < n && all; ++k) {
                    const QString& want = phrase[k];
                    const QString& have = lower[s + k];
                    // A single word matches anywhere inside another. In a longer phrase only the
                    // outer ends may carry extra characters, so "red car" matches "(red car."
                    // while middle words must be equal.
                    if (n == 1)
                        all = have.contains(want);
                    else
                        all = have == want || (k == 0 && have.endsWith(want)) || (k == n - 1 && have.startsWith(want));
                }
                if (all)
                    found.append(UnionOfBoxes(line.words, s, n));
            }
        }
    }
    return found;
}

QString SmartRedactDescription()
{
    return QStringLiteral(" (emails, links, phone/card/ID numbers, IP addresses, keys)");
}

QString RedactTextDescription(const QString& typed)
{
    return QStringLiteral(" matching “%1”").arg(typed);
}

QString NothingToRedactText(const QString& description)
{
    // A description brings its own leading space, so an empty one simply gives "found."
    return QStringLiteral("Nothing to redact was found%1.").arg(description);
}

QString RedactedStatusText(qsizetype count)
{
    return QStringLiteral("Redacted %1 %2 — change the style in the toolbar, or press Delete to undo any of them.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

RedactBox RedactionBox(const RedactFinding& f, int pictureWidth, int pictureHeight)
{
    const double line = std::max(f.lineHeight, f.height);
    const double across = std::max(3.0, std::round(line * 0.6));
    const double upDown = std::max(3.0, std::round(line * 0.25));
    // A negative size counts as 0, since std::clamp() needs its upper bound not to lie below the
    // lower one.
    const double W = std::max(0, pictureWidth), H = std::max(0, pictureHeight);
    return {std::clamp(f.x - across, 0.0, W), std::clamp(f.y - upDown, 0.0, H),
            std::clamp(double(f.x) + f.width + across, 0.0, W), std::clamp(double(f.y) + f.height + upDown, 0.0, H)};
}
