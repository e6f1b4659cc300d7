// A FAT12, FAT16 or FAT32 volume built in memory from a known tree of
// files, for the fuzz targets that recover it through the standard
// engine's folder recovery (whose small files go through the write-behind):
// in the root a few files (one with a long name) beside a deleted one, and
// the folder SUB with forty files, a file larger than the write-behind
// takes, and the folder DEEP with two files (one empty). SUB's directory
// spans two or three clusters where they have one or two sectors. The
// tree's clusters lie in a fixed shuffled order, so each file and
// directory lies in pieces, and every byte a file holds differs from the
// bytes at its place in every other file: a file read from the wrong
// clusters is told from the right one.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "standard/DiskParam.h"
#include "FuzzDisk.h"
#include "MachineProfile.h"
#include "Recorders.h"

namespace knownfattree {

inline std::uint8_t FileByte(std::uint32_t id, std::uint64_t offset) {
    const std::uint64_t x = (offset + 1) * 0x9E3779B1u ^ (id + 1) * 0x85EBCA77u;
    return static_cast<std::uint8_t>((x >> 11) ^ (x >> 23) ^ id);
}

struct Node {
    std::string name;          // as the tree shows it (a long name where it has one)
    std::string shortName;     // the 11 bytes of its entry
    int parent = -1;           // index of its folder; -1: the root
    bool folder = false;
    bool deleted = false;
    std::uint32_t size = 0;
    std::vector<std::uint32_t> clusters;
    std::vector<std::uint8_t> bytes;
};

struct Volume {
    TFsType type = vt::fsFat12;
    std::uint32_t spc = 1;
    std::uint32_t sectors = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t rootSectors = 0;  // FAT12/16: the fixed root's
    std::uint32_t dataStart = 0;    // sector of cluster 2
    std::uint32_t clusterCount = 0;
    std::vector<std::uint8_t> disk;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> rootClusters;  // FAT32

