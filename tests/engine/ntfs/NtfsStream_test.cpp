// One reading of an NTFS file's data for both engines: the same record
// cases, on volumes that mkntfs and libntfs-3g made and that were then
// patched (tests/fixtures/ntfs-builder.c, modes records, allkinds, torn0
// and torn0both), recovered by the standard and by the advanced engine
// and compared byte for byte with what the builder wrote. A file whose
// record says what its bytes are comes back exact and unnamed; one whose
// record cannot say it keeps what can be read and is named as failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "NtfsManifest.h"
#include "Recorders.h"
#include "TestSupport.h"
#include "advanced/DataStruc.h"
#include "device/DiskUtils.h"
#include "ntfs/NtfsRecord.h"
#include "standard/DiskParam.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vt::test::NtfsManifestEntry;

enum class Engine { Standard, Advanced };

std::string EngineName(Engine e) { return e == Engine::Standard ? "Standard" : "Advanced"; }

// A volume of the builder opened by one engine: its listing, and a
// recovery of one listed file into a folder, with the log lines it left.
class OpenedVolume {
public:
    OpenedVolume(Engine engine, const std::string& stem) : engine_(engine) {
        manifest_ = vt::test::ReadNtfsManifest(stem + ".manifest");
        const std::string image = vt::test::ImagePath(stem + ".img");
        vt::test::InstallProfile("[logical.E]\nimage=" + image + "\n");
        if (engine == Engine::Standard) {
            DiskUtils::Initialize();
            standard_ = std::make_unique<TUndelete>();
            drive_ = standard_->Drives.at(0).get();
            opened_ = standard_->OpenDrive(drive_, false, nullptr, nullptr);
        } else {
            EventLogView = &log_;
            TDriveGeometry g;
            g.DriveNo = -'E';
            advanced_ = std::make_unique<TPhysicalDrive>(g);
            node_ = advanced_->Partitions[0].get();
            platform::RecordingProgressBar bar;
            opened_ = advanced_->ScanPartition(node_, &bar);
            advanced_->BuildFatList(&bar);
            advanced_->BuildNtfsList(&bar);
            log_.rows.clear();
        }
    }
    ~OpenedVolume() {
        if (engine_ == Engine::Advanced) EventLogView = nullptr;
        platform::SetMessagePump({});
    }
    bool Opened() const { return opened_; }
    const NtfsManifestEntry& Entry(const std::string& path) const {
        for (const auto& e : manifest_)
            if (e.path == path) return e;
        throw std::runtime_error("not in the manifest: " + path);
    }
    const std::vector<NtfsManifestEntry>& Manifest() const { return manifest_; }
    // The listed record of a file by its name (or another name of it) and
    // folder.
    tntfsfilerecord* Listed(const NtfsManifestEntry& m, const std::string& otherName = "") {
        auto find = [&](auto& list) -> tntfsfilerecord* {
            for (auto& r : list)
                if ((r->Name == m.Name() || r->Name == otherName) && FileRefToInt64(r->FileName.ParentRef) == m.parent)
                    return r.get();
            return nullptr;
        };
        return engine_ == Engine::Standard ? find(drive_->NtfsEntries) : find(node_->NtfsEntries);
    }
    // Recovers the file under its own name into dir; gives the log lines.
    std::vector<std::string> Recover(tntfsfilerecord* r, const std::string& dir) {
        log_.rows.clear();
        if (engine_ == Engine::Standard) standard_->RecoverFileReported(r, r->Name, dir, &status_, &log_);
        else advanced_->RecoverFile(r, vt::fsNtfs, dir, &bar_, &status_);
        std::vector<std::string> rows;
        for (const auto& row : log_.rows) rows.push_back(row.caption);
        return rows;
    }
    // The line that names a file as failed.
    std::string FailedLine(const std::string& name) const {
        return engine_ == Engine::Standard ? name + ":  恢复失败" : name + " - 恢复失败";
    }
    TLogiDrive* StandardDrive() { return drive_; }

private:
    Engine engine_;
    std::vector<NtfsManifestEntry> manifest_;
    std::unique_ptr<TUndelete> standard_;
    TLogiDrive* drive_ = nullptr;
    std::unique_ptr<TPhysicalDrive> advanced_;
    TPartiEntry* node_ = nullptr;
    bool opened_ = false;
    platform::RecordingEventLog log_;
    platform::RecordingProgressBar bar_;
    platform::RecordingStatusPanel status_;
};

