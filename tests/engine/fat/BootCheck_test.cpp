// Whether a boot sector describes its volume, seen through both engines:
// healthy volumes of every shape mkfs.fat makes (diskette sizes, large
// clusters, 4096-byte sectors, a FAT larger than its clusters need, FAT
// copies a crash left a bit apart, root-only or with folders) are read by
// their own boot sector, and every file comes back byte for byte with no
// file named as failed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MachineProfile.h"
#include "Recorders.h"
#include "TestSupport.h"
#include "advanced/DataStruc.h"
#include "device/DiskUtils.h"
#include "standard/DiskParam.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, Bytes>;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Every file under a folder by its path relative to it (lower case: the
// engines show 8.3 names in their own case), with its contents.
Tree ReadTree(const std::string& root) {
    Tree out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = Lower(fs::relative(e.path(), root).string());
        if (e.is_directory()) out[rel + "/"] = {};
        else out[rel] = vt::test::ReadWholeFile(e.path().string());
    }
    return out;
}

// The top-level names of a tree: what a batch of the window checks.
std::vector<std::string> TopNames(const Tree& tree) {
    std::vector<std::string> top;
    for (const auto& [path, bytes] : tree) {
        const std::size_t slash = path.find('/');
        if (slash == std::string::npos) top.push_back(path);
        else if (slash == path.size() - 1) top.push_back(path.substr(0, slash));
    }
    return top;
}

// A file the fixture copied (its path as copied): its contents are made
// from its name.
void Put(Tree& t, const std::string& path, std::size_t size) {
    const std::size_t slash = path.rfind('/');
    t[Lower(path)] = vt::test::YesContent(slash == std::string::npos ? path : path.substr(slash + 1), size);
    if (slash != std::string::npos) t[Lower(path.substr(0, slash + 1))] = {};
}

// What differs between a recovered tree and the expected one, a line per
// path: short enough to read when a case fails.
std::vector<std::string> Differences(const Tree& got, const Tree& want) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : want) {
        const auto it = got.find(path);
        if (it == got.end()) out.push_back(path + ": missing");
        else if (it->second != bytes)
            out.push_back(path + ": " + std::to_string(it->second.size()) + " bytes, not the " +
                          std::to_string(bytes.size()) + " written");
    }
    for (const auto& [path, bytes] : got)
        if (!want.count(path)) out.push_back(path + ": not written to the volume");
    return out;
}

// The files every volume of the fixture holds; the cluster's bytes size
// them.
Tree Standard(std::size_t cluster, bool folder) {
    Tree t;
    Put(t, "R1.TXT", 700);
    Put(t, "R2.BIN", cluster * 5 / 2);
    if (folder) Put(t, "SUB/IN.BIN", cluster * 3 / 2);
    return t;
}

