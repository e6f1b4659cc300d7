/*
 * Exercises the partition engine against disks held in memory or in fixture images. It covers
 * building partition trees from MBR and EBR chains, deep scans for lost volumes, partition scans
 * for directory and file-record sectors, and the FAT and NTFS listings built from those finds.
 * Each fixture test first installs a machine, through InstallMemory or a profile, and then
 * constructs a TPhysicalDrive, whose constructor reads the tree. The tests run ScanPartition, then
 * BuildFatList, then BuildNtfsList, since the listings work from the DirSectors, MftSectors and
 * cluster estimates the earlier calls leave on the drive and node. The fixture routes the engine's
 * log into a recorder and clears the message pump after every test.
 */
#include "advanced/DataStruc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "MachineProfile.h"
#include "NtfsTestRecords.h"
#include "Recorders.h"
#include "System.h"
#include "TestSupport.h"
#include "device/int13ext.h"

namespace {

using platform::BackingStore;
using platform::Machine;
using platform::MachineConfig;

// A disk in memory: N sectors of zeros with tables and boot sectors
// written into it by the tests.
struct MemDisk {
    // The raw image at 512 bytes per sector; every test finishes writing into it before
    // InstallMemory hands it to the machine.
    std::vector<std::uint8_t> bytes;
    explicit MemDisk(std::size_t sectors) : bytes(sectors * 512, 0) {}
    std::uint8_t* Sector(std::size_t s) { return bytes.data() + s * 512; }
    // Writes one 16-byte slot of the table at sector `table`: the type at +4, the little-endian
    // start at +8 and the count at +12, then the 0x55AA mark that makes the sector read as a
    // table. The start is stored as given, so in an EBR it stays relative to whatever base the
    // engine applies (see ChainedExtended).
    void Entry(std::size_t table, int slot, std::uint8_t type, std::uint32_t start, std::uint32_t count) {
        std::uint8_t* e = Sector(table) + 0x1BE + 16 * slot;
        e[4] = type;
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
            e[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        }
        Sector(table)[510] = 0x55;
        Sector(table)[511] = 0xAA;
    }
    // A FAT16 boot sector with a serial and a sector count.
    void Fat16Boot(std::size_t s, std::uint32_t serial, std::uint16_t sectors) {
        // The BPB gets 512 bytes per sector, 4 sectors per cluster, 1 reserved sector, 2 FATs of 8
        // sectors and no fixed root entries. A volume of n sectors therefore has (n - 17) / 4
        // clusters: 100 sectors give 20.
        std::uint8_t* b = Sector(s);
        std::memcpy(b + 3, "MSDOS5.0", 8);
        b[0x0B] = 0x00, b[0x0C] = 0x02, b[0x0D] = 4, b[0x0E] = 1, b[0x10] = 2;
        b[0x13] = static_cast<std::uint8_t>(sectors), b[0x14] = static_cast<std::uint8_t>(sectors >> 8);
        b[0x16] = 8;
        // The serial goes at 0x27, the offset that GetVolumeSerial reads for FAT12 and FAT16.
        for (int i = 0; i < 4; ++i) b[0x27 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
        std::memcpy(b + 0x36, "FAT16   ", 8);
        b[510] = 0x55, b[511] = 0xAA;
    }
    // A directory cluster's first entries: "." and ".." with a cluster.
    void DotEntries(std::size_t s, std::uint32_t cluster) {
        // Only the "." entry gets the cluster, split into the low word at 26 and the high word at
        // 20. A cluster of 0x10000 or more sets the high word, which the FAT type vote looks at.
        std::uint8_t* d = Sector(s);
        std::memcpy(d, ".          ", 11);
        std::memcpy(d + 32, "..         ", 11);
        // Both entries carry attribute 0x10, a directory.
        d[11] = d[43] = 0x10;
        d[26] = static_cast<std::uint8_t>(cluster), d[27] = static_cast<std::uint8_t>(cluster >> 8);
        d[20] = static_cast<std::uint8_t>(cluster >> 16), d[21] = static_cast<std::uint8_t>(cluster >> 24);
    }
};

// Replaces the installed machine with one physical drive, number 0, read from the disk's bytes.
// Sectors listed in unreadable fail to read, which lets the tests check how the engine steps
// around a bad table or a bad chunk. The family defaults to NT.
void InstallMemory(MemDisk& disk, std::vector<platform::SectorRange> unreadable = {},
                   platform::OsFamily family = platform::OsFamily::NT) {
    MachineConfig config;
    config.family = family;
    platform::PhysicalDriveConfig p;
    p.number = 0;
    p.store = BackingStore::FromMemory(disk.bytes);
    p.store->unreadable = std::move(unreadable);
    p.source = "memory";
    config.physical.push_back(p);
    Machine::Install(std::move(config));
}

// Drive 0's geometry as the engine reports it. A failed query only records a non-fatal failure and
// returns g as the call left it.
TDriveGeometry Geometry0() {
    TDriveGeometry g;
    EXPECT_TRUE(GetPhysicalDriveGeometry(0, g));
    return g;
}

// (SysType, first sector, sector count) of a node.
using Shape = std::tuple<int, std::int64_t, std::uint32_t>;
// FirstSector() is used rather than StartLba, so nested nodes compare by their absolute position
// whatever base their entry counts from.
Shape ShapeOf(const TPartiEntry* n) { return {n->RawEntry.SysType, n->FirstSector(), n->RawEntry.SectorCount.get()}; }
std::vector<Shape> Shapes(const std::vector<TPartiEntry*>& nodes) {
    std::vector<Shape> out;
    for (auto* n : nodes) out.push_back(ShapeOf(n));
    return out;
}
// A second overload, because Children holds raw pointers while Partitions and LostPartitions own
// their nodes.
std::vector<Shape> Shapes(const std::vector<std::unique_ptr<TPartiEntry>>& nodes) {
    std::vector<Shape> out;
    for (auto& n : nodes) out.push_back(ShapeOf(n.get()));
    return out;
}

// Every TEST_F gets a fresh event log, progress bar and message-box recorder. Tests read the
// captions, bar positions and box calls from them after each engine call.
class DataStrucTest : public ::testing::Test {
protected:
    // Points the engine's global log view at this fixture's recorder, so Captions() sees exactly
    // what this test logged.
    void SetUp() override { EventLogView = &log; }
    // Resets both globals the tests touch. Otherwise the view would point into a destroyed
    // fixture, and a pump capturing a dead drive by reference could run in the next test.
    void TearDown() override {
        EventLogView = nullptr;
        platform::SetMessagePump({});
    }
    // Captions in the order the engine logged them.
    std::vector<std::string> Captions() const {
        std::vector<std::string> c;
        for (auto& r : log.rows) c.push_back(r.caption);
        return c;
    }
    platform::RecordingEventLog log;
    platform::RecordingProgressBar bar;
    platform::MessageBoxRecorder boxes;
};

// 16065 sectors make one cylinder of 255 x 63; the drive's total is its
// exact size all the same, the partial cylinder after it included.
constexpr std::size_t kSmall = 20000;
// 20000 = 16065 + 3935, so the drive ends 3935 sectors into its second cylinder. The root and the
// trailing gaps still reach sector 19999.
constexpr std::uint32_t kSmallTotal = 20000;

// ---------------------------------------------------------------------------
// Partition tree

TEST_F(DataStrucTest, PartitionTreeZeroSectorGivesOneGapAfterFirstTrack) {
    // An all-zero disk has no 0x55AA mark at sector 0. The tree still gets a type-5 root over the
    // whole drive and one gap from the end of the first track to the end: 20000 - 63 = 19937
    // sectors.
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    ASSERT_EQ(drive.Partitions.size(), 2u);
    TPartiEntry* root = drive.Partitions[0].get();
    EXPECT_EQ(ShapeOf(root), Shape(5, 0, kSmallTotal));
    EXPECT_EQ(Shapes(root->Children), (std::vector<Shape>{{0, 63, kSmallTotal - 63}}));
    // Gaps under the root count from base 0, so their StartLba equals their first sector.
    EXPECT_EQ(root->Children[0]->Base, 0);
}

// One primary partition of type 0x06 at start/count, and the root children expected for it.
struct TreeCase {
    const char* name;
    std::uint32_t start, count;
    std::vector<Shape> children;
};

class PartitionTreeShapes : public DataStrucTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(PartitionTreeShapes, GapsFollowTheRules) {
    const TreeCase& c = GetParam();
    MemDisk disk(kSmall);
    disk.Entry(0, 0, 0x06, c.start, c.count);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    EXPECT_EQ(Shapes(drive.Partitions[0]->Children), c.children);
}

// These cases pin the gap rules. A start after 63 leaves a gap from 63 up to it (2048 - 63 = 1985
// sectors). One spare sector at the end makes no gap, but two do (63 + 19935 = 19998, gap
// 19998..19999). A start before 63 gets no leading gap, and the trailing gap begins right after
// the partition (32 + 1000 = 1032).
INSTANTIATE_TEST_SUITE_P(
    DataStruc, PartitionTreeShapes,
    ::testing::Values(
        TreeCase{"FromFirstTrackToEnd", 63, kSmallTotal - 63, {{6, 63, kSmallTotal - 63}}},
        TreeCase{"AlignedStartHasGapBefore", 2048, kSmallTotal - 2048, {{0, 63, 1985}, {6, 2048, kSmallTotal - 2048}}},
        TreeCase{"OneSectorLeftGivesNoTrailingGap", 63, kSmallTotal - 64, {{6, 63, kSmallTotal - 64}}},
        TreeCase{"TwoSectorsLeftGiveTrailingGap", 63, kSmallTotal - 65, {{6, 63, kSmallTotal - 65}, {0, kSmallTotal - 2, 2}}},
        TreeCase{"EarlyStartGetsNoGap", 32, 1000, {{6, 32, 1000}, {0, 1032, kSmallTotal - 1032}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An extended partition at 1000 with three logical drives back to back:
// each extended boot record's logical drive starts right after the track
// of its table, each link covers only the next logical drive.
MemDisk ChainedExtended(std::uint8_t extType) {
    // Logical drives and links count from different bases. Each logical drive's 63 is relative to
    // its own table's sector, and each link's start is relative to the extended partition's start.
    // So the link in table 1000 points at 1000 + 1000 = 2000, and the one in table 2000 points at
    // 1000 + 2000 = 3000.
    MemDisk disk(kSmall);
    disk.Entry(0, 0, extType, 1000, 10000);
    disk.Entry(1000, 0, 0x06, 63, 937);       // L1: 1063..1999
    disk.Entry(1000, 1, 0x05, 1000, 1000);    // link to the table at 2000
    disk.Entry(2000, 0, 0x06, 63, 937);       // L2: 2063..2999
    disk.Entry(2000, 1, 0x05, 2000, 1000);    // link to the table at 3000
    disk.Entry(3000, 0, 0x06, 63, 937);       // L3: 3063..3999
    return disk;
}

// The expected gaps are 63..999 before the extended partition (937 sectors) and 11000..19999 after
// it (9000). Inside it, a gap runs 4000..10999 (7000) after the last logical drive at 3063..3999.
TEST_F(DataStrucTest, PartitionTreeFollowsLinksFromExtendedStart) {
    MemDisk disk = ChainedExtended(0x05);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* root = drive.Partitions[0].get();
    ASSERT_EQ(Shapes(root->Children),
              (std::vector<Shape>{{0, 63, 937}, {5, 1000, 10000}, {0, 11000, kSmallTotal - 11000}}));
    TPartiEntry* ext = root->Children[1];
    ASSERT_EQ(Shapes(ext->Children), (std::vector<Shape>{{6, 1063, 937}, {5, 2000, 1000}, {0, 4000, 7000}}));
    TPartiEntry* link1 = ext->Children[1];
    // A link node's Base is the extended start its entry counted from, while the logical drive in
    // a table takes that table's sector (3000) as its Base.
    EXPECT_EQ(link1->Base, 1000);
    ASSERT_EQ(Shapes(link1->Children), (std::vector<Shape>{{6, 2063, 937}, {5, 3000, 1000}}));
    TPartiEntry* link2 = link1->Children[1];
    EXPECT_EQ(link2->Base, 1000);
    EXPECT_EQ(link2->Children[0]->Base, 3000);
    ASSERT_EQ(Shapes(link2->Children), (std::vector<Shape>{{6, 3063, 937}}));
    // Depth first in creation order; the trailing gaps after their subtrees.
    EXPECT_EQ(Shapes(drive.Partitions),
              (std::vector<Shape>{{5, 0, kSmallTotal}, {0, 63, 937}, {5, 1000, 10000}, {6, 1063, 937},
                                  {5, 2000, 1000}, {6, 2063, 937}, {5, 3000, 1000}, {6, 3063, 937},
                                  {0, 4000, 7000}, {0, 11000, kSmallTotal - 11000}}));
}

// Type 0x0F instead of 0x05 gives the same chain: three children of the extended node and ten
// nodes in all.
TEST_F(DataStrucTest, PartitionTreeReadsLbaExtendedAfterGap) {
    MemDisk disk = ChainedExtended(0x0F);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* ext = drive.Partitions[0]->Children[1];
    EXPECT_EQ(ext->RawEntry.SysType, 0x0F);
    EXPECT_EQ(ext->Children.size(), 3u);
    EXPECT_EQ(drive.Partitions.size(), 10u);
}

// Table 2000's link has start 0 relative to the extended start, which points back at table 1000,
// already read. The node is made, but that table is not read a second time, so the chain cannot
// loop.
TEST_F(DataStrucTest, PartitionTreeDoesNotFollowLinkBackToReadTable) {
    MemDisk disk(kSmall);
    disk.Entry(0, 0, 0x05, 1000, 10000);
    disk.Entry(1000, 0, 0x06, 63, 937);
    disk.Entry(1000, 1, 0x05, 1000, 1000);  // table at 2000
    disk.Entry(2000, 0, 0x06, 63, 937);
    disk.Entry(2000, 1, 0x05, 0, 1000);     // back to the table at 1000
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* link1 = drive.Partitions[0]->Children[1]->Children[1];
    // The link back starts before the table's next free sector, so the
    // sectors after its end count as a trailing gap again.
    ASSERT_EQ(Shapes(link1->Children), (std::vector<Shape>{{6, 2063, 937}, {5, 1000, 1000}, {0, 2000, 1000}}));
    TPartiEntry* back = link1->Children[1];
    EXPECT_EQ(back->FirstSector(), 1000);
    EXPECT_TRUE(back->Children.empty());
    EXPECT_EQ(drive.Partitions.size(), 10u);
}

TEST_F(DataStrucTest, PartitionTreeUnreadableTableBuildsNoNodeFromItsBytes) {
    MemDisk disk = ChainedExtended(0x05);
    // {1000, 1} makes the first EBR unreadable. The extended partition then holds only a gap that
    // starts after its table's track (1000 + 63 = 1063) and runs to its end at 10999: 9937
    // sectors.
    InstallMemory(disk, {{1000, 1}});
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* ext = drive.Partitions[0]->Children[1];
    // Nothing of the table's entries; its sectors stay reachable as a gap.
    EXPECT_EQ(Shapes(ext->Children), (std::vector<Shape>{{0, 1063, 9937}}));
    // Root, first-track gap, extended node, its gap and the root's trailing gap: five nodes.
    EXPECT_EQ(drive.Partitions.size(), 5u);
}

// The fixture image holds a FAT16 primary, an LBA extended chain with FAT12 and FAT32 logical
// drives, and an NTFS logical drive. Later tests index Partitions by this order: 2 is PRIMARY16, 9
// is LOGICAL32 and 12 is NTFSVOL.
TEST_F(DataStrucTest, PartitionTreeOfFixtureDisk) {
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    const std::uint32_t total = 245760;  // 120 MiB, the partial 16th cylinder included
    EXPECT_EQ(Shapes(drive.Partitions),
              (std::vector<Shape>{{5, 0, total},
                                  {0, 63, 1985},
                                  {6, 2048, 8192},
                                  {0, 10240, 2048},
                                  {0x0F, 12288, 92160},
                                  {0, 12351, 1985},
                                  {1, 14336, 4096},
                                  {5, 18432, 71680},
                                  {0, 18495, 1985},
                                  {0x0C, 20480, 69632},
                                  {5, 90112, 10240},
                                  {0, 90175, 1985},
                                  {7, 92160, 8192},
                                  {0, 100352, 4096},
                                  {0, 104448, total - 104448}}));
    std::vector<std::string> labels;
    // Labels are filled while the tree is built. Only nodes that hold a volume get one; table
    // nodes and gaps stay empty.
    for (auto& n : drive.Partitions) labels.push_back(n->VolumeLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"", "", "PRIMARY16", "", "", "", "LOGICAL12", "", "", "LOGICAL32", "",
                                                "", "NTFSVOL", "", ""}));
}

// The 9x family goes through int13ext with BIOS numbering, where 0x80 is the first hard disk,
// instead of drive 0.
TEST_F(DataStrucTest, GeometryOn9xTakes63SectorsAndFullTotal) {
    vt::test::InstallProfile("[machine]\nfamily=9x\n[physical.0]\nimage=disk1.img\n");
    // Initialize must succeed before any geometry query on 9x; Int13ExitProc at the end undoes it.
    ASSERT_TRUE(int13ext::Initialize());
    TDriveGeometry g;
    ASSERT_TRUE(GetPhysicalDriveGeometry(0x80, g));
    EXPECT_EQ(g.DriveNo, 0x80);
    EXPECT_EQ(g.Geometry.SectorsPerTrack, 63u);
    EXPECT_EQ(g.Geometry.BytesPerSector, 512u);
    // On 9x only the sectors per track and the sector size are filled in. Heads and media type
    // stay 0, while the total is the image's full 245760 sectors.
    EXPECT_EQ(g.Geometry.TracksPerCylinder, 0u);
    EXPECT_EQ(g.Geometry.MediaType, 0u);
    EXPECT_EQ(g.TotalSectors, 245760);
    // Only one physical drive is configured, so the next BIOS number fails.
    EXPECT_FALSE(GetPhysicalDriveGeometry(0x81, g));
    TPhysicalDriveList list;
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Drives[0]->Geometry.DriveNo, 0x80);
    EXPECT_EQ(list.Drives[0]->Partitions.size(), 15u);
    int13ext::Int13ExitProc();
}

// H is a CD drive. GetLocalDriveLetters leaves it out and so does the list: 3 letters + 2 physical
// drives = 5 entries.
TEST_F(DataStrucTest, DriveListHasLettersFirstThenPhysicalDrives) {
    vt::test::InstallProfile(
        "[logical.A]\nimage=floppy.img\ntype=removable\n"
        "[logical.F]\nimage=disk2.img\n"
        "[logical.G]\n"
        "[logical.H]\nimage=disk2.img\ntype=cdrom\n"
        "[physical.0]\nimage=disk1.img\n[physical.3]\nimage=disk2.img\n");
    EXPECT_EQ(GetLocalDriveLetters(), "AFG");
    TPhysicalDriveList list;
    ASSERT_EQ(list.Count, 5);
    std::vector<int> numbers;
    for (int i = 0; i < list.Count; ++i) numbers.push_back(list.Drives[i]->Geometry.DriveNo);
    // A logical drive carries its letter negated as DriveNo, which keeps it apart from physical
    // numbers 0 and up. G has no image but is still listed.
    EXPECT_EQ(numbers, (std::vector<int>{-'A', -'F', -'G', 0, 3}));
    EXPECT_EQ(list.Drives[0]->Partitions[0]->VolumeLabel, "FLOPPY");
    EXPECT_EQ(list.Drives[1]->Partitions[0]->VolumeLabel, "NoName");  // no volume found
    EXPECT_EQ(list.Drives[2]->Partitions[0]->VolumeLabel, "");        // no medium
    // A logical drive's tree is one node whose count stays 0 until a scan fills it (see
    // DisketteListsRootAtSector19).
    EXPECT_EQ(list.Drives[0]->Partitions.size(), 1u);
    EXPECT_EQ(list.Drives[0]->Partitions[0]->RawEntry.SectorCount.get(), 0u);
}

// A logical drive whose volume counts 4096-byte sectors shows the label
// its root holds, found where those sectors put the root.
TEST_F(DataStrucTest, LogicalDriveOf4096ByteSectorsShowsItsLabel) {
    // A profile naming only a logical drive; the list holds just that one entry.
    vt::test::InstallProfile("[logical.E]\nimage=label4k.img\n");
    TPhysicalDriveList list;
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Drives[0]->Partitions[0]->VolumeLabel, "FOURKLBL");
}

// ---------------------------------------------------------------------------
// Deep scan

TEST_F(DataStrucTest, DeepScanFindsTheLostPartitionOnly) {
    // The checksum is taken before the profile is installed and compared at the end, so both scans
    // must leave the image unchanged.
    const std::string image = vt::test::ImagePath("disk1.img");
    const auto before = vt::test::FileChecksum(image);
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    // Scanning the root node covers the whole drive. The one volume missing from the tree is the
    // find, with its boot sector at 106496.
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    const TPartiEntry& lost = *drive.LostPartitions[0];
    // mkfs.fat rounds the volume down to whole tracks of 63 sectors.
    EXPECT_EQ(ShapeOf(&lost), Shape(0xFF, 106496, 8190));
    // Lost volumes get type 0xFF and count from base 0, so their StartLba is their absolute
    // sector.
    EXPECT_EQ(lost.Base, 0);
    EXPECT_EQ(lost.VolumeLabel, "LOSTVOL");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"开始深度扫描...", "深度扫描已经完成"}));
    // Busy is cleared and the bar reset to 0 when the scan ends. The tree keeps its 15 nodes,
    // because finds go only to LostPartitions.
    EXPECT_FALSE(drive.Busy);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(drive.Partitions.size(), 15u);
    // A second scan appends the same finds again.
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    EXPECT_EQ(drive.LostPartitions.size(), 2u);
    EXPECT_EQ(vt::test::FileChecksum(image), before);
}

