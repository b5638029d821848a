/*
 * Pins down how settings text is parsed, edited in place and turned into a Settings record, down
 * to the exact bytes written back. The IniFile tests work on bytes in memory; the Settings tests
 * mostly write a file into a temporary folder, load it, check the adjusted values, save, and
 * compare the result with the bytes on disk. Loading may change values (ranges, fallbacks, one key
 * derived from another), while saving has to leave unknown lines alone and, when it fails, the old
 * file whole. The last test works on the shared record behind TheSettings() and on
 * XDG_CONFIG_HOME, and puts both back at its end.
 */
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so a comparison
// only proves the file is there when the expected bytes are not empty.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fatal checks need a void function, and they leave only this helper: after a failure here the
// calling test still runs on.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Loads a settings file holding the given lines under [Orvello].
Settings LoadFrom(const QTemporaryDir& dir, const QByteArray& keys)
{
    // Each call replaces the same file, so keys from one case cannot leak into the next.
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    WriteBytes(path, "[Orvello]\n" + keys);
    return LoadSettingsFile(path);
}

} // namespace

TEST(IniFile, IntegersReadFromLeadingDigits)
{
    // Reading stops at the first character that is not a digit, so "0x1F" gives 0 and "12abc"
    // gives 12. A sign must touch its digits, and values beyond the int range stick at the nearest
    // end. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal.
    struct Case { const char* text; int value; } cases[] = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"12abc", 12}, {"abc", 0}, {"- 5", 0}, {"0x1F", 0},
        {"99999999999", 2147483647}, {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::ParseInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(IniFile, ReadsLikePrivateProfileFunctions)
{
    // The input packs one trap into nearly every line: a key before any section, padded and oddly
    // cased names, a commented key, a repeated key, paired and unpaired quotes, a line without an
    // equals sign, a repeated section and a missing final line end.
    const IniFile ini = IniFile::FromBytes("top=1\r\n"
                                           "[ other ]\r\n"
                                           "Key=wrong section\r\n"
                                           "  [ orVELLO ]  \r\n"
                                           ";Key=commented out\r\n"
                                           "  kEY  =  spaced value \t\r\n"
                                           "key=second occurrence\r\n"
                                           "Quoted=\"  kept  \"\r\n"
                                           "Half=\"open\r\n"
                                           "Empty=\r\n"
                                           "NoEquals\r\n"
                                           "[Orvello]\r\n"
                                           "Later=ignored: only the first section counts\n"
                                           "Last=no line end");
    const QString sec = QStringLiteral("Orvello");
    // The first of the two matching keys wins, its name is matched without case, and spaces and
    // tabs around the value are dropped.
    EXPECT_EQ(ini.Value(sec, u"KEY"), QStringLiteral("spaced value"));
    EXPECT_EQ(ini.Value(sec, u"quoted"), QStringLiteral("  kept  "));
    // Quotes are taken off only as a pair; a single opening quote stays part of the value.
    EXPECT_EQ(ini.Value(sec, u"Half"), QStringLiteral("\"open"));
    // An empty value still counts as present here, unlike the three lookups that follow, which
    // must report that nothing was found.
    EXPECT_EQ(ini.Value(sec, u"Empty"), QString());
    EXPECT_FALSE(ini.Value(sec, u"NoEquals"));
    EXPECT_FALSE(ini.Value(sec, u"top"));
    // The lookup ends with the first matching section, even when the key exists only in a later
    // section of the same name.
    EXPECT_FALSE(ini.Value(sec, u"Later"));
    EXPECT_EQ(ini.Value(u"ORVELLO", u"key"), QStringLiteral("spaced value"));
    EXPECT_EQ(ini.Value(u"other", u"key"), QStringLiteral("wrong section"));
    EXPECT_EQ(ini.Int(sec, u"Empty", 7), 7); // present but empty counts as absent for numbers
    EXPECT_EQ(ini.Int(sec, u"Key", 7), 0);   // present but not a number reads as 0
    EXPECT_EQ(ini.Text(sec, u"Missing", QStringLiteral("def")), QStringLiteral("def"));
}

TEST(IniFile, TextCutAt1023WithoutSplittingSurrogatePairs)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    IniFile ini;
    ASSERT_TRUE(ini.SetText(u"S", u"Plain", QString(1500, QLatin1Char('x'))));
    // The value is 1022 + 2 + 2 = 1026 units long. A cut at 1023 would fall between the halves of
    // the first pair, so Text steps back to 1022.
    ASSERT_TRUE(ini.SetText(u"S", u"Pairs", QString(1022, QLatin1Char('x')) + smile + smile));
    EXPECT_EQ(ini.Text(u"S", u"Plain", {}), QString(1023, QLatin1Char('x')));
    EXPECT_EQ(ini.Text(u"S", u"Pairs", {}), QString(1022, QLatin1Char('x')));
    EXPECT_EQ(ini.Value(u"S", u"Pairs")->size(), 1026); // the stored value is whole
}

