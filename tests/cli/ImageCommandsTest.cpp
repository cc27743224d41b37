// kq308 checksum/convert as whole processes, against real Intel HEX readers:
// srec_cat and objcopy must turn the same generated files into the same
// 16384-byte images, and read what kq308 writes back to the same image;
// malformed files are refused with the right line; an output file never
// destroys its input, and a failed output exits 5.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ReadFile.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::ReadAll;
using kq308::test::ReadText;
using kq308::test::TempDir;
using Bytes = std::vector<unsigned char>;

// Set once by main before the tests run. Tests pass it through Quote for the shell, while the
// strace test hands it to execlp as it is, because no shell is involved there.
std::string g_kq308;

// Wraps a string in single quotes so that the shell takes it as one literal word. A quote inside
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command through std::system and gives its exit code, or -1 if the shell itself ended by a
// signal or could not be started. For a pipeline the code is that of the last command, so "yes |
// kq308 ..." reports kq308 and not yes.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds one Intel HEX record without a line end: byte count, 16-bit address, type, data and
// checksum. Record(0, 0x10, {1, 2, 3, 4}, false) gives :0400100001020304E2. Only the low 16 bits
// of the address are used, and the count is a single byte, so data must not exceed 255 bytes.
std::string Record(int type, unsigned address, const Bytes& data, bool lower) {
    Bytes raw = {static_cast<unsigned char>(data.size()), static_cast<unsigned char>(address >> 8),
                 static_cast<unsigned char>(address), static_cast<unsigned char>(type)};
    raw.insert(raw.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned char b : raw) sum += b;
    // The checksum makes all bytes of the record add up to 0 modulo 256. Negating an unsigned
    // value wraps, so this is well defined: 04+00+10+00+01+02+03+04 is 0x1E, and its negative ends
    // in 0xE2.
    raw.push_back(static_cast<unsigned char>(-sum));
    std::string text = ":";
    char digits[3];
    for (unsigned char b : raw) {
        std::snprintf(digits, sizeof digits, lower ? "%02x" : "%02X", b);
        text += digits;
    }
    return text;
}

// A generated file, with overlaps set when some data record writes an address that an earlier one
// already wrote. Callers need the flag because readers may differ on which of the two records
// counts.
struct Generated {
    std::string text;
    bool overlaps = false;
};

