// The shared file-system routines and the standard engine's drives, opening
// and child ranges.
#include "standard/DiskParam.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "MachineProfile.h"
#include "NtfsTestVolume.h"
#include "Recorders.h"
#include "System.h"
#include "TestSupport.h"
#include "device/DiskUtils.h"
#include "filetime.h"

namespace {

using Sector = std::array<std::uint8_t, 512>;

// Copies the characters without the terminating NUL, so the bytes after the text keep their old
// values; the text must fit in the sector from off on.
void PutText(Sector& s, std::size_t off, const char* text) { std::memcpy(s.data() + off, text, std::strlen(text)); }

// Days since 30 December 1899 of a date, plus the time of day.
double Value(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // timegm reads the fields as UTC, and dividing by 86400 keeps whole days. 25569 is the day
    // value of 1 January 1970. Example: 1 July 2023 is 19539 days after 1970, so it gives 45108.
    // The time of day is added as a fraction; tm's own hour fields stay zero.
    const std::time_t t = timegm(&tm);
    return static_cast<double>(t / 86400) + 25569.0 + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

// Packs year minus 1980 into bits 9 to 15, month into bits 5 to 8 and day into bits 0 to 4, with
// no range check, so month 13 or day 0 can be built on purpose. Example: 29 February 2024 gives
// (44 << 9) | (2 << 5) | 29 = 22621.
std::uint16_t DosDate(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Hours go in bits 11 to 15, minutes in bits 5 to 10 and seconds halved in bits 0 to 4, so an odd
// second is stored as the even one below it. Hour 24, minute 60 and second 60 (stored as 30) all
// fit their bit fields, which is what lets the tests feed such out-of-range values.
std::uint16_t DosTime(int h, int m, int s) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// Builds a configuration that holds only this one drive, its contents served from the given bytes,
// and installs it. Each test case calls it again, so every case starts from its own image.
void InstallMemoryDrive(std::vector<std::uint8_t> bytes, char letter = 'C', unsigned type = win::DRIVE_FIXED) {
    platform::MachineConfig cfg;
    platform::LogicalDriveConfig d;
    d.letter = letter;
    d.driveType = type;
    d.store = platform::BackingStore::FromMemory(std::move(bytes));
    d.source = "memory";
    cfg.logical.push_back(d);
    platform::Machine::Install(cfg);
}

// Compares the whole name, colon included (for example "C:"), and gives nullptr when no drive has
// it.
TLogiDrive* DriveNamed(TUndelete& u, const std::string& name) {
    for (auto& d : u.Drives)
        if (d->Name == name) return d.get();
    return nullptr;
}

// Builds a 32-byte long-name entry: the sequence byte at 0, attribute 0x0F at 11, the checksum at
// 13, and 13 UTF-16 units stored little-endian at the positions in kPos.
std::array<std::uint8_t, 32> LfnEntry(std::uint8_t seq, std::uint8_t checksum, const std::u16string& chars13) {
    std::array<std::uint8_t, 32> e{};
    e[0] = seq;
    e[11] = 0x0F;
    e[13] = checksum;
    static constexpr int kPos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string c = chars13;
    // A piece shorter than 13 units gets one NUL unit and is then padded with 0xFFFF. A piece of
    // exactly 13 units gets neither.
    if (c.size() < 13) c += u'\0';
    while (c.size() < 13) c += u'\xFFFF';
    for (int i = 0; i < 13; ++i) {
        e[kPos[i]] = static_cast<std::uint8_t>(c[i] & 0xFF);
        e[kPos[i] + 1] = static_cast<std::uint8_t>(c[i] >> 8);
    }
    return e;
}

// Gives an 8.3 entry with no dot between name and extension; name11 must hold 11 bytes. Cluster,
// size and date fields stay zero, and the default attribute 0x20 marks a plain file.
std::array<std::uint8_t, 32> ShortEntry(const char* name11, std::uint8_t attr = 0x20) {
    std::array<std::uint8_t, 32> e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    return e;
}

// The first 8 bytes go into the name and the next 3 into the extension, the same split a directory
// entry uses.
TMidEntry MidEntry(const char* name11, std::string longName = {}) {
    TMidEntry m;
    std::memcpy(m.DirEntry.Name.data(), name11, 8);
    std::memcpy(m.DirEntry.Ext.data(), name11 + 8, 3);
    m.LongName = std::move(longName);
    return m;
}

}  // namespace

// ------------------------------------------------------------ recognition

TEST(DetectFileSystem, RecognisesTypeFieldsTable) {
    struct Case {
        const char* name;
        std::size_t offset;
        const char* text;
        TFsType expected;
    };
    // The cases check the FAT12/16 type field at 0x36, the FAT32 field at 0x52 and the OEM name at
    // 3. A field matches even in lower case or after a leading blank. A NUL ends the field, so
    // "FAT1" alone is not recognised, and neither is a bare "FAT".
    const Case cases[] = {
        {"fat12", 0x36, "FAT12   ", vt::fsFat12},
        {"fat16", 0x36, "FAT16   ", vt::fsFat16},
        {"fat16 lower case, leading blank", 0x36, " fat16  ", vt::fsFat16},
        {"fat32 with zero bytes at 0x36", 0x52, "FAT32   ", vt::fsFat32},
        {"ntfs oem name", 3, "NTFS    ", vt::fsNtfs},
        {"plain FAT at 0x36", 0x36, "FAT     ", vt::fsUnknown},
        {"NUL cuts the field", 0x36, "FAT1\0" "6  ", vt::fsUnknown},
        {"mkdosfs oem name only", 3, "mkfs.fat", vt::fsUnknown},
    };
    for (const Case& c : cases) {
        Sector s{};
        // Copies exactly 8 bytes, so the embedded NUL in the "NUL cuts the field" case reaches the
        // sector.
        std::memcpy(s.data() + c.offset, c.text, 8);
        EXPECT_EQ(DetectFileSystem(s), c.expected) << c.name;
    }
    EXPECT_EQ(DetectFileSystem(Sector{}), vt::fsUnknown);
    // An empty span must give unknown without reading past its end.
    EXPECT_EQ(DetectFileSystem(std::span<const std::uint8_t>()), vt::fsUnknown) << "no bytes at all";
}

// All three markers are present, and the FAT16 field at 0x36 wins, so that test is made before the
// other two.
TEST(DetectFileSystem, FirstMatchingTestDecides) {
    Sector s{};
    PutText(s, 0x36, "FAT16   ");
    PutText(s, 0x52, "FAT32   ");
    PutText(s, 3, "NTFS    ");
    EXPECT_EQ(DetectFileSystem(s), vt::fsFat16);
}

// ------------------------------------------------------------ long names

TEST(DecodeLfnEntry, ShortEntryResetsChecksumAndKeepsName) {
    // An entry whose attribute is not 0x0F ends a long name: the result is 0, the checksum goes
    // back to -1 and the name gathered so far stays.
    std::string name = "kept";
    std::int32_t sum = 0x55;
    const auto e = ShortEntry("README  TXT");
    EXPECT_EQ(TUndelete::DecodeLfnEntry(e, name, sum), 0);
    EXPECT_EQ(sum, -1);
    EXPECT_EQ(name, "kept");
}

// The result counts the pieces joined so far. Each new piece goes in front of the name, because
// the entries on disk hold the name's end first.
TEST(DecodeLfnEntry, PiecesWithOneChecksumJoinLastToFirst) {
    std::string name;
    std::int32_t sum = -1;
    // "Café résumé of 2024.txt": 23 characters, two entries, the last first.
    const std::u16string full = u"Café résumé of 2024.txt";
    // 0x42 is sequence 2 with the 0x40 flag that marks the last piece. It holds the 10 units after
    // the first 13 ("f 2024.txt").
    const auto second = LfnEntry(0x42, 0x3C, full.substr(13));
    const auto first = LfnEntry(0x01, 0x3C, full.substr(0, 13));
    EXPECT_EQ(TUndelete::DecodeLfnEntry(second, name, sum), 1);
    EXPECT_EQ(sum, 0x3C);
    EXPECT_EQ(TUndelete::DecodeLfnEntry(first, name, sum), 2);
    EXPECT_EQ(name, "Café résumé of 2024.txt");
}

// Only the checksum decides whether a piece continues the name. A different checksum restarts both
// the name and the count at 1, even though 0x41 again claims to be a last piece.
TEST(DecodeLfnEntry, NewChecksumStartsNewNameWhateverTheSequence) {
    std::string name;
    std::int32_t sum = -1;
    EXPECT_EQ(TUndelete::DecodeLfnEntry(LfnEntry(0x41, 1, u"old"), name, sum), 1);
    EXPECT_EQ(TUndelete::DecodeLfnEntry(LfnEntry(0x41, 2, u"new"), name, sum), 1);
    EXPECT_EQ(name, "new");
    // Equal checksums join even when the sequence numbers do not follow.
    EXPECT_EQ(TUndelete::DecodeLfnEntry(LfnEntry(0x07, 2, u"pre"), name, sum), 2);
    EXPECT_EQ(name, "prenew");
    // After a short entry the same checksum starts a new name.
    std::int32_t s2 = 2;
    TUndelete::DecodeLfnEntry(ShortEntry("X       Y  "), name, s2);
    EXPECT_EQ(TUndelete::DecodeLfnEntry(LfnEntry(0x41, 2, u"again"), name, s2), 1);
    EXPECT_EQ(name, "again");
}

TEST(DecodeLfnEntry, DeletedPieceDecodesLikePresentOne) {
    std::string name;
    std::int32_t sum = -1;
    // 0xE5 in the sequence byte is the deletion mark. The characters are still read and the count
    // still starts at 1.
    EXPECT_EQ(TUndelete::DecodeLfnEntry(LfnEntry(0xE5, 9, u"中文文件名.txt"), name, sum), 1);
    EXPECT_EQ(name, "中文文件名.txt");
}

TEST(DecodeLfnEntry, CharactersWithLowByteFFAreCharacters) {
    struct Case {
        const char* name;
        std::u16string chars;
        const char* expected;
    };
    // Padding must be recognised by the whole 16-bit unit 0xFFFF, not by its low byte. Otherwise
    // each of these names would lose the character whose low byte is 0xFF.
    const Case cases[] = {
        {"U+00FF first", u"\u00FF" u"bcdefgh.txt", "ÿbcdefgh.txt"},
        {"U+4EFF first", u"\u4EFF" u"宋字体.ttf", "仿宋字体.ttf"},
        {"U+5FFF last", u"会议记录-\u5FFF.txt", "会议记录-忿.txt"},
    };
    for (const Case& c : cases) {
        std::string name;
        std::int32_t sum = -1;
        TUndelete::DecodeLfnEntry(LfnEntry(0x41, 1, c.chars), name, sum);
        EXPECT_EQ(name, c.expected) << c.name;
    }
}

// ------------------------------------------------------------ long-name runs

namespace {

// name11 must point at 11 bytes; the cast only views them as unsigned for the checksum routine.
std::uint8_t Sum(const char* name11) {
    return vt::fat::ShortNameChecksum(std::span<const std::uint8_t, 11>(reinterpret_cast<const std::uint8_t*>(name11), 11));
}

// The name a run of entries gives the short entry that ends it.
std::string RunName(const std::vector<std::array<std::uint8_t, 32>>& entries) {
    // Every entry but the last must be taken by Add as a piece. The short entry must be refused,
    // and Take then gives the name the run yields for it, which is empty when the run does not
    // belong to that entry.
    vt::fat::TLongNameRun run;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) EXPECT_TRUE(run.Add(entries[i])) << "piece " << i;
    EXPECT_FALSE(run.Add(entries.back()));
    return run.Take(entries.back());
}

}  // namespace

TEST(LongNameRun, UsedOnlyInSequenceWithTheShortNamesChecksum) {
    const char* shortName = "QUARTE~1DOC";
    const std::uint8_t sum = Sum(shortName);
    // With 23 characters the pieces are 13 and 10 units; the leading "._" tests that a dot or
    // underscore at the start is kept as part of the name.
    const std::u16string full = u"._Quarterly Report.docx";  // 23 characters: two pieces
    const auto last = LfnEntry(0x42, sum, full.substr(13));
    const auto first = LfnEntry(0x01, sum, full.substr(0, 13));
    // Writes the deletion mark over the first byte, which for a piece is the sequence byte and for
    // a short entry is the name's first character.
    auto deleted = [](std::array<std::uint8_t, 32> e) {
        e[0] = 0xE5;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<std::array<std::uint8_t, 32>> entries;
        std::string expected;
    };
    // A run is used only when its pieces come with the last-flagged one first and the sequence
    // counting down to 1, each piece carries the short name's checksum, and pieces and entry are
    // either all present or all deleted. Sequence 0 and sequences above 20 are refused. For a
    // deleted entry, whose first character is lost, the run counts only if some allowed first byte
    // with the rest of the name gives the pieces' checksum.
    const Case cases[] = {
        {"in sequence", {last, first, ShortEntry(shortName)}, "._Quarterly Report.docx"},
        {"a piece that begins with a dot is a piece", {LfnEntry(0x41, Sum("GITIGN~1   "), u".gitignore"),
                                                       ShortEntry("GITIGN~1   ")}, ".gitignore"},
        {"checksum of another short name", {last, first, ShortEntry("RENAMED DOC")}, ""},
        {"pieces out of order", {first, last, ShortEntry(shortName)}, ""},
        {"first piece of the run missing", {first, ShortEntry(shortName)}, ""},
        {"last piece missing", {last, ShortEntry(shortName)}, ""},
        {"sequence 0", {LfnEntry(0x40, sum, u"x"), ShortEntry(shortName)}, ""},
        {"more than 20 pieces", {LfnEntry(0x55, sum, u"x"), ShortEntry(shortName)}, ""},
        {"a new run after a broken one",
         {first, LfnEntry(0x41, Sum("OTHER   TXT"), u"other.txt"), ShortEntry("OTHER   TXT")}, "other.txt"},
        {"slot never used", {LfnEntry(0x41, 0, u"ghost"), ShortEntry("\0\0\0\0\0\0\0\0\0\0\0")}, ""},
        {"deleted, one checksum", {deleted(last), deleted(first), ShortEntry("\xE5UARTE~1DOC")},
         "._Quarterly Report.docx"},
        // No first byte a short name may have gives the pieces' checksum
        // with the rest of "?ENAMED DOC": the name is another entry's.
        {"deleted, the checksum of another short name", {deleted(last), deleted(first), ShortEntry("\xE5" "ENAMED DOC")},
         ""},
        // Every piece of one name carries its checksum: a piece of another
        // name in its place (a sector torn between two writes) ends it.
        {"a piece of another name among them",
         {last, LfnEntry(0x01, Sum("OTHERN~1DOC"), full.substr(0, 13)), ShortEntry(shortName)}, ""},
        // The checksum of a deleted piece of another name, one that no
        // first byte gives with the rest of this short name.
        {"deleted, a piece of another name among them",
         {deleted(last), deleted(LfnEntry(0x01, Sum("\x01UARTE~1DOC"), full.substr(0, 13))), ShortEntry("\xE5UARTE~1DOC")},
         ""},
        {"deleted pieces before a present entry", {deleted(last), deleted(first), ShortEntry(shortName)}, ""},
        {"present pieces before a deleted entry", {last, first, ShortEntry("\xE5UARTE~1DOC")}, ""},
        {"deleted, the name's end not in front", {deleted(first), deleted(last), ShortEntry("\xE5UARTE~1DOC")}, ""},
    };
    // A case that is not used gives an empty name, so a wrong short name is never shown with a
    // long name that is not its own.
    for (const Case& c : cases) EXPECT_EQ(RunName(c.entries), c.expected) << c.name;
}

TEST(DecodeLfnEntry, CharacterSplitOverTwoEntriesIsKept) {
    // U+1F600 as a surrogate pair whose halves fall into two entries.
    std::u16string full = u"abcdefghijkl\xD83D\xDE00z";
    std::string name;
    std::int32_t sum = -1;
    TUndelete::DecodeLfnEntry(LfnEntry(0x42, 5, full.substr(13)), name, sum);
    TUndelete::DecodeLfnEntry(LfnEntry(0x01, 5, full.substr(0, 13)), name, sum);
    // The expected bytes are the four-byte UTF-8 form of U+1F600. They come out only if the pieces
    // are joined as UTF-16 before conversion; converting each piece alone would turn the halves
    // into two bad characters.
    EXPECT_EQ(name, "abcdefghijkl\xF0\x9F\x98\x80z");
}

// ------------------------------------------------------------ entry names

TEST(EntryNames, ShownAndRecoveredNamesTable) {
    struct Case {
        const char* name;
        const char* name11;
        const char* longName;
        const char* shown;
        const char* recovered;
    };
    // A deleted short name shows its lost first character as '?' and is recovered with '@'. A long
    // name, when present, is used for both. A blank extension drops the dot, case flags are not
    // applied, and short names are decoded as GBK, as the last case shows.
    const Case cases[] = {
        {"deleted short name", "\xE5" "EADME  TXT", "", "?EADME.TXT", "@EADME.TXT"},
        {"long name unchanged", "DELETE~1TXT", "Deleted long name.txt", "Deleted long name.txt",
         "Deleted long name.txt"},
        {"no extension", "NOEXT      ", "", "NOEXT", "NOEXT"},
        {"case bits not applied", "README  TXT", "", "README.TXT", "README.TXT"},
        {"blank name", "           ", "", "", ""},
        {"GBK short name", "\xD6\xD0\xCE\xC4    TXT", "", "中文.TXT", "中文.TXT"},
    };
    for (const Case& c : cases) {
        TMidEntry m = MidEntry(c.name11, c.longName);
        EXPECT_EQ(GetEntryDisplayName(m), c.shown) << c.name;
        EXPECT_EQ(GetEntryFileName(m), c.recovered) << c.name;
    }
}

TEST(IsFatFile, FolderBitDecides) {
    TFatDirEntry e{};
    // Attribute 0x20 is a file and 0x10 a folder; only the folder bit is looked at.
    e.Attr = 0x20;
    EXPECT_TRUE(IsFatFile(e));
    e.Attr = 0x10;
    EXPECT_FALSE(IsFatFile(e));
}

// ------------------------------------------------------------ unique names

TEST(MakeUniqueFileName, NumbersBeforeExtensionWhileTaken) {
    vt::test::TempDir tmp;
    const std::string dir = tmp.Path() + "/";
    // Creates a one-byte file so that the name counts as taken.
    const auto touch = [](const std::string& p) { std::ofstream(p).put('x'); };
    EXPECT_EQ(MakeUniqueFileName("a.b.txt", dir), tmp.Path() + "/a.b.txt");
    touch(tmp.Path() + "/a.b.txt");
    // The number goes before the last extension only, so "a.b" stays whole as the stem.
    EXPECT_EQ(MakeUniqueFileName("a.b.txt", dir), tmp.Path() + "/a.b_1.txt");
    touch(tmp.Path() + "/a.b_1.txt");
    // The folder is passed here without a trailing slash and the result still has exactly one
    // slash.
    EXPECT_EQ(MakeUniqueFileName("a.b.txt", tmp.Path()), tmp.Path() + "/a.b_2.txt");

    touch(tmp.Path() + "/noext");
    EXPECT_EQ(MakeUniqueFileName("noext", dir), tmp.Path() + "/noext_1");

    EXPECT_EQ(MakeUniqueFileName(".cfg", dir), tmp.Path() + "/.cfg");
    touch(tmp.Path() + "/.cfg");
    // A name that only has an extension keeps it, and the number comes before it.
    EXPECT_EQ(MakeUniqueFileName(".cfg", dir), tmp.Path() + "/_1.cfg");

    std::filesystem::create_directory(tmp.Path() + "/folder");
    EXPECT_EQ(MakeUniqueFileName("folder", dir), tmp.Path() + "/folder_1") << "a folder counts as taken";
}

TEST(MakeUniqueFileName, DeletionMarkBecomesAtSign) {
    vt::test::TempDir tmp;
    // '?', which the display name uses for the deletion mark, and a raw 0xE5 byte both become '@'.
    EXPECT_EQ(MakeUniqueFileName("?EADME.TXT", tmp.Path()), tmp.Path() + "/@EADME.TXT");
    EXPECT_EQ(MakeUniqueFileName("\xE5" "EADME.TXT", tmp.Path()), tmp.Path() + "/@EADME.TXT");
    // 好 is E5 A5 BD in UTF-8: a Chinese name is no deletion mark.
    EXPECT_EQ(MakeUniqueFileName("好文件.txt", tmp.Path()), tmp.Path() + "/好文件.txt");
}

TEST(MakeUniqueFileName, FoundNameNeverLeavesTargetFolder) {
    vt::test::TempDir tmp;
    struct Case {
        const char* label;
        std::string name;
        std::string expected;
    };
    // '/' and control characters (NUL, below 0x20, and 0x7F) become '_', and the whole names "."
    // and ".." get a leading '_'. Dots inside a name stay, so "../../etc/passwd" turns into one
    // harmless file name.
    const Case cases[] = {
        {"dot", ".", "_."},
        {"dot dot", "..", "_.."},
        {"slash", "/", "_"},
        {"path upward", "../../etc/passwd", ".._.._etc_passwd"},
        {"absolute", "/etc/passwd", "_etc_passwd"},
        {"NUL inside", std::string("a\0b.txt", 7), "a_b.txt"},
        // A terminal that lists the folder would obey them.
        {"escape and tab", "a\x1b[31mb\tc.txt", "a_[31mb_c.txt"},
        {"0x01 and DEL", "one\x01x\x7f.txt", "one_x_.txt"},
    };
    for (const Case& c : cases) {
        const std::string path = MakeUniqueFileName(c.name, tmp.Path());
        EXPECT_EQ(path, tmp.Path() + "/" + c.expected) << c.label;
        // Whatever the input, the result must sit directly in the target folder and must not be
        // "." or "..".
        const std::filesystem::path p(path);
        EXPECT_EQ(p.parent_path().string(), tmp.Path()) << c.label;
        EXPECT_NE(p.filename().string(), ".") << c.label;
        EXPECT_NE(p.filename().string(), "..") << c.label;
    }
}

TEST(MakeUniqueFileName, NamesTooLongForTheTargetAreCutAtACharacter) {
    vt::test::TempDir tmp;
    // Repeats s n times to build names longer than the target allows.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* label;
        std::string name;
        std::string expected;  // the name in the target folder
        std::string second;    // once that is taken
    };
    // 255 bytes is the most a Linux file name may have: 83 Chinese
    // characters of three bytes and ".txt" fit, 84 do not.
    const Case cases[] = {
        {"Chinese file", repeat("恢", 251) + ".txt", repeat("恢", 83) + ".txt", repeat("恢", 83) + "_1.txt"},
        {"Chinese folder", repeat("目", 255), repeat("目", 85), repeat("目", 84) + "_1"},
        {"Latin", repeat("a", 300) + ".doc", repeat("a", 251) + ".doc", repeat("a", 249) + "_1.doc"},
        {"two-byte letters", repeat("é", 200), repeat("é", 127), repeat("é", 126) + "_1"},
        {"extension of no use", "x." + repeat("y", 300), repeat("x.", 1) + repeat("y", 253), "x." + repeat("y", 251) + "_1"},
        {"fits exactly", repeat("b", 251) + ".txt", repeat("b", 251) + ".txt", repeat("b", 249) + "_1.txt"},
    };
    for (const Case& c : cases) {
        const std::string first = MakeUniqueFileName(c.name, tmp.Path());
        EXPECT_EQ(first, tmp.Path() + "/" + c.expected) << c.label;
        // Creating the file shows the target accepts the name. It also makes the second call find
        // it taken.
        ASSERT_TRUE(std::ofstream(first).good()) << c.label << ": the target takes the name";
        EXPECT_EQ(MakeUniqueFileName(c.name, tmp.Path()), tmp.Path() + "/" + c.second) << c.label;
    }
}