TEST(IniFile, WritesKeepEverythingElse)
{
    // LF file whose last line has no line end, a comment leading into the next section, and
    // an encoding mark: all must survive edits.
    const QByteArray original = "\xEF\xBB\xBF; head\n[Orvello]\nA = 1\n; about B\n\n[B]\nx=y";
    IniFile ini = IniFile::FromBytes(original);
    // The section and key are found without case and the file's own "A" is kept, but the line is
    // rebuilt: "A = 1" becomes "A=2", without the spaces round the equals sign.
    ASSERT_TRUE(ini.SetInt(u"orvello", u"a", 2));  // in place, spelling kept
    // The new key goes above "; about B", since a comment at the end of a section is taken to
    // belong to the next one.
    ASSERT_TRUE(ini.SetInt(u"Orvello", u"New", 3)); // after the section's last key
    // Section C does not exist yet, so it is appended after a blank line, and the unfinished "x=y"
    // line first gets its line end. The value is stored in quotes because reading would otherwise
    // trim its outer spaces.
    ASSERT_TRUE(ini.SetText(u"C", u"Z", QStringLiteral(" padded ")));
    // Each line-break character becomes one space, so "\r\n" leaves two. Written raw, this value
    // would open another section and add a Mode key to the file.
    ASSERT_TRUE(ini.SetText(u"C", u"Lines", QStringLiteral("one\r\n[Orvello]\nMode=2")));
    // A value that already starts and ends with quotes gets an outer pair, which is the pair that
    // reading takes off again.
    ASSERT_TRUE(ini.SetText(u"C", u"Q", QStringLiteral("'quoted'")));
    EXPECT_EQ(ini.ToBytes(), QByteArray("\xEF\xBB\xBF; head\n[Orvello]\nA=2\nNew=3\n; about B\n\n[B]\nx=y\n\n[C]\n"
                                        "Z=\" padded \"\nLines=one  [Orvello] Mode=2\nQ=\"'quoted'\"\n"));
    const IniFile back = IniFile::FromBytes(ini.ToBytes());
    EXPECT_EQ(back.Value(u"C", u"Z"), QStringLiteral(" padded "));
    EXPECT_EQ(back.Value(u"C", u"Q"), QStringLiteral("'quoted'"));
    // The fallback of -1 shows that the Mode text inside the Lines value did not turn into a key.
    EXPECT_EQ(back.Int(u"Orvello", u"Mode", -1), -1);

    // These names could not be read back as written: the space would be trimmed, "=" would end the
    // name early, "[" and ";" would make the line a section or a comment, and a line break would
    // split it. They are refused and nothing is written.
    for (const char* bad : {"", " A", "A=B", "[A", ";A", "A\nB"})
        EXPECT_FALSE(ini.SetInt(u"Orvello", QString::fromUtf8(bad), 1)) << bad;
    EXPECT_FALSE(ini.SetInt(u"Or]vello", u"A", 1));
}

