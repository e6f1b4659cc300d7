// Recovery of found files and FAT folders of a scanned node into a target
// folder, and the walk over the run list of a compressed NTFS file.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <system_error>
#include <tuple>

#include "advanced/DataStruc.h"
#include "advanced/DataStrucShared.h"
#include "device/DiskUtils.h"
#include "fat/FatChains.h"
#include "write/WriteBehind.h"

namespace {

using namespace DataStruc::detail;

// Lines name a file or folder by its path below the folder the user chose,
// as it stands there ("name_1.ext" when the name was taken).
const std::string kFailed = " - 恢复失败";
const std::string kShortWrite = " - 无法写入目录驱动器，恢复失败。";
const std::string kRefused = " - 无法创建目标文件";
const std::string kStopped = " - 恢复进程被用户中止";

// FAT files are read in requests of 100 sectors into one buffer.
constexpr std::uint32_t kFatChunkSectors = 100;
// The sector count limit of one ReadDiskSectors request.
constexpr std::int64_t kMaxRequestSectors = 65535;

// The drive handle of one operation, closed on every way out.
class DiskHandle {
public:
    explicit DiskHandle(::DriveNo drive) : h_(OpenDiskHandle(drive)), drive_(drive) {}
    ~DiskHandle() {
        if (Valid()) win::CloseHandle(h_);
    }
    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;
    bool Valid() const { return h_ != win::INVALID_HANDLE_VALUE; }
    win::HANDLE Handle() const { return h_; }
    ::DriveNo Drive() const { return drive_; }
    // Count sectors from Lba into the buffer, in requests the driver takes;
    // true only when every byte arrived.
    bool Read(std::int64_t lba, std::int64_t count, std::uint8_t* buffer) const {
        while (count > 0) {
            const auto n = static_cast<std::uint16_t>(std::min(count, kMaxRequestSectors));
            std::uint32_t bytesRead = 0;
            if (!ReadDiskSectors(h_, n, buffer, lba, bytesRead, drive_) || bytesRead < n * 512u) return false;
            buffer += n * 512u;
            lba += n;
            count -= n;
        }
        return true;
    }

private:
    win::HANDLE h_;
    ::DriveNo drive_;
};

// A read of many sectors that shows no read-error box: where it fails, the
// caller reads its sectors again one by one (ReadUpToFailure), so that a box
// is the failing sector's own.
bool ReadQuietly(const DiskHandle& disk, std::int64_t lba, std::uint32_t count, std::uint8_t* buffer) {
    const DiskUtils::TQuietReads quiet;
    return disk.Read(lba, count, buffer);
}

// Reads count sectors from Lba one by one until one fails; how many read.
std::uint32_t ReadUpToFailure(const DiskHandle& disk, std::int64_t lba, std::uint32_t count, std::uint8_t* buffer) {
    std::uint32_t good = 0;
    while (good < count && disk.Read(lba + good, 1, buffer + static_cast<std::size_t>(good) * 512)) ++good;
    return good;
}

// The progress bar back at 0 and the status panel emptied when one file is
// done, whichever way it ends.
struct FileDone {
    platform::IProgressBar* bar = nullptr;
    platform::IStatusPanel* panel = nullptr;
    bool resetBar = false;
    ~FileDone() {
        if (resetBar) SetProgress(bar, 0);
        if (panel) panel->SetText("");
    }
};

void LogError(const std::string& text) { DataStruc::AddLogEvent(EventLogView, text, kLogError); }

// The message of the class library's file-creation error, with the
// system's reason.
std::string CreateFailure(const vt::TFileStream& out) {
    return "Cannot create file \"" + out.Path() + "\". " + std::strerror(out.CreateError());
}

// The write-behind of the recovery call in progress (see RecoveryScope).
vt::TWriteBehind* g_behind = nullptr;

std::string CreateFailureLine(const std::string& path, int error) {
    return "Cannot create file \"" + path + "\". " + std::strerror(error);
}

// Hands the file over to the write-behind, which gives it its name once it
// is on the target's disk, or closes it, which gives it its name now; and
// logs how it ended when that is a failure: the target's refusal when it
// could not be named, a write that fell short, or else Failure (none: the
// file is whole).
void Finish(vt::TFileStream& out, const std::string* failure = nullptr) {
    if (g_behind && g_behind->Submit(out, {kShortWrite, kRefused, &CreateFailureLine, kLogError}, failure ? *failure : ""))
        return;
    const bool closed = out.Close();
    if (out.NameFailed()) LogError(CreateFailure(out));
    else if (!closed || out.ShortWrite()) LogError(out.Below() + kShortWrite);
    else if (failure) LogError(out.Below() + *failure);
}

// A stop seen in the middle of a file: the part written gets no name, and
// the line names the file.
void Stopped(vt::TFileStream& out) {
    out.Discard();
    DataStruc::AddLogEvent(EventLogView, out.Below() + kStopped, kLogWarning);
}

}  // namespace

