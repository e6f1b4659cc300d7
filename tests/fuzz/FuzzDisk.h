// A mutated disk for the fuzz targets of the advanced engine: the input,
// padded to whole sectors, installed as physical drive 0 in memory.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MachineProfile.h"
#include "Recorders.h"
#include "advanced/DataStruc.h"

namespace fuzzdisk {

// Installs the bytes as physical drive 0 and returns its sector count.
inline std::uint32_t InstallDisk(std::vector<std::uint8_t> bytes, std::size_t extraSectors = 0) {
    bytes.resize((bytes.size() + 511) / 512 * 512 + extraSectors * 512);
    const auto sectors = static_cast<std::uint32_t>(bytes.size() / 512);
    platform::MachineConfig config;
    platform::PhysicalDriveConfig p;
    p.number = 0;
    p.store = platform::BackingStore::FromMemory(std::move(bytes));
    config.physical.push_back(p);
    platform::Machine::Install(std::move(config));
    return sectors;
}

// The geometry of drive 0 with the sector total given.
inline TDriveGeometry Geometry(std::int64_t totalSectors) {
    TDriveGeometry g;
    g.DriveNo = 0;
    g.Geometry.SectorsPerTrack = 63;
    g.Geometry.BytesPerSector = 512;
    g.TotalSectors = totalSectors;
    return g;
}

// A folder of the target's own under the temporary folder, made at the
// first call, for the files its recoveries write.
inline const std::string& Scratch(const char* tag) {
    static const std::string dir = [tag] {
        std::string t = (std::filesystem::temp_directory_path() / (std::string("vt-") + tag + "-XXXXXX")).string();
        return std::string(mkdtemp(t.data()));
    }();
    return dir;
}

inline bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Whether a line of the log with the picture names the path (below the
// folder chosen, without regard to case) or a folder above it.
inline bool Named(const platform::RecordingEventLog& log, int picture, const std::string& path) {
    for (const auto& r : log.rows) {
        if (r.imageIndex != picture) continue;
        const std::string shown = r.caption.substr(0, r.caption.find(':'));
        if (SameName(shown, path) || (shown.size() < path.size() && path[shown.size()] == '/' &&
                                      SameName(shown, path.substr(0, shown.size()))))
            return true;
    }
    return false;
}

}  // namespace fuzzdisk
