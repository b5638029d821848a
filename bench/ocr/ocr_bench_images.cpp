// Writes screenshot-like pictures with known text into a folder: NAME.png and NAME.txt (the text in
// reading order, one line per drawn line), and the list of names, in order, in OUT_DIR/list.
//   full pages, 1920 × 1080: an interface dialog (ui), a terminal, a web page, a dark-mode window;
//   small pictures, what people select for text recognition most of the time:
//     line-FONT-PX-THEME   one line of interface text, 900 × 60, at 11, 13, 15 and 18 px in four
//                          fonts (DejaVu Sans, Nimbus Sans, DejaVu Serif, DejaVu Sans Mono),
//                          light (dark text on white) and dark (light text on dark grey)
//     paragraph            six lines of 14 px body text, 760 × 200
//     dialog               a small dialog, 480 × 180: a title, a message, two buttons
//
//   ocr_bench_images OUT_DIR
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QStringList>

#include <cstdio>

namespace {

// Couples a picture with the text drawn in it. The drawing functions put their words on the image
// through text(), which also records them, so the two cannot drift apart; Write() then saves both.
struct Page {
    QImage image;
    // Lines stand in the order of the text() calls, so a drawing function must call text() in
    // reading order.
    QStringList truth;
    // Borrowed: `make` in main() owns the painter and sets this before drawing starts. It must not
    // be used after the drawing function returns.
    QPainter* p = nullptr;

    // Draws one line of text with its top-left at (x, y) and records it.
    void text(int x, int y, const QString& s, const QString& family, int px, QColor ink, bool bold = false)
    {
        // The size is set in pixels rather than points, so it does not depend on the display's
        // resolution.
        QFont f(family);
        f.setPixelSize(px);
        f.setBold(bold);
        p->setFont(f);
        p->setPen(ink);
        // The box runs to the picture's right edge and no wrapping is asked for, so a string stays
        // on one line and matches its single entry in `truth`. A string too long for the space
        // would not be fully visible though recorded in full.
        p->drawText(QRect(x, y, image.width() - x, px * 2), Qt::AlignLeft | Qt::AlignTop, s);
        truth << s;
    }
};

const QStringList kSidebar = {"General", "Appearance", "Notifications", "Privacy and security", "Keyboard shortcuts",
                              "Displays", "Sound", "Power", "Network", "Bluetooth", "Printers", "Users", "About"};

// Draws two of the full pages. `dark` switches the font and its size as well as the colours, so
// the two results differ in more than theme.
void Dialog(Page& pg, bool dark)
{
    const QColor bg = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF6, 0xF5, 0xF4);
    const QColor side = dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xEB, 0xEA, 0xE8);
    const QColor ink = dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x24, 0x1F, 0x31);
    const QColor dim = dark ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x5E, 0x5C, 0x64);
    const QString family = dark ? QStringLiteral("Nimbus Sans") : QStringLiteral("DejaVu Sans");
    const int px = dark ? 14 : 13;
    pg.image.fill(bg);
    pg.p->fillRect(0, 0, 300, 1080, side);
    // The whole sidebar is recorded before anything to its right, so the expected text goes column
    // by column, not straight across the page.
    for (int i = 0; i < kSidebar.size(); ++i)
        pg.text(24, 40 + i * 36, kSidebar[i], family, px, ink);
    pg.text(340, 40, "Privacy and security", family, px + 8, ink, true);
    const QStringList rows = {
        "Screen lock: lock the screen after 5 minutes of inactivity",
        "Show notifications on the lock screen",
        "Location services are turned off for all applications",
        "File history keeps recently used files for 30 days",
        "Send error reports automatically when an application crashes",
        "Remove temporary files and trash older than 14 days",
        "Allow applications to use the camera and the microphone",
        "Connected accounts: jane.doe@example.com (2 devices)",
        "Firewall is active and blocks 128 incoming connections",
        "Last backup completed on Monday at 10:42 with 3,517 files",
        "Encryption protects the disk with a recovery key",
        "Usage data: share anonymous statistics to improve the system",
    };
    for (int i = 0; i < rows.size(); ++i) {
        pg.text(340, 110 + i * 56, rows[i], family, px, ink);
    }
    // Placed from the number of rows, so it moves down when rows are added: with 12 rows it starts
    // at 110 + 12 * 56 + 20 = 802.
    pg.text(340, 110 + int(rows.size()) * 56 + 20, "Changes take effect after you sign out and sign in again.", family,
            px - 1, dim);
}

