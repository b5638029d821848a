/*
 * Turns the arguments into a StartRequest, that request into the text a second start sends, and
 * the received text into an action. Helper, tool and information options set the role and return
 * with first still None; everything else keeps the role Primary and only chooses first.
 * HandOverText and ClassifyHandOver must agree on their words: one added to the first without a
 * case in the second would be opened as a path.
 */
#include "app/CommandLine.h"

#include <QDir>

StartRequest ParseCommandLine(const QStringList& args, const QString& cwd,
                              const std::function<bool(const QString&)>& exists)
{
    StartRequest r;
    r.args = args;
    if (args.isEmpty())
        return r;
    const QString& a = args.first();
    // With fewer than three arguments "/ocr" is not a job and falls through to the rules below,
    // where it counts as a path if such a file exists and as "/show" if not.
    if (a == QLatin1String("/ocr") && args.size() >= 3) {
        r.role = StartRole::TextHelper;
        return r;
    }
    if (a == QLatin1String("/uninstall")) {
        r.role = StartRole::Uninstall;
        return r;
    }
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
        r.role = StartRole::Help;
        return r;
    }
    if (a == QLatin1String("--version")) {
        r.role = StartRole::Version;
        return r;
    }
    if (a == QLatin1String("--crash-dialog")) {
        r.role = StartRole::CrashDialog;
        return r;
    }
    // Takes every remaining word that starts with two dashes, so a file named that way has to be
    // given as "./--name" to reach the path branch.
    if (a.startsWith(QLatin1String("--"))) {
        static const QStringList tools = {QStringLiteral("--convert"), QStringLiteral("--capture"),
                                          QStringLiteral("--read-qr"), QStringLiteral("--make-qr"), QStringLiteral("--ocr"),
                                          QStringLiteral("--hold-clipboard")};
        r.role = tools.contains(a) ? StartRole::Tool : StartRole::BadOption;
        return r;
    }
    if (a == QLatin1String("/tray"))
        r.first = FirstArg::Tray;
    else if (a == QLatin1String("/show"))
        r.first = FirstArg::Show;
    else if (a == QLatin1String("/installed"))
        r.first = FirstArg::Installed;
    else if (a == QLatin1String("/updated"))
        r.first = FirstArg::Updated;
    else if (a == QLatin1String("/preferences"))
        r.first = FirstArg::Preferences;
    else if (a.startsWith(QLatin1Char('/')) && !exists(a) && a.indexOf(QLatin1Char('/'), 1) < 0)
        r.first = FirstArg::Show;
    else if (a.isEmpty())
        r.first = FirstArg::Show;
    else {
        // The path is made absolute here because the running instance that receives it may have
        // another working folder. With cwd "/home/u", "../a.png" becomes "/home/a.png".
        r.first = FirstArg::Path;
        // Joined as text, never through the file system's name conversion, so every byte of a
        // name that is not UTF-8 is kept (FileNames.h).
        r.path = QDir::cleanPath(a.startsWith(QLatin1Char('/')) ? a : cwd + QLatin1Char('/') + a);
    }
    return r;
}

QString HandOverText(const StartRequest& request)
{
    // None, Installed and Updated have no word of their own and go out as "/show".
    switch (request.first) {
    case FirstArg::Tray: return QStringLiteral("/tray");
    case FirstArg::Path: return request.path;
    case FirstArg::Preferences: return QStringLiteral("/preferences");
    default: return QStringLiteral("/show");
    }
}

HandOverAction ClassifyHandOver(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String("/show"))
        return HandOverAction::Show;
    if (text == QLatin1String("/tray"))
        return HandOverAction::Nothing;
    if (text == QLatin1String("/preferences"))
        return HandOverAction::Preferences;
    // HandOverText sends paths in absolute form, so no prefix is needed to tell them from the
    // words above.
    return HandOverAction::Open;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: orvello [/tray | /show | /preferences | FILE]\n"
        "       orvello --convert IN OUT\n"
        "       orvello --capture full|monitor|last|region=X,Y,W,H [--cursor] [--output PATH]\n"
        "       orvello --read-qr IMAGE\n"
        "       orvello --make-qr TEXT OUT.png [--module N]\n"
        "       orvello --ocr IMAGE\n"
        "       orvello --help | --version\n"
        "\n"
        "Without arguments Orvello starts in the system tray (or shows the running instance).\n"
        "  /tray         start silently in the tray\n"
        "  /show         show the capture window\n"
        "  /preferences  open the preferences window\n"
        "  FILE          open an image or project file\n");
}