struct ShapeCase {
    const char* name;
    const char* image;
    Tree expected;
    // The standard engine reads volumes of 512-byte sectors only: any other
    // it refuses with its box, and lists nothing.
    bool standardReads = true;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ShapeCase> Shapes() {
    Tree dots;
    Put(dots, "R1.TXT", 700);
    Put(dots, "DOTA/A.BIN", 3000);
    Put(dots, "DOTB/B.BIN", 5000);
    Tree odd;
    Put(odd, "R1.TXT", 700);
    Put(odd, "AFTER1.TXT", 1500);
    Put(odd, "AFTER2.BIN", 7000);
    return {
        {"Fat12Of160KiB", "shape160.img", Standard(2048, false)},
        {"Fat12Of180KiB", "shape180.img", Standard(2048, false)},
        {"Fat12Of320KiB", "shape320.img", Standard(2048, false)},
        {"Fat12Of400KiB", "shape400.img", Standard(2048, false)},
        {"Fat16Of32KiBClusters", "shape16k32.img", Standard(32768, false)},
        {"Fat16Of64KiBClusters", "shape16k64.img", Standard(65536, false)},
        {"Fat16Of32KiBClustersWithAFolder", "shape16k32d.img", Standard(32768, true)},
        {"Fat12On4096ByteSectors", "shape12s4k.img", Standard(4096, true), false},
        {"Fat12On4096ByteSectorsRootOnly", "shape12s4kr.img", Standard(4096, false), false},
        {"FatLargerThanItsClustersNeed", "shapebigfat.img", Standard(2048, false)},
        {"Fat12CopiesOneBitApart", "fatdiff12.img", Standard(512, false)},
        {"Fat16CopiesOneBitApart", "fatdiff16.img", Standard(2048, true)},
        {"Fat32CopiesOneBitApart", "fatdiff32.img", Standard(512, true)},
        {"DamagedDotEntries", "dotdamaged.img", dots},
        {"AttributeByte0x38", "attr38.img", odd},
    };
}

// The lines of a log that name a failure (not the information lines).
std::vector<std::string> Failures(const platform::RecordingEventLog& log, std::uint8_t info) {
    std::vector<std::string> out;
    for (const auto& r : log.rows)
        if (r.imageIndex != info) out.push_back(r.caption);
    return out;
}

// What one engine made of a volume, as a user of its window would do it:
// whether it read the volume (and the boxes it showed), the tree it
// recovered of the top-level names asked for, the names it did not list,
// and its log's failure lines.
struct Outcome {
    bool opened = true;
    std::size_t boxes = 0;
    Tree tree;
    std::vector<std::string> unlisted;
    std::vector<std::string> failures;
};

// The standard engine opens the image as drive E: and recovers those of
// its root's present entries.
Outcome WithStandardEngine(const std::string& image, const std::vector<std::string>& names) {
    vt::test::InstallProfile("[logical.E]\nimage=" + image + "\n");
    DiskUtils::Initialize();
    platform::MessageBoxRecorder boxes;
    platform::RecordingEventLog log;
    Outcome o;
    TUndelete u;
    TLogiDrive* d = u.Drives.front().get();
    o.opened = u.OpenDrive(d, false, nullptr, nullptr);
    o.boxes = boxes.calls.size();
    if (!o.opened) {
        EXPECT_TRUE(d->Entries.empty());
        return o;
    }
    const std::uint32_t rootKey = d->FsType == vt::fsFat32 ? vt::LoadLe32(d->BootSector.data() + 0x2C) : 0;
    vt::test::TempDir out;
    for (const std::string& name : names) {
        TMidEntry* found = nullptr;
        for (auto& e : d->Entries)
            if (e->ParentCluster == rootKey && e->Status == 0 && Lower(GetEntryDisplayName(*e)) == name) found = e.get();
        if (!found) o.unlisted.push_back(name);
        else if (IsFatFile(found->DirEntry)) u.RecoverFileReported(found, GetEntryFileName(*found), out.Path(), nullptr, &log);
        else u.RecoverFolder(found, GetEntryFileName(*found), out.Path(), nullptr, &log);
    }
    o.tree = ReadTree(out.Path());
    o.failures = Failures(log, 0);
    return o;
}

// The advanced engine scans the image as logical drive A: and recovers
// those of its listing's present entries.
Outcome WithAdvancedEngine(const std::string& image, const std::vector<std::string>& names) {
    vt::test::InstallProfile("[logical.A]\nimage=" + image + "\ntype=removable\n");
    platform::MessageBoxRecorder boxes;
    platform::RecordingEventLog log;
    platform::RecordingProgressBar bar;
    EventLogView = &log;
    Outcome o;
    TDriveGeometry g;
    g.DriveNo = -'A';
    TPhysicalDrive d(g);
    TPartiEntry* node = d.Partitions[0].get();
    o.opened = d.ScanPartition(node, &bar);
    d.BuildFatList(&bar);
    d.BuildNtfsList(&bar);
    vt::test::TempDir out;
    for (const std::string& name : names) {
        const TPhysMidEntry* found = nullptr;
        for (auto& e : node->FatEntries)
            if (Lower(PhysEntryDisplayName(*e)) == name && e->DirEntry.Name[0] != vt::fat::kDeletedMark) found = e.get();
        if (!found) o.unlisted.push_back(name);
        else if (IsFatFile(found->DirEntry)) d.RecoverFile(found, node->FatType, out.Path(), &bar, nullptr);
        else d.RecoverFolder(found, node->FatType, out.Path(), &bar, nullptr);
    }
    EventLogView = nullptr;
    o.boxes = boxes.calls.size();
    o.tree = ReadTree(out.Path());
    o.failures = Failures(log, 0);
    return o;
}

// Whether a failure line names the file at path (its last part).
bool NamedAsFailed(const std::vector<std::string>& failures, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::any_of(failures.begin(), failures.end(),
                       [&](const std::string& line) { return Lower(line).find(base) != std::string::npos; });
}

class HealthyShape : public ::testing::TestWithParam<ShapeCase> {};

}  // namespace