// A sector that cannot be read in the 1000 that hold LOSTVOL's boot sector
// (106496) costs only itself, and the scan's last line counts it.
TEST_F(DataStrucTest, DeepScanSkipsOnlyTheSectorThatCannotBeRead) {
    // The unreadable 106500 shares the chunk 106000..106999 with the boot sector at 106496, since
    // chunks start at sector 0 and hold 1000 sectors each.
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\nunreadable=106500\n");
    TPhysicalDrive drive(Geometry0());
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    EXPECT_EQ(drive.LostPartitions[0]->FirstSector(), 106496);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"开始深度扫描...", "深度扫描已经完成", "1 个扇区无法读取，已跳过"}));
    // The count line is logged as a warning, unlike the two lines before it.
    EXPECT_EQ(log.rows.back().imageIndex, kLogWarning);
}

TEST_F(DataStrucTest, DeepScanAddsVolumeAtStartOfGap) {
    // This image has no partition entry (see DeepScanOn9xReadsThroughTheDriver: one gap from 63 to
    // the end), and its volume starts at the gap's first sector.
    vt::test::InstallProfile("[physical.0]\nimage=disk2.img\n");
    TPhysicalDrive drive(Geometry0());
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    EXPECT_EQ(ShapeOf(drive.LostPartitions[0].get()), Shape(0xFF, 63, 8190));
    EXPECT_EQ(drive.LostPartitions[0]->VolumeLabel, "ORPHAN");
}

