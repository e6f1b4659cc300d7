#include "fat/BootCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Bytes.h"
#include "fat/FatChains.h"
#include "fat/FatDir.h"

namespace {

// A crash between the writes of the two FATs, or a bit gone in an unused
// entry (fsck.fat: "FATs differ but appear to be intact"), leaves a few
// bytes of a sector apart; a sector that is no copy of the FAT differs in
// most of its used bytes.
constexpr std::size_t kFewBytes = 16;
// The root's first sectors and entries looked at: enough to see a few
// folders and files, few enough to cost nothing on a large root.
constexpr std::uint32_t kRootSectors = 32;
constexpr std::size_t kMostEntries = 16;

}  // namespace

const std::array<std::uint8_t, 512>* vt::fat::BootCheck::Sector(std::int64_t sector) {
    auto [it, fresh] = cache_.try_emplace(sector);
    if (fresh) {
        std::array<std::uint8_t, 512> s{};
        if (sector >= 0 && read_(sector, 1, s.data())) it->second = s;
    }
    return it->second ? &*it->second : nullptr;
}

bool vt::fat::BootCheck::BeginsAsFat(std::span<const std::uint8_t, 512> s, const FatBootLayout& layout) {
    if (s[0] != layout.Media || s[1] != 0xFF) return false;
    return layout.FsType != fsFat32 || (s[2] == 0xFF && (s[3] & 0x0F) == 0x0F);
}

bool vt::fat::BootCheck::CopiesAgree(std::span<const std::uint8_t, 512> a, std::span<const std::uint8_t, 512> b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size() && differ <= kFewBytes; ++i) differ += a[i] != b[i];
    return differ <= kFewBytes;
}

bool vt::fat::BootCheck::PlacesFolder(const FatBootLayout& l, std::int64_t sector, std::uint32_t low,
                                     std::uint32_t high) {
    const std::uint32_t cluster = l.FsType == fsFat32 ? (high << 16) + low : low;
    if (cluster < 2 || cluster - 2 >= l.Clusters) return false;
    return sector == l.DataStart + static_cast<std::int64_t>(cluster - 2) * l.SectorsPerCluster;
}

std::optional<std::uint16_t> vt::fat::BootCheck::FindFatStart(std::int64_t first, std::int64_t k, std::uint16_t most) {
    for (std::uint16_t r = 1; r < most; ++r)
        if (const auto* s = Sector(first + r * k); s && IsMediaByte((*s)[0]) && (*s)[1] == 0xFF && (*s)[2] == 0xFF)
            return r;
    return std::nullopt;
}

std::optional<std::uint32_t> vt::fat::BootCheck::CopyDistance(std::int64_t fatStart, std::int64_t k,
                                                              std::int64_t most) {
    // The FAT is read in runs of this many sectors (32 KiB), not cached:
    // a large FAT is passed over once.
    constexpr std::int64_t kRun = 64;
    const auto* head = Sector(fatStart);
    if (!head || !IsMediaByte((*head)[0]) || k <= 0) return std::nullopt;
    std::vector<std::uint8_t> chunk(kRun * 512);
    for (std::int64_t at = 1; at <= most; at += kRun) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(kRun, most - at + 1));
        if (!read_(fatStart + at, n, chunk.data())) return std::nullopt;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::span<const std::uint8_t, 512> sector(chunk.data() + j * 512, 512);
            if ((at + j) % k == 0 && sector[0] == (*head)[0] && CopiesAgree(*head, sector))
                return static_cast<std::uint32_t>((at + j) / k);
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> vt::fat::BootCheck::FatEntry(const FatBootLayout& l, std::uint32_t c) {
    const EntryLayout& v = EntryLayoutOf(l.FsType);
    const std::uint64_t offset = v.Offset(c);
    std::array<std::uint8_t, 4> raw{};
    for (std::uint64_t i = 0; i < v.Bytes; ++i) {
        const std::uint64_t at = offset + i;
        if (at / 512 >= l.FatSectors) return std::nullopt;
        const auto* s = Sector(l.FatStart + static_cast<std::int64_t>(at / 512));
        if (!s) return std::nullopt;
        raw[i] = (*s)[at % 512];
    }
    return v.Decode(raw.data(), c);
}

