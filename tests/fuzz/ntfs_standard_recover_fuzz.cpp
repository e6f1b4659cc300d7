// The standard engine's recovery of a known NTFS volume (see
// KnownNtfsVolume.h) that the input damages: sectors that do not read, or
// bytes of its structures changed. Every file is recovered on its own; a
// file the damage did not touch comes back whole and is never named
// failed, and under unreadable sectors no file that is not named failed
// lacks a byte of its own.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "standard/DiskParam.h"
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
        // The folder, through the folder recovery (its files go through
        // the write-behind): each of its files the engine listed there is
        // under its name, whole, or named failed (itself or the folder).
        for (const auto& e : u.Current->NtfsEntries) {
            if (IsNtfsFile(e.get()) || e->RecordSector != v.RecordSector(knownntfs::kFolderRecord)) continue;
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            log.rows.clear();
            u.RecoverFolder(e.get(), "Folder", out.string(), nullptr, &log);
            for (std::size_t f = 0; f < v.files.size(); ++f) {
                if (!v.files[f].inFolder || !outcomes[f].listed) continue;
                const std::string path = "Folder/" + v.files[f].name;
                const bool named = fuzzdisk::Named(log, kErrorPicture, path);
                const bool untouched = !damage.touched[f] && !damage.shared;
                const std::filesystem::path written = out / "Folder" / v.files[f].name;
                if (untouched && named) __builtin_trap();
                if (named) continue;
                if (!std::filesystem::exists(written)) {
                    // Not there and not named: a failure passed for success,
                    // unless the damage moved the file out of the folder.
                    if (untouched) __builtin_trap();
                    continue;
                }
                if ((untouched || damage.detectable) && knownntfs::Contents(written) != v.files[f].bytes)
                    __builtin_trap();
            }
        }
        std::filesystem::remove_all(out);
    }
    knownntfs::Judge(v, damage, outcomes);
    return 0;
}