int TPhysicalDrive::RecoverFile(const void* entry, TFsType kind, const std::string& targetDir,
                                platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel) {
    return RecoverFile(entry, kind, vt::TargetFolder::Open(targetDir), progressBar, statusPanel);
}

// For the length of a recovery call, its files go through a write-behind:
// the batch's, or outside a batch the drive's own, whose files are all
// named or logged when the call returns. Its lines then go into the log in
// order, each after those of the files handed over before it.
class RecoveryScope {
public:
    explicit RecoveryScope(TPhysicalDrive& drive) {
        if (g_behind) return;
        outer_ = true;
        if (drive.batchBehind_) {
            g_behind = drive.batchBehind_;
            return;
        }
        if (!drive.writer_) drive.writer_ = std::make_shared<vt::TWriteBehind>(nullptr);
        own_ = drive.writer_.get();
        own_->SetLog(EventLogView);
        log_ = EventLogView;
        EventLogView = own_->Log();
        g_behind = own_;
    }
    ~RecoveryScope() {
        if (!outer_) return;
        if (own_) {
            try {
                own_->Wait();
            } catch (...) {
                // A log that throws loses the lines.
            }
            own_->SetLog(nullptr);
            EventLogView = log_;
        }
        g_behind = nullptr;
    }
    RecoveryScope(const RecoveryScope&) = delete;
    RecoveryScope& operator=(const RecoveryScope&) = delete;

private:
    bool outer_ = false;
    vt::TWriteBehind* own_ = nullptr;
    platform::IEventLog* log_ = nullptr;
};

int TPhysicalDrive::RecoverFile(const void* entry, TFsType kind, const vt::TargetFolder& target,
                                platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel) {
    if (!CurPartition || !entry) return 0;
    RecoveryScope scope(*this);
    return RecoverFileIn(entry, kind, target, progressBar, statusPanel);
}

int TPhysicalDrive::RecoverFileIn(const void* entry, TFsType kind, const vt::TargetFolder& target,
                                  platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel) {
    FileDone done{progressBar, statusPanel};
    if (kind == vt::fsNtfs) {
        const auto& rec = *static_cast<const tntfsfilerecord*>(entry);
        if (statusPanel) statusPanel->SetText(" " + rec.Name);
        return RecoverNtfsFile(rec, target, progressBar);
    }
    const auto& e = *static_cast<const TPhysMidEntry*>(entry);
    if (statusPanel) statusPanel->SetText(" " + PhysEntryDisplayName(e));
    return RecoverFatFile(e, kind, target, progressBar);
}