// Random records of random length at random places, with gaps, extended
// segment and linear address records, start addresses, blank lines, LF and
// CRLF line ends and lower-case digits. Everything lies inside the image.
Generated Generate(unsigned seed) {
    // The seed alone drives every choice, so a failing seed named in the trace gives the same file
    // again on the same standard library.
    std::mt19937 random(seed);
    // Both ends are included, so pick(0, 3) == 0 holds once in four draws on average.
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(random); };
    Generated out;
    // One flag per image byte, indexed by absolute address (base plus offset), so clashes are
    // found even between records written under different segment bases.
    std::vector<bool> used(0x4000, false);
    // Even seeds drop clashing records and so can go to objcopy; odd seeds keep them and test
    // which record wins.
    const bool avoidOverlaps = seed % 2 == 0;
    auto line = [&](const std::string& record) {
        const char* end = pick(0, 3) == 0 ? "\r\n" : "\n";
        out.text += record + end;
    };
    if (pick(0, 1)) line(Record(4, 0, {0, 0}, pick(0, 1)));
    // Follows the base a reader would hold at this point of the file. It has to change together
    // with each address record written, or the used map and the range limits below would describe
    // the wrong addresses.
    unsigned base = 0;
    // Stays true from the first segment record to the end of the file, since even a later base of
    // 0 does not make a linear record acceptable for the objcopy files.
    bool segmented = false;
    const unsigned records = pick(1, 400);
    for (unsigned r = 0; r < records; ++r) {
        // Cases 0 to 3 each take one draw in twenty; the other sixteen fall through to a data
        // record.
        switch (pick(0, 19)) {
        case 0: {  // extended segment address: base = segment * 16
            // The largest segment, 0x3F0, gives base 0x3F00 and leaves 256 bytes before the end of
            // the image, room for the longest record of 32 bytes.
            unsigned segment = pick(0, 0x3F0);
            base = segment * 16;
            segmented = true;
            line(Record(2, 0, {static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment)},
                        pick(0, 1)));
            continue;
        }
        case 1:
            // objcopy adds a segment base to a linear one instead of replacing
            // it; srec_cat and we replace. Files for objcopy do not mix them.
            base = 0;
            // Either record carries zeros and so brings the base back to 0. An even seed that has
            // already used a segment record stays with type 2; otherwise type 4 is written.
            line(Record(segmented && avoidOverlaps ? 2 : 4, 0, {0, 0}, pick(0, 1)));
            continue;
        case 2:
            // Start address records hold an entry point and no image bytes, so they must leave
            // both the image and the current base unchanged.
            line(Record(pick(0, 1) ? 3 : 5, 0, {0x12, 0x34, 0x56, 0x78}, pick(0, 1)));
            continue;
        case 3:
            out.text += "\n";
            continue;
        default:
            break;
        }
        unsigned length = pick(1, 32);
        // Keeps the unsigned subtraction on the next line from wrapping. With the present limits,
        // at most 0x3F00 + 32, it does not trigger, but it would matter if the segment or length
        // range grew.
        if (base + length > 0x4000) continue;
        // The largest offset puts the last byte exactly at 0x3FFF: base 0x3F00 and length 32 allow
        // offsets up to 0xE0.
        unsigned offset = pick(0, 0x4000 - base - length);
        bool clash = false;
        // The whole record is tested before any of its bytes is marked, so a record dropped for a
        // clash leaves no trace in the map.
        for (unsigned i = 0; i < length; ++i) clash = clash || used[base + offset + i];
        if (clash && avoidOverlaps) continue;
        out.overlaps = out.overlaps || clash;
        Bytes data(length);
        for (unsigned i = 0; i < length; ++i) {
            data[i] = static_cast<unsigned char>(pick(0, 255));
            used[base + offset + i] = true;
        }
        line(Record(0, offset, data, pick(0, 3) == 0));
    }
    line(Record(1, 0, {}, false));
    return out;
}

// GoogleTest builds a new fixture for each test, so each has its own TempDir object and the tests
// can use the same short file names.
class ImageCommands : public ::testing::Test {
protected:
    TempDir m_dir;
};

// For each seed, the image from kq308 must equal the one from srec_cat byte for byte, and its
// printed sum must match one computed here. Files without overlaps are then compared with objcopy
// as well.
TEST_F(ImageCommands, ConvertAgreesWithSrecCatAndObjcopy) {
    unsigned withObjcopy = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generated file = Generate(seed);
        const std::string in = m_dir.Write("in.hex", file.text);
        const std::string ours = m_dir.File("ours.bin");
        const std::string srec = m_dir.File("srec.bin");
        ASSERT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(ours)), 0);
        // Odd seeds can write different bytes to one address, which srec_cat treats as an error by
        // default, hence the option that lowers it to a warning. The fill puts 0xFF in each gap
        // from 0 to 0x4000, so the output has the full image size.
        ASSERT_EQ(Shell("srec_cat -contradictory-bytes=warning " + Quote(in) + " -intel -fill 0xFF 0 0x4000 -o " +
                        Quote(srec) + " -binary 2>/dev/null"),
                  0);
        const Bytes image = ReadAll(ours);
        ASSERT_EQ(image.size(), 0x4000u);
        ASSERT_EQ(image, ReadAll(srec));

        // The checksum is the sum of all 16384 bytes modulo 65536, printed as four upper-case
        // digits. An image of only 0xFF sums to 0x3FC000 and prints C000.
        unsigned sum = 0;
        for (unsigned char b : image) sum += b;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04X\n", sum & 0xFFFF);
        ASSERT_EQ(Shell(Quote(g_kq308) + " checksum " + Quote(in) + " > " + Quote(m_dir.File("sum"))), 0);
        ASSERT_EQ(ReadText(m_dir.File("sum")), expected);

        if (file.overlaps) continue;  // objcopy does not define which record wins
        // objcopy's output starts at the lowest address it was given.
        const std::string obj = m_dir.File("obj.bin");
        ASSERT_EQ(Shell("objcopy -I ihex -O binary --gap-fill 0xff --pad-to 0x4000 " + Quote(in) + " " + Quote(obj)),
                  0);
        const Bytes theirs = ReadAll(obj);
        // Must hold before the subtraction below, which would otherwise wrap to a huge unsigned
        // value and send the iterators out of range.
        ASSERT_LE(theirs.size(), image.size());
        // Padding fixes the end at 0x4000, so the missing length is the start address: 0x3EE0
        // bytes from objcopy mean that the lowest record lies at 0x120. Our bytes below that
        // address must be plain 0xFF fill.
        const std::size_t lowest = image.size() - theirs.size();
        EXPECT_EQ(Bytes(image.begin(), image.begin() + lowest), Bytes(lowest, 0xFF));
        ASSERT_EQ(Bytes(image.begin() + lowest, image.end()), theirs);
        ++withObjcopy;
    }
    // Guards against the objcopy half being skipped unnoticed. Seeds 1 to 40 include 20 even ones,
    // which never overlap, so at least 20 files should get here.
    EXPECT_GE(withObjcopy, 15u);
}

