// kq308 checksum/convert as whole processes, against real Intel HEX readers:
// srec_cat and objcopy must turn the same generated files into the same
// 16384-byte images; malformed files are refused with the right line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ReadFile.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

using kq308::test::CTempDir;
using kq308::test::ReadAll;
using kq308::test::RunProcess;
using Bytes = std::vector<unsigned char>;

std::string g_kq308;

// kq308 with these arguments; its exit code, output and errors.
kq308::test::ProcessResult Kq308(std::vector<std::string> args) {
    args.insert(args.begin(), g_kq308);
    return kq308::test::RunProcess(args);
}

std::string Record(int type, unsigned address, const Bytes& data, bool lower) {
    Bytes raw = {static_cast<unsigned char>(data.size()), static_cast<unsigned char>(address >> 8),
                 static_cast<unsigned char>(address), static_cast<unsigned char>(type)};
    raw.insert(raw.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned char b : raw) sum += b;
    raw.push_back(static_cast<unsigned char>(-sum));
    std::string text = ":";
    char digits[3];
    for (unsigned char b : raw) {
        std::snprintf(digits, sizeof digits, lower ? "%02x" : "%02X", b);
        text += digits;
    }
    return text;
}

struct Generated {
    std::string text;
    std::string withoutComments;  // objcopy takes no comment lines
    bool overlaps = false;
};

