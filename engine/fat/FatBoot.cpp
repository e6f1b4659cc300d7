#include "fat/FatBoot.h"

#include <string>

#include "Bytes.h"
#include "TextBytes.h"

using vt::TrimBlanks;

namespace {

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