// Each case holds one fault and the 1-based line that the message must name. Where a peer is
// given, that tool must refuse the file too, which shows that the case is a real format error.
TEST_F(ImageCommands, MalformedFilesAreRefusedWithTheirLine) {
    const std::string good = Record(0, 0x10, {1, 2, 3, 4}, false);
    const std::string eof = ":00000001FF\n";
    enum Peer { kNone, kSrecCat, kObjcopy };  // which peer refuses the file too
    struct Case {
        const char* fault;
        std::string text;
        int line;
        Peer peer;
    };
    // Changes only the last checksum digit, and the choice between 0 and 1 ensures that it does
    // change: ...E2 becomes ...E0.
    std::string badChecksum = good;
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {"record checksum", good + "\n\n" + badChecksum + "\n" + eof, 3, kSrecCat},
        {"not a hex digit", good + "\r\n:0400100001020Z04D8\r\n" + eof, 2, kSrecCat},
        {"too short for its byte count", good + "\n" + good.substr(0, good.size() - 2) + "\n" + eof, 2, kSrecCat},
        {"too long for its byte count", good + "00\n" + eof, 1, kSrecCat},
        {"record shorter than 11", "\n\n:00000001\n" + eof, 3, kSrecCat},
        {"unknown type", good + "\n" + Record(6, 0, {}, false) + "\n" + eof, 2, kSrecCat},
        {"extended address of wrong size", Record(4, 0, {0}, false) + "\n" + eof, 1, kSrecCat},
        {"no data records", Record(4, 0, {0, 0}, false) + "\n" + eof, 2, kSrecCat},
        {"a line that is not a record", good + "\n; c\n" + eof, 2, kObjcopy},
        {"a damaged start code", good + "\n" + "!" + good.substr(1) + "\n" + eof, 2, kObjcopy},
        {"data past the image", good + "\n" + Record(0, 0x3FFF, {1, 2}, false) + "\n" + eof, 2, kNone},
        {"data above 64 KB", Record(4, 0, {0, 1}, false) + "\n" + good + "\n" + eof, 2, kNone},
        {"segment past the image", Record(2, 0, {0x04, 0x00}, false) + "\n" + good + "\n" + eof, 2, kNone},
        {"no end-of-file record", good + "\n" + good + "\n", 2, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string in = m_dir.Write("bad.hex", c.text);
        const std::string out = m_dir.File("never.bin");
        const std::string err = m_dir.File("err");
        EXPECT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(out) + " 2> " + Quote(err)), 1);
        const std::string text = ReadText(err);
        // The message must begin with this text: rfind with position 0 looks at the start only, so
        // a match further on does not count.
        const std::string prefix = "kq308: " + in + ": line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        // A refused input must not leave an output behind. All cases share this name, so a file
        // left by one would also fail the later ones.
        EXPECT_FALSE(std::filesystem::exists(out));
        // srec_cat refuses them too, at the same line: real faults, not our taste.
        if (c.peer == kObjcopy) {
            // Only the exit code is compared here; the line number is checked against srec_cat
            // alone.
            EXPECT_NE(Shell("objcopy -I ihex -O binary " + Quote(in) + " /dev/null 2>/dev/null"), 0);
        }
        if (c.peer == kSrecCat) {
            EXPECT_NE(Shell("srec_cat " + Quote(in) + " -intel -o /dev/null -binary 2> " + Quote(err)), 0);
            std::istringstream peer(ReadText(err));
            std::string first;
            // Skips warnings and the indented continuation lines of srec_cat's messages, so that
            // the line number is looked for in its first real error.
            while (std::getline(peer, first) &&
                   (first.find("warning") != std::string::npos || first.rfind(" ", 0) == 0)) {
            }
            EXPECT_NE(first.find(in + ": " + std::to_string(c.line) + ": "), std::string::npos) << first;
        }
    }
}