using Expect = std::function<Bytes(const Bytes&)>;
Bytes Whole(const Bytes& c) { return c; }
Bytes Nothing(const Bytes&) { return {}; }
Expect FirstBytes(std::size_t n) {
    return [n](const Bytes& c) { return Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n)); };
}
// The original's first n bytes, then zeros to its size.
Expect ZerosPast(std::size_t n) {
    return [n](const Bytes& c) {
        Bytes out(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
        out.resize(c.size(), 0);
        return out;
    };
}
// Zeros for the first n bytes, then the original.
Expect ZerosFirst(std::size_t n) {
    return [n](const Bytes& c) {
        Bytes out = c;
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0);
        return out;
    };
}

struct RecordCase {
    const char* label;
    const char* path;
    Expect expect;
    bool failed;
};

// Clusters of 1024 bytes.
const RecordCase kRecordCases[] = {
    // Streams that begin in an extension record: the list in the base
    // record, for a stream in clusters and for a resident value, and the
    // list in clusters.
    {"DataInAnExtensionRecordListedInTheRecord", "/list-data.bin", Whole, false},
    {"ResidentValueInAnExtensionRecord", "/list-value.txt", Whole, false},
    {"DataInAnExtensionRecordListedInClusters", "/list-clusters.bin", Whole, false},
    // $DATA is found by its type, whatever stands before it.
    {"UnknownAttributeTypeBeforeTheData", "/after-unknown.txt", Whole, false},
    // A non-resident $DATA whose flag was cleared: its value offset lies
    // inside its header, so nothing says where its bytes are.
    {"NonResidentFlagCleared", "/cleared-flag.bin", Nothing, true},
    // The first unit does not decode: zeros in its place, the rest of the
    // file as it decodes.
    {"CompressionUnitThatDoesNotDecode", "/Packed/bad-unit.txt", ZerosFirst(16 * 1024), true},
    // The second of two runs has a header that is no run header, while the
    // attribute's last VCN and sizes say the stream ends with the first
    // run: the first run's bytes, and the line.
    {"RunLengthOfNineBytes", "/long-length.bin", FirstBytes(8 * 1024), true},
    {"RunOffsetOfNineBytes", "/wide-offset.bin", FirstBytes(8 * 1024), true},
    {"RunPastItsAttribute", "/past-attr.bin", FirstBytes(8 * 1024), true},
    // A hole in a stream that is neither sparse nor compressed: written as
    // zeros, and named.
    {"HoleInAPlainStream", "/hole.bin", ZerosPast(8 * 1024), true},
};

using RecordParam = std::tuple<Engine, RecordCase>;

class NtfsRecordCase : public ::testing::TestWithParam<RecordParam> {
protected:
    vt::test::TempDir dir_;
};