TEST(IniFile, ReadsUtf16AndLegacyBytes)
{
    QByteArray utf16("\xFF\xFE");
    const QString text = QString::fromUtf8("[Orvello]\r\nFolder=/home/j\xC3\xBCrgen\r\n");
    // The units are copied in the machine's own byte order, which fits the FF FE mark on a
    // little-endian machine. The size is doubled because size() counts 16-bit units, not bytes.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(IniFile::FromBytes(utf16).Value(u"Orvello", u"Folder"), QString::fromUtf8("/home/j\xC3\xBCrgen"));
    // A lone FC byte is not valid UTF-8, so the bytes are read as a legacy single-byte encoding,
    // where it is the same letter as C3 BC in UTF-8.
    EXPECT_EQ(IniFile::FromBytes("[Orvello]\nFolder=/home/j\xFCrgen\n").Value(u"Orvello", u"Folder"),
              QString::fromUtf8("/home/j\xC3\xBCrgen"));
}

TEST(Settings, NoFileGivesDefaults)
{
    QTemporaryDir dir;
    const Settings s = LoadSettingsFile(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_FALSE(s.CapCountdown);
    EXPECT_EQ(s.Delay, 3);
    EXPECT_EQ(s.Folder, DefaultCaptureFolder());
    EXPECT_EQ(s.AfterCapture, 0);
    // A default-built record matches a load without a file once Delay is set to 3, so the defaults
    // in the type and those used by loading must be changed together.
    Settings expected;
    expected.Delay = 3;
    EXPECT_TRUE(s == expected);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.ini")))); // load creates nothing
}

TEST(Settings, LoadNormalisations)
{
    QTemporaryDir dir;
    // Delay and CapCountdown depend on each other. Without a CapCountdown key, a positive Delay
    // switches the countdown on; a written CapCountdown wins. Delay itself becomes 3 when zero or
    // negative and at most 60, so 90 gives 60 with the countdown on, and -4 gives 3 with it off.
    // In the same way OpenEditor=0 turns AfterCapture into 2 only when AfterCapture is not in the
    // file.
    struct Case {
        const char* keys;
        std::function<void(const Settings&)> check;
    } cases[] = {
        {"Delay=0\nCapCountdown=1\n", [](const Settings& s) { EXPECT_EQ(s.Delay, 3); EXPECT_TRUE(s.CapCountdown); }},
        {"Delay=5\n", [](const Settings& s) { EXPECT_EQ(s.Delay, 5); EXPECT_TRUE(s.CapCountdown); }},
        {"Delay=90\n", [](const Settings& s) { EXPECT_EQ(s.Delay, 60); EXPECT_TRUE(s.CapCountdown); }},
        {"Delay=-4\n", [](const Settings& s) { EXPECT_EQ(s.Delay, 3); EXPECT_FALSE(s.CapCountdown); }},
        {"Delay=5\nCapCountdown=0\n", [](const Settings& s) { EXPECT_EQ(s.Delay, 5); EXPECT_FALSE(s.CapCountdown); }},
        {"Delay=5\nCapCountdown=-1\n", [](const Settings& s) { EXPECT_TRUE(s.CapCountdown); }},
        {"Fps=120\nGifFps=1\nRecDelay=0\n",
         [](const Settings& s) { EXPECT_EQ(s.Fps, 60); EXPECT_EQ(s.GifFps, 2); EXPECT_EQ(s.RecDelay, 1); }},
        {"Fps=4\nGifFps=31\nRecDelay=61\n",
         [](const Settings& s) { EXPECT_EQ(s.Fps, 5); EXPECT_EQ(s.GifFps, 30); EXPECT_EQ(s.RecDelay, 60); }},
        {"Folder=\n", [](const Settings& s) { EXPECT_EQ(s.Folder, DefaultCaptureFolder()); }},
        {"Folder=/srv/shots\n", [](const Settings& s) { EXPECT_EQ(s.Folder, QStringLiteral("/srv/shots")); }},
        {"OpenEditor=0\n", [](const Settings& s) { EXPECT_EQ(s.AfterCapture, 2); }},
        {"OpenEditor=0\nAfterCapture=1\n", [](const Settings& s) { EXPECT_EQ(s.AfterCapture, 1); }},
        {"OpenEditor=5\n", [](const Settings& s) { EXPECT_TRUE(s.OpenEditor); EXPECT_EQ(s.AfterCapture, 0); }},
        // Other out-of-range values are kept for the code that uses them.
        {"FixedW=2\nJpegQuality=500\nUploadExpiry=9\n",
         [](const Settings& s) { EXPECT_EQ(s.FixedW, 2); EXPECT_EQ(s.JpegQuality, 500); EXPECT_EQ(s.UploadExpiry, 9); }},
    };
    for (const auto& c : cases) {
        // The checks sit in lambdas shared by one loop, so the trace is what tells which keys a
        // failure belongs to.
        SCOPED_TRACE(c.keys);
        c.check(LoadFrom(dir, c.keys));
    }
}

TEST(Settings, SaveAfterEmptyFileWritesAllKeysInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    WriteBytes(path, "");
    ASSERT_TRUE(SaveSettingsFile(path, LoadSettingsFile(path)));
    // The order and the spelling of the keys are both part of the expected bytes. Delay is saved
    // as 3, the value after loading, and empty texts are written as bare "Key=" lines.
    const QByteArray expected = "[Orvello]\n"
                                "Mode=0\nSelection=0\nFixedW=800\nFixedH=600\nDelay=3\nCursor=0\nClipboard=1\n"
                                "OpenEditor=1\nAutoSave=1\nFolder=" + DefaultCaptureFolder().toUtf8() + "\n"
                                "Pattern=Orvel {date} at {time}\nFormat=0\nJpegQuality=90\nFps=30\nMic=0\n"
                                "SysAudio=1\nClicks=1\nRecCountdown=1\nRecDelay=3\nCheckUpdates=1\nReshowMain=1\n"
                                "SkipVersion=\nCapCountdown=0\nRecCursor=1\nGifFps=10\nAfterRecord=0\n"
                                "HkImage=44\nHkVideo=300\nHkGif=812\nHkFull=556\nHkLast=1324\n"
                                "LastL=0\nLastT=0\nLastR=0\nLastB=0\nAskedInstall=0\nStartWithWindows=0\n"
                                "ShowMainOnStart=1\nShowStrip=1\nAfterCapture=0\nClipMode=0\nWebcam=0\n"
                                "CamId=\nMicId=\nSpkId=\nCamPos=0\nCamSize=22\nNoiseReduce=1\nCursorHalo=0\n"
                                "UploadHost=0\nUploadExpiry=3\nCatboxHash=\nCustomUrl=\nCustomField=file\n"
                                "CustomExtra=\nCustomJsonKey=\nUploadConfirmed=0\nShowDock=1\nDockEdge=2\n"
                                "DockPos=350\nDockMonX=0\nDockMonY=0\nDarkMode=0\nHiddenTools=0\n"
                                "HkText=1580\nHkStep=0\n";
    EXPECT_EQ(ReadBytes(path), expected);
    // One section line and 66 keys make 67 lines. A new setting has to be added to the text above
    // and counted here.
    EXPECT_EQ(expected.count('\n'), 67);
}

TEST(Settings, EveryFieldRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    Settings s;
    // Fields that loading adjusts need values it leaves alone, or the comparison at the end would
    // fail: Delay stays positive, and Fps, GifFps and RecDelay sit exactly on their upper limits
    // of 60, 30 and 60. Fields it does not limit can be extreme, such as a negative DockPos.
    s.Mode = 2; s.Selection = 7; s.FixedW = 1920; s.FixedH = -1; s.Delay = 10; s.Cursor = true;
    s.Clipboard = false; s.OpenEditor = false; s.AutoSave = false;
    s.Folder = QString::fromUtf8("/home/\xE5\xB1\xB1\xE7\x94\xB0/Bilder \xF0\x9F\x93\xB7");
    // Outer spaces, an equals sign and inner quotes in one value: the spaces need quoting on save,
    // and the rest must not confuse the reader.
    s.Pattern = QStringLiteral("  {date}=\"x\"  "); s.Format = 1; s.JpegQuality = 55; s.Fps = 60; s.Mic = true;
    s.SysAudio = false; s.Clicks = false; s.RecCountdown = false; s.RecDelay = 60; s.CheckUpdates = false;
    s.ReshowMain = false; s.SkipVersion = QStringLiteral("2.0.1"); s.CapCountdown = true; s.RecCursor = false;
    s.GifFps = 30; s.AfterRecord = 3; s.HkImage = 0x441; s.HkVideo = 0; s.HkGif = 0x170; s.HkFull = 0x2BA;
    s.HkLast = 0x72C; s.LastL = -1920; s.LastT = -5; s.LastR = 100; s.LastB = 2147483647;
    s.AskedInstall = true; s.StartWithWindows = true; s.ShowMainOnStart = false; s.ShowStrip = false;
    // OpenEditor is false here, so AfterCapture would load as 2 if its own key were not saved and
    // read.
    s.AfterCapture = 1; s.ClipMode = 2; s.Webcam = true; s.CamId = QStringLiteral("/dev/video2");
    s.MicId = QStringLiteral("alsa_input.usb-1"); s.SpkId = QStringLiteral("'monitor'"); s.CamPos = 3;
    s.CamSize = 30; s.NoiseReduce = false; s.CursorHalo = true; s.UploadHost = 2; s.UploadExpiry = 0;
    s.CatboxHash = QStringLiteral("abc123"); s.CustomUrl = QStringLiteral("https://up.example/?a=b&c=d");
    s.CustomField = QStringLiteral("upload"); s.CustomExtra = QStringLiteral("key=value&key2=value2");
    s.CustomJsonKey = QStringLiteral("data.url"); s.UploadConfirmed = 5; s.ShowDock = false; s.DockEdge = 0;
    s.DockPos = -3; s.DockMonX = 2560; s.DockMonY = -1080; s.DarkMode = true; s.HiddenTools = 0x7FFF;
    s.HkText = 0x62C; s.HkStep = 0x253;
    ASSERT_TRUE(SaveSettingsFile(path, s));
    // A field left at its default would match even if it were never saved, so a new field should
    // be set to some other value above.
    EXPECT_TRUE(LoadSettingsFile(path) == s);
}

// A file edited by hand: CRLF line ends, odd spacing and case, unknown keys and sections, a
// second [Orvello] section, values out of range or not numbers. It must load to the right values
// and keep everything it does not know through a save.
TEST(Settings, HandEditedFileLoadsAndSurvivesSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray longText(1500, 'v');
    const QByteArray head = "; Orvello settings, edited by hand\r\n"
                            "\r\n"
                            "  [orvello]\r\n";
    // The section's trailing comment starts this block, so a key added by the save has to land in
    // front of it for the block to stay the unbroken end of the file.
    const QByteArray tail = "# keep this comment with the next section\r\n"
                            "\r\n"
                            "[Plugins]\r\n"
                            "Mode=9\r\n"
                            "Enabled = 1\r\n"
                            "[ORVELLO]\r\n"
                            "Selection=5\r\n";
    // The uneven spaces are deliberate: reading trims them, but a save must return the line
    // exactly as it was.
    const QByteArray updateApi = "UpdateApi =  https://example.org/feed.json \r\n";
    const QByteArray future = "FutureOption=keep me\r\n";
    WriteBytes(path, head +
                     "  mode =  1  \r\n"
                     "FIXEDw=1024\r\n"
                     "delay\t= 0\r\n"
                     "capcountdown=1\r\n"
                     "Fps = 120\r\n"
                     "GifFps=abc\r\n"
                     "RecDelay=-7\r\n" + updateApi +
                     "  Pattern  =  shot {date}   \r\n"
                     "SkipVersion=" + longText + "\r\n"
                     "Folder=\t\r\n"
                     "JpegQuality=250\r\n"
                     "OpenEditor=0\r\n"
                     "HKIMAGE=300xyz\r\n" + future + tail);

    Settings s = LoadSettingsFile(path);
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.FixedW, 1024);
    EXPECT_EQ(s.Delay, 3);
    EXPECT_TRUE(s.CapCountdown);
    EXPECT_EQ(s.Fps, 60);
    EXPECT_EQ(s.GifFps, 2); // not a number: 0, then raised to the minimum
    EXPECT_EQ(s.RecDelay, 1);
    EXPECT_EQ(s.Pattern, QStringLiteral("shot {date}"));
    // Loading cuts the 1500 characters to the same 1023 limit that Text applies.
    EXPECT_EQ(s.SkipVersion, QString(1023, QLatin1Char('v')));
    EXPECT_EQ(s.Folder, DefaultCaptureFolder());
    EXPECT_EQ(s.JpegQuality, 250);
    EXPECT_FALSE(s.OpenEditor);
    EXPECT_EQ(s.AfterCapture, 2);
    // The leading digits of "300xyz" give 300, which is 0x12C.
    EXPECT_EQ(s.HkImage, 0x12C);
    EXPECT_EQ(s.Selection, 0); // the second [ORVELLO] section is never read
    // UpdateApi has no field in Settings, so it is read straight from the file, again without
    // regard to case.
    EXPECT_EQ(ReadSettingText(path, QStringLiteral("updateapi"), {}), QStringLiteral("https://example.org/feed.json"));

    s.Mode = 2;
    s.Selection = 3;
    ASSERT_TRUE(SaveSettingsFile(path, s));
    const QByteArray saved = ReadBytes(path);
    // A known key is rewritten where it stands: the lower-case name survives, while the indent and
    // the spaces round the equals sign go.
    EXPECT_TRUE(saved.startsWith(head + "mode=2\r\n")) << saved.left(200).toStdString();
    EXPECT_TRUE(saved.endsWith(tail));
    // Unknown keys stay byte for byte inside the first section, before the comment that leads
    // into [Plugins]; every line keeps the file's CRLF ends.
    const qsizetype plugins = saved.indexOf("[Plugins]");
    for (const QByteArray& line : {updateApi, future}) {
        // The line end in front makes sure the match starts a line. A missing line gives -1 and
        // fails the first half of the check below.
        const qsizetype at = saved.indexOf("\r\n" + line);
        EXPECT_TRUE(at > 0 && at < plugins) << line.toStdString();
    }
    // Equal counts mean that no line, old or added, ends in a bare line feed.
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));
    EXPECT_EQ(saved.count("\r\nSelection="), 2); // added to the first section, the second one kept
    EXPECT_EQ(ReadSettingText(path, QStringLiteral("UpdateApi"), {}), QStringLiteral("https://example.org/feed.json"));

    const Settings back = LoadSettingsFile(path);
    EXPECT_TRUE(back == s);
    // Saving again changes nothing.
    ASSERT_TRUE(SaveSettingsFile(path, back));
    // Byte equality shows that the first save already reached a stable form, so repeated saves do
    // not keep adding or moving lines.
    EXPECT_EQ(ReadBytes(path), saved);
}

