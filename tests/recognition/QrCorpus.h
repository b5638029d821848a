#pragma once
// Test and benchmark corpus for the QR reader, generated on the fly: symbols from two independent
// encoders (the qrcodegen library and the `qrencode` program), drawn at a given module size,
// rotation and polarity into screenshot-like pictures with other content around them.
#include "common/Raster.h"
#include "recognition/QrTables.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qrcorpus {

struct Symbol {
    int size = 0;                  // modules per side; 0 when encoding failed
    std::vector<uint8_t> modules;  // size × size, 1 = dark
    bool dark(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)] != 0; }
    int version() const { return (size - 17) / 4; }
};

enum class Payload { Numeric, Alphanumeric, Byte, Kanji };
inline const char* PayloadName(Payload p)
{
    switch (p) {
    case Payload::Numeric: return "numeric";
    case Payload::Alphanumeric: return "alphanumeric";
    case Payload::Byte: return "byte";
    default: return "kanji";
    }
}

inline const char* LevelName(QrLevel l)
{
    switch (l) {
    case QrLevel::L: return "L";
    case QrLevel::M: return "M";
    case QrLevel::Q: return "Q";
    default: return "H";
    }
}

inline qrcodegen::QrCode::Ecc ToEcc(QrLevel l)
{
    switch (l) {
    case QrLevel::L: return qrcodegen::QrCode::Ecc::LOW;
    case QrLevel::M: return qrcodegen::QrCode::Ecc::MEDIUM;
    case QrLevel::Q: return qrcodegen::QrCode::Ecc::QUARTILE;
    default: return qrcodegen::QrCode::Ecc::HIGH;
    }
}

// Shift-JIS codes of a few kanji (all inside the QR kanji range).
inline const std::vector<uint16_t>& KanjiCodes()
{
    static const std::vector<uint16_t> codes = {0x889F, 0x88A0, 0x88A1, 0x88A2, 0x88A3, 0x8ABF, 0x8E9A, 0x93FA};
    return codes;
}

// A payload of `kind` that fills about 3/4 of a (level, version) symbol's data capacity, so that
// both encoders pick that version. `bytes` is the exact input; `expected` what the reader returns
// (kanji read back as '?').
struct Text {
    std::string bytes;
    std::string expected;
};

inline Text MakePayload(Payload kind, QrLevel level, int version, uint32_t seed)
{
    const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    const int ccBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
    const int bits = QrDataCodewords(level, version) * 8 * 3 / 4 - 4 - ccBits[int(kind)][group];
    std::mt19937 rng(seed);
    Text t;
    switch (kind) {
    case Payload::Numeric: {
        const int n = std::max(1, bits * 3 / 10);
        for (int i = 0; i < n; ++i)
            t.bytes += char('0' + rng() % 10);
        t.expected = t.bytes;
        break;
    }
    case Payload::Alphanumeric: {
        static const char set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
        const int n = std::max(1, bits * 2 / 11);
        for (int i = 0; i < n; ++i)
            t.bytes += set[rng() % 45];
        t.expected = t.bytes;
        break;
    }
    case Payload::Byte: {
        // Lower-case text with some two-byte UTF-8, so that no encoder picks another mode.
        static const char* words[] = {"https://example.org/a?b=c", "über", "café", "straße", "ok", "naïve", "日本"};
        while (true) {
            std::string next = t.bytes + words[rng() % 7] + " ";
            if (int(next.size()) * 8 > bits)
                break;
            t.bytes = next;
        }
        if (t.bytes.empty())
            t.bytes = "a";
        t.expected = t.bytes;
        break;
    }
    case Payload::Kanji: {
        const int n = std::max(1, bits / 13);
        for (int i = 0; i < n; ++i) {
            const uint16_t c = KanjiCodes()[rng() % KanjiCodes().size()];
            t.bytes += char(c >> 8);
            t.bytes += char(c & 0xFF);
            t.expected += '?';
        }
        break;
    }
    }
    return t;
}