// The standard engine opens the volume as a logical drive and recovers
// every entry of its root.
TEST_P(HealthyShape, StandardEngineReadsEveryFileWhole) {
    const ShapeCase& c = GetParam();
    const Outcome o = WithStandardEngine(vt::test::ImagePath(c.image), TopNames(c.expected));
    if (!c.standardReads) {
        EXPECT_FALSE(o.opened);
        EXPECT_EQ(o.boxes, 1u);
        return;
    }
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.boxes, 0u);
    EXPECT_EQ(o.unlisted, std::vector<std::string>{});
    EXPECT_EQ(Differences(o.tree, c.expected), std::vector<std::string>{});
    EXPECT_EQ(o.failures, std::vector<std::string>{});
}

// The advanced engine scans the same volume as a logical drive and
// recovers the same entries from its listing.
TEST_P(HealthyShape, AdvancedEngineReadsEveryFileWhole) {
    const ShapeCase& c = GetParam();
    const Outcome o = WithAdvancedEngine(vt::test::ImagePath(c.image), TopNames(c.expected));
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.unlisted, std::vector<std::string>{});
    EXPECT_EQ(Differences(o.tree, c.expected), std::vector<std::string>{});
    EXPECT_EQ(o.failures, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Volumes, HealthyShape, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged boot-sector fields: each engine reads every file exactly or names
// it as failed; the standard engine may instead refuse the volume with its
// box. No file comes back wrong under a line of success.

namespace {

struct FieldCase {
    std::string name;
    const char* image;
    std::size_t cluster;  // the volume's cluster bytes, which size its files
    std::size_t at;       // the boot-sector offset patched
    std::vector<std::uint8_t> bytes;
    bool backupToo = false;  // FAT32: the backup at sector 6 patched as well
    bool folder = true;      // the volume holds SUB/IN.BIN
    // The advanced engine lists the volume's files: a root of no entries
    // on a volume without folders leaves nothing that places its data.
    bool listed = true;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

std::vector<FieldCase> Fields() {
    std::vector<FieldCase> out;
    // Volumes with a folder, one whose only folder sits at cluster 2 (it
    // confirms any cluster size), and one with files in its root only
    // (nothing but its root files' chains confirms its cluster size).
    const struct {
        const char* type;
        const char* image;
        std::size_t cluster;
        bool fat32;
        bool folder;
    } bases[] = {{"Fat12", "shape12d.img", 1024, false, true},
                 {"Fat16", "fatdiff16.img", 2048, false, true},
                 {"Fat16FolderAtCluster2", "shape16c2.img", 2048, false, true},
                 {"Fat16RootOnly", "shape16r.img", 2048, false, false},
                 {"Fat32", "fatdiff32.img", 512, true, true}};
    for (const auto& b : bases) {
        const std::string t = b.type;
        auto add = [&](const std::string& what, std::size_t at, std::vector<std::uint8_t> bytes, bool both = false) {
            out.push_back({t + what, b.image, b.cluster, at, std::move(bytes), both, b.folder});
        };
        add("TypeString", b.fat32 ? 0x53 : 0x37, {'C'}, true);
        add("SectorSize1024", 0x0B, {0x00, 0x04}, true);
        add("ClusterSize3", 0x0D, {3}, true);
        add("ClusterSizeDoubled", 0x0D, {static_cast<std::uint8_t>(b.cluster / 512 * 2)}, true);
        add("ReservedSectorsPlusOne", 0x0E, {0}, true);  // patched below from the image
        add("OneFat", 0x10, {1});
        add("FatSizeOneShort", b.fat32 ? 0x24 : 0x16, {0}, true);  // patched below
        if (!b.fat32) add("RootEntries0", 0x11, {0x00, 0x00}, true);
        add("TotalSectorsHalved", b.fat32 ? 0x20 : 0x13, {0}, true);  // patched below
    }
    for (FieldCase& c : out)
        if (c.name == "Fat16RootOnlyRootEntries0") c.listed = false;
    return out;
}

class DamagedField : public ::testing::TestWithParam<FieldCase> {
protected:
    // The base image with the field patched, written to a file of its own.
    std::string Patched() {
        const FieldCase& c = GetParam();
        Bytes image = vt::test::ReadWholeFile(vt::test::ImagePath(c.image));
        const bool fat32 = c.name.rfind("Fat32", 0) == 0;
        Bytes bytes = c.bytes;
        const std::string n = c.name;
        if (n.find("ReservedSectorsPlusOne") != std::string::npos) {
            const std::uint16_t r = vt::LoadLe16(image.data() + 0x0E) + 1;
            bytes = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8)};
        } else if (n.find("FatSizeOneShort") != std::string::npos) {
            const std::uint32_t f = (fat32 ? vt::LoadLe32(image.data() + 0x24) : vt::LoadLe16(image.data() + 0x16)) - 1;
            bytes = {static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(f >> 8)};
        } else if (n.find("TotalSectorsHalved") != std::string::npos) {
            const bool small = !fat32 && vt::LoadLe16(image.data() + 0x13) != 0;
            const std::uint32_t t =
                (small ? vt::LoadLe16(image.data() + 0x13) : vt::LoadLe32(image.data() + 0x20)) / 2;
            bytes = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8)};
            if (!small) {
                bytes.push_back(static_cast<std::uint8_t>(t >> 16));
                bytes.push_back(static_cast<std::uint8_t>(t >> 24));
            }
        }
        const std::size_t at = !fat32 && n.find("TotalSectorsHalved") != std::string::npos &&
                                       vt::LoadLe16(image.data() + 0x13) == 0
                                   ? 0x20
                                   : c.at;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        if (fat32 && c.backupToo)
            std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(6 * 512 + at));
        // Written as sparse as the image was made: only its blocks that
        // hold something.
        const std::string path = dir_.Path() + "/patched.img";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        if (fd < 0) return path;
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(image.size())), 0);
        constexpr std::size_t kBlock = 65536;
        for (std::size_t at = 0; at < image.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, image.size() - at);
            if (std::all_of(image.begin() + static_cast<std::ptrdiff_t>(at),
                            image.begin() + static_cast<std::ptrdiff_t>(at + n), [](std::uint8_t b) { return b == 0; }))
                continue;
            EXPECT_EQ(::pwrite(fd, image.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
        }
        ::close(fd);
        return path;
    }
    // A changed type string leaves every field that places the files: the
    // volume is read whole.
    static bool OnlyTheString() { return GetParam().name.find("TypeString") != std::string::npos; }
    // Every file written is exact or named as failed in the log.
    static void ExpectNoWrongFileReported(const Outcome& o, const Tree& want) {
        for (const auto& [path, bytes] : o.tree) {
            if (path.back() == '/') continue;
            const auto it = want.find(path);
            EXPECT_TRUE((it != want.end() && it->second == bytes) || NamedAsFailed(o.failures, path))
                << path << " came back wrong and is not named as failed";
        }
    }
    vt::test::TempDir dir_;
};

}  // namespace