// The extension picks the format without regard to case, only the last one counts (g.hex.bin is
// raw), and --format overrides it.
TEST_F(ImageCommands, FormatByExtensionOrOption) {
    const std::string hexText = Record(0, 0, {1, 2, 3, 4}, false) + "\n:00000001FF\n";
    // As HEX: 0xC000 - 4 * 0xFF + 10; as raw bytes the text sums to something else.
    const std::string hexSum = "BC0E\n";
    struct Case {
        const char* name;
        const char* option;
        bool hex;
    };
    const Case cases[] = {
        {"a.hex", "", true},
        {"b.HEX", "", true},
        {"c.iHex", "", true},
        {"d.bin", "", false},
        {"e.txt", "--format hex", true},
        {"f.hex", "--format bin", false},
        {"g.hex.bin", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.Write(c.name, hexText);
        const std::string out = m_dir.File("sum");
        ASSERT_EQ(Shell(Quote(g_kq308) + " checksum " + Quote(in) + " " + c.option + " > " + Quote(out)), 0);
        // Both sides are booleans: a HEX row must give exactly this sum, while a raw row must only
        // give another one, since it sums the characters of the text.
        EXPECT_EQ(ReadText(out) == hexSum, c.hex) << ReadText(out);
    }
}

// Covers raw input of the wrong length: 20000 bytes are cut to the first 16384 with a warning and
// exit 0, an empty file is accepted with a warning, and a missing one exits 1.
TEST_F(ImageCommands, LongRawFileWarnsAndConvertReplacesAtomically) {
    Bytes raw(20000);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i);
    const std::string in = m_dir.Write("long.bin", raw);
    // The target already exists with other content, so the comparison below also shows that
    // nothing of the old file remains.
    const std::string out = m_dir.Write("out.bin", "previous content");
    const std::string err = m_dir.File("err");
    ASSERT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(out) + " 2> " + Quote(err)), 0);
    EXPECT_EQ(ReadAll(out), Bytes(raw.begin(), raw.begin() + 0x4000));
    const std::string warning = ReadText(err);
    EXPECT_EQ(warning.rfind("kq308: warning: " + in + ": longer than 16384 bytes", 0), 0u) << warning;

    EXPECT_EQ(Shell(Quote(g_kq308) + " checksum " + Quote(m_dir.File("missing.bin")) + " 2> " + Quote(err)), 1);
    EXPECT_NE(ReadText(err).find("No such file"), std::string::npos) << ReadText(err);

    // An empty raw file still loads (all zeros), with a warning.
    const std::string empty = m_dir.Write("empty.bin", "");
    ASSERT_EQ(
        Shell(Quote(g_kq308) + " checksum " + Quote(empty) + " > " + Quote(m_dir.File("sum")) + " 2> " + Quote(err)),
        0);
    // Raw input is filled up with 0x00, unlike gaps in a HEX file, which become 0xFF; that is why
    // the sum is 0000 here and not C000.
    EXPECT_EQ(ReadText(m_dir.File("sum")), "0000\n");
    EXPECT_EQ(ReadText(err), "kq308: warning: " + empty + ": the file is empty; the image is 16384 bytes of 0x00\n");
}