int TPhysicalDrive::RecoverNtfsFile(const tntfsfilerecord& rec, const vt::TargetFolder& target,
                                    platform::IProgressBar* progressBar) {
    const std::string& name = rec.Name;
    // A negative size comes from a damaged record: there is nothing to
    // count clusters or progress against.
    if (rec.DataSize < 0) {
        LogError(target.FirstBelow(name) + kFailed);
        return 0;
    }
    DiskHandle disk(CurPartition->DriveNo);
    if (!disk.Valid()) return 0;
    FileDone barReset{progressBar, nullptr, true};

    // The record is read again from the drive (through its table where the
    // listing placed it): a record that no longer reads whole has nothing
    // to write.
    std::array<std::uint8_t, kMaxMftRecordSize> record{};
    if (ReadFoundRecord(disk.Handle(), rec.RecordSector, record) != RecordRead::Whole) {
        LogError(target.FirstBelow(name) + kFailed);
        return 0;
    }
    TNtfsStream stream = FindFileData(disk.Handle(), rec.RecordSector, record, TStreamUse::Recovery);
    const std::int64_t owner = FoundRecordNumber(record, rec.RecordSector);
    TNtfsVolumeSource source =
        NtfsSource(disk.Handle(), rec.RecordSector, owner, static_cast<std::int64_t>(RecordBytes(record) / 512));
    source.Progress = [&](std::int64_t written) {
        if (stream.Size > 0)
            SetProgress(progressBar, 100.0 * static_cast<double>(written) / static_cast<double>(stream.Size));
    };
    vt::TFileStream out(target, name, g_behind);
    if (!out.Valid()) {
        LogError(CreateFailure(out));
        return 0;
    }
    switch (WriteNtfsStream(stream, out, source)) {
        case TStreamWrite::Stopped:
            ClearAbort();
            Stopped(out);
            return 1;
        case TStreamWrite::WriteFailed: Finish(out); return 0;
        case TStreamWrite::Done: break;
    }
    // Closed here, not by the stream's end: a close that fails is named.
    // A file that is not whole keeps what could be read, and is named (a
    // record without $DATA leaves an empty file, as the standard engine
    // does).
    Finish(out, stream.Faults != 0 ? &kFailed : nullptr);
    return 0;
}

bool TPhysicalDrive::CrossLinked(const TPhysMidEntry& entry, FatTable& fat) {
    PPartiEntry node = CurPartition;
    if (crossNode_ != node) {
        crossNode_ = node;
        crossBuilt_.clear();
        crossLinked_.clear();
    }
    if (crossBuilt_.insert(entry.Volume).second) {
        // The clusters every present file of the volume needs, along its
        // chain, and every present folder's chain (the root's too), see
        // FatChains.h: a file whose chain runs into a folder's holds its
        // entries. The same directory entry listed twice is one file; a
        // folder is one by its first cluster, however often it is listed,
        // and counts only where a directory was found at that cluster (an
        // entry whose cluster holds a file's data is no folder's claim on it).
        vt::fat::SharedClusters shared;
        std::map<std::tuple<std::uint32_t, std::uint32_t, std::string>, std::size_t> owners;
        std::vector<std::vector<const TPhysMidEntry*>> listings;
        const DataStruc::FatBootLayout& boot = fat.Boot();
        const bool fat32 = boot.FsType == vt::fsFat32;
        const auto clusterBytes = static_cast<std::uint64_t>(boot.SectorsPerCluster) * 512;
        // A folder holds at most 2 MiB of entries.
        const std::size_t folderClusters = std::max<std::size_t>(1, (2u << 20) / clusterBytes);
        auto addChain = [&](std::uint32_t first, std::size_t clusters, std::size_t owner, const TPhysMidEntry* e) {
            if (owner >= listings.size()) listings.resize(owner + 1);
            if (e) listings[owner].push_back(e);
            shared.Add(owner, WalkFatChain(fat, first, clusters).Clusters);
        };
        auto folderOwner = [&](std::uint32_t first) {
            return owners.emplace(std::make_tuple(first, 0u, std::string(1, '/')), owners.size()).first->second;
        };
        std::vector<std::int64_t> found = node->DirSectors;
        std::sort(found.begin(), found.end());
        auto isFolder = [&](std::uint32_t first) {
            const std::int64_t at = boot.DataStart + (static_cast<std::int64_t>(first) - 2) * boot.SectorsPerCluster;
            return std::binary_search(found.begin(), found.end(), at);
        };
        if (fat32 && boot.RootCluster >= 2) addChain(boot.RootCluster, folderClusters, folderOwner(boot.RootCluster), nullptr);
        for (const auto& e : node->FatEntries) {
            if (e->Volume != entry.Volume || e->DirEntry.Name[0] == vt::fat::kDeletedMark) continue;
            const std::uint32_t first = PhysEntryFirstCluster(*e, fat32);
            if (!IsFatFile(e->DirEntry)) {
                if (first >= 2 && isFolder(first)) addChain(first, folderClusters, folderOwner(first), e.get());
                continue;
            }
            const std::uint64_t size = e->DirEntry.FileSize.get();
            if (size == 0) continue;
            const std::string name(e->DirEntry.Name.begin(), e->DirEntry.Name.end());
            const std::size_t owner =
                owners.emplace(std::make_tuple(first, e->DirCluster, name + std::string(e->DirEntry.Ext.begin(), e->DirEntry.Ext.end())),
                               owners.size())
                    .first->second;
            addChain(first, static_cast<std::size_t>((size + clusterBytes - 1) / clusterBytes), owner, e.get());
        }
        for (std::size_t owner : shared.Sharing()) crossLinked_.insert(listings[owner].begin(), listings[owner].end());
    }
    return crossLinked_.contains(&entry);
}