inline Symbol FromLibrary(const qrcodegen::QrCode& qr)
{
    Symbol s;
    s.size = qr.getSize();
    s.modules.resize(size_t(s.size) * size_t(s.size));
    for (int y = 0; y < s.size; ++y)
        for (int x = 0; x < s.size; ++x)
            s.modules[size_t(y) * size_t(s.size) + size_t(x)] = qr.getModule(x, y);
    return s;
}

// Kanji segment from Shift-JIS bytes (pairs).
inline qrcodegen::QrSegment KanjiSegment(const std::string& sjis)
{
    qrcodegen::BitBuffer bb;
    for (size_t i = 0; i + 1 < sjis.size(); i += 2) {
        int c = (uint8_t(sjis[i]) << 8) | uint8_t(sjis[i + 1]);
        c -= c <= 0x9FFC ? 0x8140 : 0xC140;
        bb.appendBits(uint32_t((c >> 8) * 0xC0 + (c & 0xFF)), 13);
    }
    return qrcodegen::QrSegment(qrcodegen::QrSegment::Mode::KANJI, int(sjis.size() / 2), bb);
}

// Encodes with the qrcodegen library at exactly this version and level.
inline Symbol EncodeLibrary(const Text& text, Payload kind, QrLevel level, int version, int mask = -1)
{
    std::vector<qrcodegen::QrSegment> segs;
    if (kind == Payload::Kanji)
        segs.push_back(KanjiSegment(text.bytes));
    else if (kind == Payload::Byte)
        segs.push_back(qrcodegen::QrSegment::makeBytes(std::vector<uint8_t>(text.bytes.begin(), text.bytes.end())));
    else
        segs = qrcodegen::QrSegment::makeSegments(text.bytes.c_str());
    try {
        return FromLibrary(qrcodegen::QrCode::encodeSegments(segs, ToEcc(level), version, version, mask, false));
    } catch (const std::exception&) {
        return {};
    }
}

inline bool HaveQrencode() { return !QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty(); }

