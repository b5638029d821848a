// The memory-map reader the crash report names modules with: parsing map lines, looking up an
// address, and reading the file in whole lines.
#include "crash/ProcMaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using crash_detail::FindMapping;
using crash_detail::Mapping;
using crash_detail::ParseMaps;

// Copies exactly nameLen bytes, so the comparisons below need no terminator after the name. A
// mapping without a name gives an empty string.
std::string Name(const Mapping& m)
{
    return std::string(m.name, m.nameLen);
}

std::string Line(const Mapping& m)
{
    return std::string(m.line, m.lineLen);
}

TEST(CrashMaps, ParsesEachKindOfLine)
{
    // The path is 5 + 5000 + 11 = 5016 bytes, longer than Linux's usual 4096-byte path limit, so a
    // fixed path-sized buffer in the parser would show up as a shortened name.
    const std::string longPath = "/opt/" + std::string(5000, 'd') + "/libdeep.so";
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        // The defaults serve the rejected rows, which stop at parsed and never have these fields
        // compared.
        uintptr_t start = 0, end = 0, offset = 0;
        bool readable = false, executable = false;
        std::string name = {}, line = {};   // line: the kept line when it differs from the text
    };
    // The cut-off rows mark what a line must have: range, permissions and offset. Device, inode
    // and name may be missing. A range needs start below end, so 2000-2000 fails just as 2000-1000
    // does. The overlong address has 17 hex digits, one more than a 64-bit pointer holds. The junk
    // row passes its length of 9 because it contains a zero byte, where a plain C string would
    // end.
    const Case cases[] = {
        {"code of a program",
         "55d4c0a00000-55d4c0a21000 r-xp 00002000 fe:00 247134                     /usr/bin/orvello\n", true,
         0x55d4c0a00000, 0x55d4c0a21000, 0x2000, true, true, "/usr/bin/orvello",
         "55d4c0a00000-55d4c0a21000 r-xp 00002000 fe:00 247134                     /usr/bin/orvello"},
        {"deleted file keeps its mark",
         "7f0000000000-7f0000001000 r-xp 00001000 08:01 99   /tmp/orvello-update (deleted)\n", true,
         0x7f0000000000, 0x7f0000001000, 0x1000, true, true, "/tmp/orvello-update (deleted)", ""},
        {"path with spaces", "7f0000000000-7f0000002000 r--p 00000000 08:01 12   /home/u/My Apps/lib two.so\n", true,
         0x7f0000000000, 0x7f0000002000, 0, true, false, "/home/u/My Apps/lib two.so", ""},
        {"anonymous, trailing space dropped", "7f68f6e8a000-7f68f6f4e000 rw-p 00000000 00:00 0 \n", true,
         0x7f68f6e8a000, 0x7f68f6f4e000, 0, true, false, "", "7f68f6e8a000-7f68f6f4e000 rw-p 00000000 00:00 0"},
        {"pseudo name", "7ffd1000-7ffd3000 rw-p 00000000 00:00 0                          [stack]\n", true,
         0x7ffd1000, 0x7ffd3000, 0, true, false, "[stack]", ""},
        {"no access", "10000-11000 ---p 00000000 00:00 0\n", true, 0x10000, 0x11000, 0, false, false, "", ""},
        {"capital hex digits", "ABCD000-ABCE000 r-xp 0000F000 00:00 0 /x\n", true, 0xABCD000, 0xABCE000, 0xF000, true,
         true, "/x", ""},
        {"last line without a line break", "1000-2000 r--p 00000000 00:00 0 /etc/x", true, 0x1000, 0x2000, 0, true,
         false, "/etc/x", ""},
        {"very long path", "1000-2000 r-xp 00000000 08:01 7 " + longPath + "\n", true, 0x1000, 0x2000, 0, true, true,
         longPath, ""},
        {"cut after the offset counts as anonymous", "1000-2000 r-xp 00000000\n", true, 0x1000, 0x2000, 0, true, true,
         "", ""},
        {"cut after the dash", "55d4c0a00000-\n", false},
        {"cut after the range", "1000-2000\n", false},
        {"cut inside the permissions", "1000-2000 r-\n", false},
        {"cut after the permissions", "1000-2000 r-xp \n", false},
        {"no range at all", "hello world\n", false},
        {"empty line", "\n", false},
        {"range ending before it starts", "2000-1000 r-xp 00000000 00:00 0 /x\n", false},
        {"empty range", "2000-2000 r-xp 00000000 00:00 0 /x\n", false},
        {"address too long for a pointer", "10000000000000000-10000000000001000 r-xp 00000000 00:00 0 /x\n", false},
        {"space before the dash", "1000 -2000 r-xp 00000000 00:00 0 /x\n", false},
        {"binary junk", std::string("\x01\xff\x00\x80-\x7f r\n", 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // There is room for two although each text holds one line, so a line wrongly split into
        // two mappings would raise the count.
        Mapping out[2];
        const size_t n = ParseMaps(c.text.data(), c.text.size(), out, 2);
        ASSERT_EQ(n, c.parsed ? 1u : 0u);
        if (!c.parsed)
            continue;
        EXPECT_EQ(out[0].start, c.start);
        EXPECT_EQ(out[0].end, c.end);
        EXPECT_EQ(out[0].offset, c.offset);
        EXPECT_EQ(out[0].readable, c.readable);
        EXPECT_EQ(out[0].executable, c.executable);
        EXPECT_EQ(Name(out[0]), c.name);
        // Without a line break find gives npos, and substr then takes the whole text, which is
        // what the row with no final line break needs.
        std::string wholeLine = c.text.substr(0, c.text.find('\n'));
        EXPECT_EQ(Line(out[0]), c.line.empty() ? wholeLine : c.line);
    }
}

// A bad line among good ones costs only itself, and the output's capacity is respected.
TEST(CrashMaps, SkipsBadLinesAndStopsAtCapacity)
{
    const std::string text = "1000-2000 r-xp 00000000 00:00 0 /a\n"
                             "garbage\n"
                             "3000-4000 r-xp 00000000 00:00 0 /b\n"
                             "5000-\n"
                             "6000-7000 r-xp 00000000 00:00 0 /c\n";
    // Eight slots are more than the five lines need, so only the bad lines can lower the count.
    // The good ones are stored without gaps: /b is the third line but lands at index 1.
    Mapping all[8];
    ASSERT_EQ(ParseMaps(text.data(), text.size(), all, 8), 3u);
    EXPECT_EQ(Name(all[0]), "/a");
    EXPECT_EQ(Name(all[1]), "/b");
    EXPECT_EQ(Name(all[2]), "/c");

    // The third element lies beyond the capacity of 2 passed below. Its marker shows whether the
    // parser writes past that limit when it still has /c to store.
    Mapping two[3] = {};
    two[2].start = 0xdead;
    ASSERT_EQ(ParseMaps(text.data(), text.size(), two, 2), 2u);
    EXPECT_EQ(Name(two[1]), "/b");
    EXPECT_EQ(two[2].start, 0xdeadu);   // untouched
}

TEST(CrashMaps, FindsTheMappingHoldingAnAddress)
{
    // /a and /b touch at 0x2000, while 0x3000 to 0x5000 is a hole, so both kinds of border are
    // covered.
    const std::string text = "1000-2000 r-xp 00000000 00:00 0 /a\n"
                             "2000-3000 r--p 00000000 00:00 0 /b\n"
                             "5000-6000 rw-p 00000000 00:00 0\n";
    Mapping maps[3];
    ASSERT_EQ(ParseMaps(text.data(), text.size(), maps, 3), 3u);
    struct Case {
        uintptr_t addr;
        int index;   // -1: none
    };
    // The start belongs to a mapping and the end does not: 0x1fff is still in /a, 0x2000 is
    // already in /b, and 0x3000 is in none.
    const Case cases[] = {
        {0, -1}, {0xfff, -1}, {0x1000, 0}, {0x1fff, 0}, {0x2000, 1}, {0x2fff, 1},
        {0x3000, -1}, {0x4fff, -1}, {0x5000, 2}, {0x5fff, 2}, {0x6000, -1}, {UINTPTR_MAX, -1},
    };
    for (const Case& c : cases) {
        const Mapping* m = FindMapping(maps, 3, c.addr);
        EXPECT_EQ(m ? int(m - maps) : -1, c.index) << std::hex << c.addr;
    }
    // maps[0] does hold 0x1000, so a null result shows that the count limits the search, not the
    // array's contents.
    EXPECT_EQ(FindMapping(maps, 0, 0x1000), nullptr);
}

// Reading keeps whole lines only, so a map longer than the buffer is never parsed from half a
// line; the real map of this process parses and holds this very function.
TEST(CrashMaps, ReadsWholeLines)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/orv_maps_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string text = "1000-2000 r-xp 00000000 00:00 0 /a\n3000-4000 r-xp 00000000 00:00 0 /b\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadLines opens it.
    std::ofstream(tmpl, std::ios::binary) << text;

    struct Case {
        size_t cap, kept;
    };
    const size_t first = text.find('\n') + 1;
    // Each line is 35 bytes with its line break, 70 together. A capacity of 69 therefore keeps 35,
    // a capacity of 35 still keeps the first line, and 34 keeps nothing.
    const Case cases[] = {{text.size() + 10, text.size()}, {text.size(), text.size()}, {text.size() - 1, first},
                          {first, first}, {first - 1, 0}};
    for (const Case& c : cases) {
        std::vector<char> buf(c.cap);
        EXPECT_EQ(crash_detail::ReadLines(tmpl, buf.data(), c.cap), c.kept) << c.cap;
    }
    unlink(tmpl);
    char none[8];
    EXPECT_EQ(crash_detail::ReadLines("/nonexistent/maps", none, sizeof none), 0u);

    // Static storage keeps this half megabyte, and the mapping array below, off the stack.
    static char own[512 * 1024];
    const size_t len = crash_detail::ReadLines("/proc/self/maps", own, sizeof own);
    ASSERT_GT(len, 0u);
    static Mapping maps[8192];
    const size_t n = ParseMaps(own, len, maps, 8192);
    // The address of a function in this test program must fall in the program's own code mapping,
    // which gives a known answer without fixing any address.
    const Mapping* m = FindMapping(maps, n, reinterpret_cast<uintptr_t>(&Name));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->executable);
    // This ties the test to the name of its executable: the mapped path has to contain this text,
    // so renaming the build target means changing it here too.
    EXPECT_NE(Name(*m).find("crash_maps_test"), std::string::npos) << Name(*m);
}

} // namespace
