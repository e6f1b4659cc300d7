#include "fat/FatBoot.h"

#include <algorithm>
#include <string>

#include "Bytes.h"
#include "TextBytes.h"

using vt::TrimBlanks;

namespace {

// A FAT32 entry holds 28 bits.
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;

bool IsFat(TFsType fs) { return fs == vt::fsFat12 || fs == vt::fsFat16 || fs == vt::fsFat32; }

// Eight characters at the offset, up to the first NUL, lower-cased, with
// characters up to the blank trimmed at both ends.
std::string TypeField(std::span<const std::uint8_t> sector, std::size_t offset) {
    std::string s;
    for (std::size_t i = 0; i < 8 && offset + i < sector.size(); ++i) {
        const std::uint8_t c = sector[offset + i];
        if (c == 0) break;
        s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return TrimBlanks(s);
}

}  // namespace

TFsType DetectFileSystem(std::span<const std::uint8_t> bootSector) {
    const std::string at36 = TypeField(bootSector, 0x36);
    if (at36 == "fat12") return vt::fsFat12;
    if (at36 == "fat16") return vt::fsFat16;
    if (TypeField(bootSector, 0x52) == "fat32") return vt::fsFat32;
    if (TypeField(bootSector, 3) == "ntfs") return vt::fsNtfs;
    return vt::fsUnknown;
}

TFsType DetectFatType(std::span<const std::uint8_t> bootSector) {
    if (bootSector.size() < 512) return vt::fsUnknown;
    const TFsType byString = DetectFileSystem(bootSector);
    if (byString == vt::fsNtfs) return vt::fsUnknown;
    const bool saysFat = byString != vt::fsUnknown || TypeField(bootSector, 0x36) == "fat" ||
                         TypeField(bootSector, 0x52) == "fat";
    const vt::ByteReader b(bootSector);
    const std::uint32_t bytesPerSector = b.U16Or(0x0B), sectorsPerCluster = b.U8Or(0x0D);
    const std::uint32_t reserved = b.U16Or(0x0E), fats = b.U8Or(0x10), rootEntries = b.U16Or(0x11);
    const std::uint32_t media = b.U8Or(0x15);
    const std::uint64_t total = b.U16Or(0x13) ? b.U16Or(0x13) : b.U32Or(0x20);
    const std::uint64_t fatSize = b.U16Or(0x16) ? b.U16Or(0x16) : b.U32Or(0x24);
    const auto powerOfTwo = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    const bool looksFat = (bootSector[0] == 0xEB || bootSector[0] == 0xE9) && bytesPerSector >= 512 &&
                          bytesPerSector <= 4096 && powerOfTwo(bytesPerSector) && powerOfTwo(sectorsPerCluster) &&
                          reserved >= 1 && fats >= 1 && fatSize >= 1 && (media == 0xF0 || media >= 0xF8);
    if (!saysFat && !looksFat) return vt::fsUnknown;
    // The FAT32 layout gives its FAT size at 0x24 only: a FAT12/16 volume
    // has none there. Such a volume is FAT32 whatever its count (as Linux
    // reads it; mkfs.fat makes small ones).
    if (b.U16Or(0x16) == 0 && b.U32Or(0x24) != 0) return vt::fsFat32;
    // The count: data sectors (after the reserved sectors, the FATs and the
    // root's whole sectors) in whole clusters.
    if (bytesPerSector >= 32 && sectorsPerCluster && fats && fatSize) {
        const std::uint64_t rootSectors = (std::uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
        const std::uint64_t meta = reserved + fats * fatSize + rootSectors;
        if (total > meta) {
            const std::uint64_t clusters = (total - meta) / sectorsPerCluster;
            if (clusters < 4085) return vt::fsFat12;
            if (clusters < 65525) return vt::fsFat16;
            // More clusters than FAT16 holds, but without the FAT32 fields:
            // only the string can tell.
            return byString;
        }
    }
    return byString;
}

TFsType DetectVolumeType(std::span<const std::uint8_t> bootSector) {
    // A changed byte in "FAT16   " leaves a volume whose fields all hold.
    return DetectFileSystem(bootSector) == vt::fsNtfs ? vt::fsNtfs : DetectFatType(bootSector);
}

std::uint32_t vt::fat::SectorScale(std::span<const std::uint8_t> sector) {
    const std::uint32_t bytes = vt::ByteReader(sector).U16Or(0x0B);
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096 ? bytes / 512 : 0;
}

bool vt::fat::ExamineFatBoot(std::span<const std::uint8_t> sector, std::int64_t first, std::int64_t nodeEnd,
                               FatBootLayout& layout, TFsType type) {
    const TFsType fs = type != vt::fsUnknown ? type : DetectVolumeType(sector);
    if (!IsFat(fs)) return false;
    vt::ByteReader r(sector);
    // A volume made for sectors of 1024 to 4096 bytes (a 4Kn drive) is laid
    // out here in this drive's 512-byte sectors: every sector field counts
    // k of them. 64 bits: at most 8 x (65535 + 4 x (2^32 - 1) + 2048).
    const std::int64_t k = SectorScale(sector);
    const std::uint32_t clusterSectors = r.U8Or(0x0D), fats = r.U8Or(0x10);
    const std::int64_t reserved = r.U16Or(0x0E) * k;
    const std::uint32_t rootEntries = r.U16Or(0x11);
    const bool fat32 = fs == vt::fsFat32;
    const std::int64_t fatSectors = (fat32 ? r.U32Or(0x24) : r.U16Or(0x16)) * k;
    if (k == 0 || clusterSectors == 0 || (clusterSectors & (clusterSectors - 1)) != 0 || reserved == 0 ||
        fats == 0 || fats > 4 || fatSectors == 0 || fatSectors > 0xFFFFFFFFll ||
        (fat32 ? rootEntries != 0 || r.U16Or(0x16) != 0 : rootEntries == 0))
        return false;
    const std::int64_t spc = clusterSectors * k;
    const std::int64_t volumeSector = 512 * k;
    const auto rootSectors = static_cast<std::uint32_t>(
        fat32 ? 0 : (rootEntries * 32 + volumeSector - 1) / volumeSector * k);
    const std::int64_t rootOffset = reserved + fats * fatSectors;
    const std::int64_t dataOffset = rootOffset + rootSectors;
    // The data area begins in the node: nothing outside the node is read
    // for the volume.
    if (first + dataOffset >= nodeEnd) return false;
    // The clusters are those the FAT names: 12, 16 or 32 bits per entry,
    // clusters 0 and 1 reserved. The total sectors field is not believed
    // over the FAT: a tool that wrote it wrong, or a volume resized after,
    // makes it larger than the FAT can map or smaller than where the files
    // lie, while the FAT's size, placed by the fields the FATs and the root
    // are found by, is what the format gave the volume. The extent is what
    // the FAT maps, cut at the node's end.
    const std::uint64_t bits = fs == vt::fsFat12 ? 12 : fs == vt::fsFat16 ? 16 : 32;
    const std::uint64_t entries = static_cast<std::uint64_t>(fatSectors) * 512 * 8 / bits;
    if (entries < 3) return false;
    const auto clusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries - 2, kFat32Mask - 1));
    // A volume that the FAT's clusters put past the node ends with the node.
    const std::int64_t mapped = dataOffset + static_cast<std::int64_t>(clusters) * spc;
    layout.FsType = fs;
    layout.First = first;
    layout.End = std::min<std::int64_t>(first + mapped, nodeEnd);
    layout.SectorsPerCluster = static_cast<std::int32_t>(spc);
    layout.FatStart = first + reserved;
    layout.FatSectors = static_cast<std::uint32_t>(fatSectors);
    layout.RootStart = first + rootOffset;
    layout.RootSectors = rootSectors;
    layout.DataStart = first + dataOffset;
    layout.Clusters = clusters;
    layout.RootCluster = 0;
    layout.BackupSector = 0;
    layout.Media = r.U8Or(0x15);
    layout.Fats = fats;
    layout.Serial = r.U32Or(fs == vt::fsFat32 ? 0x43 : 0x27);
    if (fat32) {
        layout.RootCluster = r.U32Or(0x2C);
        if (layout.RootCluster < 2 || layout.RootCluster - 2 >= clusters) return false;
        const std::int64_t backup = r.U16Or(0x32) * k;
        if (backup > 0 && backup < reserved) layout.BackupSector = static_cast<std::uint32_t>(backup);
    }
    return true;
}

