// Whether a boot sector describes its volume, seen through both engines:
// healthy volumes of every shape mkfs.fat makes (diskette sizes, large
// clusters, 4096-byte sectors, a FAT larger than its clusters need, FAT
// copies a crash left a bit apart, root-only or with folders) are read by
// their own boot sector, and every file comes back byte for byte with no
// file named as failed.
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

class HealthyShape : public ::testing::TestWithParam<ShapeCase> {};

}  // namespace

// The standard engine opens the volume as a logical drive and recovers
// every entry of its root.
TEST_P(HealthyShape, StandardEngineReadsEveryFileWhole) {
    const ShapeCase& c = GetParam();
    const std::string image = vt::test::ImagePath(c.image);
    vt::test::InstallProfile("[logical.E]\nimage=" + image + "\n");
    DiskUtils::Initialize();
    platform::MessageBoxRecorder boxes;
    platform::RecordingEventLog log;
    TUndelete u;
    TLogiDrive* d = u.Drives.front().get();
    if (!c.standardReads) {
        EXPECT_FALSE(u.OpenDrive(d, false, nullptr, nullptr));
        EXPECT_EQ(boxes.calls.size(), 1u);
        EXPECT_TRUE(d->Entries.empty());
        return;
    }
    ASSERT_TRUE(u.OpenDrive(d, false, nullptr, nullptr));
    EXPECT_TRUE(boxes.calls.empty());
    const std::uint32_t rootKey = d->FsType == vt::fsFat32 ? vt::LoadLe32(d->BootSector.data() + 0x2C) : 0;
    vt::test::TempDir out;
    const std::vector<std::string> wanted = TopNames(c.expected);
    std::vector<TMidEntry*> roots;
    for (auto& e : d->Entries)
        if (e->ParentCluster == rootKey && e->Status == 0 &&
            std::find(wanted.begin(), wanted.end(), Lower(GetEntryDisplayName(*e))) != wanted.end())
            roots.push_back(e.get());
    for (TMidEntry* e : roots) {
        if (IsFatFile(e->DirEntry)) u.RecoverFileReported(e, GetEntryFileName(*e), out.Path(), nullptr, &log);
        else u.RecoverFolder(e, GetEntryFileName(*e), out.Path(), nullptr, &log);
    }
    EXPECT_EQ(Differences(ReadTree(out.Path()), c.expected), std::vector<std::string>{});
    EXPECT_EQ(Failures(log, 0), std::vector<std::string>{});
}

// The advanced engine scans the same volume as a logical drive and
// recovers the same entries from its listing.
TEST_P(HealthyShape, AdvancedEngineReadsEveryFileWhole) {
    const ShapeCase& c = GetParam();
    vt::test::InstallProfile(std::string("[logical.A]\nimage=") + vt::test::ImagePath(c.image) + "\ntype=removable\n");
    platform::MessageBoxRecorder boxes;
    platform::RecordingEventLog log;
    platform::RecordingProgressBar bar;
    EventLogView = &log;
    TDriveGeometry g;
    g.DriveNo = -'A';
    TPhysicalDrive d(g);
    TPartiEntry* node = d.Partitions[0].get();
    ASSERT_TRUE(d.ScanPartition(node, &bar));
    d.BuildFatList(&bar);
    d.BuildNtfsList(&bar);
    vt::test::TempDir out;
    for (const std::string& name : TopNames(c.expected)) {
        const TPhysMidEntry* found = nullptr;
        for (auto& e : node->FatEntries)
            if (Lower(PhysEntryDisplayName(*e)) == name && e->DirEntry.Name[0] != vt::fat::kDeletedMark) found = e.get();
        EXPECT_NE(found, nullptr) << name << " is not listed";
        if (!found) continue;
        if (IsFatFile(found->DirEntry)) d.RecoverFile(found, node->FatType, out.Path(), &bar, nullptr);
        else d.RecoverFolder(found, node->FatType, out.Path(), &bar, nullptr);
    }
    EventLogView = nullptr;
    EXPECT_EQ(Differences(ReadTree(out.Path()), c.expected), std::vector<std::string>{});
    EXPECT_EQ(Failures(log, 0), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Volumes, HealthyShape, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) { return std::string(info.param.name); });