// The listings are padded with spaces and need a fixed-width font for their columns to line up.
// The padding goes into the expected text unchanged.
void Terminal(Page& pg)
{
    pg.image.fill(QColor(0x30, 0x0A, 0x24));
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    const QStringList lines = {
        "user@host:~/src/project$ git log --oneline -5",
        "6e0b0d2 Editor: text boxes fitted to their text",
        "79ce9d2 Editor: undo history in its own folder",
        "a08974b README: figures for the QR pictures",
        "f9b3e61 Tests: the suite set-up lives once",
        "eb2abba README: the first image operations",
        "user@host:~/src/project$ ls -l build",
        "total 48",
        "drwxr-xr-x 5 user user  4096 Dec 15 11:02 bench",
        "-rw-r--r-- 1 user user 18342 Dec 15 11:02 build.ninja",
        "-rw-r--r-- 1 user user 21977 Dec 15 10:58 CMakeCache.txt",
        "drwxr-xr-x 4 user user  4096 Dec 15 10:58 CMakeFiles",
        "-rwxr-xr-x 1 user user 91552 Dec 15 11:03 orvello",
        "user@host:~/src/project$ df -h /",
        "Filesystem      Size  Used Avail Use% Mounted on",
        "/dev/nvme0n1p2  468G  201G  244G  46% /",
        "user@host:~/src/project$ ping -c 2 192.168.1.1",
        "64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=0.412 ms",
        "64 bytes from 192.168.1.1: icmp_seq=2 ttl=64 time=0.388 ms",
        "2 packets transmitted, 2 received, 0% packet loss",
        "user@host:~/src/project$ make test",
        "100% tests passed, 0 tests failed out of 212",
        "Total Test time (real) = 84.31 sec",
    };
    // The 23 lines start 22 pixels apart, the last at 12 + 22 * 22 = 496, so the lower half of the
    // page stays empty.
    for (int i = 0; i < lines.size(); ++i)
        pg.text(12, 12 + i * 22, lines[i], mono, 14, QColor(0xD3, 0xD7, 0xCF));
}

void WebPage(Page& pg)
{
    pg.image.fill(Qt::white);
    pg.p->fillRect(0, 0, 1920, 64, QColor(0xF0, 0xF0, 0xF0));
    const QString sans = QStringLiteral("Nimbus Sans");
    // The menu is one string with wide gaps, so it counts as one expected line and not as five.
    pg.text(40, 22, "Home    Documentation    Download    Community    Blog", sans, 16, QColor(0x1A, 0x0D, 0xAB));
    pg.text(460, 110, "Getting started with screen capture", sans, 34, QColor(0x20, 0x20, 0x20), true);
    // The paragraph is broken by hand, because text() does not wrap and each entry has to equal
    // one drawn line.
    const QStringList para = {
        "Screen capture tools save a picture of what you see on your display. Most of them",
        "let you pick a window, a rectangle or the whole screen, and many add a short delay",
        "so that menus and tooltips can be opened before the picture is taken.",
        "After the capture you can draw arrows, add text and cover private details before",
        "sharing the picture. Text recognition copies the words of a picture to the",
        "clipboard, which helps with error messages and with text in videos.",
        "To capture the screen press the Print key. To capture only one window press",
        "Alt and Print together. The pictures are saved in your Pictures folder and their",
        "names carry the date and the time, for example 2024-03-18 at 09.41.27.",
        "Read the full guide at www.example.org/guide or write to help@example.org",
        "if something does not work as described on this page.",
    };
    for (int i = 0; i < para.size(); ++i)
        pg.text(460, 190 + i * 30, para[i], QStringLiteral("DejaVu Serif"), 18, QColor(0x33, 0x33, 0x33));
    // Follows the paragraph's length: 11 lines put it at 190 + 11 * 30 + 30 = 550.
    pg.text(460, 190 + int(para.size()) * 30 + 30, "Last updated on 12 March 2024", sans, 14, QColor(0x77, 0x77, 0x77));
}

// One line of interface text, centred in height.
const QStringList kLines = {
    "Save the capture as PNG in ~/Pictures (3840 x 2160, 12.4 MB)",
    "Error 0x80070005: access denied while opening settings.ini",
    "Last backup completed on Monday at 10:42 with 3,517 files",
    "Sign in with your account: jane.doe@example.com",
    "Download speed 48.2 Mbit/s, 17 minutes remaining",
    "Unsaved changes in report_final_v2.docx will be lost",
    "Meeting moved to Thursday, 14 March at 15:30 (Room B-204)",
    "Updates available: firefox 124.0.1, kernel 6.1.0-18",
};

// `index` may grow without limit, as the remainder wraps it round the eight texts.
void Line(Page& pg, int index, const QString& family, int px, bool dark)
{
    pg.image.fill(dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(Qt::white));
    // Takes a line as one and a half times the font size and splits the rest of the height evenly:
    // 13 px gives (60 - 19) / 2 = 20. The 60 must match the picture height that main() passes for
    // these lines.
    pg.text(12, (60 - px * 3 / 2) / 2, kLines[index % kLines.size()], family, px,
            dark ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x20, 0x20, 0x20));
}

void Paragraph(Page& pg)
{
    pg.image.fill(QColor(0xFF, 0xFF, 0xFF));
    const QStringList lines = {
        "Text recognition reads the words of a picture and copies",
        "them to the clipboard. It works best on screenshots of",
        "documents, web pages and error messages, where the text",
        "is sharp and dark on a light background. Small text of",
        "eleven pixels or less may need a zoomed capture; photos",
        "of paper are read too, but less reliably than screens.",
    };
    // The sixth line starts at 12 + 5 * 30 = 162 and its 28-pixel box ends at 190, just inside the
    // 200-pixel picture.
    for (int i = 0; i < lines.size(); ++i)
        pg.text(16, 12 + i * 30, lines[i], QStringLiteral("DejaVu Sans"), 14, QColor(0x33, 0x33, 0x33));
}

