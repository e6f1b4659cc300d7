// The standard engine's recovery of a known tree of files (see
// KnownFatTree.h) on a FAT12, FAT16 or FAT32 volume that the input
// damages: one entry of the FAT changed (any cluster, any value), or
// sectors that do not read. The root's files and the folder SUB (its
// small files through the write-behind) are recovered; every file listed
// and not named failed (itself or a folder above it) is there under its
// name with its known bytes, and a file whose own clusters, directories
// and chain the damage did not touch is listed, never named failed and
// whole.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "FatFuzzVolume.h"
#include "KnownFatTree.h"

namespace {

using knownfattree::Volume;

// The files and folders whose recovery the damage may change, and whether
// it touched what all of them share.
struct Touched {
    std::vector<bool> node;
    bool shared = false;
};

void Propagate(const Volume& v, Touched& t) {
    for (std::size_t i = 0; i < v.nodes.size(); ++i)
        if (v.nodes[i].parent >= 0 && t.node[static_cast<std::size_t>(v.nodes[i].parent)]) t.node[i] = true;
}

// One FAT entry changed: the nodes whose chains hold the cluster, and
// those whose clusters another chain now runs into (they are
// cross-linked).
Touched ByEntry(const Volume& v, std::uint32_t damaged) {
    Touched t;
    t.node.assign(v.nodes.size(), false);
    if (damaged < 2 || std::find(v.rootClusters.begin(), v.rootClusters.end(), damaged) != v.rootClusters.end())
        t.shared = true;
    std::vector<std::vector<std::uint32_t>> chains;  // of the nodes, then the root's
    for (const auto& n : v.nodes) chains.push_back(n.clusters);
    chains.push_back(v.rootClusters);
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        const auto& own = v.nodes[i].clusters;
        if (std::find(own.begin(), own.end(), damaged) != own.end()) t.node[i] = true;
    }
    for (std::size_t p = 0; p < chains.size(); ++p) {
        if ((p < v.nodes.size() && v.nodes[p].deleted) || chains[p].empty()) continue;
        std::uint32_t c = chains[p].front();
        for (int step = 0; step < 600 && c >= 2 && c < v.clusterCount + 2; ++step, c = v.Entry(c)) {
            for (std::size_t o = 0; o < v.nodes.size(); ++o) {
                const auto& own = v.nodes[o].clusters;
                if (o != p && std::find(own.begin(), own.end(), c) != own.end()) t.node[o] = true;
            }
            if (p != v.nodes.size() &&
                std::find(v.rootClusters.begin(), v.rootClusters.end(), c) != v.rootClusters.end())
                t.shared = true;
        }
    }
    Propagate(v, t);
    return t;
}

// Unreadable sectors: the nodes with a cluster among them; the boot
// sector, the FAT and the root directory are shared.
Touched ByUnreadable(const Volume& v, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    Touched t;
    t.node.assign(v.nodes.size(), false);
    auto hits = [&](const std::vector<std::uint32_t>& clusters) {
        for (std::uint32_t c : clusters)
            for (const auto& [first, last] : ranges)
                if (first < v.ClusterSector(c) + v.spc && v.ClusterSector(c) <= last) return true;
        return false;
    };
    for (const auto& [first, last] : ranges)
        if (first < v.dataStart) t.shared = true;
    if (hits(v.rootClusters)) t.shared = true;
    for (std::size_t i = 0; i < v.nodes.size(); ++i) t.node[i] = hits(v.nodes[i].clusters);
    Propagate(v, t);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzzvol::QuietBoxes();
    fuzzvol::NoWriteBack();
    const Volume& v = knownfattree::Picked(data[0]);
    Volume damaged = v;  // the layout and, below, the changed bytes
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
    Touched touched;
    if (data[0] & 8) {
        for (std::size_t at = 1; at + 4 <= size && unreadable.size() < 4; at += 4) {
            const std::uint64_t first = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % v.sectors;
            unreadable.emplace_back(first, std::min<std::uint64_t>(first + data[at + 3] % 16, v.sectors - 1));
        }
        touched = ByUnreadable(v, unreadable);
    } else {
        if (size < 7) return 0;
        const std::uint32_t cluster = (data[1] | data[2] << 8) % (v.clusterCount + 2);
        damaged.SetEntry(cluster, data[3] | data[4] << 8 | data[5] << 16 | static_cast<std::uint32_t>(data[6]) << 24);
        touched = ByEntry(damaged, cluster);
    }
    knownfattree::Install(std::move(damaged.disk), unreadable);

    const std::filesystem::path out = knownfattree::Scratch() + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    TUndelete u;
    knownfattree::Result r;
    knownfattree::RecoverTree(u, v, out, r);
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        const auto& n = v.nodes[i];
        if (n.folder) continue;
        const std::string path = v.Path(static_cast<int>(i));
        const bool failed = knownfattree::Named(r.log, knownfattree::kErrorPicture, path);
        const bool untouched = !touched.node[i] && !touched.shared;
        if (untouched && (!r.listed[i] || failed)) __builtin_trap();
        if (!r.listed[i] || failed) continue;
        const std::filesystem::path written = knownfattree::Find(out, path);
        if (written.empty() || knownfattree::Contents(written) != n.bytes) __builtin_trap();
    }
    std::filesystem::remove_all(out);
    return 0;
}