// An NTFS boot sector counts its volume's sectors in 64 bits: a lost
// volume of 5,000,000,000 sectors (2.3 TiB) keeps its length, and the
// low 32 bits in its entry.
TEST_F(DataStrucTest, DeepScanKeepsA64BitNtfsCount) {
    MemDisk disk(kSmall);
    std::uint8_t* b = disk.Sector(100);
    std::memcpy(b + 3, "NTFS    ", 8);
    // 512 bytes per sector and 8 sectors per cluster; the 64-bit total goes at 0x28.
    b[0x0B] = 0x00, b[0x0C] = 0x02, b[0x0D] = 8;
    constexpr std::uint64_t kSectors = 5000000000ull;
    for (int i = 0; i < 8; ++i) b[0x28 + i] = static_cast<std::uint8_t>(kSectors >> (8 * i));
    b[510] = 0x55, b[511] = 0xAA;
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    EXPECT_EQ(drive.LostPartitions[0]->FirstSector(), 100);
    EXPECT_EQ(drive.LostPartitions[0]->SectorTotal(), static_cast<std::int64_t>(kSectors));
    // 5,000,000,000 - 2^32 = 705,032,704 is what stays in the 32-bit entry field, while
    // SectorTotal() returns the full count.
    EXPECT_EQ(drive.LostPartitions[0]->RawEntry.SectorCount.get(), static_cast<std::uint32_t>(kSectors));
}

// Nodes the engine makes itself at sectors past 2^32 keep their place.
TEST(PartitionNode, PlacedPast32BitsKeepsItsFirstSectorAndLength) {
    TPartiEntry gap;
    // SetFirstSector(base, absolute) stores absolute - base in StartLba: 2148 - 2048 = 100.
    gap.SetFirstSector(2048, 2048 + 100);
    EXPECT_EQ(gap.Base, 2048);
    EXPECT_EQ(gap.RawEntry.StartLba.get(), 100u);
    const std::int64_t far = (1LL << 32) + 260096;
    // 2^32 + 260096 does not fit the entry. FirstSector() and SectorTotal() still return the full
    // values, while the entry's count holds only the low 32 bits, 5.
    gap.SetFirstSector(0, far);
    gap.SetSectorTotal((1LL << 32) + 5);
    EXPECT_EQ(gap.FirstSector(), far);
    EXPECT_EQ(gap.SectorTotal(), (1LL << 32) + 5);
    EXPECT_EQ(gap.RawEntry.SectorCount.get(), 5u);
    // A table entry's node counts with its entry.
    TPartiEntry entry;
    entry.RawEntry.SectorCount.set(0xFFFFFFFFu);
    // 0xFFFFFFFF reads back as 4,294,967,295, not -1: the entry's count is taken unsigned.
    EXPECT_EQ(entry.SectorTotal(), 0xFFFFFFFFLL);
}

TEST_F(DataStrucTest, DeepScanPassesOverRepeatedSerials) {
    MemDisk disk(kSmall);
    disk.Fat16Boot(100, 0x1F1F, 50);   // any serial counts for the first volume
    disk.Fat16Boot(200, 0xAAAA0001, 60);
    disk.Fat16Boot(206, 0xAAAA0001, 60);  // a backup copy inside the volume, same serial
    disk.Fat16Boot(230, 0xAAAA0001, 20);  // a volume stored inside it, made with its serial
    disk.Fat16Boot(260, 0xAAAA0001, 60);  // a clone at the volume's end: a volume of its own
    disk.Fat16Boot(300, 0xBBBB0002, 70);
    disk.Fat16Boot(301, 0xCCCC0003, 0);   // 16-bit total 0: the 32-bit one
    disk.Sector(301)[0x20] = 0x34, disk.Sector(301)[0x21] = 0x12;
    // 300 is listed in the MBR, so its boot sector is no lost volume. Sector 301 lies inside that
    // partition and is still found, so a start inside a listed partition does not exclude a find.
    disk.Entry(0, 0, 0x06, 300, 100);     // listed: not lost
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    // Of the four boot sectors with serial 0xAAAA0001, only 206 is passed over. It lies inside the
    // volume at 200 (200..259) with the same 60 sectors; 230 has another size, and 260 starts just
    // past the end. The volume at 301 takes its count from 0x20: 0x1234 = 4660 sectors.
    EXPECT_EQ(Shapes(drive.LostPartitions),
              (std::vector<Shape>{{0xFF, 100, 50}, {0xFF, 200, 60}, {0xFF, 230, 20}, {0xFF, 260, 60}, {0xFF, 301, 0x1234}}));
    // A gap's start is not a partition start.
    ASSERT_TRUE(IsNewPartitionStart(63, drive.Partitions));
    EXPECT_FALSE(IsNewPartitionStart(300, drive.Partitions));
    EXPECT_TRUE(IsNewPartitionStart(0, drive.Partitions));  // the whole drive
}

TEST_F(DataStrucTest, DeepScanReadsInChunksOf1000) {
    MemDisk disk(kSmall);
    disk.Fat16Boot(1499, 0x12345678, 10);
    disk.Fat16Boot(1500, 0x12345679, 10);  // past the node: the last read still reaches it
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    // A hand-made node over sectors 0..1499 makes the scan one and a half chunks long.
    TPartiEntry node;
    node.RawEntry.StartLba.set(0);
    node.RawEntry.SectorCount.set(1500);
    // The trace records device requests only while it is enabled. Code 0 marks a read, and a
    // 512000-byte length picks out the 1000-sector chunks from other requests.
    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    ASSERT_TRUE(drive.DeepScan(&node, &bar));
    platform::DeviceTrace::Enable(false);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    for (auto& r : platform::DeviceTrace::Requests())
        if (r.code == 0 && r.length == 512000) reads.emplace_back(r.offset, r.length);
    // The second chunk is not cut at the node's end. It reads 1000..1999 whole, so the boot sector
    // at 1500, past the node, is found too.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 512000}, {512000, 512000}}));
    EXPECT_EQ(drive.LostPartitions.size(), 2u);
    // The bar is expected to record 0, then 50, then 0 when it is reset at the end.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 50, 0}));
}

TEST_F(DataStrucTest, DeepScanStopEndsAfterChunkInHand) {
    MemDisk disk(kSmall);
    disk.Fat16Boot(500, 1, 10);
    disk.Fat16Boot(1500, 2, 10);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    // A Stop while no operation runs is dropped, so it cannot abort the next scan.
    drive.Stop();  // between operations: dropped
    EXPECT_FALSE(drive.Aborted);
    // An interval of 0 runs the pump on every call, so Stop arrives during the first chunk. The
    // volume at 500 in that chunk is kept, and the chunk holding 1500 is never scanned.
    platform::SetMessagePump([&] { drive.Stop(); }, std::chrono::milliseconds(0));
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    EXPECT_EQ(Shapes(drive.LostPartitions), (std::vector<Shape>{{0xFF, 500, 10}}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"开始深度扫描...", "深度扫描进程被用户中止"}));
    // Image index 2 marks the aborted line.
    EXPECT_EQ(log.rows[1].imageIndex, 2);
    // Aborted and Busy are both reset on the way out, so the drive is ready for the next
    // operation.
    EXPECT_FALSE(drive.Aborted);
    EXPECT_FALSE(drive.Busy);
}

TEST_F(DataStrucTest, DeepScanOfEmptyNodeReadsNothing) {
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    ASSERT_TRUE(drive.DeepScan(&node, &bar));
    platform::DeviceTrace::Enable(false);
    // Requests other than reads may occur; none may have code 0.
    for (auto& r : platform::DeviceTrace::Requests()) EXPECT_NE(r.code, 0u) << "a read";
    // Even with nothing read, the scan logs both its start and its completion.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"开始深度扫描...", "深度扫描已经完成"}));
}

TEST_F(DataStrucTest, DeepScanRefusedWhileBusy) {
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    // With Busy already set by the caller, DeepScan refuses before it logs anything.
    drive.Busy = true;
    EXPECT_FALSE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    EXPECT_TRUE(log.rows.empty());
}

TEST_F(DataStrucTest, DeepScanOfLogicalDriveWithoutMedium) {
    vt::test::InstallProfile("[logical.G]\n");
    TDriveGeometry g;
    g.DriveNo = -'G';
    TPhysicalDrive drive(g);
    // G has no image, so the scan fails at once and shows an error box.
    EXPECT_FALSE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "驱动器未就绪。");
    // Only the icon bits of the box type are compared.
    EXPECT_EQ(boxes.calls[0].type & win::MB_ICONMASK, win::MB_ICONERROR);
}

