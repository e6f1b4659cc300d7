// What both engines conclude from the cluster chains they walk through a
// FAT: where a chain loops, and which chains share clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Bytes.h"
#include "fat/FatBoot.h"

namespace vt::fat {

// One FAT entry per variant, the one decoder both engines (and the boot
// check) read FAT entries with: cluster c's entry lies at byte
// c * Num / Den of the FAT and is read from Bytes bytes (a FAT12 entry of
// an odd cluster is the high 12 bits of its word); Mask keeps its bits
// (FAT32: the top 4 are reserved, and systems leave them set). Bad is the
// bad-cluster mark; every value above it ends a chain.
struct EntryLayout {
    std::uint32_t Num, Den;
    std::uint32_t Bytes;
    std::uint32_t Mask;
    std::uint32_t Bad;

    std::uint64_t Offset(std::uint32_t c) const { return std::uint64_t{c} * Num / Den; }
    // The entry of cluster c from its Bytes bytes at p.
    std::uint32_t Decode(const std::uint8_t* p, std::uint32_t c) const {
        std::uint32_t v = Bytes == 4 ? vt::LoadLe32(p) : vt::LoadLe16(p);
        if (Num == 3 && (c & 1)) v >>= 4;
        return v & Mask;
    }
    bool IsEnd(std::uint32_t value) const { return value > Bad; }
    bool IsBad(std::uint32_t value) const { return value == Bad; }
};

// The layout of a FAT12, FAT16 or FAT32 volume's entries (any other type
// is read as FAT32).
const EntryLayout& EntryLayoutOf(TFsType type);

// The place of the first cluster that a walk met before (the walk's size
// when none did): from there on a looping chain only goes round again.
std::size_t FirstRepeat(std::span<const std::uint32_t> clusters);

// Which chains of a volume share clusters. A cluster belongs to one file or
// folder: where two chains name the same one (a crash between the writes
// of a FAT, fsck's "cross-linked"), at least one of them holds the other's
// bytes there, and neither can be trusted.
class SharedClusters {
public:
    // The clusters of one chain, as walked; Owner names the file or folder
    // (the same directory entry listed twice is one owner, and never shares
    // with itself).
    void Add(std::size_t owner, std::span<const std::uint32_t> clusters);
    // The owners of which a cluster is also another owner's, ascending and
    // each once.
    std::vector<std::size_t> Sharing();

private:
    struct Run {
        std::uint64_t First, End;  // clusters [First, End)
        std::size_t Owner;
    };
    std::vector<Run> runs_;
};

}  // namespace vt::fat