TEST_P(DamagedField, StandardEngineReadsItExactlyOrRefusesIt) {
    const FieldCase& c = GetParam();
    const Tree want = Standard(c.cluster, c.folder);
    const Outcome o = WithStandardEngine(Patched(), TopNames(want));
    if (!o.opened) {
        EXPECT_FALSE(OnlyTheString()) << "a changed type string is no reason to refuse the volume";
        EXPECT_EQ(o.boxes, 1u);
        return;
    }
    ExpectNoWrongFileReported(o, want);
    if (OnlyTheString()) {
        EXPECT_EQ(Differences(o.tree, want), std::vector<std::string>{});
        EXPECT_EQ(o.failures, std::vector<std::string>{});
    }
}

TEST_P(DamagedField, AdvancedEngineReadsItExactlyOrNamesItAsFailed) {
    const FieldCase& c = GetParam();
    const Tree want = Standard(c.cluster, c.folder);
    const Outcome o = WithAdvancedEngine(Patched(), TopNames(want));
    ExpectNoWrongFileReported(o, want);
    // Each file comes back exact or is named as failed: the mender finds
    // the layout from what the volume shows, or says it guessed.
    if (c.listed)
        for (const auto& [path, bytes] : want) {
            if (path.back() == '/') continue;
            const auto it = o.tree.find(path);
            EXPECT_TRUE((it != o.tree.end() && it->second == bytes) || NamedAsFailed(o.failures, path))
                << path << " is neither exact nor named";
        }
    if (OnlyTheString()) {
        EXPECT_EQ(Differences(o.tree, want), std::vector<std::string>{});
        EXPECT_EQ(o.failures, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedField, ::testing::ValuesIn(Fields()),
                         [](const auto& info) { return info.param.name; });

// A directory entry whose size field reads 0xFFFFFFFF (bit rot, a tool's
// "unknown"): one rule in both engines. The entry is listed as it names
// the file, and its recovery, which cannot read four gigabytes from a
// short chain, names it as failed.
TEST(DirectoryEntry, SizeOfAllOnesIsListedAndNamedAsFailedInBothEngines) {
    for (const auto& with : {WithStandardEngine, WithAdvancedEngine}) {
        const Outcome o = with(vt::test::ImagePath("chains16.img"), {"huge.bin"});
        EXPECT_EQ(o.unlisted, std::vector<std::string>{});
        EXPECT_TRUE(NamedAsFailed(o.failures, "huge.bin"));
    }
}