TEST_P(NtfsRecordCase, IsExactWhereTheRecordSaysAndNamedWhereItCannot) {
    const auto& [engine, c] = GetParam();
    OpenedVolume vol(engine, "ntfs-records");
    ASSERT_TRUE(vol.Opened());
    const NtfsManifestEntry& m = vol.Entry(c.path);
    tntfsfilerecord* r = vol.Listed(m);
    ASSERT_NE(r, nullptr) << c.path;
    // The listing gives a file read whole the size it comes back with.
    if (!c.failed) {
        EXPECT_EQ(r->DataSize, m.size);
    }
    const std::vector<std::string> rows = vol.Recover(r, dir_.Path());
    const Bytes original = vt::test::NtfsContent(m.content);
    EXPECT_EQ(vt::test::ReadWholeFile(dir_.Path() + "/" + m.Name()), c.expect(original));
    EXPECT_EQ(rows, c.failed ? std::vector<std::string>{vol.FailedLine(m.Name())} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, NtfsRecordCase,
    ::testing::Combine(::testing::Values(Engine::Standard, Engine::Advanced), ::testing::ValuesIn(kRecordCases)),
    [](const auto& info) {
        return EngineName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
    });

class NtfsHealthyVolume : public ::testing::TestWithParam<Engine> {
protected:
    vt::test::TempDir dir_;
};

// Every kind of file libntfs-3g writes (resident, fragmented into hundreds
// of runs, with attribute lists in the record and in clusters, streams
// that begin in extension records, sparse, compressed, hard links,
// deleted) comes back exact, listed with its size, and none is named.
TEST_P(NtfsHealthyVolume, EveryFileComesBackExactAndNoneIsNamed) {
    OpenedVolume vol(GetParam(), "ntfs-allkinds");
    ASSERT_TRUE(vol.Opened());
    int checked = 0;
    for (const NtfsManifestEntry& m : vol.Manifest()) {
        // A record that was reused holds its newer file now.
        if (m.folder || m.deleted == "reused" || m.path.rfind("/Reused/", 0) == 0) continue;
        SCOPED_TRACE(m.path);
        // A hard-linked file is listed under one of its names.
        tntfsfilerecord* r = vol.Listed(m, m.path == "/Linked/first.txt" ? "second.txt" : "");
        // A deleted file whose record a file made after it took is gone.
        if (!r && m.deleted == "1") continue;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->DataSize, m.size);
        vt::test::TempDir target;
        EXPECT_EQ(vol.Recover(r, target.Path()), std::vector<std::string>{});
        EXPECT_EQ(vt::test::ReadWholeFile(target.Path() + "/" + r->Name), vt::test::NtfsContent(m.content));
        ++checked;
    }
    EXPECT_GT(checked, 60);
}

INSTANTIATE_TEST_SUITE_P(Engines, NtfsHealthyVolume, ::testing::Values(Engine::Standard, Engine::Advanced),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace

namespace {

// Every file of the small volume of three files is listed and comes back
// exact and unnamed.
void ExpectEveryFileExact(OpenedVolume& vol, const std::string& dir) {
    int checked = 0;
    for (const NtfsManifestEntry& m : vol.Manifest()) {
        if (m.folder) continue;
        SCOPED_TRACE(m.path);
        tntfsfilerecord* r = vol.Listed(m);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(vol.Recover(r, dir), std::vector<std::string>{});
        EXPECT_EQ(vt::test::ReadWholeFile(dir + "/" + r->Name), vt::test::NtfsContent(m.content));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// $MFT record 0 torn, its copy in $MFTMirr intact: the standard engine reads
// the table's runs from the copy and says so; both engines give every file
// back exact.
TEST_P(NtfsHealthyVolume, TornTableRecordIsReadFromItsMirror) {
    OpenedVolume vol(GetParam(), "ntfs-torn0");
    ASSERT_TRUE(vol.Opened());
    if (GetParam() == Engine::Standard) EXPECT_TRUE(vol.StandardDrive()->MftFromMirror);
    ExpectEveryFileExact(vol, dir_.Path());
}

// Both copies torn: the standard engine refuses the drive with its box
// rather than showing it empty; the advanced engine, which finds records by
// their own headers, still gives every file back exact.
TEST(NtfsTornTable, BothCopiesTornRefuseTheStandardDrive) {
    platform::MessageBoxRecorder boxes;
    OpenedVolume vol(Engine::Standard, "ntfs-torn0both");
    EXPECT_FALSE(vol.Opened());
    EXPECT_EQ(vol.StandardDrive()->FsType, vt::fsUnknown);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "E: - Unrecognized drive format.");
}

TEST(NtfsTornTable, BothCopiesTornLeaveTheAdvancedListing) {
    OpenedVolume vol(Engine::Advanced, "ntfs-torn0both");
    ASSERT_TRUE(vol.Opened());
    vt::test::TempDir dir;
    ExpectEveryFileExact(vol, dir.Path());
}

}  // namespace