void vt::fat::BootCheck::CheckRoot(const FatBootLayout& l, BootEvidence& e) {
    const bool fat32 = l.FsType == fsFat32;
    const auto clusterSector = [&](std::uint32_t c) {
        return l.DataStart + static_cast<std::int64_t>(c - 2) * l.SectorsPerCluster;
    };
    std::int64_t rootFirst = l.RootStart;
    std::uint32_t rootSectors = l.RootSectors;
    if (fat32) {
        if (l.RootCluster < 2 || l.RootCluster - 2 >= l.Clusters) return;
        rootFirst = clusterSector(l.RootCluster);
        rootSectors = static_cast<std::uint32_t>(l.SectorsPerCluster);
    }
    rootSectors = std::min(rootSectors, kRootSectors);
    const EntryLayout& entries = EntryLayoutOf(l.FsType);
    const std::uint64_t clusterBytes = 512ull * static_cast<std::uint64_t>(l.SectorsPerCluster);
    std::size_t folders = 0, files = 0;
    for (std::uint32_t k = 0; k < rootSectors; ++k) {
        const auto* s = Sector(rootFirst + k);
        if (!s) continue;
        for (std::size_t off = 0; off < 512; off += 32) {
            const std::uint8_t* d = s->data() + off;
            if (d[0] == 0) return;
            const std::uint8_t attr = d[11];
            if (d[0] == kDeletedMark || attr == kAttrLongName || (attr & kAttrVolumeLabel) || d[0] == '.') continue;
            std::uint32_t c = vt::LoadLe16(d + 26);
            if (fat32) c |= static_cast<std::uint32_t>(vt::LoadLe16(d + 20)) << 16;
            if (c < 2 || c - 2 >= l.Clusters) continue;
            if (attr & kAttrDirectory) {
                if (folders >= kMostEntries) continue;
                ++folders;
                // A folder's first cluster begins with its "." entry naming
                // it, or (that entry damaged) its ".." entry.
                const auto* dir = Sector(clusterSector(c));
                if (!dir) continue;
                const auto names = [&](std::size_t at, const char* name) {
                    return std::memcmp(dir->data() + at, name, 11) == 0 && ((*dir)[at + 11] & kAttrDirectory);
                };
                std::uint32_t own = vt::LoadLe16(dir->data() + 26);
                if (fat32) own |= static_cast<std::uint32_t>(vt::LoadLe16(dir->data() + 20)) << 16;
                if ((names(0, ".          ") && own == c) || names(32, "..         ")) ++e.FoldersPlaced;
                else ++e.FoldersMisplaced;
                continue;
            }
            const std::uint64_t size = vt::LoadLe32(d + 28);
            if (size <= clusterBytes || size == 0xFFFFFFFFu || files >= kMostEntries) continue;
            ++files;
            // The chain, up to one cluster more than the size needs. A
            // chain that breaks or loops before then tells nothing.
            const std::uint64_t need = (size + clusterBytes - 1) / clusterBytes;
            std::uint64_t walked = 0;
            bool ended = false;
            for (std::uint32_t at = c; walked <= need;) {
                ++walked;
                const auto next = FatEntry(l, at);
                if (!next || *next < 2) break;
                if (entries.IsEnd(*next)) {
                    ended = true;
                    break;
                }
                if (*next - 2 >= l.Clusters) break;
                at = *next;
            }
            if (ended && walked == need) ++e.FilesFit;
            else if (ended || walked > need) ++e.FilesMisfit;
        }
    }
}

vt::fat::BootEvidence vt::fat::BootCheck::Gather(const FatBootLayout& l) {
    BootEvidence e;
    const auto* fat = Sector(l.FatStart);
    const auto* copy = l.Fats < 2 ? fat : Sector(l.FatStart + l.FatSectors);
    if (!fat) {
        // The first FAT's sector does not read: its copy, where the FAT's
        // size puts it, tells the same, and there is nothing to compare.
        e.FatBegins = e.CopyAgrees = l.Fats >= 2 && copy && BeginsAsFat(*copy, l);
        if (e.FatBegins) CheckRoot(l, e);
        return e;
    }
    e.FatBegins = BeginsAsFat(*fat, l);
    if (!e.FatBegins) return e;
    e.CopyAgrees = copy && BeginsAsFat(*copy, l) && CopiesAgree(*fat, *copy);
    // Past the last copy the count names: the root (FAT12/16) or the data
    // area, never another copy of the FAT.
    const auto* beyond = Sector(l.FatStart + static_cast<std::int64_t>(l.Fats) * l.FatSectors);
    e.ExtraCopy = beyond && BeginsAsFat(*beyond, l) && CopiesAgree(*fat, *beyond);
    CheckRoot(l, e);
    return e;
}
