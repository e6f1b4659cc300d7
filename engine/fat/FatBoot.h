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

namespace vt::fat {

// How many of this drive's 512-byte sectors one sector of a boot sector's
// volume is: 1, 2, 4 or 8 for 512 to 4096 bytes (a volume made for a 4Kn
// drive counts 4096-byte sectors); 0 for any other size.
std::uint32_t SectorScale(std::span<const std::uint8_t> sector);

// What a FAT boot sector at sector `first` says of its volume, when its
// fields make one: sectors of 512 to 4096 bytes (counted here in 512-byte
// sectors), a power-of-two cluster, a FAT, a root (a fixed region on
// FAT12/16, a cluster on FAT32), and a data area that begins before
// nodeEnd, the end of the node that holds it. The volume's clusters are
// those its FAT maps (its total sectors field may lie either way), cut at
// nodeEnd. Absolute sectors. The FAT type is DetectFatType's unless type
// names one.
struct FatBootLayout {
    TFsType FsType = fsFat16;
    std::int64_t First = 0;
    std::int64_t End = 0;             // past the volume's last sector
    std::int32_t SectorsPerCluster = 0;
    std::int64_t FatStart = 0;        // the first FAT
    std::uint32_t FatSectors = 0;
    std::int64_t RootStart = 0;       // FAT12/16
    std::uint32_t RootSectors = 0;    // FAT12/16
    std::uint32_t RootCluster = 0;    // FAT32
    std::int64_t DataStart = 0;       // cluster 2
    std::uint32_t Clusters = 0;       // clusters 2 to Clusters + 1 exist
    std::uint32_t Serial = 0;
    std::uint32_t BackupSector = 0;   // FAT32: where the boot sector's copy lies
    std::uint8_t Media = 0;
    std::uint32_t Fats = 0;           // copies of the FAT, one after the other
};
bool ExamineFatBoot(std::span<const std::uint8_t> sector, std::int64_t first, std::int64_t nodeEnd,
                    FatBootLayout& layout, TFsType type = fsUnknown);

}  // namespace vt::fat