// Writes each input both as raw and as HEX, checks the HEX layout line by line, then reads it back
// with kq308, srec_cat and objcopy. The raw output is the reference for all three.
TEST_F(ImageCommands, ConvertToHexIsReadBackToTheSameImageByEveryReader) {
    std::vector<std::string> inputs;
    for (unsigned seed = 100; seed < 106; ++seed)
        inputs.push_back(m_dir.Write("in" + std::to_string(seed) + ".hex", Generate(seed).text));
    // An erased image still gives data records, so it reads back too.
    inputs.push_back(m_dir.Write("erased.bin", std::string(0x4000, '\xFF')));
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        const std::string raw = m_dir.File("ours.bin");
        const std::string hex = m_dir.File("ours.hex");
        ASSERT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(raw)), 0);
        // Same input and command as above; only the extension of the output name asks for HEX.
        ASSERT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(hex)), 0);
        const Bytes image = ReadAll(raw);

        // 1024 records of 16 bytes from address 0 and the end-of-file record, CR LF.
        std::istringstream lines(ReadText(hex));
        std::string line;
        unsigned records = 0;
        while (std::getline(lines, line)) {
            // Has to come before back(), which is undefined on an empty string.
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.back(), '\r');
            line.pop_back();
            // 16384 / 16 = 1024 data records, the last at address 3FF0. Each has 43 characters:
            // the colon and two digits for each of 1 + 2 + 1 + 16 + 1 bytes.
            if (records < 1024) {
                char address[5];
                std::snprintf(address, sizeof address, "%04X", records * 16);
                ASSERT_EQ(line.substr(0, 9), std::string(":10") + address + "00") << line;
                ASSERT_EQ(line.size(), 43u);
            } else {
                ASSERT_EQ(line, ":00000001FF");
            }
            ++records;
        }
        EXPECT_EQ(records, 1025u);

        const std::string back = m_dir.File("back.bin");
        ASSERT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(hex) + " " + Quote(back)), 0);
        EXPECT_EQ(ReadAll(back), image);
        // No fill or padding options are needed here, because the file states every byte of the
        // image. All three readers write to the same back.bin, so each comparison must directly
        // follow its own command.
        ASSERT_EQ(Shell("srec_cat " + Quote(hex) + " -intel -o " + Quote(back) + " -binary"), 0);
        EXPECT_EQ(ReadAll(back), image);
        ASSERT_EQ(Shell("objcopy -I ihex -O binary " + Quote(hex) + " " + Quote(back)), 0);
        EXPECT_EQ(ReadAll(back), image);
    }
}