int TPhysicalDrive::RecoverFatFile(const TPhysMidEntry& entry, TFsType kind, const vt::TargetFolder& target,
                                   platform::IProgressBar* progressBar) {
    const std::string name = PhysEntryDisplayName(entry);
    const std::uint32_t size = entry.DirEntry.FileSize.get();
    const std::uint64_t sectors = (static_cast<std::uint64_t>(size) + 511) / 512;
    DiskHandle disk(CurPartition->DriveNo);
    if (!disk.Valid()) return 0;
    FileDone barReset{progressBar, nullptr, true};
    const auto place = PlaceFatEntry(entry, kind);
    // A file with data needs a place for its first cluster: without a
    // cluster size or a cluster 2 the listing cannot tell where it lies.
    if (sectors > 0 && !place) {
        LogError(target.FirstBelow(name) + kFailed);
        return 0;
    }
    // The sector runs the file is read from. Where the volume's boot sector
    // places the FAT, a present file is read along its chain for the
    // clusters its size needs; where the chain breaks, ends early or leads
    // back into itself, the clusters after the last one it gave follow on
    // the disk, the only guess left. A deleted file's chain is gone: it is
    // read as consecutive clusters from its first. Without a FAT to go by,
    // so is every file, and one of more than a cluster is a guess (it may
    // lie in pieces). A file read in part by a guess (a broken chain, a
    // cluster it shares with another file or folder, a cluster of a
    // deleted file that the FAT now gives to one, consecutive clusters
    // without a FAT) is written as read, never longer, and named as failed.
    std::vector<std::pair<std::int64_t, std::uint64_t>> extents;
    bool guessed = false;
    std::uint64_t fromChain = 0;  // sectors the chain gave
    std::size_t chainClusters = 0;
    const DataStruc::FatBootLayout* boot = place ? place->Boot : nullptr;
    if (boot && sectors > 0) {
        FatTable fat(disk.Handle(), disk.Drive(), *boot);
        const std::uint64_t spc = static_cast<std::uint64_t>(boot->SectorsPerCluster);
        const std::uint64_t count = (sectors + spc - 1) / spc;
        const std::uint32_t first = PhysEntryFirstCluster(entry, boot->FsType == vt::fsFat32);
        if (entry.DirEntry.Name[0] != vt::fat::kDeletedMark) {
            const auto chain = WalkFatChain(fat, first, static_cast<std::size_t>(count));
            extents = ChainExtents(*boot, chain.Clusters, sectors);
            fromChain = std::min<std::uint64_t>(chain.Clusters.size() * spc, sectors);
            chainClusters = chain.Clusters.size();
            guessed = chain.Clusters.size() < count || chain.End == ChainEnd::Broken || CrossLinked(entry, fat);
        } else {
            for (std::uint64_t k = 0; k < count && !guessed; ++k) {
                if (((k + 1) & 0x3FFF) == 0) platform::ProcessMessages();
                const auto value = k <= 0xFFFFFFFFu - first ? fat.Entry(first + static_cast<std::uint32_t>(k))
                                                             : std::nullopt;
                guessed = !value || *value != 0;
            }
        }
    }
    if (!boot && place && sectors > static_cast<std::uint64_t>(std::max(place->SectorsPerCluster, 1))) guessed = true;
    if (fromChain < sectors) {
        // Consecutive sectors from the first one the chain did not give; a
        // file whose clusters would reach past its volume is not the file.
        const std::int64_t from = extents.empty()
                                      ? place->Sector
                                      : extents.back().first + static_cast<std::int64_t>(extents.back().second);
        const std::uint64_t rest = sectors - fromChain;
        if (place->Limit > 0 && (from >= place->Limit || static_cast<std::uint64_t>(place->Limit - from) < rest)) {
            // A chain that gave no more than the entry's own first cluster
            // tells nothing the entry does not.
            if (chainClusters <= 1) {
                LogError(target.FirstBelow(name) + kFailed);
                return 0;
            }
            // What the chain gave stays; the rest is not the file's.
            guessed = true;
            if (from < place->Limit) extents.emplace_back(from, static_cast<std::uint64_t>(place->Limit - from));
        } else {
            extents.emplace_back(from, rest);
        }
    }
    std::uint64_t toRead = 0;
    for (const auto& x : extents) toRead += x.second;
    try {
        vt::TFileStream out(target, name, g_behind);
        if (!out.Valid()) {
            LogError(CreateFailure(out));
            return 0;
        }
        platform::PageBuffer buffer(kFatChunkSectors * 512);
        std::uint64_t remaining = toRead;
        for (auto [start, left] : extents) {
            while (left > 0) {
                platform::ProcessMessages();
                SetProgress(progressBar, 100.0 * static_cast<double>(toRead - remaining) / static_cast<double>(toRead));
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFatChunkSectors, left));
                if (!ReadQuietly(disk, start, n, buffer.data())) {
                    // The sectors before the one that fails are the file's
                    // too: they stay, and the file is named as failed (bytes
                    // still in the stream's buffer may not fit either).
                    const std::uint32_t good = ReadUpToFailure(disk, start, n, buffer.data());
                    if (out.Write(buffer.data(), good * 512u) != good * 512u) {
                        Finish(out);
                        return 0;
                    }
                    Finish(out, &kFailed);
                    return 0;
                }
                if (out.Write(buffer.data(), n * 512u) != n * 512u) {
                    Finish(out);
                    return 0;
                }
                start += n;
                left -= n;
                remaining -= n;
                if (Aborted) {
                    // The file is not sized to look whole: the part copied
                    // gets no name at all.
                    ClearAbort();
                    Stopped(out);
                    return 1;
                }
            }
        }
        SetProgress(progressBar, 100);
        // Cuts the surplus of the last sector; a file read in part by a
        // guess is named as failed, and holds what was read.
        out.SetSize(std::min<std::uint64_t>(size, toRead * 512));
        Finish(out, guessed ? &kFailed : nullptr);
    } catch (const std::exception& e) {
        // The part written gets no name.
        LogError(target.FirstBelow(name) + " - " + e.what());
    }
    return 0;
}

