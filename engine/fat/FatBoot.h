// What a boot sector says its volume is: FAT12, FAT16, FAT32 or NTFS.
#pragma once

#include <cstdint>
#include <span>

namespace vt {

// A volume's file system, from its boot sector.
enum TFsType : std::uint8_t { fsFat12 = 0, fsFat16 = 1, fsFat32 = 2, fsNtfs = 3, fsUnknown = 255 };

}  // namespace vt

using vt::TFsType;

// Recognises FAT12, FAT16, FAT32 and NTFS by the type fields of a boot
// sector (512 bytes); nothing else of the sector is examined.
TFsType DetectFileSystem(std::span<const std::uint8_t> bootSector);

// The FAT type of a boot sector as the FAT definition decides it, by the
// count of its data clusters: fewer than 4085 FAT12, fewer than 65525
// FAT16, else FAT32. The sector is a FAT boot sector when its type string
// says FAT (or FAT12/16/32) or, whatever the string, when it begins with a
// jump and holds a BPB a FAT volume can have; the string's type decides
// only where the count cannot be computed. fsUnknown for anything else.
TFsType DetectFatType(std::span<const std::uint8_t> bootSector);
// NTFS by its type string, a FAT volume by DetectFatType: what both engines
// take a boot sector for.
TFsType DetectVolumeType(std::span<const std::uint8_t> bootSector);
