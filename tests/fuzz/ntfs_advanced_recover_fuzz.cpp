// The advanced engine's recovery of a known NTFS volume (see
// KnownNtfsVolume.h) that the input damages: sectors that do not read, or
// bytes of its structures changed. The volume is listed as a partition of
// drive 0 and every file recovered on its own; a file the damage did not
// touch comes back whole and is never named failed, under unreadable
// sectors no file that is not named failed lacks a byte of its own, and
// no read leaves the disk.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "advanced/DataStruc.h"
#include "FatFuzzVolume.h"
#include "FuzzDisk.h"
#include "KnownNtfsVolume.h"
#include "Recorders.h"
#include "System.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzvol::QuietBoxes();
    fuzzvol::NoWriteBack();
    const knownntfs::Volume& v = knownntfs::Picked(data[0], true);
    knownntfs::Damage damage = knownntfs::Describe(v, data[0] & 1, data + 1, size - 1);
    const auto sectors = static_cast<std::uint64_t>(v.sectors);
    platform::MachineConfig config;
    platform::PhysicalDriveConfig disk;
    disk.number = 0;
    disk.store = knownntfs::Store(damage);
    config.physical.push_back(disk);
    platform::Machine::Install(config);

    std::vector<knownntfs::Outcome> outcomes(v.files.size());
    TPhysicalDrive drive(fuzzdisk::Geometry(static_cast<std::int64_t>(sectors)));
    TPartiEntry node;
    node.RawEntry.SectorCount.set(static_cast<std::uint32_t>(sectors));
    platform::RecordingEventLog log;
    EventLogView = &log;
    if (drive.ScanPartition(&node, nullptr)) {
        drive.BuildNtfsList(nullptr);
        const std::filesystem::path out = knownntfs::Scratch() + "/out";
        for (const auto& e : node.NtfsEntries) {
            const std::size_t f = knownntfs::FileAt(v, e->RecordSector);
            if (f == v.files.size() || !IsNtfsFile(e.get())) continue;
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            log.rows.clear();
            platform::DeviceTrace::Clear();
            platform::DeviceTrace::Enable(true);
            drive.RecoverFile(e.get(), vt::fsNtfs, out.string(), nullptr, nullptr);
            platform::DeviceTrace::Enable(false);
            for (const auto& r : platform::DeviceTrace::Requests())
                if (r.code == 0 && r.offset + r.length > sectors * 512) __builtin_trap();
            knownntfs::Outcome& o = outcomes[f];
            o.listed = true;
            o.failed = std::any_of(log.rows.begin(), log.rows.end(), [](const auto& r) { return r.imageIndex == kLogError; });
            o.written = knownntfs::WrittenFile(out.string());
        }
        std::filesystem::remove_all(out);
    }
    EventLogView = nullptr;
    knownntfs::Judge(v, damage, outcomes);
    return 0;
}