int TPhysicalDrive::RecoverFolder(const TPhysMidEntry* entry, TFsType kind, const std::string& targetDir,
                                  platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel) {
    return RecoverFolder(entry, kind, vt::TargetFolder::Open(targetDir), progressBar, statusPanel);
}

int TPhysicalDrive::RecoverFolder(const TPhysMidEntry* entry, TFsType kind, const vt::TargetFolder& target,
                                  platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel) {
    if (!CurPartition || !entry) return 0;
    const bool outermost = recoverPath_.empty();
    if (outermost) {
        recoverVisits_.clear();
        // The found directories, sorted once for the whole tree (and kept
        // for the next folder of a batch): a tree of 100,000 folders looks
        // each up by bisection.
        const auto& found = CurPartition->DirSectors;
        if (sortedDirsNode_ != CurPartition || sortedDirs_.size() != found.size()) {
            sortedDirs_ = found;
            std::sort(sortedDirs_.begin(), sortedDirs_.end());
            sortedDirsNode_ = CurPartition;
        }
    }
    struct PathReset {
        TPhysicalDrive* d;
        bool outermost;
        ~PathReset() {
            if (outermost) {
                d->recoverPath_.clear();
                d->recoverVisits_.clear();
            }
        }
    } reset{this, outermost};
    RecoveryScope scope(*this);
    return RecoverFolderLevel(*entry, kind, &target, progressBar, statusPanel);
}