TEST(Settings, SaveIntoReadOnlyFolderFailsAndKeepsOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; SaveFailingMidWayKeepsOldFile covers this path";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray old = "[Orvello]\nMode=1\nUpdateApi=x\n";
    WriteBytes(path, old);
    // Only the folder loses its write permission; the file keeps its own. The save must therefore
    // fail because it needs to create or replace files in the folder, and writing straight into
    // the old file would be caught here.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    Settings s = LoadSettingsFile(path);
    s.Mode = 2;
    const Status st = SaveSettingsFile(path, s);
    const Status single = WriteSettingInt(path, QStringLiteral("Mode"), 2);
    // Write permission comes back before the checks, since the temporary folder needs it to remove
    // its contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(single.ok());
    EXPECT_EQ(ReadBytes(path), old);
}

// A write that runs out of room (here: the file-size limit) must fail visibly and leave the
// previous file whole, with no temporary file left behind.
TEST(Settings, SaveFailingMidWayKeepsOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray old = "[Orvello]\nMode=1\n";
    WriteBytes(path, old);
    Settings s = LoadSettingsFile(path);
    s.Mode = 2;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of this signal ends the process. With it ignored, a write beyond the
    // limit fails with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered, so it can be raised again without special rights. The 64
    // bytes are far fewer than a full set of keys needs, which makes the write break off part way.
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const Status st = SaveSettingsFile(path, s);
    // The limit holds for the whole process, so it is lifted before the checks, which may
    // themselves write output to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(st.ok());
    EXPECT_EQ(ReadBytes(path), old);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});
}