    std::uint32_t ClusterBytes() const { return spc * 512; }
    std::uint32_t ClusterSector(std::uint32_t c) const { return dataStart + (c - 2) * spc; }
    // The path below the root, folders joined by '/'.
    std::string Path(int n) const {
        return nodes[n].parent < 0 ? nodes[n].name : Path(nodes[n].parent) + "/" + nodes[n].name;
    }
    std::uint32_t Entry(std::uint32_t c) const {
        if (type == vt::fsFat12) {
            const std::size_t at = 512 + c * 3 / 2;
            const std::uint32_t w = disk[at] | disk[at + 1] << 8;
            return c & 1 ? w >> 4 : w & 0xFFF;
        }
        if (type == vt::fsFat16) return disk[512 + c * 2] | disk[512 + c * 2 + 1] << 8;
        const std::size_t at = 512 + c * 4;
        return (disk[at] | disk[at + 1] << 8 | disk[at + 2] << 16 | static_cast<std::uint32_t>(disk[at + 3]) << 24) &
               0x0FFFFFFF;
    }
    void SetEntry(std::uint32_t c, std::uint32_t v) {
        if (type == vt::fsFat12) {
            const std::size_t at = 512 + c * 3 / 2;
            std::uint32_t w = disk[at] | disk[at + 1] << 8;
            w = c & 1 ? (w & 0x000F) | (v & 0xFFF) << 4 : (w & 0xF000) | (v & 0xFFF);
            disk[at] = static_cast<std::uint8_t>(w), disk[at + 1] = static_cast<std::uint8_t>(w >> 8);
        } else if (type == vt::fsFat16) {
            disk[512 + c * 2] = static_cast<std::uint8_t>(v), disk[512 + c * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            for (int k = 0; k < 4; ++k) disk[512 + c * 4 + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    }
    std::uint32_t EndMark() const { return type == vt::fsFat12 ? 0xFFF : type == vt::fsFat16 ? 0xFFFF : 0x0FFFFFFF; }
};

namespace detail {

inline void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint8_t Checksum(const std::string& name11) {
    std::uint8_t sum = 0;
    for (char c : name11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
    return sum;
}

// The entries of one directory: long-name pieces, then the short entry.
inline void AddEntries(std::vector<std::uint8_t>& dir, const Node& n, std::uint32_t firstCluster) {
    if (n.name.size() > 12 || n.name.find(' ') != std::string::npos) {
        const std::size_t pieces = (n.name.size() + 12) / 13;
        for (std::size_t p = pieces; p-- > 0;) {
            std::vector<std::uint8_t> e(32, 0);
            e[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
            e[11] = 0x0F;
            e[13] = Checksum(n.shortName);
            static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (std::size_t k = 0; k < 13; ++k) {
                const std::size_t i = p * 13 + k;
                const std::uint16_t c = i < n.name.size() ? static_cast<std::uint8_t>(n.name[i]) : i == n.name.size() ? 0 : 0xFFFF;
                Put(e, kAt[k], c, 2);
            }
            if (n.deleted) e[0] = vt::fat::kDeletedMark;
            dir.insert(dir.end(), e.begin(), e.end());
        }
    }
    std::vector<std::uint8_t> e(32, 0);
    std::memcpy(e.data(), n.shortName.data(), 11);
    if (n.deleted) e[0] = vt::fat::kDeletedMark;
    e[11] = n.folder ? 0x10 : 0x20;
    Put(e, 0x14, firstCluster >> 16, 2);
    Put(e, 0x1A, firstCluster & 0xFFFF, 2);
    Put(e, 0x1C, n.folder ? 0 : n.size, 4);
    dir.insert(dir.end(), e.begin(), e.end());
}

inline std::vector<std::uint8_t> DotEntry(const char* name11, std::uint32_t cluster) {
    std::vector<std::uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = 0x10;
    Put(e, 0x14, cluster >> 16, 2);
    Put(e, 0x1A, cluster & 0xFFFF, 2);
    return e;
}

}  // namespace detail

// Builds the tree on a volume of the type with spc sectors a cluster.
inline Volume Build(TFsType type, std::uint32_t spc) {
    Volume v;
    v.type = type;
    v.spc = spc;
    const std::uint32_t cb = v.ClusterBytes();
    // FAT16 needs 4085 clusters at least; the others are small.
    v.clusterCount = type == vt::fsFat16 ? 4200 : 700;
    const std::uint32_t width = type == vt::fsFat12 ? 3 : type == vt::fsFat16 ? 4 : 8;  // nibbles an entry
    v.fatSectors = ((v.clusterCount + 2) * width / 2 + 511) / 512;
    v.rootSectors = type == vt::fsFat32 ? 0 : 4;  // 64 entries
    v.dataStart = 1 + v.fatSectors + v.rootSectors;
    v.sectors = v.dataStart + v.clusterCount * spc;
    v.disk.assign(static_cast<std::size_t>(v.sectors) * 512, 0);
    for (std::size_t i = v.dataStart * 512u; i < v.disk.size(); ++i) v.disk[i] = FileByte(999, i);

    // The tree.
    auto add = [&](std::string name, std::string shortName, int parent, bool folder, std::uint32_t size,
                   bool deleted = false) {
        Node n;
        n.name = std::move(name);
        n.shortName = std::move(shortName);
        n.parent = parent;
        n.folder = folder;
        n.size = size;
        n.deleted = deleted;
        v.nodes.push_back(std::move(n));
        return static_cast<int>(v.nodes.size()) - 1;
    };
    add("R0.BIN", "R0      BIN", -1, false, 3 * cb - 100);
    add("R1.BIN", "R1      BIN", -1, false, cb - 1);
    add("Long file name.txt", "LONGFI~1TXT", -1, false, 2 * cb + 17);
    const int sub = add("SUB", "SUB        ", -1, true, 0);
    add("R9.BIN", "R9      BIN", -1, false, 2 * cb - 9, true);
    for (int i = 0; i < 40; ++i) {
        const std::string n = "F" + std::string(1, static_cast<char>('0' + i / 10)) + static_cast<char>('0' + i % 10);
        add(n + ".BIN", n + "     BIN", sub, false, static_cast<std::uint32_t>(1 + i % 3) * cb - static_cast<std::uint32_t>(i * 7 % cb));
    }
    add("BIG.BIN", "BIG     BIN", sub, false, 140 * 1024 + 33);
    const int deep = add("DEEP", "DEEP       ", sub, true, 0);
    add("D0.BIN", "D0      BIN", deep, false, 2 * cb - 300);
    add("D1.BIN", "D1      BIN", deep, false, 0);

    // Directory sizes: a folder's entries (with "." and ".."), in clusters.
    auto entriesOf = [&](int folder) {
        std::size_t n = folder < 0 ? 0 : 2;
        for (const Node& c : v.nodes)
            if (c.parent == folder) n += 1 + ((c.name.size() > 12 || c.name.find(' ') != std::string::npos) ? (c.name.size() + 12) / 13 : 0);
        return n;
    };
    // Clusters handed out in a fixed shuffled order of the first ones; the
    // deleted file keeps two clusters side by side (a recovery of a
    // deleted file takes them so).
    std::vector<std::uint32_t> order;
    std::uint32_t need = 0;
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        Node& n = v.nodes[i];
        if (n.deleted) continue;
        const std::uint32_t bytes = n.folder ? static_cast<std::uint32_t>(entriesOf(static_cast<int>(i)) * 32) : n.size;
        need += (bytes + cb - 1) / cb;
    }
    if (type == vt::fsFat32) need += (static_cast<std::uint32_t>(entriesOf(-1) * 32) + cb - 1) / cb;
    const std::uint32_t firstFree = 2;
    for (std::uint32_t c = firstFree; c < firstFree + need + need / 4; ++c) order.push_back(c);
    std::uint64_t seed = 12345;
    for (std::size_t i = order.size(); i > 1; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(order[i - 1], order[static_cast<std::size_t>((seed >> 33) % i)]);
    }
    std::size_t nextIndex = 0;
    auto takeClusters = [&](std::uint32_t count) {
        std::vector<std::uint32_t> out(order.begin() + nextIndex, order.begin() + nextIndex + count);
        nextIndex += count;
        return out;
    };
    const std::uint32_t deletedFirst = firstFree + need + need / 4;  // after every used one
    std::vector<std::uint32_t>& rootClusters = v.rootClusters;
    if (type == vt::fsFat32) rootClusters = takeClusters((static_cast<std::uint32_t>(entriesOf(-1) * 32) + cb - 1) / cb);
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        Node& n = v.nodes[i];
        const std::uint32_t bytes = n.folder ? static_cast<std::uint32_t>(entriesOf(static_cast<int>(i)) * 32) : n.size;
        const std::uint32_t count = (bytes + cb - 1) / cb;
        if (n.deleted) {
            for (std::uint32_t k = 0; k < count; ++k) n.clusters.push_back(deletedFirst + k);
        } else {
            n.clusters = takeClusters(count);
        }
    }
    // The FAT: media and end marks, the chains (the deleted file's free).
    v.SetEntry(0, v.EndMark() & 0xFFFFFFF8u);
    v.SetEntry(1, v.EndMark());
    auto chain = [&](const std::vector<std::uint32_t>& cs) {
        for (std::size_t k = 0; k < cs.size(); ++k) v.SetEntry(cs[k], k + 1 < cs.size() ? cs[k + 1] : v.EndMark());
    };
    chain(rootClusters);
    for (const Node& n : v.nodes)
        if (!n.deleted) chain(n.clusters);
    // The files' bytes.
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        Node& n = v.nodes[i];
        if (n.folder) continue;
        n.bytes.resize(n.size);
        for (std::uint32_t o = 0; o < n.size; ++o) n.bytes[o] = FileByte(static_cast<std::uint32_t>(i), o);
        for (std::uint32_t o = 0; o < n.size; ++o)
            v.disk[static_cast<std::size_t>(v.ClusterSector(n.clusters[o / cb])) * 512 + o % cb] = n.bytes[o];
    }
    // The directories.
    auto writeDir = [&](int folder, const std::vector<std::uint32_t>& cs) {
        std::vector<std::uint8_t> dir;
        if (folder >= 0) {
            const Node& f = v.nodes[static_cast<std::size_t>(folder)];
            const std::uint32_t up = f.parent < 0 ? 0 : v.nodes[static_cast<std::size_t>(f.parent)].clusters.front();
            for (const auto& e : {detail::DotEntry(".          ", f.clusters.front()), detail::DotEntry("..         ", up)})
                dir.insert(dir.end(), e.begin(), e.end());
        }
        for (const Node& c : v.nodes)
            if (c.parent == folder) detail::AddEntries(dir, c, c.size || c.folder ? c.clusters.empty() ? 0 : c.clusters.front() : 0);
        if (cs.empty()) {  // the fixed root
            dir.resize(v.rootSectors * 512u, 0);
            std::copy(dir.begin(), dir.end(), v.disk.begin() + (1 + v.fatSectors) * 512);
            return;
        }
        dir.resize(cs.size() * cb, 0);
        for (std::size_t k = 0; k < cs.size(); ++k)
            std::copy(dir.begin() + k * cb, dir.begin() + (k + 1) * cb, v.disk.begin() + v.ClusterSector(cs[k]) * 512);
    };
    writeDir(-1, rootClusters);
    for (std::size_t i = 0; i < v.nodes.size(); ++i)
        if (v.nodes[i].folder) writeDir(static_cast<int>(i), v.nodes[i].clusters);

    // The boot sector.
    std::vector<std::uint8_t>& b = v.disk;
    std::fill(b.begin(), b.begin() + 512, 0);
    b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
    std::memcpy(&b[3], "MSWIN4.1", 8);
    detail::Put(b, 0x0B, 512, 2);
    b[0x0D] = static_cast<std::uint8_t>(spc);
    detail::Put(b, 0x0E, 1, 2);
    b[0x10] = 1;
    b[0x15] = 0xF8;
    detail::Put(b, 0x18, 63, 2);
    detail::Put(b, 0x1A, 255, 2);
    detail::Put(b, 0x20, v.sectors, 4);
    if (type == vt::fsFat32) {
        detail::Put(b, 0x24, v.fatSectors, 4);
        detail::Put(b, 0x2C, rootClusters.front(), 4);
        b[0x42] = 0x29;
        std::memcpy(&b[0x47], "NO NAME    FAT32   ", 19);
    } else {
        detail::Put(b, 0x11, v.rootSectors * 16, 2);
        detail::Put(b, 0x16, v.fatSectors, 2);
        b[0x26] = 0x29;
        std::memcpy(&b[0x2B], type == vt::fsFat12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
    }
    detail::Put(b, 510, 0xAA55, 2);
    return v;
}

// The volumes, built once each: FAT12 with clusters of 1, 2 or 4 sectors,
// FAT16 with clusters of one, FAT32 with clusters of 1, 2 or 4.
inline const Volume& Picked(std::uint8_t pick) {
    static std::deque<std::pair<int, Volume>> built;
    static constexpr TFsType kType[] = {vt::fsFat12, vt::fsFat12, vt::fsFat12, vt::fsFat16,
                                        vt::fsFat32, vt::fsFat32, vt::fsFat32, vt::fsFat12};
    static constexpr std::uint32_t kSpc[] = {1, 2, 4, 1, 1, 2, 4, 1};
    const int key = pick % 8;
    for (const auto& [k, v] : built)
        if (k == key) return v;
    built.emplace_back(key, Build(kType[key], kSpc[key]));
    return built.back().second;
}

// Installs the bytes as drive C: with the unreadable sectors (first, last).
inline void Install(std::vector<std::uint8_t> bytes,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& unreadable = {}) {
    platform::MachineConfig config;
    platform::LogicalDriveConfig d;
    d.letter = 'C';
    d.store = platform::BackingStore::FromMemory(std::move(bytes));
    for (const auto& [first, last] : unreadable) d.store->unreadable.push_back({first, last - first + 1});
    config.logical.push_back(d);
    platform::Machine::Install(config);
}

using fuzzdisk::SameName;

// Which node of the tree a listed entry is: by its short name (the first
// byte aside: a deleted entry's is lost) and the node of its folder; -1
// for an entry the tree does not hold.
inline int NodeOf(const Volume& v, const TMidEntry* e) {
    const int parent = e->Parent ? NodeOf(v, e->Parent) : -1;
    if (e->Parent && parent < 0) return -1;
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        const Node& n = v.nodes[i];
        if (n.parent != parent || n.deleted != (e->Status == 1 && !e->Parent)) continue;
        bool same = true;
        for (std::size_t k = 1; k < 11 && same; ++k)
            same = std::toupper(static_cast<unsigned char>(e->DirEntry.Name[k])) == static_cast<unsigned char>(n.shortName[k]);
        if (same && (n.deleted || std::toupper(static_cast<unsigned char>(e->DirEntry.Name[0])) ==
                                      static_cast<unsigned char>(n.shortName[0])))
            return static_cast<int>(i);
    }
    return -1;
}

// The file at a path below `dir`, each part matched without regard to case.
inline std::filesystem::path Find(const std::filesystem::path& dir, const std::string& path) {
    std::filesystem::path at = dir;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        std::filesystem::path found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(at, ec))
            if (SameName(e.path().filename().string(), part)) found = e.path();
        if (found.empty()) return {};
        at = found;
        if (slash == std::string::npos) return at;
        from = slash + 1;
    }
}

inline std::vector<std::uint8_t> Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using fuzzdisk::Named;

inline const std::string& Scratch() { return fuzzdisk::Scratch("known-fat-tree"); }

// What the standard engine made of the tree: each root entry recovered
// into `out` on its own (SUB through the folder recovery), and for each
// node whether it was listed.
struct Result {
    std::vector<bool> listed;
    platform::RecordingEventLog log;
};

constexpr int kErrorPicture = 2;  // of the standard window's log

inline void RecoverTree(TUndelete& u, const Volume& v, const std::filesystem::path& out, Result& r) {
    r.listed.assign(v.nodes.size(), false);
    if (u.Drives.empty() || !u.OpenDrive(u.Drives.front().get(), false, nullptr, nullptr)) return;
    for (const auto& e : u.Current->Entries) {
        const int n = NodeOf(v, e.get());
        if (n >= 0) r.listed[static_cast<std::size_t>(n)] = true;
    }
    for (const auto& e : u.Current->Entries) {
        if (e->Parent) continue;
        const int n = NodeOf(v, e.get());
        if (n < 0) continue;
        const Node& node = v.nodes[static_cast<std::size_t>(n)];
        if (node.folder)
            u.RecoverFolder(e.get(), node.name, out.string(), nullptr, &r.log);
        else
            u.RecoverFileReported(e.get(), node.name, out.string(), nullptr, &r.log);
    }
}

}  // namespace knownfattree