TEST(DataStrucBoot, SerialOffsetsByFileSystem) {
    std::vector<std::uint8_t> b(512, 0);
    // Distinct byte runs at 0x27, 0x43 and 0x48 show which offset each file system reads. The
    // bytes are little-endian, so 0x10..0x13 read as 0x13121110.
    for (int i = 0; i < 4; ++i) b[0x27 + i] = 0x10 + i, b[0x43 + i] = 0x20 + i, b[0x48 + i] = 0x30 + i;
    EXPECT_EQ(GetVolumeSerial(b, vt::fsFat12), 0x13121110u);
    EXPECT_EQ(GetVolumeSerial(b, vt::fsFat16), 0x13121110u);
    EXPECT_EQ(GetVolumeSerial(b, vt::fsFat32), 0x23222120u);
    EXPECT_EQ(GetVolumeSerial(b, vt::fsNtfs), 0x33323130u);
}

// The type string is informational: a FAT boot sector is one by its BPB,
// and its type is its cluster count's (20 clusters: FAT12).
TEST(DataStrucBoot, BootSectorNeedsMarkAndKnownFileSystem) {
    MemDisk d(1);
    d.Fat16Boot(0, 5, 100);
    std::span<const std::uint8_t> s(d.bytes);
    DataStruc::BootSectorInfo info;
    ASSERT_TRUE(DataStruc::ExamineBootSector(s, info));
    // (100 - 1 - 2 * 8) / 4 = 20 clusters decides the type, though the string says FAT16.
    EXPECT_EQ(info.FsType, vt::fsFat12);
    // The count comes from the 16-bit total at 0x13.
    EXPECT_EQ(info.SectorCount, 100u);
    // Without the 0x55AA mark, the sector is refused.
    d.bytes[510] = 0;
    EXPECT_FALSE(DataStruc::ExamineBootSector(s, info));
    d.bytes[510] = 0x55;
    // With the jump byte and media byte still 0, an unknown type string is refused.
    std::memcpy(d.bytes.data() + 0x36, "EXT4    ", 8);
    EXPECT_FALSE(DataStruc::ExamineBootSector(s, info));
    // A jump and a media byte make the BPB a FAT volume's, whatever the
    // string holds ("FAT16" hit by a bit flip).
    d.bytes[0] = 0xEB, d.bytes[0x15] = 0xF8;
    std::memcpy(d.bytes.data() + 0x36, "FAX16   ", 8);
    ASSERT_TRUE(DataStruc::ExamineBootSector(s, info));
    // The cluster count still decides the type: FAT12 again.
    EXPECT_EQ(info.FsType, vt::fsFat12);
}

TEST(DataStrucLfn, PiecesJoinByChecksum) {
    std::uint8_t e[32] = {};
    // Attribute 0x0F marks a long-name piece. Byte 13 holds the checksum of the short entry it
    // belongs to.
    e[11] = 0x0F;
    e[13] = 0x42;
    const char16_t first[] = u"abcdefghijklm";
    // Characters 1-5 at 1, 6-11 at 14, 12-13 at 28.
    auto put = [&](const char16_t* s) {
        for (int i = 0; i < 5; ++i) e[1 + 2 * i] = static_cast<std::uint8_t>(s[i]), e[2 + 2 * i] = 0;
        for (int i = 0; i < 6; ++i) e[14 + 2 * i] = static_cast<std::uint8_t>(s[5 + i]), e[15 + 2 * i] = 0;
        for (int i = 0; i < 2; ++i) e[28 + 2 * i] = static_cast<std::uint8_t>(s[11 + i]), e[29 + 2 * i] = 0;
    };
    put(first);
    std::string name = "old";
    // Sum -1 means no piece has been read yet, so the first piece replaces whatever the name held.
    std::int32_t sum = -1;
    // The result counts the pieces joined so far, and the piece's checksum is stored into sum.
    EXPECT_EQ(DataStruc::DecodeLfnEntry(e, name, sum), 1);
    EXPECT_EQ(name, "abcdefghijklm");
    EXPECT_EQ(sum, 0x42);
    // The same entry carries the same checksum 0x42, so it joins: 2 pieces and 26 characters.
    EXPECT_EQ(DataStruc::DecodeLfnEntry(e, name, sum), 2);
    EXPECT_EQ(name, "abcdefghijklmabcdefghijklm");
    e[28] = 0xFF, e[29] = 0xFF;  // a piece of padding is skipped
    name.clear();
    sum = -1;
    DataStruc::DecodeLfnEntry(e, name, sum);
    // With character 12 set to 0xFFFF, neither it nor character 13 is kept, which leaves 11
    // characters.
    EXPECT_EQ(name, "abcdefghijk");
    // An entry that is not a long-name piece returns 0 and leaves sum as it was.
    e[11] = 0x20;
    EXPECT_EQ(DataStruc::DecodeLfnEntry(e, name, sum), 0);
    EXPECT_EQ(sum, -1);
}

TEST(DataStrucDates, FatDatesAndTheirLimits) {
    double v = -1;
    // Date 0 with time 0 is accepted as the value 0.
    EXPECT_TRUE(DataStruc::FatDateTimeToDateTime(0, 0, v));
    EXPECT_EQ(v, 0);
    v = -1;
    // A date word of 0 has month 0 and is refused, leaving v untouched.
    EXPECT_FALSE(DataStruc::FatDateTimeToDateTime(0, 1, v));
    EXPECT_EQ(v, -1);  // month 0: untouched
    // 2009-06-15 10:20:30
    const std::uint16_t date = ((2009 - 1980) << 9) | (6 << 5) | 15, time = (10 << 11) | (20 << 5) | 15;
    // FAT stores the year from 1980 in bits 9-15, the month in 5-8 and the day in 0-4, and the
    // seconds halved (15 means 30). The result counts days from 1899-12-30 with the time as a
    // fraction, so 2009-06-15 is day 39979.
    ASSERT_TRUE(DataStruc::FatDateTimeToDateTime(date, time, v));
    EXPECT_NEAR(v, 39979 + (10 * 3600 + 20 * 60 + 30) / 86400.0, 1e-9);
    // A day the month lacks is refused too, but this time v is set to 0 rather than left alone.
    EXPECT_FALSE(DataStruc::FatDateTimeToDateTime(((2009 - 1980) << 9) | (2 << 5) | 30, 0, v));
    EXPECT_EQ(v, 0);  // 30 February
}

// ---------------------------------------------------------------------------
// Partition scan

TEST(DataStrucSignatures, DirectoryAndRecordStarts) {
    std::vector<std::uint8_t> s(512, 0);
    std::memcpy(s.data(), ".       ", 8);
    std::memcpy(s.data() + 8, "XYZ\x10 other 24 bytes ...", 24);
    std::memcpy(s.data() + 32, "..      ", 8);
    EXPECT_TRUE(IsDirectoryStart(s));
    // Byte 3 turns the padding after "." into another character, and the sector no longer counts
    // as a directory start.
    s[3] = 'x';  // ". " followed by other characters
    EXPECT_FALSE(IsDirectoryStart(s));
    std::vector<std::uint8_t> r(512, 0);
    std::memcpy(r.data(), "FILE", 4);
    // Offset 0x14 holds the first attribute's offset, 0x38. The attribute there must be type 0x10
    // for the sector to count as a record start.
    r[0x14] = 0x38;
    r[0x38] = 0x10;
    EXPECT_TRUE(IsFileRecordStart(r));
    r[0x38] = 0x30;
    EXPECT_FALSE(IsFileRecordStart(r));
    r[0x38] = 0x10;
    // A record marked BAAD is refused even with a good first attribute.
    std::memcpy(r.data(), "BAAD", 4);
    EXPECT_FALSE(IsFileRecordStart(r));
}

struct VoteCase {
    const char* name;
    std::vector<std::uint32_t> clusters;  // of the directories found
    TFsType expected;
};

class FatTypeVote : public DataStrucTest, public ::testing::WithParamInterface<VoteCase> {};

TEST_P(FatTypeVote, HighClusterWordsDecide) {
    MemDisk disk(kSmall);
    std::size_t sector = 100;
    // sector += 100 runs before the write, so the directories land at 200, 300 and so on.
    for (std::uint32_t c : GetParam().clusters) disk.DotEntries(sector += 100, c);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* root = drive.Partitions[0].get();
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    EXPECT_EQ(root->DirSectors.size(), GetParam().clusters.size());
    EXPECT_EQ(root->FatType, GetParam().expected);
    EXPECT_TRUE(root->Scanned);
    // A scan also makes the node the drive's current partition, the node that ParseFatDirectory
    // and EstimateFatLayout work on.
    EXPECT_EQ(drive.CurPartition, root);
}