TEST_F(ImageCommands, EndlessInputsEndWithAnError) {
    // None may run forever: /dev/zero and yes fail at line 1; blank lines and
    // valid records without end, from a pipe or a FIFO, at the size limit.
    const std::string err = m_dir.File("err");
    const std::string fifo = m_dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // When the time is up, timeout exits with 124, so a hang shows as a wrong exit code instead of
    // blocking the test run. The format is forced because these input names have no HEX extension.
    const std::string run = "timeout 60 " + Quote(g_kq308) + " checksum --format hex ";
    const std::string firstLine = ": line 1: not a record: begins with ";
    const std::string limit = ": no end-of-file record within the first 64 MiB; ";
    // In the pipes kq308 comes last, so its exit code and stderr are the ones checked; yes ends by
    // SIGPIPE once its reader is gone. The FIFO writer runs in the background because opening a
    // FIFO for writing blocks until a reader opens it. Lines of only spaces count as blank.
    const std::pair<std::string, std::string> cases[] = {
        {run + "/dev/zero", firstLine},
        {"yes | " + run + "/dev/stdin", firstLine},
        {"yes '' | " + run + "/dev/stdin", limit},
        {"yes ':0400000001020304F2' | " + run + "/dev/stdin", limit},
        {"(yes '  ' > " + Quote(fifo) + " &); " + run + Quote(fifo), limit},
    };
    for (const auto& [command, error] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Shell(command + " 2> " + Quote(err)), 1);
        const std::string text = ReadText(err);
        EXPECT_NE(text.find(error), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

// The output named under another name, through a link or a hard link, is the
// input: nothing is read or written, and the input keeps every byte.
TEST_F(ImageCommands, OutputThatIsTheInputIsRefused) {
    const std::string hexText = Record(0, 0, {1, 2, 3, 4}, false) + "\n:00000001FF\n";
    const std::string in = m_dir.Write("fw.hex", hexText);
    // Four names for one file: the path itself, a detour through sub (which must exist for the
    // path to resolve), a symbolic link and a hard link. The hard link has another name and
    // extension, so comparing path strings could not find it.
    std::filesystem::create_symlink(in, m_dir.File("link.hex"));
    std::filesystem::create_hard_link(in, m_dir.File("hard.bin"));
    std::filesystem::create_directory(m_dir.File("sub"));
    const std::string outs[] = {in, m_dir.File("sub/../fw.hex"), m_dir.File("link.hex"), m_dir.File("hard.bin")};
    // Each command ends where the output path belongs, so the loop can append every name to both.
    const std::string commands[] = {"convert " + Quote(in) + " ", "download " + Quote(in) + " --simulate-out "};
    const std::string err = m_dir.File("err");
    for (const std::string& command : commands) {
        for (const std::string& out : outs) {
            SCOPED_TRACE(command + out);
            EXPECT_EQ(Shell(Quote(g_kq308) + " " + command + Quote(out) + " > /dev/null 2> " + Quote(err)), 2);
            // The message repeats the output name as it was given, not the path it resolves to.
            EXPECT_EQ(ReadText(err), "kq308: " + out + ": is the input file " + in + "; choose another output file\n");
            EXPECT_EQ(ReadText(in), hexText);
        }
    }
    // Another file with the same bytes is a different file.
    const std::string copy = m_dir.Write("copy.hex", hexText);
    EXPECT_EQ(Shell(Quote(g_kq308) + " convert " + Quote(in) + " " + Quote(copy)), 0);
}

// Output failures exit 5 with one line on stderr; what can be known before a
// transfer is known before it starts (no device line, no progress).
TEST_F(ImageCommands, OutputFailuresExitFive) {
    const std::string in = m_dir.Write("fw.bin", "\x01\x02");
    // The link's target does not exist and must not come into being; the check after the loop
    // confirms that nothing was created through the link.
    std::filesystem::create_symlink(m_dir.File("missing.bin"), m_dir.File("dangling.bin"));
    struct Case {
        const char* name;
        std::string command;
        std::string error;  // what stderr's one line holds
    };
    const std::string noFolder = m_dir.File("no/such/out.bin");
    // The Linux device /dev/full fails every write with "No space left on device", and >&- starts
    // kq308 with standard output closed. The folder and link cases fail on the output path itself.
    const Case cases[] = {
        {"convert into a missing folder", "convert " + Quote(in) + " " + Quote(noFolder),
         "kq308: " + noFolder + ": cannot create: No such file or directory"},
        {"convert onto a folder", "convert " + Quote(in) + " " + Quote(m_dir.Path().string()), "Is a directory"},
        {"convert through a dangling link", "convert " + Quote(in) + " " + Quote(m_dir.File("dangling.bin")),
         "it is a symbolic link to a missing file"},
        {"convert as HEX onto a full device", "convert " + Quote(in) + " --format bin /dev/full",
         "kq308: /dev/full: cannot write: No space left on device"},
        {"checksum onto a full device", "checksum " + Quote(in) + " > /dev/full",
         "kq308: cannot write to standard output: No space left on device"},
        {"checksum with standard output closed", "checksum " + Quote(in) + " >&-",
         "kq308: cannot write to standard output: Bad file descriptor"},
        {"download saving into a missing folder", "download " + Quote(in) + " --simulate-out " + Quote(noFolder),
         "kq308: " + noFolder + ": cannot create: No such file or directory"},
        {"download saving onto a folder", "download " + Quote(in) + " --simulate-out " + Quote(m_dir.Path().string()),
         "Is a directory"},
    };
    const std::string out = m_dir.File("out");
    const std::string err = m_dir.File("err");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands that redirect standard output themselves must keep that redirection; a second
        // one appended after it would take its place and hide the failure under test.
        const bool toStdout = c.command.find('>') != std::string::npos;
        EXPECT_EQ(Shell(Quote(g_kq308) + " " + c.command + (toStdout ? "" : " > " + Quote(out)) + " 2> " + Quote(err)),
                  5);
        const std::string text = ReadText(err);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind("kq308: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        if (!toStdout) {
            // The device line would show that a transfer had begun before the output was found to
            // be unusable.
            EXPECT_EQ(ReadText(out).find("Device:"), std::string::npos) << ReadText(out);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("missing.bin")));
}

// Killed while the new content is flushed, a convert leaves the folder as it
// was: no temporary file, the old output intact. strace holds the flush long
// enough for the signal to arrive during it.
TEST_F(ImageCommands, InterruptDuringTheFlushLeavesNoTemporaryFile) {
    if (Shell("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const std::string in = m_dir.Write("fw.bin", "\x01\x02");
    for (int signal : {SIGINT, SIGTERM}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (existing ? ", existing output" : ", new output"));
            // A folder of its own, emptied for each run, so that the listing at the end holds
            // nothing but what convert left there. The input stays outside it.
            const std::filesystem::path folder = m_dir.Path() / "out";
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
            const std::string target = (folder / "out.bin").string();
            if (existing) m_dir.Write("out/out.bin", "old");
            // The child only sets the signal action and becomes strace. If that fails it leaves by
            // _exit, so it neither runs the parent's exit handlers nor continues with the tests.
            const pid_t tracer = ::fork();
            ASSERT_GE(tracer, 0);
            if (tracer == 0) {
                ::signal(SIGINT, SIG_DFL);  // a shell's background job would ignore it
                ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                         "inject=fsync:delay_enter=3000000", g_kq308.c_str(), "convert", in.c_str(), target.c_str(),
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // kq308 is strace's child; it sits in its first fsync for 3 s. Wait
            // until it is there (the limit only catches a hang).
            const std::string childrenFile =
                "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
            // /proc/PID/syscall begins with the number of the call in which the process is
            // blocked. The space after it keeps a number such as 74 from also matching 740.
            const std::string inFsync = std::to_string(SYS_fsync) + " ";
            std::string children;
            // Polls every 10 ms for at least 120 s in total. The 3 s delay is long compared with
            // one step, so the stay in fsync is not missed between two looks.
            for (int waited = 0; waited < 120000; waited += 10) {
                children = ReadText(childrenFile);
                if (!children.empty() &&
                    ReadText("/proc/" + std::to_string(std::stoi(children)) + "/syscall").starts_with(inFsync))
                    break;
                ::usleep(10000);
            }
            ASSERT_FALSE(children.empty());
            // The signal goes to kq308 and not to strace; stoi reads the first PID in the list.
            ASSERT_EQ(::kill(std::stoi(children), signal), 0) << children << " " << std::strerror(errno);
            int status = 0;
            ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
            // strace ends itself with the signal that ended its child, so this status shows that
            // kq308 really died by the signal instead of exiting with a code.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
            // A leftover temporary file would appear as an extra name. Without an earlier output
            // the folder must be empty, so no partial out.bin may remain either.
            EXPECT_EQ(names, existing ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
            if (existing) {
                EXPECT_TRUE(ReadText(target) == "old");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own options from argv, so exactly the program name
    // and the path must be left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-kq308\n", argv[0]);
        return 2;
    }
    // Must be set before RUN_ALL_TESTS, since the tests build their commands from it.
    g_kq308 = argv[1];
    return RUN_ALL_TESTS();
}