int TPhysicalDrive::RecoverFolderLevel(const TPhysMidEntry& entry, TFsType kind, const vt::TargetFolder* target,
                                       platform::IProgressBar* progressBar, platform::IStatusPanel* statusPanel,
                                       TFolderContents* skipped) {
    const std::string name = PhysEntryDisplayName(entry);
    std::int32_t first = -1, last = -1;
    const auto sector = FatEntrySector(entry, kind);
    const bool placed = sector.has_value();
    const std::int64_t dirSector = placed ? *sector : 0;
    if (placed) FindFatChildRange(dirSector, first, last);

    vt::TargetFolder newDir;
    if (!skipped) {
        newDir = target->CreateFolder(name);
        if (!newDir.Valid()) {
            // Named with what it holds, and the rest of the tree goes on.
            TFolderContents contents;
            RecoverFolderLevel(entry, kind, nullptr, nullptr, nullptr, &contents);
            LogError(newDir.Below() + kRefused + NotWrittenText(contents));
            return 0;
        }
    }
    // A folder whose directory the scan did not find (its cluster lies
    // where no found directory begins: overwritten, or a FAT32 high word
    // that was cleared) has nothing to write: it is named as failed.
    if (!placed || !std::binary_search(sortedDirs_.begin(), sortedDirs_.end(), dirSector)) {
        if (!skipped) LogError(newDir.Below() + kFailed);
        return 0;
    }
    // A directory with a sector that did not read held more than it lists:
    // what it lists is written, then the folder is named as failed.
    const bool readInPart = CurPartition->DirSectorsReadInPart.contains(dirSector);
    if (first == -1 || last == -1) {
        if (readInPart && !skipped) LogError(newDir.Below() + kFailed);
        return 0;
    }

    // A damaged or reused directory cluster can hold entries that lead back
    // to a folder still being written, or many entries that share one
    // directory: such a folder is created, but its directory is not written
    // into it again.
    if (std::find(recoverPath_.begin(), recoverPath_.end(), dirSector) != recoverPath_.end() ||
        recoverPath_.size() >= kMaxFolderDepth)
        return 0;
    if (++recoverVisits_[dirSector] > kMaxDirectoryVisits) return 0;

    recoverPath_.push_back(dirSector);
    struct Pop {
        std::vector<std::int64_t>& path;
        ~Pop() { path.pop_back(); }
    } pop{recoverPath_};
    int result = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        const TPhysMidEntry* child = CurPartition->FatEntries[static_cast<std::size_t>(i)].get();
        const bool file = IsFatFile(child->DirEntry);
        if (skipped) {
            ++(file ? skipped->files : skipped->folders);
            if (!file) RecoverFolderLevel(*child, kind, nullptr, nullptr, nullptr, skipped);
            continue;
        }
        if (file)
            result = RecoverFileIn(child, kind, newDir, progressBar, statusPanel);
        else
            result = RecoverFolderLevel(*child, kind, &newDir, progressBar, statusPanel);
        if (result == 1) break;
    }
    if (readInPart && !skipped && result != 1) LogError(newDir.Below() + kFailed);
    return result;
}