// Two or more directories with only low cluster words vote FAT16. Any high word, or fewer than two
// directories, leaves FAT32.
INSTANTIATE_TEST_SUITE_P(DataStruc, FatTypeVote,
                         ::testing::Values(VoteCase{"NoDirectory", {}, vt::fsFat32},
                                           VoteCase{"OneDirectory", {5}, vt::fsFat32},
                                           VoteCase{"TwoLowClusters", {5, 9}, vt::fsFat16},
                                           VoteCase{"OneHighCluster", {5, 0x10009}, vt::fsFat32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStrucTest, ScanPartitionReplacesItsFinds) {
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* fat16 = drive.Partitions[2].get();
    TPartiEntry* ntfs = drive.Partitions[12].get();
    ASSERT_EQ(fat16->VolumeLabel, "PRIMARY16");
    ASSERT_EQ(ntfs->VolumeLabel, "NTFSVOL");
    ASSERT_TRUE(drive.ScanPartition(fat16, &bar));
    EXPECT_EQ(fat16->DirSectors.size(), 2u);  // docs and docs/inner
    EXPECT_TRUE(drive.MftSectors.empty());
    const auto first = fat16->DirSectors;
    ASSERT_TRUE(drive.ScanPartition(fat16, &bar));
    // A second scan replaces DirSectors rather than appending to it.
    EXPECT_EQ(fat16->DirSectors, first);
    ASSERT_TRUE(drive.ScanPartition(ntfs, &bar));
    EXPECT_GE(drive.MftSectors.size(), 16u);
    // The records found all lie inside the NTFS partition, from 92160 up to 92160 + 8192.
    for (auto s : drive.MftSectors) EXPECT_TRUE(s >= 92160 && s < 100352) << s;
    ASSERT_TRUE(drive.ScanPartition(fat16, &bar));
    // Scanning another partition clears the NTFS scan's MftSectors, and fat16's directories come
    // out as before.
    EXPECT_TRUE(drive.MftSectors.empty());
    EXPECT_EQ(fat16->DirSectors, first);
    EXPECT_EQ(Captions().back(), "驱动器扫描完成");
}

TEST_F(DataStrucTest, ScanPartitionOfEmptyNodeReadsNothing) {
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    ASSERT_TRUE(drive.ScanPartition(&node, &bar));
    platform::DeviceTrace::Enable(false);
    for (auto& r : platform::DeviceTrace::Requests()) EXPECT_NE(r.code, 0u) << "a read";
    // A scan logs three captions even when it reads nothing.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"驱动器扫描已启动", "正在扫描 ...", "驱动器扫描完成"}));
    // With no directory found, the vote leaves FAT32.
    EXPECT_EQ(node.FatType, vt::fsFat32);
}

TEST_F(DataStrucTest, ScanStopKeepsFindsAndListingRunsAfter) {
    MemDisk disk(kSmall);
    // Three directories, each with a FILE.TXT entry after its dot entries. 300 and 700 fall in the
    // first 1000-sector chunk, and 1300 falls in the second.
    for (auto [sector, cluster] : {std::pair{300, 10}, {700, 60}, {1300, 135}}) {
        disk.DotEntries(sector, cluster);
        std::memcpy(disk.Sector(sector) + 64, "FILE    TXT\x20", 12);
    }
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* root = drive.Partitions[0].get();
    // The pump calls Stop on every turn, so the scan ends after its first chunk.
    platform::SetMessagePump([&] { drive.Stop(); }, std::chrono::milliseconds(0));
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    // The pump is cleared before listing so that BuildFatList runs to its end.
    platform::SetMessagePump({});
    EXPECT_EQ(root->DirSectors, (std::vector<std::int64_t>{300, 700}));
    EXPECT_EQ(Captions().back(), "驱动器扫描被用户中止");
    EXPECT_EQ(log.rows.back().imageIndex, 2);
    EXPECT_FALSE(drive.Aborted);
    // The listing works from the partial finds. (700 - 300) / (60 - 10) = 8 sectors per cluster,
    // and cluster 2 lands at 300 - (10 - 2) * 8 = 236, which joins DirSectors at the front as the
    // root.
    drive.BuildFatList(&bar);
    EXPECT_EQ(root->SectorsPerCluster, 8);
    EXPECT_EQ(root->DataStart, 236);
    EXPECT_EQ(root->DirSectors, (std::vector<std::int64_t>{236, 300, 700}));
}

TEST_F(DataStrucTest, ScanOfLogicalDriveNotReadyMarksScanned) {
    vt::test::InstallProfile("[logical.G]\n");
    TDriveGeometry g;
    g.DriveNo = -'G';
    TPhysicalDrive drive(g);
    TPartiEntry* root = drive.Partitions[0].get();
    EXPECT_FALSE(drive.ScanPartition(root, &bar));
    // A drive without medium fails the scan with an error box, yet the node is still marked
    // scanned.
    EXPECT_TRUE(root->Scanned);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "驱动器未就绪。");
    drive.Busy = true;
    root->Scanned = false;
    // Busy makes the scan refuse before it touches the node: Scanned stays false.
    EXPECT_FALSE(drive.ScanPartition(root, &bar));
    EXPECT_FALSE(root->Scanned);
}

// ---------------------------------------------------------------------------
// Directory parse

// A directory at sector 100 (cluster 7): "." and "..", then the entries.
struct DirBuilder {
    MemDisk disk{kSmall};
    // Slots 0 and 1 hold "." and "..", so entries start at slot 2, byte 64.
    std::size_t next = 2;
    DirBuilder() { disk.DotEntries(100, 7); }
    std::uint8_t* Add(const char* name11, std::uint8_t attr = 0x20) {
        std::uint8_t* e = disk.Sector(100) + 32 * next++;
        std::memcpy(e, name11, 11);
        e[11] = attr;
        // 2009-06-15 10:20:30 as write and creation date.
        const std::uint16_t date = ((2009 - 1980) << 9) | (6 << 5) | 15, time = (10 << 11) | (20 << 5) | 15;
        // Offsets 14 and 16 are the creation time and date, and 22 and 24 the write time and date;
        // both get the same values.
        e[14] = e[22] = static_cast<std::uint8_t>(time), e[15] = e[23] = static_cast<std::uint8_t>(time >> 8);
        e[16] = e[24] = static_cast<std::uint8_t>(date), e[17] = e[25] = static_cast<std::uint8_t>(date >> 8);
        return e;
    }
};

std::vector<std::string> ShortNames(const TPartiEntry& node) {
    std::vector<std::string> names;
    for (auto& e : node.FatEntries) {
        // Name and extension are joined by '|' so that padding spaces stay visible. A decoded long
        // name replaces both.
        std::string n(reinterpret_cast<const char*>(e->DirEntry.Name.data()), 8);
        n += "|";
        n.append(reinterpret_cast<const char*>(e->DirEntry.Ext.data()), 3);
        names.push_back(e->LongName.empty() ? n : e->LongName);
    }
    return names;
}

struct ParseCase {
    const char* name;
    std::function<void(DirBuilder&)> build;
    std::vector<std::string> listed;
};

class DirectoryParse : public DataStrucTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(DirectoryParse, EndsWhereTheDirectoryEnds) {
    DirBuilder b;
    b.Add("FIRST   TXT");
    GetParam().build(b);
    b.Add("AFTER   TXT");
    InstallMemory(b.disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    // The type is set by hand because entries are read by the current partition's FatType; an NTFS
    // type reads none (see ParseOfUnknownTypeReadsNoEntry).
    node.FatType = vt::fsFat16;
    drive.CurPartition = &node;
    ASSERT_TRUE(drive.ParseFatDirectory(false, 100));
    EXPECT_EQ(ShortNames(node), GetParam().listed);
    // Every entry records the directory's sector and the cluster from its "." entry.
    for (auto& e : node.FatEntries) {
        EXPECT_EQ(e->DirSector, 100u);
        EXPECT_EQ(e->DirCluster, 7u);
    }
}

// An all-zero entry, a new "." entry, a creation date of 0 with a time, or attribute 0x38 ends the
// listing, so AFTER is lost. A deleted 0xE5 entry, an all-zero creation stamp, a volume label
// (itself skipped) and a size of 0xFFFFFFFF do not. FAT16 names show with a capital first letter.
INSTANTIATE_TEST_SUITE_P(
    DataStruc, DirectoryParse,
    ::testing::Values(
        ParseCase{"ZerosEnd", [](DirBuilder& b) { b.next += 1; }, {"First   |txt"}},
        ParseCase{"NextDotEntryEnds", [](DirBuilder& b) { b.Add(".          ", 0x10); }, {"First   |txt"}},
        ParseCase{"DeletedWithEmptyRestGoesOn",
                  [](DirBuilder& b) { b.Add("\xE5          "); },
                  {"First   |txt", "\xE5       |   ", "After   |txt"}},
        ParseCase{"CreationZeroZeroListed",
                  [](DirBuilder& b) {
                      // Clears only the creation time and date that Add wrote.
                      auto* e = b.Add("ZERO    DAT");
                      e[14] = e[15] = e[16] = e[17] = 0;
                  },
                  {"First   |txt", "Zero    |dat", "After   |txt"}},
        ParseCase{"CreationDateZeroWithTimeEnds",
                  [](DirBuilder& b) {
                      // Date 0 while the creation time stays set.
                      auto* e = b.Add("ZERO    DAT");
                      e[16] = e[17] = 0;
                  },
                  {"First   |txt"}},
        ParseCase{"Attribute38Ends", [](DirBuilder& b) { b.Add("ODD     BIN", 0x38); }, {"First   |txt"}},
        ParseCase{"VolumeLabelPassedOver", [](DirBuilder& b) { b.Add("LABEL      ", 0x08); },
                  {"First   |txt", "After   |txt"}},
        ParseCase{"SizeAllOnesListed",
                  [](DirBuilder& b) {
                      auto* e = b.Add("HUGE    BIN");
                      e[28] = e[29] = e[30] = e[31] = 0xFF;
                  },
                  {"First   |txt", "Huge    |bin", "After   |txt"}},
        ParseCase{"LongNameKept",
                  [](DirBuilder& b) {
                      // Sequence byte 0x41 marks piece 1 as the last. "Long" in UTF-16 is followed
                      // by a 0 terminator at bytes 9-10.
                      std::uint8_t* l = b.Add("\x41L\0o\0n\0g\0\0\0", 0x0F);
                      l[13] = 0xB1;  // the checksum of LONG~1  TXT
                      // 0xFFFF pads the rest of the piece, except bytes 26-27, the cluster field,
                      // which stays 0.
                      for (int i = 14; i < 32; ++i) l[i] = 0xFF;
                      l[26] = l[27] = 0;
                      // The short entry that the checksum at byte 13 belongs to; it is listed by
                      // the long name.
                      b.Add("LONG~1  TXT");
                  },
                  {"First   |txt", "Long", "After   |txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaseRuleCase {
    const char* name;
    std::uint8_t ntres;
    TFsType fat;
    const char* shown;
    const char* stored = "README  TXT";
};

class CaseRule : public DataStrucTest, public ::testing::WithParamInterface<CaseRuleCase> {};

TEST_P(CaseRule, RewritesShortNames) {
    DirBuilder b;
    // Byte 12 of the entry is the case byte each case varies.
    b.Add(GetParam().stored)[12] = GetParam().ntres;
    InstallMemory(b.disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    node.FatType = GetParam().fat;
    drive.CurPartition = &node;
    ASSERT_TRUE(drive.ParseFatDirectory(false, 100));
    EXPECT_EQ(ShortNames(node), std::vector<std::string>{GetParam().shown});
}

// On FAT12/16, case byte 0 gives a capital first letter, 0x08 or 0x18 gives lower case, and 0x10
// alone keeps the stored capitals. On FAT32, 0 and 0x18 keep the stored capitals, and 0x08 lowers
// both name and extension. A trail byte stays as stored while the letters after it follow the
// rule: "\x81AB" shows as "\x81Ab".
INSTANTIATE_TEST_SUITE_P(DataStruc, CaseRule,
                         ::testing::Values(CaseRuleCase{"Fat16Plain", 0, vt::fsFat16, "Readme  |txt"},
                                           CaseRuleCase{"Fat32Plain", 0, vt::fsFat32, "README  |TXT"},
                                           CaseRuleCase{"Fat16Both", 0x18, vt::fsFat16, "readme  |txt"},
                                           CaseRuleCase{"Fat32Both", 0x18, vt::fsFat32, "README  |TXT"},
                                           CaseRuleCase{"Fat16Base", 0x08, vt::fsFat16, "readme  |txt"},
                                           CaseRuleCase{"Fat32Base", 0x08, vt::fsFat32, "readme  |txt"},
                                           CaseRuleCase{"Fat12Plain", 0, vt::fsFat12, "Readme  |txt"},
                                           CaseRuleCase{"OtherBits", 0x10, vt::fsFat16, "README  |TXT"},
                                           // GBK 0x81 0x41 (丄) and 0xE5 0x45 (錏, stored 0x05 0x45):
                                           // their second bytes are no letters
                                           CaseRuleCase{"Fat16GbkSecondByte", 0, vt::fsFat16,
                                                        "\x81" "Ab     |t\x81" "B", "\x81" "AB     T\x81" "B"},
                                           CaseRuleCase{"Fat32GbkAfter05", 0x08, vt::fsFat32, "\x05" "Ea     |txt",
                                                        "\x05" "EA     TXT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStrucTest, ParseOfUnknownTypeReadsNoEntry) {
    DirBuilder b;
    b.Add("README  TXT");
    InstallMemory(b.disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    node.FatType = vt::fsNtfs;
    drive.CurPartition = &node;
    EXPECT_TRUE(drive.ParseFatDirectory(false, 100));
    EXPECT_TRUE(node.FatEntries.empty());
    // Past the end the read succeeds with nothing in it.
    node.FatType = vt::fsFat16;
    EXPECT_TRUE(drive.ParseFatDirectory(false, kSmall + 10));
    EXPECT_TRUE(node.FatEntries.empty());
}

// ---------------------------------------------------------------------------
// Cluster layout

std::unique_ptr<TPhysMidEntry> Found(std::uint32_t sector, std::uint32_t cluster) {
    // A listed entry reduced to what EstimateFatLayout reads: its directory's sector and that
    // directory's cluster.
    auto e = std::make_unique<TPhysMidEntry>();
    e->DirSector = sector;
    e->DirCluster = cluster;
    return e;
}

TEST_F(DataStrucTest, LayoutFromTwoDirectories) {
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    drive.CurPartition = &node;
    node.FatEntries.push_back(Found(300, 10));
    node.FatEntries.push_back(Found(300, 10));
    node.FatEntries.push_back(Found(900, 5));   // cluster order against sector order: not used
    node.FatEntries.push_back(Found(700, 60));
    // With null arguments the estimate picks its own pair from FatEntries. (300, 10) and (700, 60)
    // give (700 - 300) / (60 - 10) = 8 and 300 - 8 * 8 = 236, and the duplicate changes nothing.
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.SectorsPerCluster, 8);
    EXPECT_EQ(node.DataStart, 236);
}

TEST_F(DataStrucTest, LayoutTakesOnlyAPowerOfTwoAndFarApartEntriesDoNotOverflow) {
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    drive.CurPartition = &node;
    node.FatEntries.push_back(Found(300, 10));
    node.FatEntries.push_back(Found(303, 11));  // 3 sectors per cluster: no cluster size
    node.FatEntries.push_back(Found(700, 60));
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.SectorsPerCluster, 8);
    EXPECT_EQ(node.DataStart, 236);
    // Passing that pair forces it. 3 is no power of two, so both values fall back to their "none"
    // results, 0 and 0x7FFFFFFF.
    drive.EstimateFatLayout(node.FatEntries[0].get(), node.FatEntries[1].get());
    EXPECT_EQ(node.SectorsPerCluster, 0);
    EXPECT_EQ(node.DataStart, 0x7FFFFFFF);
    // "." entries that put two directories nearly 2^32 apart in both
    // clusters and sectors: their orders agree, whatever their product.
    node.FatEntries.clear();
    // The expected 1 and 2 put cluster 0xFFFFFFF0 at sector 2 + (0xFFFFFFF0 - 2) * 1 = 0xFFFFFFF0,
    // matching the first entry.
    node.FatEntries.push_back(Found(0xFFFFFFF0u, 0xFFFFFFF0u));
    node.FatEntries.push_back(Found(2, 4));
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.SectorsPerCluster, 1);
    EXPECT_EQ(node.DataStart, 2);
}

struct TableCase {
    const char* name;
    TFsType fat;
    std::uint32_t mib;
    int expected;
};

class LayoutFromTables : public DataStrucTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(LayoutFromTables, BySizeInMiB) {
    const TableCase& c = GetParam();
    MemDisk disk(kSmall);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    node.FatType = c.fat;
    node.RawEntry.SysType = c.fat == vt::fsFat32 ? 0x0C : 0x06;
    // MiB << 11 sectors, since 2048 sectors of 512 bytes make one MiB.
    node.RawEntry.SectorCount.set(c.mib << 11);
    drive.CurPartition = &node;
    // One directory gives no pair to divide, so the size table decides.
    node.FatEntries.push_back(Found(5000, 12));
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.SectorsPerCluster, c.expected);
    // Cluster 12 is 10 clusters past cluster 2. For FAT32 of 1024 MiB, that puts the data start at
    // 5000 - 10 * 8 = 4920.
    EXPECT_EQ(node.DataStart, 5000 - 10 * c.expected);
    // A gap (or a whole drive) is no partition formatted at its size: the
    // table places no cluster 2 there.
    node.RawEntry.SysType = 0;
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.DataStart, 0x7FFFFFFF);
    node.RawEntry.SysType = c.fat == vt::fsFat32 ? 0x0C : 0x06;
    node.DriveNo = -'E';  // a logical drive always gets 1
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.SectorsPerCluster, 1);
    node.FatEntries.clear();
    // With no entries, there is no directory to place cluster 2 from.
    drive.EstimateFatLayout(nullptr, nullptr);
    EXPECT_EQ(node.DataStart, 0x7FFFFFFF);
}

// 1024 and 1025 MiB both give 8, FAT16 drops from 8 to 4 between 15 and 16 MiB, and FAT32 below 32
// MiB, or of size 0, gets 1.
INSTANTIATE_TEST_SUITE_P(DataStruc, LayoutFromTables,
                         ::testing::Values(TableCase{"Fat16Of20000MiB", vt::fsFat16, 20000, 512},
                                           TableCase{"Fat32Of20000MiB", vt::fsFat32, 20000, 32},
                                           TableCase{"Fat32Of1024MiB", vt::fsFat32, 1024, 8},
                                           TableCase{"Fat32Of1025MiB", vt::fsFat32, 1025, 8},
                                           TableCase{"Fat32Of100MiB", vt::fsFat32, 100, 2},
                                           TableCase{"Fat16Of15MiB", vt::fsFat16, 15, 8},
                                           TableCase{"Fat16Of16MiB", vt::fsFat16, 16, 4},
                                           TableCase{"Fat32Below32MiB", vt::fsFat32, 31, 1},
                                           TableCase{"Fat32OfNothing", vt::fsFat32, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// FAT listing on the fixtures

// A found folder near a partition's end, without a boot sector to give
// the volume: its directory is read up to the node's end, not into the
// partition after it.
TEST_F(DataStrucTest, FolderNearTheNodesEndIsReadInsideTheNode) {
    MemDisk disk(kSmall);
    // Two adjacent partitions, 1000..2999 and 3000..4999, with a directory at 2900, 100 sectors
    // before the first one ends.
    disk.Entry(0, 0, 0x06, 1000, 2000);
    disk.Entry(0, 1, 0x06, 3000, 2000);
    disk.DotEntries(2900, 5);
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* part = nullptr;
    for (auto& n : drive.Partitions)
        if (n->FirstSector() == 1000 && n->RawEntry.SysType == 0x06) part = n.get();
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(drive.ScanPartition(part, &bar));
    ASSERT_EQ(part->DirSectors, (std::vector<std::int64_t>{2900}));
    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    drive.BuildFatList(&bar);
    platform::DeviceTrace::Enable(false);
    std::size_t reads = 0;
    for (auto& r : platform::DeviceTrace::Requests()) {
        if (r.code != 0) continue;
        ++reads;
        // In bytes, every read must lie within sectors 1000 up to 3000.
        EXPECT_GE(r.offset, 1000u * 512) << r.offset;
        EXPECT_LE(r.offset + r.length, 3000u * 512) << r.offset << " +" << r.length;
    }
    // At least one read must occur, so the bounds are not met trivially.
    EXPECT_GT(reads, 0u);
}

TEST_F(DataStrucTest, DisketteListsRootAtSector19) {
    // The diskette image must come out of the scan and the listing with the same checksum.
    const auto before = vt::test::FileChecksum(vt::test::ImagePath("floppy.img"));
    vt::test::InstallProfile("[logical.A]\nimage=floppy.img\ntype=removable\n");
    TDriveGeometry g;
    g.DriveNo = -'A';
    TPhysicalDrive drive(g);
    TPartiEntry* root = drive.Partitions[0].get();
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    // The scan fills the count from the medium: 2880 sectors of 512 bytes.
    EXPECT_EQ(root->RawEntry.SectorCount.get(), 2880u);
    ASSERT_EQ(root->DirSectors.size(), 1u);  // sub
    drive.BuildFatList(&bar);
    EXPECT_EQ(root->FatType, vt::fsFat12);
    // With the root at 19 and data at 33, the root directory spans 33 - 19 = 14 sectors, and
    // cluster 2 starts right after it.
    EXPECT_EQ(root->DataStart, 33);
    EXPECT_EQ(root->SectorsPerCluster, 1);
    // The listing puts root sector 19 in front of the scan's one find.
    ASSERT_EQ(root->DirSectors.size(), 2u);
    EXPECT_EQ(root->DirSectors[0], 19);
    // mtools gives all-lower-case names the case bits only; README.TXT is
    // stored in capitals and shown capitalised. The diskette's own boot
    // sector says FAT12 before any folder is read, so the folder sub's
    // new.txt follows the same rule as the root's hello.txt.
    EXPECT_EQ(ShortNames(*root), (std::vector<std::string>{"hello   |txt", "Readme  |txt", "sub     |   ", "new     |txt"}));
    // Root entries take cluster 2 as their directory cluster.
    EXPECT_EQ(root->FatEntries[0]->DirSector, 19u);
    EXPECT_EQ(root->FatEntries[0]->DirCluster, 2u);
    EXPECT_EQ(root->FatEntries[3]->DirSector, root->DirSectors[1]);
    EXPECT_FALSE(drive.Busy);
    EXPECT_EQ(vt::test::FileChecksum(vt::test::ImagePath("floppy.img")), before);
}

TEST_F(DataStrucTest, Fat32RootAtClusterTwoListedFirst) {
    const std::string image = vt::test::ImagePath("disk1.img");
    const auto bytes = vt::test::ReadWholeFile(image);
    const std::uint8_t* boot = bytes.data() + 20480 * 512;
    // The data start comes from the volume's own BPB: 20480 + reserved sectors (0x0E) + FAT count
    // (0x10) * sectors per FAT (0x24).
    const std::int64_t dataStart = 20480 + vt::LoadLe16(boot + 0x0E) + boot[0x10] * vt::LoadLe32(boot + 0x24);
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* fat32 = drive.Partitions[9].get();
    ASSERT_EQ(fat32->VolumeLabel, "LOGICAL32");
    ASSERT_TRUE(drive.ScanPartition(fat32, &bar));
    ASSERT_EQ(fat32->DirSectors.size(), 2u);  // alpha and alpha/beta
    // Below 65536 clusters no "." entry has a high cluster word: the vote
    // says FAT16. The volume's own boot sector says FAT32, and the FAT32
    // variant lists the entries (short names as stored).
    EXPECT_EQ(fat32->FatType, vt::fsFat16);
    drive.BuildFatList(&bar);
    // The listing reads the volume's boot sector and replaces the vote's FAT16 with FAT32.
    EXPECT_EQ(fat32->FatType, vt::fsFat32);
    EXPECT_EQ(fat32->SectorsPerCluster, 1);
    EXPECT_EQ(fat32->DataStart, dataStart);
    ASSERT_EQ(fat32->DirSectors.size(), 3u);
    // The root sits at cluster 2, the data start, and is listed first.
    EXPECT_EQ(fat32->DirSectors[0], dataStart);
    ASSERT_FALSE(fat32->FatEntries.empty());
    EXPECT_EQ(fat32->FatEntries[0]->DirSector, dataStart);
    EXPECT_EQ(fat32->FatEntries[0]->DirCluster, 2u);
    std::vector<std::string> names = ShortNames(*fat32);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha   |   ", "beta    |   ", "README  |TXT", "BIG     |BIN"}));
    // Sorted by directory sector.
    for (std::size_t i = 1; i < fat32->FatEntries.size(); ++i)
        EXPECT_LE(fat32->FatEntries[i - 1]->DirSector, fat32->FatEntries[i]->DirSector);
}

TEST_F(DataStrucTest, ListingEmptiesSearchResultsWithRecords) {
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* fat16 = drive.Partitions[2].get();
    ASSERT_TRUE(drive.ScanPartition(fat16, &bar));
    drive.BuildFatList(&bar);
    ASSERT_FALSE(fat16->FatEntries.empty());
    // FatFound holds raw pointers to FatEntries' records. After the next scan and listing, the
    // test expects it emptied along with them.
    fat16->FatFound.push_back(fat16->FatEntries[0].get());
    ASSERT_TRUE(drive.ScanPartition(fat16, &bar));
    drive.BuildFatList(&bar);
    EXPECT_TRUE(fat16->FatFound.empty());
}

TEST_F(DataStrucTest, FormattedOverVolumeShowsOldFolders) {
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    // The lost volume from the deep scan can be scanned and listed like a tree node.
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    TPartiEntry* lost = drive.LostPartitions[0].get();
    ASSERT_TRUE(drive.ScanPartition(lost, &bar));
    drive.BuildFatList(&bar);
    std::vector<std::string> names = ShortNames(*lost);
    // The old root went with the new format; the old folder oldsub still
    // holds deeper, and deeper old.txt.
    for (const char* n : {"deeper  |   ", "old     |txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// ---------------------------------------------------------------------------
// NTFS listing

// A 1024-byte file record: $STANDARD_INFORMATION, one or two $FILE_NAME
// attributes and a $DATA attribute (resident, or non-resident with runs of
// the given lengths), written at a sector of a memory disk.
struct RecordSpec {
    std::u16string name;
    std::u16string secondName;
    // Record number of the parent folder; 5 is the NTFS root folder.
    std::uint64_t parent = 5;
    std::int64_t dataSize = 100;
    // Allocated bytes of a non-resident $DATA; it is not used when the data is resident.
    std::int64_t allocated = 0;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> runs;  // {length, lcn step} per run; empty: resident
};

void PutRecord(MemDisk& disk, std::size_t sector, const RecordSpec& r) {
    vt::test::RecordBuilder b;
    b.Resident(0x10, vt::test::StdInfoValue(1, 2, 3, 4));
    // The parent reference puts sequence number 1 in bits 48-63, above the 48-bit record number.
    b.Resident(0x30, vt::test::FileNameValue(r.parent | (1ull << 48), r.name));
    if (!r.secondName.empty()) b.Resident(0x30, vt::test::FileNameValue(r.parent | (1ull << 48), r.secondName));
    if (r.runs.empty()) {
        b.Resident(0x80, std::vector<std::uint8_t>(static_cast<std::size_t>(r.dataSize), 'x'));
    } else {
        std::vector<std::uint8_t> pairs;
        // Each run is header 0x21 (one length byte, two offset bytes), the length, and the step as
        // a 16-bit little-endian LCN delta. A 0 byte ends the list.
        for (auto [length, step] : r.runs)
            pairs.insert(pairs.end(), {0x21, length, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(step >> 8)});
        pairs.push_back(0);
        b.NonResident(0x80, pairs, static_cast<std::uint64_t>(r.allocated), static_cast<std::uint64_t>(r.dataSize));
    }
    const auto bytes = b.Finish();
    // The record spans 1024 bytes, two sectors, so the tests place records at least 2 sectors
    // apart.
    std::memcpy(disk.Sector(sector), bytes.data(), bytes.size());
}

// Lists the records of a memory disk: the scan finds them, the listing
// decodes them. The node gets one sector per cluster from its size.
struct NtfsListing {
    // Members initialize in order, so the drive reads its tree from the machine already installed
    // before root takes its first node.
    TPhysicalDrive drive{Geometry0()};
    TPartiEntry* root = drive.Partitions[0].get();
    explicit NtfsListing(platform::IProgressBar* bar) {
        // The three passes, in the order the other tests use.
        EXPECT_TRUE(drive.ScanPartition(root, bar));
        drive.BuildFatList(bar);
        drive.BuildNtfsList(bar);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (auto& e : root->NtfsEntries) n.push_back(e->Name);
        return n;
    }
};

TEST_F(DataStrucTest, RecordBatchesFollowTheReads) {
    MemDisk disk(kSmall);
    PutRecord(disk, 100, {u"a.txt"});
    PutRecord(disk, 102, {u"b.txt"});
    PutRecord(disk, 5000, {u"c.txt"});
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* root = drive.Partitions[0].get();
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    drive.BuildFatList(&bar);
    // The scan records each record by its first sector.
    EXPECT_EQ(drive.MftSectors, (std::vector<std::int64_t>{100, 102, 5000}));
    platform::DeviceTrace::Clear();
    platform::DeviceTrace::Enable(true);
    drive.BuildNtfsList(&bar);
    platform::DeviceTrace::Enable(false);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    for (auto& r : platform::DeviceTrace::Requests())
        if (r.code == 0) reads.emplace_back(r.offset, r.length);
    // Records 100 and 102 share one 1000-sector batch starting at 100; 5000 lies past that batch
    // and starts a second one.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{100 * 512, 512000}, {5000 * 512, 512000}}));
    std::vector<std::string> names;
    for (auto& e : root->NtfsEntries) names.push_back(e->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Folders are the parent record numbers, all 5 here.
    EXPECT_EQ(root->NtfsFolders, (std::vector<std::int64_t>{5}));
    for (auto& e : root->NtfsEntries) {
        // Resident data has no cluster, so DataLcn holds the negated record sector instead.
        EXPECT_EQ(e->DataLcn, -e->RecordSector);  // resident data
        EXPECT_EQ(e->RecordNo, 0);
        // One cluster of 512 bytes, from the single sector per cluster the FAT estimate gave this
        // node.
        EXPECT_EQ(e->AllocatedSize, 512);  // one cluster of the FAT estimate
    }
    EXPECT_EQ(bar.Position(), 0);
}

TEST_F(DataStrucTest, LongFirstNameIsListed) {
    MemDisk disk(kSmall);
    PutRecord(disk, 100, {u"thirteenchars"});
    PutRecord(disk, 102, {u"twelve.chars", u"a longer second name"});
    PutRecord(disk, 104, {u"next.txt", {}, 7});
    // A name of spaces only.
    PutRecord(disk, 106, {u"   "});
    InstallMemory(disk);
    NtfsListing l(&bar);
    // The record with two names is listed by its second, longer one, and the blank name is not
    // listed.
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"a longer second name", "thirteenchars", "next.txt"}));
    EXPECT_EQ(l.root->NtfsFolders, (std::vector<std::int64_t>{5, 7}));
}

TEST_F(DataStrucTest, RecordAtDriveEndEndsTheListing) {
    MemDisk disk(kSmall);
    PutRecord(disk, 100, {u"a.txt"});
    // A copy of the record's first sector in the drive's last sector; its second half would lie
    // past the end.
    std::memcpy(disk.Sector(kSmall - 1), disk.Sector(100), 512);  // only its first half exists
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry node;
    node.RawEntry.SectorCount.set(kSmall);
    ASSERT_TRUE(drive.ScanPartition(&node, &bar));
    // The scan finds the half record by its first sector.
    EXPECT_EQ(drive.MftSectors, (std::vector<std::int64_t>{100, kSmall - 1}));
    drive.BuildNtfsList(&bar);
    // Only the complete record is listed, and the listing still clears Busy.
    ASSERT_EQ(node.NtfsEntries.size(), 1u);
    EXPECT_FALSE(drive.Busy);
}

struct VoteSpec {
    const char* name;
    std::vector<RecordSpec> files;
    int expected;
};

RecordSpec Voter(int spc, std::int64_t size = 10000) {
    // Two runs of 3 clusters: allocated = 6 clusters of spc sectors.
    return RecordSpec{u"f.bin", {}, 5, size, 6 * 512 * spc, {{3, 100}, {3, 10}}};
}

class NtfsClusterVote : public DataStrucTest, public ::testing::WithParamInterface<VoteSpec> {};

TEST_P(NtfsClusterVote, SmallerSizeWinsTies) {
    MemDisk disk(kSmall);
    std::size_t s = 100;
    // Records go two sectors apart, from 102 on.
    for (const RecordSpec& f : GetParam().files) PutRecord(disk, s += 2, f);
    InstallMemory(disk);
    NtfsListing l(&bar);
    EXPECT_EQ(l.root->NtfsEntries.size(), GetParam().files.size());
    EXPECT_EQ(l.root->NtfsSectorsPerCluster, GetParam().expected);
    // Non-resident records report the first run's LCN, 100; resident ones report their negated
    // sector.
    for (auto& e : l.root->NtfsEntries) EXPECT_TRUE(e->DataLcn == 100 || e->DataLcn == -e->RecordSector);
}

// A voter's cluster is 6 * 512 * spc / 6 clusters = 512 * spc bytes. More votes win and ties go to
// the smaller size. A cluster of 3 sectors, or a data size of 4096 or exactly 1 MiB, casts no
// vote, and with no vote the result is 1.
INSTANTIATE_TEST_SUITE_P(
    DataStruc, NtfsClusterVote,
    ::testing::Values(VoteSpec{"ThreeEachOf8And4", {Voter(8), Voter(8), Voter(8), Voter(4), Voter(4), Voter(4)}, 4},
                      VoteSpec{"MajorityOf16", {Voter(16), Voter(16), Voter(2)}, 16},
                      // Clusters of 64 KiB and of 2 MiB, the largest NTFS has.
                      VoteSpec{"MajorityOf128", {Voter(128), Voter(128), Voter(8)}, 128},
                      VoteSpec{"TieOf128And64", {Voter(128), Voter(64)}, 64},
                      VoteSpec{"Of4096", {Voter(4096)}, 4096},
                      VoteSpec{"NoVoter", {RecordSpec{u"r.txt"}}, 1},
                      VoteSpec{"OddSizeVotesNothing", {Voter(3)}, 1},
                      VoteSpec{"Exactly4096DoesNotVote", {Voter(8, 4096)}, 1},
                      VoteSpec{"ExactlyOneMegabyteDoesNotVote", {Voter(8, 1048576)}, 1},
                      VoteSpec{"JustAbove4096Votes", {Voter(8, 4097)}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStrucTest, NtfsListingOfFixtureVolume) {
    vt::test::InstallProfile("[physical.0]\nimage=disk1.img\n");
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* ntfs = drive.Partitions[12].get();
    ASSERT_TRUE(drive.ScanPartition(ntfs, &bar));
    drive.BuildFatList(&bar);
    drive.BuildNtfsList(&bar);
    // 8 sectors of 512 bytes make 4096-byte clusters.
    EXPECT_EQ(ntfs->NtfsSectorsPerCluster, 8);
    std::map<std::string, const tntfsfilerecord*> byName;
    for (auto& e : ntfs->NtfsEntries) byName[e->Name] = e.get();
    for (const char* n : {"$MFT", "$Volume", "big.bin", "small.txt", "thirteenchars"})
        EXPECT_TRUE(byName.count(n)) << n;
    ASSERT_TRUE(byName.count("big.bin"));
    EXPECT_EQ(byName["big.bin"]->DataSize, 70000);
    // 70000 bytes need 18 clusters of 4096, since 17 hold only 69632, so 73728 bytes are
    // allocated.
    EXPECT_EQ(byName["big.bin"]->AllocatedSize, 18 * 4096);
    EXPECT_GT(byName["big.bin"]->DataLcn, 0);
    EXPECT_EQ(byName["small.txt"]->DataLcn, -byName["small.txt"]->RecordSector);
    // The parent reference converts to record 5, the root folder.
    EXPECT_EQ(FileRefToInt64(byName["big.bin"]->FileName.ParentRef), 5);
    EXPECT_NE(std::find(ntfs->NtfsFolders.begin(), ntfs->NtfsFolders.end(), 5), ntfs->NtfsFolders.end());
    EXPECT_TRUE(std::is_sorted(ntfs->NtfsFolders.begin(), ntfs->NtfsFolders.end()));
    // The search results go with the records.
    ntfs->NtfsFound.push_back(ntfs->NtfsEntries[0].get());
    drive.BuildNtfsList(&bar);
    EXPECT_TRUE(ntfs->NtfsFound.empty());
}

TEST_F(DataStrucTest, NtfsListingWithoutRecordsKeepsEstimates) {
    MemDisk disk(kSmall);
    PutRecord(disk, 100, Voter(4));
    PutRecord(disk, 102, {u"a.txt", {}, 9});
    InstallMemory(disk);
    NtfsListing l(&bar);
    ASSERT_EQ(l.root->NtfsSectorsPerCluster, 4);
    // With no record sectors, the listing empties its entries and results but keeps the cluster
    // estimate and the folder list.
    l.drive.MftSectors.clear();
    l.root->NtfsFound.push_back(l.root->NtfsEntries[0].get());
    l.drive.BuildNtfsList(&bar);
    EXPECT_TRUE(l.root->NtfsEntries.empty());
    EXPECT_TRUE(l.root->NtfsFound.empty());
    EXPECT_EQ(l.root->NtfsSectorsPerCluster, 4);
    EXPECT_EQ(l.root->NtfsFolders, (std::vector<std::int64_t>{5, 9}));
}

// After the records are read, the listing gives the window its turns while
// it sorts (a handler finds the list empty then, never half moved) and while
// it collects the folders. A pump that runs on every call looks each time.
TEST_F(DataStrucTest, NtfsListingPumpsWhileItSortsAndCollectsFolders) {
    MemDisk disk(kSmall);
    // More records than one run of the sort, in reverse order of their
    // names, under seven folders.
    constexpr int kRecords = 3000;
    for (int i = 0; i < kRecords; ++i) {
        // Names run from f100000 down to f97001, so the records arrive in reverse name order.
        const std::string name = "f" + std::to_string(100000 - i);
        PutRecord(disk, 100 + 2 * static_cast<std::size_t>(i),
                  {std::u16string(name.begin(), name.end()), {}, 5 + static_cast<std::uint64_t>(i % 7) * 100});
    }
    InstallMemory(disk);
    TPhysicalDrive drive(Geometry0());
    TPartiEntry* root = drive.Partitions[0].get();
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    drive.BuildFatList(&bar);
    bool filled = false;
    int sorting = 0, collecting = 0, holes = 0;
    // On every turn the pump checks three things: no null slot, a turn with the list empty after
    // it was full (sorting), and a turn with folders present (collecting).
    platform::SetMessagePump(
        [&] {
            const auto& list = root->NtfsEntries;
            for (const auto& r : list) holes += r == nullptr;
            if (list.size() == kRecords) filled = true;
            if (filled && list.empty()) ++sorting;
            if (!root->NtfsFolders.empty()) ++collecting;
        },
        std::chrono::milliseconds(0));
    drive.BuildNtfsList(&bar);
    platform::SetMessagePump({});
    EXPECT_EQ(holes, 0);
    EXPECT_GT(sorting, 0);
    EXPECT_GT(collecting, 0);
    ASSERT_EQ(root->NtfsEntries.size(), static_cast<std::size_t>(kRecords));
    for (std::size_t i = 1; i < root->NtfsEntries.size(); ++i)
        EXPECT_LT(CompareNtfsRecords(root->NtfsEntries[i - 1].get(), root->NtfsEntries[i].get()), 0) << i;
    // Parents 5 + (i % 7) * 100 give seven folders, listed in sorted order.
    EXPECT_EQ(root->NtfsFolders, (std::vector<std::int64_t>{5, 105, 205, 305, 405, 505, 605}));
}

TEST(DataStrucDrives, DriveReadyByLetter) {
    vt::test::InstallProfile("[logical.C]\nimage=floppy.img\n[logical.D]\n");
    // Lower case is accepted. D has no image and E is not configured, so neither is ready, and a
    // digit throws.
    EXPECT_TRUE(DataStruc::IsDriveValid('c'));
    EXPECT_FALSE(DataStruc::IsDriveValid('D'));
    EXPECT_FALSE(DataStruc::IsDriveValid('E'));
    EXPECT_THROW(DataStruc::IsDriveValid('1'), std::exception);
}

TEST(DataStrucLog, RowHasMessagePictureAndTime) {
    platform::RecordingEventLog log;
    DataStruc::AddLogEvent(&log, "驱动器扫描完成", 2);
    // With a null log, the call adds no row anywhere.
    DataStruc::AddLogEvent(nullptr, "nowhere", 0);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].caption, "驱动器扫描完成");
    EXPECT_EQ(log.rows[0].imageIndex, 2);
    const std::string& t = log.rows[0].time;
    // The time is HH:MM:SS, 8 characters.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_TRUE(t[2] == ':' && t[5] == ':') << t;
}

TEST_F(DataStrucTest, DeepScanOn9xReadsThroughTheDriver) {
    vt::test::InstallProfile("[machine]\nfamily=9x\n[physical.0]\nimage=disk2.img\n");
    ASSERT_TRUE(int13ext::Initialize());
    TDriveGeometry g;
    ASSERT_TRUE(GetPhysicalDriveGeometry(0x80, g));
    TPhysicalDrive drive(g);
    // This image holds no partition entry: one gap from 63 to its end, 16384 - 63 = 16321 sectors.
    EXPECT_EQ(Shapes(drive.Partitions[0]->Children), (std::vector<Shape>{{0, 63, 16384 - 63}}));
    ASSERT_TRUE(drive.DeepScan(drive.Partitions[0].get(), &bar));
    ASSERT_EQ(drive.LostPartitions.size(), 1u);
    EXPECT_EQ(drive.LostPartitions[0]->VolumeLabel, "ORPHAN");
    // Pairs with the Initialize call above.
    int13ext::Int13ExitProc();
}

TEST_F(DataStrucTest, LogicalDriveScanTakesVolumeSize) {
    // offset 1048576 is sector 2048 and size 4194304 is 8192 sectors, so the logical drive is
    // exactly the PRIMARY16 partition.
    vt::test::InstallProfile("[logical.E]\nimage=disk1.img\noffset=1048576\nsize=4194304\n");
    TDriveGeometry g;
    g.DriveNo = -'E';
    TPhysicalDrive drive(g);
    TPartiEntry* root = drive.Partitions[0].get();
    EXPECT_EQ(root->VolumeLabel, "PRIMARY16");
    ASSERT_TRUE(drive.ScanPartition(root, &bar));
    // The scan takes the count from the volume, 8192 sectors.
    EXPECT_EQ(root->RawEntry.SectorCount.get(), 8192u);
    ASSERT_EQ(root->DirSectors.size(), 2u);
    drive.BuildFatList(&bar);
    EXPECT_EQ(root->SectorsPerCluster, 1);
    std::vector<std::string> names = ShortNames(*root);
    for (const char* n : {"inner   |   ", "big     |bin", "old     |txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// Nothing here writes to an image.
[[maybe_unused]] const bool kImagesChecked = vt::test::ExpectImagesUnchanged({"disk1.img", "disk2.img", "floppy.img"});

}  // namespace
