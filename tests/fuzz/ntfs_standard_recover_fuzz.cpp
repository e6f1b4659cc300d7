// The standard engine's recovery of a known NTFS volume (see
// KnownNtfsVolume.h) that the input damages: sectors that do not read, or
// bytes of its structures changed. Every file is recovered on its own; a
// file the damage did not touch comes back whole and is never named
// failed, and under unreadable sectors no file that is not named failed
// lacks a byte of its own.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "DiskParam.h"
#include "FatFuzzVolume.h"
#include "KnownNtfsVolume.h"
#include "Recorders.h"

namespace {

constexpr int kErrorPicture = 2;  // of the standard window's log

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzvol::QuietBoxes();
    fuzzvol::NoWriteBack();
    // The engine opens volumes of 1024-byte records only.
    const knownntfs::Volume& v = knownntfs::Picked(data[0], false);
    knownntfs::Damage damage = knownntfs::Describe(v, data[0] & 1, data + 1, size - 1);
    platform::MachineConfig config;
    platform::LogicalDriveConfig drive;
    drive.letter = 'C';
    drive.store = knownntfs::Store(damage);
    config.logical.push_back(drive);
    platform::Machine::Install(config);

    std::vector<knownntfs::Outcome> outcomes(v.files.size());
    TUndelete u;
    if (!u.Drives.empty() && u.OpenDrive(u.Drives.front().get(), false, nullptr, nullptr)) {
        const std::filesystem::path out = knownntfs::Scratch() + "/out";
        platform::RecordingEventLog log;
        for (const auto& e : u.Current->NtfsEntries) {
            const std::size_t f = knownntfs::FileAt(v, e->RecordSector);
            if (f == v.files.size() || !IsNtfsFile(e.get())) continue;
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            log.rows.clear();
            u.RecoverFileReported(e.get(), "file.bin", out.string(), nullptr, &log);
            knownntfs::Outcome& o = outcomes[f];
            o.listed = true;
            o.failed = std::any_of(log.rows.begin(), log.rows.end(), [](const auto& r) { return r.imageIndex == kErrorPicture; });
            o.written = knownntfs::WrittenFile(out.string());
        }
        std::filesystem::remove_all(out);
    }
    knownntfs::Judge(v, damage, outcomes);
    return 0;
}