// ------------------------------------------------------------ dates

TEST(DosDateTimeToDateTime, ConvertsOrGivesZeroTable) {
    struct Case {
        const char* name;
        std::uint16_t date, time;
        double expected;
    };
    // Any field out of range, a day the month lacks, or a year after 2050 gives 0. The year field
    // can hold years up to 2107, so the 2050 limit is the converter's own.
    const Case cases[] = {
        {"plain", DosDate(2003, 1, 4), DosTime(11, 58, 38), Value(2003, 1, 4, 11, 58, 38)},
        {"first day", DosDate(1980, 1, 1), 0, Value(1980, 1, 1)},
        {"last accepted year", DosDate(2050, 12, 31), DosTime(23, 59, 58), Value(2050, 12, 31, 23, 59, 58)},
        {"leap day", DosDate(2024, 2, 29), 0, Value(2024, 2, 29)},
        {"year above 2050", DosDate(2051, 1, 1), 0, 0},
        {"month 0", static_cast<std::uint16_t>(DosDate(2000, 1, 1) & ~0x01E0), 0, 0},
        {"month 13", DosDate(2000, 13, 1), 0, 0},
        {"day 0", DosDate(2000, 1, 0), 0, 0},
        {"30 February", DosDate(2001, 2, 30), 0, 0},
        {"hour 24", DosDate(2000, 1, 1), DosTime(24, 0, 0), 0},
        {"minute 60", DosDate(2000, 1, 1), DosTime(1, 60, 0), 0},
        {"second 60", DosDate(2000, 1, 1), DosTime(1, 0, 60), 0},
        {"date 0", 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(DosDateTimeToDateTime(c.date, c.time), c.expected, 1e-9) << c.name;
}

// Date 0 and time 0 together mean no time stored: the call succeeds and gives 0. A time with date
// 0 is refused before anything is written, so v keeps 7. A date whose fields are in range but does
// not exist is refused with v set to 0.
TEST(FatDateTimeToDateTime, NoDateSucceedsBadDateFails) {
    double v = 7;
    EXPECT_TRUE(FatDateTimeToDateTime(0, 0, v));
    EXPECT_EQ(v, 0);

    v = 7;
    EXPECT_FALSE(FatDateTimeToDateTime(0, DosTime(10, 0, 0), v)) << "month 0";
    EXPECT_EQ(v, 7) << "a field out of range leaves the value";

    v = 7;
    EXPECT_FALSE(FatDateTimeToDateTime(DosDate(2001, 2, 30), 0, v));
    EXPECT_EQ(v, 0) << "a date that does not exist gives 0";

    EXPECT_TRUE(FatDateTimeToDateTime(DosDate(2024, 3, 15), DosTime(10, 20, 30), v));
    EXPECT_NEAR(v, Value(2024, 3, 15, 10, 20, 30), 1e-9);
}

TEST(FileTimeToDateTime, LocalDosTimeTable) {
    // UTC makes the local time used by the conversion equal to the time built here with timegm.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr std::uint64_t kPerSecond = 10000000;
    // FILETIME counts 100-nanosecond ticks from 1601. This constant is the tick count at 1 January
    // 1970.
    constexpr std::uint64_t k1970 = 116444736000000000ULL;
    const auto at = [&](int y, int m, int d, int hh, int mm, int ss) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        tm.tm_hour = hh;
        tm.tm_min = mm;
        tm.tm_sec = ss;
        return k1970 + static_cast<std::uint64_t>(timegm(&tm)) * kPerSecond;
    };
    EXPECT_NEAR(FileTimeToDateTime(0x01C2B3E89E384F50ULL), Value(2003, 1, 4, 11, 58, 38), 1e-9);
    // The value goes through the two-second DOS form, so 41 seconds plus a fraction comes back as
    // 40.
    EXPECT_NEAR(FileTimeToDateTime(at(2010, 6, 1, 12, 0, 41) + 1234567), Value(2010, 6, 1, 12, 0, 40), 1e-9)
        << "odd seconds and fractions are lost";
    // Times outside 1980 to 2050 give 0, the same as a zero FILETIME.
    EXPECT_EQ(FileTimeToDateTime(at(1979, 12, 31, 23, 59, 58)), 0) << "before 1980";
    EXPECT_EQ(FileTimeToDateTime(at(2051, 1, 1, 0, 0, 0)), 0) << "after 2050";
    EXPECT_EQ(FileTimeToDateTime(at(2108, 1, 1, 0, 0, 0)), 0) << "no DOS form";
    EXPECT_EQ(FileTimeToDateTime(0), 0);
}

// ------------------------------------------------------------ masks

TEST(MatchFileMask, EdgeCasesTable) {
    struct Case {
        const char* name;
        const char* mask;
        bool expected;
    };
    // Matching is case sensitive, and '?' needs exactly one character. A dot in the mask is
    // literal, so "txt" does not match "*.txt", while "*.*" needs a dot in the name.
    const Case cases[] = {
        {"", "*", true},         {"", "**", false},       {"a", "a*", true},      {"txt", "*.txt", false},
        {"", "?", false},        {"xaxb", "*a*b", true},  {"abc", "a?c", true},   {"abc", "A?c", false},
        {"readme.txt", "*.txt", true}, {"readme.txt", "*.*", true}, {"ab", "a*b*", true},
        {"a", "**", true},       {"abc", "abc", true},    {"abcd", "abc", false}, {"abc", "abcd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileMask(c.name, c.mask), c.expected) << "'" << c.name << "' ~ '" << c.mask << "'";
}

// 40 "*a" pairs followed by "b": against 200 'a's with no 'b', plain backtracking would try a huge
// number of ways to place the stars.
TEST(MatchFileMask, ManyStarsFinishQuickly) {
    // Each star may retry at every position; remembered failures keep this
    // pattern from taking an exponential number of steps.
    const std::string name(200, 'a');
    std::string mask;
    for (int i = 0; i < 40; ++i) mask += "*a";
    mask += "b";
    EXPECT_FALSE(MatchFileMask(name, mask));
    EXPECT_TRUE(MatchFileMask(name + "b", mask));
}

// The name is cut to its first 255 characters before matching, so the "tail" after them can never
// match.
TEST(MatchFileMask, LongNamesAreCutAt255Characters) {
    const std::string name = std::string(255, 'x') + "tail";
    EXPECT_TRUE(MatchFileMask(name, std::string(255, 'x')));
    EXPECT_FALSE(MatchFileMask(name, "*tail"));
}

// ------------------------------------------------------------ drive ready, log, tables

TEST(IsDriveValid, LetterCaseAndNonLetters) {
    // D is removable with no image, which these tests treat as no medium.
    vt::test::InstallProfile("[logical.C]\nimage=fat12.img\n[logical.D]\ntype=removable\n");
    // Upper and lower case letters name the same drive.
    EXPECT_TRUE(IsDriveValid('c'));
    EXPECT_TRUE(IsDriveValid('C'));
    EXPECT_FALSE(IsDriveValid('D')) << "no medium";
    EXPECT_FALSE(IsDriveValid('Q')) << "no such drive";
    // A character that is not a letter throws instead of returning false. The message is checked
    // word for word below.
    EXPECT_THROW(IsDriveValid('1'), std::invalid_argument);
    try {
        IsDriveValid('1');
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "非有效驱动器 ID");
    }
}

TEST(AddLogEvent, AppendsRowWithTime) {
    platform::RecordingEventLog log;
    // Each call appends one row with the caption, the image index and the time as HH:MM:SS.
    AddLogEvent(&log, "恢复完成。", 2);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].caption, "恢复完成。");
    EXPECT_EQ(log.rows[0].imageIndex, 2);
    EXPECT_TRUE(std::regex_match(log.rows[0].time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << log.rows[0].time;
    // A null log is allowed and the call must not fail.
    AddLogEvent(nullptr, "nowhere", 0);
}

TEST(FileSignatures, RowsInOrder) {
    // The count and the rows checked at fixed positions pin the table's order, so rows must not be
    // moved or inserted in the middle.
    ASSERT_EQ(FileSignatures.size(), 34u);
    EXPECT_STREQ(FileSignatures[0].Ext, "#$%");
    EXPECT_EQ(FileSignatures[0].Head[0], 0x2E);
    EXPECT_EQ(FileSignatures[0].Head[1], 0x20);
    EXPECT_STREQ(FileSignatures[8].Ext, "rm");
    EXPECT_STREQ(FileSignatures[17].Ext, "jpg");
    EXPECT_EQ(FileSignatures[17].Head[0], 0xFF);
    EXPECT_EQ(FileSignatures[17].Head[1], 0xD8);
    EXPECT_STREQ(FileSignatures[32].Ext, "mdb");
    EXPECT_EQ(FileSignatures[32].Head[0], 0x00);
    EXPECT_EQ(FileSignatures[32].Head[1], 0x01);
    EXPECT_STREQ(FileSignatures[33].Ext, "ppt");
    // Every extension must be lower case, because the table is compared against names in that
    // form.
    for (const auto& row : FileSignatures)
        for (const char* p = row.Ext; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << row.Ext;
}

TEST(DiskParamUnit, AppDirIsProgramFolderWithSlash) {
    // The fake provider answers "Folder" only for the folder attribute 0x10 and a name ending in
    // '/'. Getting "Folder" back shows that Initialize asks in that form. The provider is reset
    // right after so that later tests do not see it.
    platform::SetShellTypeProvider([](const std::string& name, std::uint32_t attrs, std::string& type) {
        type = (attrs & 0x10) && !name.empty() && name.back() == '/' ? "Folder" : "File";
        return 3;
    });
    DiskParam::Initialize();
    platform::SetShellTypeProvider({});
    const std::string exe = platform::ProgramPath();
    // AppDir is the program path up to and including its last slash.
    EXPECT_EQ(AppDir, exe.substr(0, exe.rfind('/') + 1));
    EXPECT_EQ(AppDir.back(), '/');
    EXPECT_EQ(FolderTypeName, "Folder");
}

// ------------------------------------------------------------ drive list

TEST(DriveList, ProfileDrivesWithSizesAndLabels) {
    vt::test::TempDir tmp;
    // Creates an empty file and sets its size, so drives of about 1 GB need no data written.
    const auto sparse = [&](const std::string& name, std::uint64_t size) {
        const std::string p = tmp.Path() + "/" + name;
        std::ofstream(p).close();
        std::filesystem::resize_file(p, size);
        return p;
    };
    // 1048565515 / 1048576 = 999.99 MB, while 1048576000 bytes are 1000 MB, which is shown as GB:
    // 1048576000 / 1073741824 = 0.98.
    const std::string mb999 = sparse("a.img", 1048565515);   // 999.99 MB
    const std::string mb1000 = sparse("b.img", 1048576000);  // 1000 MB
    vt::test::InstallProfile("[logical.A]\ntype=removable\n"
                             "[logical.C]\nimage=fat16.img\n"
                             "[logical.E]\nimage=" + mb999 + "\n"
                             "[logical.F]\nimage=" + mb1000 + "\n"
                             "[logical.G]\nimage=fat12.img\ntype=cdrom\n"
                             "[logical.H]\nimage=fat12.img\ntype=remote\n");
    TUndelete u;
    std::vector<std::string> names;
    for (auto& d : u.Drives) names.push_back(d->Name);
    // G is an optical drive and H a network drive, and neither is listed; A stays listed without a
    // medium.
    EXPECT_EQ(names, (std::vector<std::string>{"A:", "C:", "E:", "F:"})) << "optical and network drives are not listed";

    TLogiDrive* a = DriveNamed(u, "A:");
    ASSERT_TRUE(a);
    // 2 and 3 are the removable and fixed drive types.
    EXPECT_EQ(a->DriveType, 2);
    // A removable drive with no medium is listed with size 0, "0.00 MB", the no-label text and an
    // unknown file system, and it is not scanned.
    EXPECT_EQ(a->TotalSize, 0);
    EXPECT_EQ(a->SizeText, "0.00 MB");
    EXPECT_EQ(a->VolumeLabel, "无卷标");
    EXPECT_EQ(a->FsType, vt::fsUnknown);
    EXPECT_FALSE(a->Scanned);

    TLogiDrive* c = DriveNamed(u, "C:");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->DriveType, 3);
    EXPECT_EQ(c->TotalSize, 16 * 1048576);
    EXPECT_EQ(c->SizeText, "16.00 MB");
    EXPECT_EQ(c->VolumeLabel, "FAT16VOL");

    EXPECT_EQ(DriveNamed(u, "E:")->SizeText, "999.99 MB");
    EXPECT_EQ(DriveNamed(u, "F:")->SizeText, "0.98 GB");
    EXPECT_EQ(DriveNamed(u, "F:")->VolumeLabel, "无卷标") << "a volume without label";
}

TEST(DriveList, GetDriveInfoRefusesOtherTypes) {
    vt::test::InstallProfile("[logical.R]\nimage=fat12.img\ntype=ramdisk\n");
    // A ram disk is refused, yet its drive type 6 is still stored before the refusal.
    TLogiDrive d;
    d.Name = "R:";
    EXPECT_FALSE(GetDriveInfo(d));
    EXPECT_EQ(d.DriveType, 6);
    d.Name = "S:";
    EXPECT_FALSE(GetDriveInfo(d)) << "no such drive";
}

// ------------------------------------------------------------ opening

namespace {

// Builds a 64 KiB image with the NTFS OEM name, the sector size, the sectors per cluster, the
// 32-bit field at 0x40 and the 0x55AA signature. The table's start cluster at 0x30 points at 32
// KiB, where record 0 ($MFT) is written with a $DATA of that one cluster. Example: 512 × 2 =
// 1024-byte clusters put the table at cluster 32.
std::vector<std::uint8_t> NtfsBoot(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster, std::uint32_t at40) {
    std::vector<std::uint8_t> img(64 * 1024, 0);
    std::memcpy(img.data() + 3, "NTFS    ", 8);
    img[0x0B] = bytesPerSector & 0xFF;
    img[0x0C] = bytesPerSector >> 8;
    img[0x0D] = sectorsPerCluster;
    // The field at 0x40 is written as four little-endian bytes, so a case can set high bytes next
    // to 0xF6.
    for (int i = 0; i < 4; ++i) img[0x40 + i] = static_cast<std::uint8_t>(at40 >> (8 * i));
    img[510] = 0x55;
    img[511] = 0xAA;
    // The table's record 0 at 32 KiB, its $DATA the cluster there.
    const std::int64_t clusterBytes = std::int64_t{bytesPerSector} * sectorsPerCluster;
    const std::int64_t mftLcn = 32768 / clusterBytes;
    // The table's start cluster is a little-endian 64-bit field.
    for (int i = 0; i < 8; ++i) img[0x30 + i] = static_cast<std::uint8_t>(mftLcn >> (8 * i));
    vt::test::RecordBuilder rb;
    rb.Resident(0x10, vt::test::StdInfoValue(0, 0, 0, 0, 6));
    rb.Resident(0x30, vt::test::FileNameValue(5, u"$MFT", 6));
    rb.NonResident(0x80, vt::test::EncodeRuns({{mftLcn, 1}}), clusterBytes, clusterBytes);
    const std::vector<std::uint8_t> zero = rb.Finish();
    std::copy(zero.begin(), zero.end(), img.begin() + 32768);
    return img;
}

// Counts traced requests of code 0 on devices whose name contains the given text. Callers clear
// and enable the trace first, so only the calls in between are counted.
std::size_t ReadsOf(const std::string& device) {
    std::size_t n = 0;
    for (const auto& r : platform::DeviceTrace::Requests())
        if (r.code == 0 && r.device.find(device) != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(OpenDrive, NtfsRecordSizeTable) {
    struct Case {
        const char* name;
        std::uint16_t bps;
        std::uint8_t spc;
        std::uint32_t at40;
        bool accepted;
    };
    // 0xF6 read as a signed byte means 2^10 = 1024-byte records. Each accepted case gives
    // 1024-byte records on 512-byte sectors, and every other combination is refused. With high
    // bytes set, 0xF6 is no longer taken alone.
    const Case cases[] = {
        {"0xF6 whatever the cluster", 512, 64, 0xF6, true},
        {"one cluster of two sectors", 512, 2, 1, true},
        {"two clusters of one sector", 512, 1, 2, true},
        {"one cluster of one sector", 512, 1, 1, false},
        {"4096-byte sectors", 4096, 1, 0xF6, false},
        {"0xF6 with high bytes set", 512, 8, 0x010000F6, false},
    };
    for (const Case& c : cases) {
        // Each case installs its own image and uses a fresh TUndelete, so no case sees an earlier
        // one's drive.
        InstallMemoryDrive(NtfsBoot(c.bps, c.spc, c.at40));
        platform::MessageBoxRecorder boxes;
        TUndelete u;
        TLogiDrive* d = DriveNamed(u, "C:");
        ASSERT_TRUE(d);
        EXPECT_EQ(u.OpenDrive(d, false, nullptr, nullptr), c.accepted) << c.name;
        EXPECT_EQ(d->FsType, c.accepted ? vt::fsNtfs : vt::fsUnknown) << c.name;
        // The drive counts as scanned even when it is refused. The single message box and Busy
        // being cleared hold on both outcomes.
        EXPECT_TRUE(d->Scanned) << c.name;
        EXPECT_EQ(boxes.calls.size(), c.accepted ? 0u : 1u) << c.name;
        EXPECT_FALSE(u.Busy);
    }
}

TEST(OpenDrive, UnrecognisedFormatBoxEveryTime) {
    std::vector<std::uint8_t> img(8192, 0);
    InstallMemoryDrive(img);
    platform::MessageBoxRecorder boxes;
    TUndelete u;
    TLogiDrive* d = DriveNamed(u, "C:");
    ASSERT_TRUE(d);
    EXPECT_FALSE(u.OpenDrive(d, false, nullptr, nullptr));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "C: - Unrecognized drive format.");
    // The length check keeps trailing characters out of the text.
    EXPECT_EQ(boxes.calls[0].text.size(), 31u);
    EXPECT_EQ(boxes.calls[0].caption, "Error");
    EXPECT_EQ(boxes.calls[0].type & win::MB_ICONMASK, win::MB_ICONERROR);
    EXPECT_EQ(d->FsType, vt::fsUnknown);
    EXPECT_TRUE(d->Scanned);

    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    // The drive is already scanned and unknown, so a second open only shows the box again and
    // reads nothing.
    EXPECT_FALSE(u.OpenDrive(d, false, nullptr, nullptr));
    platform::DeviceTrace::Enable(false);
    EXPECT_EQ(boxes.calls.size(), 2u) << "the box again";
    EXPECT_EQ(ReadsOf("C:"), 0u) << "nothing read";
}

TEST(OpenDrive, FatSectorSizeOtherThan512Refused) {
    auto img = vt::test::ReadWholeFile(vt::test::ImagePath("fat16.img"));
    // The bytes-per-sector field at 0x0B is little-endian: 0x00, 0x04 is 1024.
    img[0x0B] = 0x00;
    img[0x0C] = 0x04;  // 1024
    InstallMemoryDrive(img);
    platform::MessageBoxRecorder boxes;
    TUndelete u;
    TLogiDrive* d = DriveNamed(u, "C:");
    EXPECT_FALSE(u.OpenDrive(d, false, nullptr, nullptr));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "C: - Unrecognized drive format.");
    // A refused FAT drive keeps no entries.
    EXPECT_TRUE(d->Entries.empty());
}

TEST(OpenDrive, UnreadableSectorZeroGivesFalseWithoutFormatBox) {
    vt::test::InstallProfile("[logical.C]\nimage=fat16.img\nunreadable=0\n");
    platform::MessageBoxRecorder boxes;
    TUndelete u;
    TLogiDrive* d = DriveNamed(u, "C:");
    // A read failure is not a format error: no format box is shown, and Scanned stays false,
    // unlike the unrecognised case above.
    EXPECT_FALSE(u.OpenDrive(d, false, nullptr, nullptr));
    for (const auto& call : boxes.calls) EXPECT_EQ(call.text.find("Unrecognized"), std::string::npos);
    EXPECT_FALSE(d->Scanned);
    EXPECT_FALSE(u.Busy);
}

TEST(OpenDrive, SecondOpeningReadsOnlyWithRescan) {
    const std::string image = vt::test::ImagePath("fat12.img");
    const std::uint64_t before = vt::test::FileChecksum(image);
    vt::test::InstallProfile("[logical.C]\nimage=fat12.img\n");
    TUndelete u;
    TLogiDrive* d = DriveNamed(u, "C:");
    ASSERT_TRUE(u.OpenDrive(d, false, nullptr, nullptr));
    EXPECT_EQ(u.Current, d);
    EXPECT_EQ(d->FsType, vt::fsFat12);
    const std::size_t count = d->Entries.size();
    EXPECT_GT(count, 0u);

    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    // Without rescan, an open of a drive already scanned uses the entries it holds and reads
    // nothing.
    EXPECT_TRUE(u.OpenDrive(d, false, nullptr, nullptr));
    EXPECT_EQ(ReadsOf("C:"), 0u);
    EXPECT_TRUE(u.OpenDrive(d, true, nullptr, nullptr));
    EXPECT_GT(ReadsOf("C:"), 0u);
    platform::DeviceTrace::Enable(false);
    // The rescan reads again and ends with as many entries, so the old ones are replaced, not
    // doubled. The checksum shows the image was never written.
    EXPECT_EQ(d->Entries.size(), count) << "a rescan replaces the old entries";
    EXPECT_EQ(vt::test::FileChecksum(image), before);
}

TEST(OpenDrive, StopBeforeOpeningIsClearedByIt) {
    vt::test::InstallProfile("[logical.C]\nimage=fat12.img\n");
    TUndelete u;
    // A stop asked for before any scan must not cut the next one short, so OpenDrive clears
    // Aborted.
    u.Stop();
    EXPECT_TRUE(u.Aborted);
    TLogiDrive* d = DriveNamed(u, "C:");
    ASSERT_TRUE(u.OpenDrive(d, false, nullptr, nullptr));
    EXPECT_FALSE(u.Aborted);
    EXPECT_FALSE(d->Entries.empty());
}

// ------------------------------------------------------------ child ranges

TEST(FindFatChildRange, KeysTable) {
    TMidEntryList list;
    // The list is sorted by ParentCluster, which the range search depends on.
    for (std::uint32_t k : {0u, 0u, 5u, 5u, 5u, 9u}) {
        list.push_back(std::make_unique<TMidEntry>());
        list.back()->ParentCluster = k;
    }
    struct Case {
        std::uint32_t key;
        bool found;
        std::int32_t first, last;
    };
    // first and last are inclusive list indexes. On a miss first is -1 and last keeps its 77, so
    // callers must read the result before last.
    const Case cases[] = {{5, true, 2, 4}, {0, true, 0, 1}, {9, true, 5, 5}, {7, false, -1, 77}, {10, false, -1, 77}};
    for (const Case& c : cases) {
        std::int32_t first = 77, last = 77;
        EXPECT_EQ(TUndelete::FindFatChildRange(list, c.key, first, last), c.found) << c.key;
        EXPECT_EQ(first, c.first) << c.key;
        EXPECT_EQ(last, c.last) << c.key;
    }
    TMidEntryList empty;
    std::int32_t first = 3, last = 3;
    // An empty list sets both ends to -1.
    EXPECT_FALSE(TUndelete::FindFatChildRange(empty, 5, first, last));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST(FindFatChildRange, EveryKeyOfLongListFound) {
    TMidEntryList list;
    for (std::uint32_t k = 0; k < 50; ++k)
        for (std::uint32_t n = 0; n < k % 4; ++n) {
            list.push_back(std::make_unique<TMidEntry>());
            // Keys above 40 have the top bit set, so they are found only if the search compares
            // them unsigned. Each key k has k % 4 entries, so every fourth key has none.
            list.back()->ParentCluster = k * 3 + 0x80000000u * (k > 40);
        }
    for (std::uint32_t k = 0; k < 50; ++k) {
        const std::uint32_t key = k * 3 + 0x80000000u * (k > 40);
        std::int32_t first = -1, last = -1;
        const bool found = TUndelete::FindFatChildRange(list, key, first, last);
        EXPECT_EQ(found, k % 4 != 0) << k;
        if (found) {
            EXPECT_EQ(last - first + 1, static_cast<std::int32_t>(k % 4)) << k;
            EXPECT_EQ(list[first]->ParentCluster, key);
            EXPECT_EQ(list[last]->ParentCluster, key);
        }
    }
}

TEST(CompareFatEntries, KeysTable) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Each case is also checked the other way round to see the sign flip. The results fit an
    // unsigned comparison of the 11 name bytes: 'A' (0x41) comes before 'a' (0x61), 'Z' before
    // 0xE5, and a blank before any letter.
    const Case cases[] = {
        {"ABC     TXT", "abc     doc", -1},  // abc.TXT before abc.doc
        {"ZED     TXT", "\xE5" "BC     TXT", -1},
        {"AB         ", "ABC        ", -1},
        {"ABC     TXT", "ABC     TXT", 0},
        {"ABC        ", "ABC     A  ", -1},
    };
    for (const Case& c : cases) {
        const TMidEntry a = MidEntry(c.a), b = MidEntry(c.b);
        const int r = CompareFatEntries(a, b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        const int back = CompareFatEntries(b, a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
    // The names alone would order these two the other way, so the parent cluster decides before
    // the name. 0x90000000 would be negative as a signed 32-bit value.
    TMidEntry low = MidEntry("Z       Z  "), high = MidEntry("A       A  ");
    low.ParentCluster = 0;
    high.ParentCluster = 0x90000000u;
    EXPECT_LT(CompareFatEntries(low, high), 0) << "folder clusters compare unsigned";
    EXPECT_GT(CompareFatEntries(high, low), 0);
}

TEST(FindChildRange, UnknownTypeSearchesNothing) {
    vt::test::InstallProfile("[logical.A]\ntype=removable\n");
    TUndelete u;
    std::int32_t first = -1, last = -1;
    // With no current drive the search fails at once.
    EXPECT_FALSE(u.FindChildRange(0, first, last)) << "no current drive";
    u.Current = DriveNamed(u, "A:");
    // A drive of unknown type is searched in neither table, and first stays at -1.
    EXPECT_FALSE(u.FindChildRange(0, first, last));
    EXPECT_EQ(first, -1);
}