// Encodes with the `qrencode` program (minimum version `version`); empty symbol on failure.
inline Symbol EncodeQrencode(const Text& text, Payload kind, QrLevel level, int version)
{
    QStringList args{QStringLiteral("-t"), QStringLiteral("ASCII"), QStringLiteral("-m"), QStringLiteral("0"),
                     QStringLiteral("-l"), QString::fromLatin1(LevelName(level)), QStringLiteral("-v"),
                     QString::number(version), QStringLiteral("-o"), QStringLiteral("-")};
    if (kind == Payload::Kanji)
        args << QStringLiteral("-k");
    if (kind == Payload::Byte)
        args << QStringLiteral("-8");
    QProcess p;
    p.start(QStringLiteral("qrencode"), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(text.bytes.data(), qint64(text.bytes.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    Symbol s;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const int n = int(line.size() / 2);
        if (s.size == 0)
            s.size = n;
        if (n != s.size)
            return {};
        for (int x = 0; x < n; ++x)
            s.modules.push_back(line[2 * x] == '#' ? 1 : 0);
    }
    if (s.size < 21 || int(s.modules.size()) != s.size * s.size)
        return {};
    return s;
}

// The symbol turned by quarter turns clockwise.
inline Symbol Rotate(const Symbol& s, int quarterTurns)
{
    Symbol r = s;
    for (int k = 0; k < (quarterTurns & 3); ++k) {
        Symbol t = r;
        const int n = r.size;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                t.modules[size_t(x) * size_t(n) + size_t(n - 1 - y)] = r.modules[size_t(y) * size_t(n) + size_t(x)];
        r = t;
    }
    return r;
}

// Draws the symbol with its quiet zone of `quiet` modules at (left, top) of `target`.
inline void DrawSymbol(Raster& target, const Symbol& s, int left, int top, int module, uint32_t darkColor,
                       uint32_t lightColor, int quiet = 4)
{
    const int side = (s.size + 2 * quiet) * module;
    for (int py = 0; py < side; ++py) {
        const int y = top + py;
        if (y < 0 || y >= target.height())
            continue;
        uint32_t* row = target.mutableRow(y);
        const int my = py / module - quiet;
        for (int px = 0; px < side; ++px) {
            const int x = left + px;
            if (x < 0 || x >= target.width())
                continue;
            const int mx = px / module - quiet;
            const bool d = mx >= 0 && my >= 0 && mx < s.size && my < s.size && s.dark(mx, my);
            row[x] = d ? darkColor : lightColor;
        }
    }
}

inline int SymbolSide(const Symbol& s, int module, int quiet = 4) { return (s.size + 2 * quiet) * module; }

// A window-like picture: title bar, side bar, lines of text, buttons and a photo-like gradient.
// A QGuiApplication must exist (text is drawn with the default font).
inline Raster MakeScene(int width, int height, bool darkTheme, uint32_t seed)
{
    std::mt19937 rng(seed);
    QImage img(width, height, QImage::Format_ARGB32);
    const QColor bg = darkTheme ? QColor(0x20, 0x21, 0x24) : QColor(0xF3, 0xF3, 0xF3);
    const QColor fg = darkTheme ? QColor(0xE8, 0xEA, 0xED) : QColor(0x20, 0x20, 0x20);
    img.fill(bg);
    QPainter p(&img);
    p.fillRect(0, 0, width, 32, darkTheme ? QColor(0x30, 0x31, 0x36) : QColor(0xDD, 0xE3, 0xEA));
    p.fillRect(0, 32, std::min(220, width / 6), height - 32, darkTheme ? QColor(0x28, 0x29, 0x2D) : QColor(0xE9, 0xEC, 0xEF));
    p.setPen(fg);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    static const char* words[] = {"Capture", "settings", "the", "window", "region", "export", "QR", "code", "file",
                                  "and", "with", "Save", "Copy", "link", "image", "format", "options"};
    for (int y = 60; y < height - 20; y += 22) {
        QString line;
        const int n = 4 + int(rng() % 12);
        for (int i = 0; i < n; ++i)
            line += QString::fromLatin1(words[rng() % 17]) + QLatin1Char(' ');
        p.drawText(std::min(240, width / 5), y, line);
    }
    // Buttons and a gradient "photo".
    for (int i = 0; i < 6; ++i) {
        const int x = int(rng() % uint32_t(std::max(1, width - 100))), y = int(rng() % uint32_t(std::max(1, height - 40)));
        p.fillRect(x, y, 90, 28, QColor(0x1A, 0x73, 0xE8));
        p.setPen(Qt::white);
        p.drawText(x + 12, y + 19, QStringLiteral("Button"));
    }
    QLinearGradient grad(0, 0, 300, 200);
    grad.setColorAt(0, QColor(0x30, 0x80, 0x40));
    grad.setColorAt(1, QColor(0xE0, 0xA0, 0x30));
    p.fillRect(QRect(width - 320, height - 230, 300, 200), grad);
    p.end();
    return Raster::fromQImage(img);
}

constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kDarkBg = 0xFF202124u, kLightText = 0xFFE8EAEDu;

// The symbol drawn at the given module size, orientation and polarity somewhere in a scene a
// little larger than the symbol (at least 640 × 400, at most 1920 × 1080).
inline Raster PlaceInScene(const Symbol& symbol, int module, int quarterTurns, bool lightOnDark, uint32_t seed,
                           int minWidth = 640, int minHeight = 400)
{
    const Symbol s = Rotate(symbol, quarterTurns);
    const int side = SymbolSide(s, module);
    const int w = std::min(1920, std::max(minWidth, side + 320)), h = std::min(1080, std::max(minHeight, side + 80));
    Raster scene = MakeScene(w, h, lightOnDark, seed);
    std::mt19937 rng(seed);
    const int left = int(rng() % uint32_t(std::max(1, w - side))), top = int(rng() % uint32_t(std::max(1, h - side)));
    if (lightOnDark)
        DrawSymbol(scene, s, left, top, module, kLightText, kDarkBg);
    else
        DrawSymbol(scene, s, left, top, module, kBlack, kWhite);
    return scene;
}

struct CorpusCase {
    std::string what;  // encoder and parameters, for messages
    int version = 0;
    Payload kind = Payload::Byte;
    Text text;
    Symbol symbol;     // empty when the encoder failed
    Raster image;
};

// The corpus: versions 1–40 from each encoder (qrcodegen, then qrencode when installed), with
// level, payload mode, module size (1–8, smaller where the symbol would not fit a screen),
// orientation and polarity each cycling at its own pace through the cross product. Cases are
// generated one at a time, as each picture can be screen-sized.
template <class Fn>
void ForEachCorpusCase(bool withQrencode, Fn&& fn)
{
    for (int encoder = 0; encoder < (withQrencode ? 2 : 1); ++encoder)
        for (int version = 1; version <= 40; ++version) {
            CorpusCase c;
            c.version = version;
            const QrLevel level = QrLevel((version + encoder) % 4);
            c.kind = Payload((version + 2 * encoder) % 4);
            int module = 1 + (version * 5 + encoder * 3) % 8;
            const int n = QrSizeOf(version);
            while (module > 1 && (n + 8) * module > 1000)
                --module;
            const int turns = (version * 3 + encoder) % 4;
            const bool inverted = (version + encoder) % 3 == 0;
            c.text = MakePayload(c.kind, level, version, uint32_t(version * 31 + encoder));
            c.symbol = encoder == 0 ? EncodeLibrary(c.text, c.kind, level, version)
                                    : EncodeQrencode(c.text, c.kind, level, version);
            c.what = std::string(encoder ? "qrencode" : "qrcodegen") + " v" + std::to_string(version) + " "
                     + LevelName(level) + " " + PayloadName(c.kind) + " module " + std::to_string(module) + " turns "
                     + std::to_string(turns) + (inverted ? " light-on-dark" : "");
            if (c.symbol.size == n)
                c.image = PlaceInScene(c.symbol, module, turns, inverted, uint32_t(version));
            fn(c);
        }
}

// Pictures without a code that look like finder patterns (or parts of them) everywhere, for the
// reader's work bounds: each is a rule "is pixel (x, y) dark", drawn at any size.
struct HostilePattern {
    const char* name;
    std::function<bool(int, int)> dark;
};

inline std::vector<HostilePattern> HostilePatterns()
{
    auto checker = [](int cell) { return [cell](int x, int y) { return (x / cell + y / cell) % 2 != 0; }; };
    auto noise = [](int cell) {
        return [cell](int x, int y) {
            uint32_t h = uint32_t(x / cell) * 0x9E3779B1u ^ uint32_t(y / cell) * 0x85EBCA77u;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            return ((h >> 13) & 1) != 0;
        };
    };
    // Finder pattern (dark ring, light ring, dark 3 × 3 core) at module (mx, my) of its 7 × 7.
    auto finder = [](int mx, int my) {
        return mx >= 0 && my >= 0 && mx < 7 && my < 7 && std::max(std::abs(mx - 3), std::abs(my - 3)) != 2;
    };
    // Finder patterns side by side with one light module between them.
    auto tiled = [finder](int m) { return [m, finder](int x, int y) { return finder(x / m % 8, y / m % 8); }; };
    // Finder patterns 150 modules apart over noise: a thousand triples in right angles whose
    // corners could be those of a version-35 symbol.
    auto lattice = [finder, noise](int m) {
        return [m, finder, pixelNoise = noise(1)](int x, int y) {
            const int mx = x / m % 150 - 1, my = y / m % 150 - 1;
            return mx < 8 && my < 8 ? finder(mx, my) : pixelNoise(x, y);
        };
    };
    return {
        {"checkerboard 1", checker(1)},
        {"checkerboard 2", checker(2)},
        {"checkerboard 3", checker(3)},
        {"checkerboard 5", checker(5)},
        {"tiled finders 1", tiled(1)},
        {"tiled finders 3", tiled(3)},
        {"finder lattice 2", lattice(2)},
        {"noise 1", noise(1)},
        {"noise 3", noise(3)},
        {"stripes 1:1:3:1:1", [](int x, int) { return ((0x5D >> (x / 2 % 8)) & 1) != 0; }},
    };
}

inline Raster DrawPattern(const HostilePattern& p, int width, int height)
{
    Raster r(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = r.mutableRow(y);
        for (int x = 0; x < width; ++x)
            row[x] = p.dark(x, y) ? kBlack : kWhite;
    }
    return r;
}

}  // namespace qrcorpus