// A file that exists but cannot be read (here: far too large) loads as defaults and is never
// overwritten, since saving would throw its content away.
TEST(Settings, UnreadableFileIsNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QByteArray big = "[Orvello]\nMode=2\n";
    // The filler alone is as large as the limit, so the 17 bytes in front push the file over it.
    // The Mode=2 there would show up in the record if the start of the file were still used.
    big += QByteArray(IniFile::kMaxFileBytes, ';');
    WriteBytes(path, big);
    const Settings s = LoadSettingsFile(path);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_FALSE(SaveSettingsFile(path, s).ok());
    // Writing a single key must refuse as well, since it too would have to rebuild the file from
    // content it could not read.
    EXPECT_FALSE(WriteSettingInt(path, QStringLiteral("Mode"), 1).ok());
    EXPECT_EQ(QFileInfo(path).size(), big.size());
}

TEST(Settings, ProcessRecordUsesTheConfigFolder)
{
    QTemporaryDir dir;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString path = dir.filePath(QStringLiteral("Orvello/settings.ini"));
    // A fatal check on purpose: if the path did not follow the variable, the loads and saves below
    // would work on the user's real settings.
    ASSERT_EQ(SettingsPath(), path);

    LoadSettings();
    EXPECT_EQ(TheSettings().Delay, 3);
    TheSettings().Fps = 24;
    // The temporary folder starts out empty, so this save also has to create the Orvello folder.
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ReadSettingInt(QStringLiteral("fps"), 0), 24);
    ASSERT_TRUE(WriteSettingText(QStringLiteral("UpdateApi"), QStringLiteral("https://feed.example/")));
    // This changes the file only; the record in memory still holds GifFps 10. The next save
    // therefore puts 10 back, and the 99 never reaches the limit that loading applies.
    ASSERT_TRUE(WriteSettingInt(QStringLiteral("GifFps"), 99));
    ASSERT_TRUE(SaveSettings()); // rewrites GifFps, keeps UpdateApi
    EXPECT_EQ(ReadSettingInt(QStringLiteral("GifFps"), 0), 10);
    EXPECT_EQ(ReadSettingText(QStringLiteral("UpdateApi"), {}), QStringLiteral("https://feed.example/"));
    EXPECT_EQ(ReadSettingText(QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    LoadSettings();
    EXPECT_EQ(TheSettings().Fps, 24);
    // The record is shared by the whole process, so it is reset to keep Fps 24 out of later tests.
    TheSettings() = Settings();

    // A null result means the variable was not set, which differs from set but empty, so it is
    // removed again rather than set to an empty text.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
