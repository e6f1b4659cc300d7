// Does this boot sector describe its volume? The one answer both engines
// act on: the evidence the volume itself holds about a layout (where its
// FAT begins, whether its copies agree, whether its root's folders and
// files lie where the cluster size puts them), gathered once, and one
// policy that reads it.
//
// A healthy volume of any shape a format makes passes: a field is
// distrusted only where the volume contradicts it. A few FAT entries that
// differ between the copies are what a crash leaves and no reason to
// distrust; a FAT larger than its clusters need is what mkfs.fat makes when
// it pads the FAT to whole clusters, and no evidence either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "fat/FatBoot.h"

namespace vt::fat {

// Reads count 512-byte sectors of the drive from sector on (the layout's
// numbering) into out, as one request; false when they do not all read.
using SectorReader = std::function<bool(std::int64_t sector, std::uint32_t count, std::uint8_t* out)>;

struct BootEvidence {
    // The first FAT begins with the media byte (and ones) where the
    // reserved sectors put it.
    bool FatBegins = false;
    // The next copy of the FAT begins where the FAT's size puts it and
    // agrees with the first but for a few bytes (one FAT: trivially).
    bool CopyAgrees = false;
    // One more copy of the FAT follows the last one the FAT count names:
    // the count is short, and the data area lies further on.
    bool ExtraCopy = false;
    // Folders of the root whose first cluster begins with their "." or ".."
    // entry where the layout puts it, and those where it does not.
    std::size_t FoldersPlaced = 0, FoldersMisplaced = 0;
    // Root files of more than one cluster whose chain holds as many
    // clusters as their size needs, and those whose chain holds more or
    // fewer before its end mark.
    std::size_t FilesFit = 0, FilesMisfit = 0;

    // The layout's FAT lies where it says, and the volume does not
    // contradict its fields: a damaged file chain or a folder whose cluster
    // now holds other data is one entry's damage, not the layout's, so the
    // root's entries contradict a layout only when at least two of them do
    // and more of them do than fit it.
    bool Holds() const { return FatBegins && CopyAgrees && !ExtraCopy && !Contradicted(); }
    bool Contradicted() const {
        const std::size_t against = FoldersMisplaced + FilesMisfit, for_ = FoldersPlaced + FilesFit;
        return against >= 2 && against > for_;
    }
    // Something on the volume confirms the cluster size and the data area
    // (a folder or a file chain), beyond the FAT's place.
    bool Confirmed() const { return FoldersPlaced > 0 || FilesFit > 0; }
};

// Gathers the evidence for layouts of one volume, reading each sector once.
class BootCheck {
public:
    explicit BootCheck(SectorReader read) : read_(std::move(read)) {}
    BootEvidence Gather(const FatBootLayout& layout);
    // The first FAT begins as a FAT does: the media byte in cluster 0's
    // entry and ones in the rest of it (FAT32: 28 bits of them).
    static bool BeginsAsFat(std::span<const std::uint8_t, 512> sector, const FatBootLayout& layout);
    // Two sectors of FAT copies agree when they differ in a few bytes only.
    static bool CopiesAgree(std::span<const std::uint8_t, 512> a, std::span<const std::uint8_t, 512> b);
    // The "." entry of a directory found at sector names the directory's
    // own cluster (low and high words): the layout places it when it puts
    // that cluster there, as it does when the layout is the volume's own.
    static bool PlacesFolder(const FatBootLayout& layout, std::int64_t sector, std::uint32_t low, std::uint32_t high);
    // The media bytes a FAT can begin with.
    static bool IsMediaByte(std::uint8_t m) { return m == 0xF0 || m >= 0xF8; }

    // What a damaged boot sector's mender asks the volume. Where the first
    // FAT begins when the reserved sectors do not say: the first of the
    // sectors first + k, first + 2k ... (fewer than `most` of them) that
    // begins as a FAT does, whatever its media byte; its count from first.
    std::optional<std::uint16_t> FindFatStart(std::int64_t first, std::int64_t k, std::uint16_t most);
    // The FAT's size (in sectors of k) by where its copy begins: the first
    // sector after fatStart, at most `most` of ours on, that agrees with
    // the FAT's first.
    std::optional<std::uint32_t> CopyDistance(std::int64_t fatStart, std::int64_t k, std::int64_t most);
    // A sector, through the cache; null when it does not read.
    const std::array<std::uint8_t, 512>* Sector(std::int64_t sector);

private:
    std::optional<std::uint32_t> FatEntry(const FatBootLayout& l, std::uint32_t cluster);
    void CheckRoot(const FatBootLayout& l, BootEvidence& e);

    SectorReader read_;
    std::map<std::int64_t, std::optional<std::array<std::uint8_t, 512>>> cache_;
};

}  // namespace vt::fat