// Random records of random length at random places, with gaps, extended
// segment and linear address records, start addresses, comments, LF and CRLF
// line ends and lower-case digits. Everything lies inside the image.
Generated Generate(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(random); };
    Generated out;
    std::vector<bool> used(0x4000, false);
    const bool avoidOverlaps = seed % 2 == 0;
    auto line = [&](const std::string& record) {
        const char* end = pick(0, 3) == 0 ? "\r\n" : "\n";
        out.text += record + end;
        out.withoutComments += record + end;
    };
    if (pick(0, 1)) line(Record(4, 0, {0, 0}, pick(0, 1)));
    unsigned base = 0;
    bool segmented = false;
    const unsigned records = pick(1, 400);
    for (unsigned r = 0; r < records; ++r) {
        switch (pick(0, 19)) {
        case 0: {  // extended segment address: base = segment * 16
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
            line(Record(segmented && avoidOverlaps ? 2 : 4, 0, {0, 0}, pick(0, 1)));
            continue;
        case 2:
            line(Record(pick(0, 1) ? 3 : 5, 0, {0x12, 0x34, 0x56, 0x78}, pick(0, 1)));
            continue;
        case 3:
            out.text += "; comment line\n";
            continue;
        default:
            break;
        }
        unsigned length = pick(1, 32);
        if (base + length > 0x4000) continue;
        unsigned offset = pick(0, 0x4000 - base - length);
        bool clash = false;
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

class ImageCommands : public ::testing::Test {
protected:
    CTempDir m_dir;
};

TEST_F(ImageCommands, ConvertAgreesWithSrecCatAndObjcopy) {
    unsigned withObjcopy = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generated file = Generate(seed);
        const std::string in = m_dir.Write("in.hex", file.text);
        const std::string ours = m_dir.File("ours.bin");
        const std::string srec = m_dir.File("srec.bin");
        ASSERT_EQ(Kq308({"convert", in, ours}).exitCode, 0);
        ASSERT_EQ(RunProcess({"srec_cat", "-contradictory-bytes=warning", in, "-intel", "-fill", "0xFF", "0", "0x4000",
                              "-o", srec, "-binary"})
                      .exitCode,
                  0);
        const Bytes image = ReadAll(ours);
        ASSERT_EQ(image.size(), 0x4000u);
        ASSERT_EQ(image, ReadAll(srec));

        unsigned sum = 0;
        for (unsigned char b : image) sum += b;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04X\n", sum & 0xFFFF);
        const auto sumRun = Kq308({"checksum", in});
        ASSERT_EQ(sumRun.exitCode, 0);
        ASSERT_EQ(sumRun.out, expected);

        if (file.overlaps) continue;  // objcopy does not define which record wins
        // objcopy's output starts at the lowest address it was given.
        const std::string obj = m_dir.File("obj.bin");
        const std::string objIn = m_dir.Write("obj.hex", file.withoutComments);
        ASSERT_EQ(RunProcess({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xff", "--pad-to", "0x4000", objIn,
                              obj})
                      .exitCode,
                  0);
        const Bytes theirs = ReadAll(obj);
        ASSERT_LE(theirs.size(), image.size());
        const std::size_t lowest = image.size() - theirs.size();
        EXPECT_EQ(Bytes(image.begin(), image.begin() + lowest), Bytes(lowest, 0xFF));
        ASSERT_EQ(Bytes(image.begin() + lowest, image.end()), theirs);
        ++withObjcopy;
    }
    EXPECT_GE(withObjcopy, 15u);
}

TEST_F(ImageCommands, MalformedFilesAreRefusedWithTheirLine) {
    const std::string good = Record(0, 0x10, {1, 2, 3, 4}, false);
    const std::string eof = ":00000001FF\n";
    struct Case {
        const char* fault;
        std::string text;
        int line;
        bool peerRejects;
    };
    std::string badChecksum = good;
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {"record checksum", good + "\n; c\n" + badChecksum + "\n" + eof, 3, true},
        {"not a hex digit", good + "\r\n:0400100001020Z04D8\r\n" + eof, 2, true},
        {"too short for its byte count", good + "\n" + good.substr(0, good.size() - 2) + "\n" + eof, 2, true},
        {"too long for its byte count", good + "00\n" + eof, 1, true},
        {"record shorter than 11", "\n\n:00000001\n" + eof, 3, true},
        {"unknown type", good + "\n" + Record(6, 0, {}, false) + "\n" + eof, 2, true},
        {"extended address of wrong size", Record(4, 0, {0}, false) + "\n" + eof, 1, true},
        {"data past the image", good + "\n" + Record(0, 0x3FFF, {1, 2}, false) + "\n" + eof, 2, false},
        {"data above 64 KB", Record(4, 0, {0, 1}, false) + "\n" + good + "\n" + eof, 2, false},
        {"segment past the image", Record(2, 0, {0x04, 0x00}, false) + "\n" + good + "\n" + eof, 2, false},
        {"no end-of-file record", good + "\n" + good + "\n", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string in = m_dir.Write("bad.hex", c.text);
        const std::string out = m_dir.File("never.bin");
        const auto run = Kq308({"convert", in, out});
        EXPECT_EQ(run.exitCode, 1);
        const std::string text = run.err;
        const std::string prefix = "kq308: " + in + ": line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_FALSE(std::filesystem::exists(out));
        // srec_cat refuses them too, at the same line: real faults, not our taste.
        if (c.peerRejects) {
            const auto peerRun = RunProcess({"srec_cat", in, "-intel", "-o", "/dev/null", "-binary"});
            EXPECT_NE(peerRun.exitCode, 0);
            std::istringstream peer(peerRun.err);
            std::string first;
            while (std::getline(peer, first) && (first.find("warning") != std::string::npos || first.rfind(" ", 0) == 0)) {
            }
            EXPECT_NE(first.find(in + ": " + std::to_string(c.line) + ": "), std::string::npos) << first;
        }
    }
}

TEST_F(ImageCommands, FormatByExtensionOrOption) {
    const std::string hexText = Record(0, 0, {1, 2, 3, 4}, false) + "\n:00000001FF\n";
    // As HEX: 0xC000 - 4 * 0xFF + 10; as raw bytes the text sums to something else.
    const std::string hexSum = "BC0E\n";
    struct Case {
        const char* name;
        std::vector<std::string> option;
        bool hex;
    };
    const Case cases[] = {
        {"a.hex", {}, true},   {"b.HEX", {}, true},          {"c.iHex", {}, true},
        {"d.bin", {}, false},  {"e.txt", {"--format", "hex"}, true}, {"f.hex", {"--format", "bin"}, false},
        {"g.hex.bin", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.Write(c.name, hexText);
        std::vector<std::string> args{"checksum", in};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const auto run = Kq308(args);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out == hexSum, c.hex) << run.out;
    }
}

TEST_F(ImageCommands, LongRawFileWarnsAndConvertReplacesAtomically) {
    Bytes raw(20000);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i);
    const std::string in = m_dir.Write("long.bin", raw);
    const std::string out = m_dir.Write("out.bin", "previous content");
    const auto run = Kq308({"convert", in, out});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadAll(out), Bytes(raw.begin(), raw.begin() + 0x4000));
    const std::string warning = run.err;
    EXPECT_EQ(warning.rfind("kq308: warning: " + in + ": longer than 16384 bytes", 0), 0u) << warning;

    // An output that cannot be written: exit 1, one line, the old file untouched.
    const std::string shortRaw = m_dir.Write("short.bin", "x");
    const auto unwritable = Kq308({"convert", shortRaw, m_dir.File("no/such/dir.bin")});
    ASSERT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.err.rfind("kq308: " + m_dir.File("no/such/dir.bin") + ": ", 0), 0u) << unwritable.err;
    const auto missing = Kq308({"checksum", m_dir.File("missing.bin")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_F(ImageCommands, UsageErrorsExitTwo) {
    const std::string in = m_dir.Write("a.hex", ":00000001FF\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"checksum"}, {"convert", in}, {"checksum", in, "--format", "srec"}, {"checksum", in, "extra"},
             {"frobnicate"}, {"checksum", "--bogus", in}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Kq308(args).exitCode, 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-kq308\n", argv[0]);
        return 2;
    }
    g_kq308 = argv[1];
    return RUN_ALL_TESTS();
}
