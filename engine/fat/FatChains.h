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

// How a walk along a cluster chain ended.
enum class ChainEnd {
    EndMark,  // the last cluster walked carries an end mark
    Cap,      // the walk stopped at its cap, neither ended nor broken so far
    Loop,     // the chain leads back to a cluster it named before: the
              // clusters walked are those before the first repeat
    Broken,   // no link to follow: a free, bad or reserved entry, a cluster
              // outside the volume, or a FAT that does not read
};

// What a FAT says follows a cluster: the next one, an end mark, or nothing
// to follow.
struct ChainLink {
    enum class Kind { Next, End, Broken };
    Kind What = Kind::Broken;
    std::uint32_t Next = 0;

    static ChainLink To(std::uint32_t c) { return {Kind::Next, c}; }
    static ChainLink End() { return {Kind::End, 0}; }
    static ChainLink Broken() { return {Kind::Broken, 0}; }
};

struct ChainWalk {
    std::vector<std::uint32_t> Clusters;  // from the first one, as walked
    ChainEnd End = ChainEnd::Broken;
};

// The walk from first along next(cluster) -> ChainLink, at most maxClusters
// long (none when maxClusters is 0). First is walked as given: the caller
// vouches for it, and next() for each cluster it links to. At the cap the
// last cluster's own link is not asked for (a caller that needs it asks
// itself, as its rules want).
template <class Next>
ChainWalk WalkChain(std::uint32_t first, std::size_t maxClusters, Next&& next) {
    ChainWalk walk;
    if (maxClusters == 0) return walk;
    for (std::uint32_t c = first;;) {
        walk.Clusters.push_back(c);
        if (walk.Clusters.size() >= maxClusters) break;
        const ChainLink link = next(c);
        if (link.What == ChainLink::Kind::Broken) return walk;
        if (link.What == ChainLink::Kind::End) {
            walk.End = ChainEnd::EndMark;
            return walk;
        }
        c = link.Next;
    }
    // Each cluster has one successor, so a chain that leads back to a
    // cluster it named goes round for ever and never ends or breaks: only a
    // walk that reached its cap can hold a repeat, and from the first
    // repeat on it only went round again.
    const std::size_t repeat = FirstRepeat(walk.Clusters);
    if (repeat == walk.Clusters.size()) {
        walk.End = ChainEnd::Cap;
    } else {
        walk.Clusters.resize(repeat);
        walk.End = ChainEnd::Loop;
    }
    return walk;
}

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