void SmallDialog(Page& pg)
{
    pg.image.fill(QColor(0xF6, 0xF5, 0xF4));
    pg.p->fillRect(0, 0, 480, 32, QColor(0xE0, 0xDF, 0xDD));
    const QString family = QStringLiteral("DejaVu Sans");
    const QColor ink(0x24, 0x1F, 0x31);
    pg.text(14, 8, "Replace existing file?", family, 13, ink, true);
    pg.text(20, 52, "A file named capture-2024-03-18.png already exists.", family, 13, ink);
    pg.text(20, 76, "Replacing it will overwrite its contents.", family, 13, ink);
    // Set after the text above, because text() puts its own pen on the painter and the button
    // borders would take the text colour.
    pg.p->setPen(QColor(0xB0, 0xB0, 0xB0));
    pg.p->setBrush(QColor(0xFF, 0xFF, 0xFF));
    pg.p->drawRoundedRect(QRectF(236.5, 128.5, 100, 30), 4, 4);
    pg.p->setBrush(QColor(0x35, 0x84, 0xE4));
    pg.p->drawRoundedRect(QRectF(350.5, 128.5, 110, 30), 4, 4);
    // The labels come after both boxes, whose filled insides would cover them. Though they share a
    // height, they are recorded as two lines, left before right.
    pg.text(262, 135, "Cancel", family, 13, ink);
    pg.text(378, 135, "Replace", family, 13, QColor(Qt::white));
}

// The text file is opened only once the picture has been saved; if either step fails, the result
// is false.
bool Write(Page& pg, const QString& dir, const QString& name)
{
    QFile t(dir + "/" + name + ".txt");
    if (!pg.image.save(dir + "/" + name + ".png") || !t.open(QIODevice::WriteOnly))
        return false;
    // join() puts line breaks only between the entries, so one more is added to end the last line.
    t.write(pg.truth.join('\n').toUtf8() + '\n');
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed.
    // With the offscreen plugin the pictures can be made without a display; a value already in the
    // environment is replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: ocr_bench_images OUT_DIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    QStringList names;
    // Makes one picture from start to end: blank page, painter, drawing, saving. `draw` is
    // anything callable with a Page&, so plain functions and lambdas that carry extra arguments
    // both fit.
    const auto make = [&](const QString& name, QSize size, auto draw) {
        Page pg;
        // A new QImage holds undefined pixels, so a drawing function has to fill the whole page
        // before it draws anything else.
        pg.image = QImage(size, QImage::Format_ARGB32);
        QPainter p(&pg.image);
        p.setRenderHint(QPainter::TextAntialiasing);
        pg.p = &p;
        draw(pg);
        // Painting has to be finished before Write() saves the image.
        p.end();
        names << name;
        return Write(pg, dir, name);
    };
    const QSize full(1920, 1080);
    // The && chain stops at the first failure, so later pages are not drawn and `ok` stays false
    // to the end.
    bool ok = make("ui", full, [](Page& pg) { Dialog(pg, false); }) && make("terminal", full, Terminal) &&
              make("web", full, WebPage) && make("dark", full, [](Page& pg) { Dialog(pg, true); });
    const struct {
        const char* tag;
        QString family;
    } fonts[] = {{"sans", QStringLiteral("DejaVu Sans")},
                 {"nimbus", QStringLiteral("Nimbus Sans")},
                 {"serif", QStringLiteral("DejaVu Serif")},
                 {"mono", QStringLiteral("DejaVu Sans Mono")}};
    // Counts the combinations to pick the text. A font has 4 sizes × 2 themes = 8 of them, as many
    // as there are texts, so it shows each text once, and a given size and theme has the same text
    // in all four fonts. Changing the number of sizes or texts breaks this match.
    int index = 0;
    for (const auto& f : fonts)
        for (int px : {11, 13, 15, 18})
            for (bool dark : {false, true}) {
                // The first name is line-sans-11-light, and its dark twin follows directly.
                const QString name = QStringLiteral("line-%1-%2-%3").arg(QLatin1String(f.tag)).arg(px).arg(
                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // The lambda takes the loop variables by reference, which is fine because `make`
                // calls it before returning.
                ok = ok && make(name, QSize(900, 60), [&](Page& pg) { Line(pg, index, f.family, px, dark); });
                ++index;
            }
    ok = ok && make("paragraph", QSize(760, 200), Paragraph) && make("dialog", QSize(480, 180), SmallDialog);
    // Written last and only if all 38 pictures succeeded, so a failed run does not write a new
    // list. The names stand in the order of the `make` calls.
    QFile list(dir + "/list");
    ok = ok && list.open(QIODevice::WriteOnly) && list.write(names.join('\n').toUtf8() + '\n') > 0;
    return ok ? 0 : 1;
}
