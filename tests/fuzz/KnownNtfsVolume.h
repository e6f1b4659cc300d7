// An NTFS volume built in memory from known files, for the fuzz targets
// that damage it and check what each engine's recovery makes of it:
// records of 1024 or 4096 bytes, clusters of one, two or eight sectors,
// and one file of each way NTFS keeps data: resident in its record, in
// runs scattered over the volume, in extents that an attribute list names
// in other records (the first one in its own record or not),
// LZNT1-compressed in units (compressed, plain and sparse), a deleted file
// whose clusters are free, and a folder with a file of its own resident
// and one in runs. Every byte a file
// holds differs from the bytes at the same place of every other file, so
// a file read from the wrong clusters is told from the right one.
//
// What each file's recovery depends on is known: its own records and
// clusters, and what all files share (the boot sector, the table's own
// records, the cluster bitmap). A damage that touches none of a file's
// own or shared parts leaves the file for the recovery to bring back
// whole, and never named failed.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FuzzDisk.h"
#include "MachineProfile.h"
#include "NtfsTestVolume.h"

namespace knownntfs {

using vt::test::PutLe;
using vt::test::RecordBuilder;
using vt::test::Run;

constexpr std::int64_t kMftSector = 16;     // the table's first sector (a whole cluster for 1, 2 or 8 sectors)
constexpr std::int64_t kRecords = 26;       // the table's records
constexpr std::int64_t kFolderRecord = 23;  // the folder "Folder"
constexpr std::int64_t kFirstFile = 16;     // the first record of a file
constexpr std::uint64_t kRootRef = 5 | (std::uint64_t{5} << 48);

// The bytes of file `file` at `offset`: no two files, and no two places of
// one file 2^16 bytes apart, hold the same run of them.
inline std::uint8_t FileByte(std::uint32_t file, std::uint64_t offset) {
    const std::uint64_t x = (offset + 1) * 0x9E3779B1u ^ (file + 1) * 0x85EBCA77u;
    return static_cast<std::uint8_t>((x >> 11) ^ (x >> 23) ^ file);
}

struct File {
    std::string name;
    std::uint32_t id = 0;
    std::vector<std::int64_t> records;  // its own: the base record first
    std::vector<Run> runs;              // the clusters that hold its data (none: resident)
    std::vector<std::uint8_t> bytes;    // what it holds
    bool deleted = false;
    bool inFolder = false;              // in "Folder" (else in the root)
};

struct Volume {
    std::size_t recordSize = 1024;
    std::uint32_t spc = 1;
    std::int64_t sectors = 0;
    std::int64_t bitmapLcn = 0;
    std::vector<std::uint8_t> disk;
    std::vector<File> files;

    std::int64_t ClusterBytes() const { return spc * 512; }
    std::int64_t RecordSector(std::int64_t number) const {
        return kMftSector + number * static_cast<std::int64_t>(recordSize / 512);
    }
    // The byte ranges [first, end) whose damage every file may feel: the
    // boot sector, the records of the table's own files, the bitmap.
    std::vector<std::pair<std::int64_t, std::int64_t>> Shared() const {
        return {{0, 512},
                {kMftSector * 512, RecordSector(kFirstFile) * 512},
                {bitmapLcn * ClusterBytes(), (bitmapLcn + 1) * ClusterBytes()}};
    }
    // The byte ranges of a file's own parts: its records and its clusters.
    std::vector<std::pair<std::int64_t, std::int64_t>> Own(const File& f) const {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        std::vector<std::int64_t> records = f.records;
        if (f.inFolder) records.push_back(kFolderRecord);
        for (std::int64_t r : records)
            out.emplace_back(RecordSector(r) * 512, RecordSector(r) * 512 + static_cast<std::int64_t>(recordSize));
        for (const Run& run : f.runs)
            if (run.lcn != 0)
                out.emplace_back(run.lcn * ClusterBytes(), (run.lcn + run.length) * ClusterBytes());
        return out;
    }
};

namespace detail {

inline void Put(std::vector<std::uint8_t>& disk, std::int64_t at, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), disk.begin() + at);
}

// An LZNT1 chunk of up to 4096 bytes whose bytes repeat every `period`:
// the first period as literals, the rest as back references of that
// distance, each as long as its position lets a token say.
inline std::vector<std::uint8_t> CompressPeriodic(const std::vector<std::uint8_t>& plain, std::size_t period) {
    std::vector<std::uint8_t> data;
    std::size_t p = 0;
    while (p < plain.size()) {
        const std::size_t flagAt = data.size();
        data.push_back(0);
        for (int item = 0; item < 8 && p < plain.size(); ++item) {
            if (p < period) {
                data.push_back(plain[p++]);
                continue;
            }
            unsigned offsetBits = 4;
            while ((std::size_t{1} << offsetBits) < p) ++offsetBits;
            const unsigned lengthBits = 16 - offsetBits;
            const std::size_t length = std::min(plain.size() - p, (std::size_t{1} << lengthBits) + 2);
            if (length < 3) {
                data.push_back(plain[p++]);
                continue;
            }
            const std::uint32_t token = static_cast<std::uint32_t>((period - 1) << lengthBits | (length - 3));
            data.push_back(static_cast<std::uint8_t>(token));
            data.push_back(static_cast<std::uint8_t>(token >> 8));
            data[flagAt] |= static_cast<std::uint8_t>(1u << item);
            p += length;
        }
    }
    const std::uint16_t header = static_cast<std::uint16_t>(0xB000 | (data.size() - 1));
    data.insert(data.begin(), {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)});
    return data;
}

}  // namespace detail

// Builds the volume. Record size 1024 or 4096; spc 1, 2 or 8; whether the
// listed file's first extent stays in its base record.
inline Volume Build(std::size_t recordSize, std::uint32_t spc, bool firstExtentInBase) {
    Volume v;
    v.recordSize = recordSize;
    v.spc = spc;
    const std::int64_t cb = v.ClusterBytes();
    const std::int64_t mftClusters = (kRecords * static_cast<std::int64_t>(recordSize) + cb - 1) / cb;
    const std::int64_t mftLcn = kMftSector / spc;
    std::int64_t next = mftLcn + mftClusters;  // the next free cluster
    v.bitmapLcn = next++;
    auto take = [&](std::int64_t clusters, std::int64_t gap) {
        const Run r{next, clusters};
        next += clusters + gap;
        return r;
    };
    // The files' clusters; a gap of one cluster between pieces leaves the
    // pieces of a file apart.
    const std::int64_t unitBytes = 16 * cb;
    File resident{"resident.txt", 0, {16}, {}, {}};
    File scattered{"scattered.bin", 1, {17}, {}, {}};
    File listed{"listed.bin", 2, {18, 19, 20}, {}, {}};
    File packed{"packed.bin", 3, {21}, {}, {}};
    File deleted{"deleted.bin", 4, {22}, {}, {}, true};
    File innerText{"inner.txt", 5, {24}, {}, {}, false, true};
    File innerData{"inner.bin", 6, {25}, {}, {}, false, true};
    scattered.runs = {take(2, 1), take(1, 1), take(3, 1)};
    listed.runs = {take(2, 1), take(2, 1), take(1, 1)};
    // Compressed: a unit stored compressed (its data in 2 clusters, the
    // rest of the unit sparse), a unit of 16 plain clusters, a unit of
    // zeros (all sparse), a short last unit of 3 plain clusters.
    const Run packedFirst = take(2, 0);
    const Run packedPlain = take(16, 1);
    const Run packedLast = take(3, 1);
    packed.runs = {packedFirst, {0, 14}, packedPlain, {0, 16}, packedLast};
    deleted.runs = {take(2, 1)};
    innerData.runs = {take(1, 1), take(2, 1)};
    v.sectors = next * spc + 1;  // the backup boot sector after the last cluster
    v.disk.assign(static_cast<std::size_t>(v.sectors) * 512, 0);
    // Noise in every cluster, so that a read from a wrong one shows.
    for (std::size_t i = 512; i < v.disk.size(); ++i) v.disk[i] = FileByte(99, i);

    auto clustersOf = [](const std::vector<Run>& runs) {
        std::int64_t n = 0;
        for (const Run& r : runs) n += r.length;
        return n;
    };
    auto fill = [&](File& f, std::int64_t size) {
        f.bytes.resize(static_cast<std::size_t>(size));
        for (std::int64_t i = 0; i < size; ++i) f.bytes[static_cast<std::size_t>(i)] = FileByte(f.id, i);
        std::int64_t at = 0;
        for (const Run& r : f.runs)
            for (std::int64_t c = 0; c < r.length * cb; ++c, ++at)
                if (at < size) v.disk[static_cast<std::size_t>(r.lcn * cb + c)] = f.bytes[static_cast<std::size_t>(at)];
    };
    resident.bytes.resize(recordSize / 2 - 100);
    for (std::size_t i = 0; i < resident.bytes.size(); ++i) resident.bytes[i] = FileByte(resident.id, i);
    fill(scattered, clustersOf(scattered.runs) * cb - 77);
    fill(listed, clustersOf(listed.runs) * cb - 5);
    fill(deleted, clustersOf(deleted.runs) * cb - 300);
    fill(innerData, clustersOf(innerData.runs) * cb - 11);
    innerText.bytes.resize(200);
    for (std::size_t i = 0; i < innerText.bytes.size(); ++i) innerText.bytes[i] = FileByte(innerText.id, i);
    // The compressed file's plain bytes: the first unit repeats every 64
    // bytes (so it compresses), the third is zeros.
    const std::int64_t packedSize = 3 * unitBytes + 3 * cb - 123;
    packed.bytes.assign(static_cast<std::size_t>(packedSize), 0);
    for (std::int64_t i = 0; i < packedSize; ++i)
        if (i < unitBytes)
            packed.bytes[static_cast<std::size_t>(i)] = FileByte(packed.id, static_cast<std::uint64_t>(i % 64 + (i / 4096) * 64));
        else if (i < 2 * unitBytes || i >= 3 * unitBytes)
            packed.bytes[static_cast<std::size_t>(i)] = FileByte(packed.id, static_cast<std::uint64_t>(i));
    {
        std::vector<std::uint8_t> stream;
        for (std::int64_t c = 0; c < unitBytes; c += 4096) {
            const std::vector<std::uint8_t> chunk(packed.bytes.begin() + c, packed.bytes.begin() + c + 4096);
            const auto z = detail::CompressPeriodic(chunk, 64);
            stream.insert(stream.end(), z.begin(), z.end());
        }
        stream.resize(static_cast<std::size_t>(2 * cb), 0);  // then a zero header ends the unit
        if (stream.size() > static_cast<std::size_t>(2 * cb)) throw std::logic_error("unit does not compress");
        detail::Put(v.disk, packedFirst.lcn * cb, stream);
        detail::Put(v.disk, packedPlain.lcn * cb,
                    std::vector<std::uint8_t>(packed.bytes.begin() + unitBytes, packed.bytes.begin() + 2 * unitBytes));
        std::vector<std::uint8_t> last(packed.bytes.begin() + 3 * unitBytes, packed.bytes.end());
        detail::Put(v.disk, packedLast.lcn * cb, last);
    }

    // The records.
    auto record = [&](std::int64_t number, std::uint16_t flags, std::uint64_t base, auto&& body) {
        RecordBuilder rb(flags, "FILE", recordSize);
        PutLe(rb.Bytes(), 0x10, 1, 2);  // sequence number
        PutLe(rb.Bytes(), 0x20, base, 8);
        PutLe(rb.Bytes(), 0x2C, static_cast<std::uint64_t>(number), 4);
        body(rb);
        detail::Put(v.disk, v.RecordSector(number) * 512, rb.Finish());
    };
    auto stdInfo = [](RecordBuilder& rb) {
        rb.Resident(0x10, vt::test::StdInfoValue(0x01D7000000000000ull, 0x01D7000000000000ull,
                                                 0x01D7000000000000ull, 0x01D7000000000000ull));
    };
    auto fileName = [](RecordBuilder& rb, const std::string& name, std::uint32_t attributes, std::uint64_t size,
                       std::uint64_t parent = kRootRef) {
        rb.Resident(0x30, vt::test::FileNameValue(parent, std::u16string(name.begin(), name.end()), attributes, size));
    };
    record(0, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, "$MFT", 6, 0);
        const std::uint64_t bytes = static_cast<std::uint64_t>(mftClusters * cb);
        rb.NonResident(0x80, vt::test::EncodeRuns({{mftLcn, mftClusters}}), bytes, bytes);
    });
    record(5, 3, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, ".", 0x10000006u, 0);
    });
    record(6, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, "$Bitmap", 6, 0);
        const std::uint64_t bytes = static_cast<std::uint64_t>((next + 7) / 8);
        rb.NonResident(0x80, vt::test::EncodeRuns({{v.bitmapLcn, 1}}), static_cast<std::uint64_t>(cb), bytes);
    });
    // The bitmap: every cluster in use up to the last file's, but the
    // deleted file's and the gaps.
    {
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(cb), 0);
        auto mark = [&](std::int64_t first, std::int64_t count) {
            for (std::int64_t c = first; c < first + count; ++c) bitmap[static_cast<std::size_t>(c / 8)] |= 1 << (c % 8);
        };
        mark(0, v.bitmapLcn + 1);
        for (const File* f : {&scattered, &listed, &packed, &innerData})
            for (const Run& r : f->runs)
                if (r.lcn != 0) mark(r.lcn, r.length);
        detail::Put(v.disk, v.bitmapLcn * cb, bitmap);
    }
    record(16, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, resident.name, 0x20, resident.bytes.size());
        rb.Resident(0x80, resident.bytes);
    });
    auto nonResidentFile = [&](const File& f, std::uint16_t flags) {
        record(f.records.front(), flags, 0, [&](RecordBuilder& rb) {
            stdInfo(rb);
            fileName(rb, f.name, 0x20, f.bytes.size());
            rb.NonResident(0x80, vt::test::EncodeRuns(f.runs), static_cast<std::uint64_t>(clustersOf(f.runs) * cb),
                           f.bytes.size());
        });
    };
    nonResidentFile(scattered, 1);
    nonResidentFile(deleted, 0);
    // The folder and its two files.
    const std::uint64_t folderRef = kFolderRecord | (std::uint64_t{1} << 48);
    record(kFolderRecord, 3, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, "Folder", 0x10000000u, 0);
    });
    record(24, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, innerText.name, 0x20, innerText.bytes.size(), folderRef);
        rb.Resident(0x80, innerText.bytes);
    });
    record(25, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, innerData.name, 0x20, innerData.bytes.size(), folderRef);
        rb.NonResident(0x80, vt::test::EncodeRuns(innerData.runs),
                       static_cast<std::uint64_t>(clustersOf(innerData.runs) * cb), innerData.bytes.size());
    });
    // The listed file: its list names its own attributes and three $DATA
    // extents. Where its record had room, the first extent stays in it
    // and the others lie in records 19 and 20; else the first lies in 19
    // and the others in 20.
    {
        const std::uint64_t baseRef = 18 | (std::uint64_t{1} << 48);
        auto entry = [](std::uint32_t type, std::uint64_t vcn, std::uint64_t record, std::uint16_t id) {
            std::vector<std::uint8_t> e(32, 0);
            PutLe(e, 0, type, 4);
            PutLe(e, 4, 32, 2);
            e[6] = 0;     // name length
            e[7] = 0x1A;  // name offset
            PutLe(e, 8, vcn, 8);
            PutLe(e, 0x10, record | (std::uint64_t{1} << 48), 8);
            PutLe(e, 0x18, id, 2);
            return e;
        };
        const std::uint64_t second = static_cast<std::uint64_t>(listed.runs[0].length);
        const std::uint64_t third = second + static_cast<std::uint64_t>(listed.runs[1].length);
        std::vector<std::vector<std::uint8_t>> entries = {entry(0x10, 0, 18, 0), entry(0x20, 0, 18, 1),
                                                          entry(0x30, 0, 18, 2)};
        if (firstExtentInBase)
            for (const auto& e : {entry(0x80, 0, 18, 3), entry(0x80, second, 19, 0), entry(0x80, third, 20, 0)})
                entries.push_back(e);
        else
            for (const auto& e : {entry(0x80, 0, 19, 0), entry(0x80, second, 20, 0)}) entries.push_back(e);
        std::vector<std::uint8_t> list;
        for (const auto& e : entries) list.insert(list.end(), e.begin(), e.end());
        const std::uint64_t allocated = static_cast<std::uint64_t>(clustersOf(listed.runs) * cb);
        const std::vector<Run> first{listed.runs[0]};
        const std::vector<Run> rest{listed.runs[1], listed.runs[2]};
        record(18, 1, 0, [&](RecordBuilder& rb) {
            stdInfo(rb);
            rb.Resident(0x20, list);
            fileName(rb, listed.name, 0x20, listed.bytes.size());
            if (firstExtentInBase) rb.NonResident(0x80, vt::test::EncodeRuns(first), allocated, listed.bytes.size());
        });
        if (firstExtentInBase) {
            record(19, 1, baseRef, [&](RecordBuilder& rb) {
                rb.NonResident(0x80, vt::test::EncodeRuns({listed.runs[1]}), 0, 0, u"", 0, second);
            });
            record(20, 1, baseRef, [&](RecordBuilder& rb) {
                rb.NonResident(0x80, vt::test::EncodeRuns({listed.runs[2]}), 0, 0, u"", 0, third);
            });
        } else {
            record(19, 1, baseRef, [&](RecordBuilder& rb) {
                rb.NonResident(0x80, vt::test::EncodeRuns(first), allocated, listed.bytes.size());
            });
            record(20, 1, baseRef, [&](RecordBuilder& rb) {
                rb.NonResident(0x80, vt::test::EncodeRuns(rest), 0, 0, u"", 0, second);
            });
        }
    }
    // The compressed file: a non-resident header of 72 bytes (the
    // compressed size after the sizes), compression unit 2^4 clusters.
    record(21, 1, 0, [&](RecordBuilder& rb) {
        stdInfo(rb);
        fileName(rb, packed.name, 0x820, packed.bytes.size());
        const std::vector<std::uint8_t> pairs = vt::test::EncodeRuns(packed.runs);
        std::vector<std::uint8_t> a((72 + pairs.size() + 7) / 8 * 8, 0);
        const std::int64_t clusters = clustersOf(packed.runs);
        PutLe(a, 0, 0x80, 4);
        PutLe(a, 4, a.size(), 4);
        a[8] = 1;
        PutLe(a, 0x0A, 72, 2);
        PutLe(a, 0x0C, 1, 2);  // compressed
        PutLe(a, 0x0E, 3, 2);
        PutLe(a, 0x18, static_cast<std::uint64_t>(clusters - 1), 8);
        PutLe(a, 0x20, 72, 2);
        a[0x22] = 4;
        PutLe(a, 0x28, static_cast<std::uint64_t>(clusters * cb), 8);
        PutLe(a, 0x30, packed.bytes.size(), 8);
        PutLe(a, 0x38, packed.bytes.size(), 8);
        PutLe(a, 0x40, static_cast<std::uint64_t>((2 + 16 + 3) * cb), 8);
        std::copy(pairs.begin(), pairs.end(), a.begin() + 72);
        rb.Raw(a);
    });
    v.files = {resident, scattered, listed, packed, deleted, innerText, innerData};

    // The boot sector, and its copy in the volume's last sector.
    std::vector<std::uint8_t> boot(512, 0);
    boot[0] = 0xEB, boot[1] = 0x52, boot[2] = 0x90;
    std::memcpy(&boot[3], "NTFS    ", 8);
    PutLe(boot, 0x0B, 512, 2);
    boot[0x0D] = static_cast<std::uint8_t>(spc);
    boot[0x15] = 0xF8;
    PutLe(boot, 0x18, 63, 2);
    PutLe(boot, 0x1A, 255, 2);
    PutLe(boot, 0x28, static_cast<std::uint64_t>(v.sectors - 1), 8);
    PutLe(boot, 0x30, static_cast<std::uint64_t>(mftLcn), 8);
    PutLe(boot, 0x38, static_cast<std::uint64_t>(mftLcn), 8);
    const std::int64_t perRecord = static_cast<std::int64_t>(recordSize) >= cb
                                       ? static_cast<std::int64_t>(recordSize) / cb
                                       : -static_cast<std::int64_t>(recordSize == 1024 ? 10 : 12);
    boot[0x40] = static_cast<std::uint8_t>(perRecord);
    boot[0x44] = static_cast<std::uint8_t>(4096 >= cb ? 4096 / cb : 0xF4);
    PutLe(boot, 0x48, 0x1234567887654321ull, 8);
    boot[510] = 0x55, boot[511] = 0xAA;
    detail::Put(v.disk, 0, boot);
    detail::Put(v.disk, (v.sectors - 1) * 512, boot);
    return v;
}

// The volumes, built once each: records of 1024 or 4096 bytes, clusters of
// 1, 2 or 8 sectors, the listed file's first extent in its base record or
// not.
struct Pick {
    std::size_t recordSize;
    std::uint32_t spc;
    bool firstExtentInBase;
};
inline const Volume& Known(const Pick& pick) {
    static std::deque<std::pair<std::tuple<std::size_t, std::uint32_t, bool>, Volume>> built;
    const auto key = std::make_tuple(pick.recordSize, pick.spc, pick.firstExtentInBase);
    for (const auto& [k, v] : built)
        if (k == key) return v;
    built.emplace_back(key, Build(pick.recordSize, pick.spc, pick.firstExtentInBase));
    return built.back().second;
}

inline bool Overlaps(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges, std::int64_t first,
                     std::int64_t end) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return first < r.second && r.first < end; });
}

// The volume the first byte of an input picks: bits 1 and 2 the cluster
// size, bit 3 records of 4096 bytes (where `large` allows them), bit 4 the
// listed file's first extent out of its base record.
inline const Volume& Picked(std::uint8_t first, bool large) {
    static constexpr std::uint32_t kSpc[] = {1, 2, 8, 8};
    return Known({large && (first & 8) ? 4096u : 1024u, kSpc[(first >> 1) & 3], (first & 16) == 0});
}

// A damage of the volume the input describes, and which files it touches.
struct Damage {
    std::vector<std::uint8_t> disk;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;  // sectors, first and last
    bool shared = false;               // the shared parts were touched
    std::vector<bool> touched;         // by file
    // Whether the damage can be told from the volume: unreadable sectors
    // only (a recovery that reads one must say so). Bytes changed may
    // change a file's data in ways no recovery can tell from the truth.
    bool detectable = true;
};

// The input (after its first byte): with `unreadableMode`, up to eight
// ranges of unreadable sectors anywhere on the volume (3 bytes each: a
// 16-bit sector, a length up to 8); else up to eight patches of the
// volume's structures (4 bytes of place, a length up to 8, the bytes):
// the boot sector, the table's records and the bitmap, never a file's
// data clusters (a change there is no damage a recovery could see).
inline Damage Describe(const Volume& v, bool unreadableMode, const std::uint8_t* data, std::size_t size) {
    Damage d;
    d.disk = v.disk;
    d.touched.assign(v.files.size(), false);
    auto touch = [&](std::int64_t first, std::int64_t end) {
        if (Overlaps(v.Shared(), first, end)) d.shared = true;
        for (std::size_t f = 0; f < v.files.size(); ++f)
            if (Overlaps(v.Own(v.files[f]), first, end)) d.touched[f] = true;
    };
    std::size_t at = 0;
    if (unreadableMode) {
        for (int n = 0; n < 8 && at + 3 <= size; ++n, at += 3) {
            const std::uint64_t first = (data[at] | data[at + 1] << 8) % static_cast<std::uint64_t>(v.sectors);
            const std::uint64_t last = std::min<std::uint64_t>(first + data[at + 2] % 8, v.sectors - 1);
            d.unreadable.emplace_back(first, last);
            touch(static_cast<std::int64_t>(first) * 512, static_cast<std::int64_t>(last + 1) * 512);
        }
        return d;
    }
    d.detectable = false;
    const std::int64_t structures = v.RecordSector(kRecords) * 512;  // boot, gap, table
    const std::int64_t bitmapAt = v.bitmapLcn * v.ClusterBytes();
    for (int n = 0; n < 8 && at + 4 <= size; ++n) {
        const std::uint32_t place = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) %
                                    static_cast<std::uint32_t>(structures + 64);
        const std::size_t length = 1 + data[at + 3] % 8;
        at += 4;
        // Past the table: the bitmap's first bytes.
        const std::int64_t offset = place < structures ? place : bitmapAt + (place - structures);
        for (std::size_t i = 0; i < length && at < size; ++i, ++at)
            if (offset + static_cast<std::int64_t>(i) < static_cast<std::int64_t>(d.disk.size()))
                d.disk[static_cast<std::size_t>(offset) + i] = data[at];
        touch(offset, offset + static_cast<std::int64_t>(length));
    }
    return d;
}

// What a recovery made of one file: whether it was listed, named failed,
// and what it wrote.
struct Outcome {
    bool listed = false;
    bool failed = false;
    std::vector<std::uint8_t> written;
};

// Traps when an outcome breaks the rules: a file the damage did not touch
// (nor the shared parts) is listed, not named failed and whole; under a
// damage that can be told (unreadable sectors) every file listed and not
// named failed is whole.
inline void Judge(const Volume& v, const Damage& d, const std::vector<Outcome>& outcomes) {
    for (std::size_t f = 0; f < v.files.size(); ++f) {
        const Outcome& o = outcomes[f];
        const bool untouched = !d.touched[f] && !d.shared;
        if (untouched && (!o.listed || o.failed)) __builtin_trap();
        if (o.listed && !o.failed && (untouched || d.detectable) && o.written != v.files[f].bytes) __builtin_trap();
    }
}

inline std::vector<std::uint8_t> Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one file written into `dir` (empty when none).
inline std::vector<std::uint8_t> WrittenFile(const std::string& dir) {
    std::vector<std::uint8_t> got;
    for (const auto& written : std::filesystem::recursive_directory_iterator(dir))
        if (written.is_regular_file()) {
            std::ifstream in(written.path(), std::ios::binary);
            got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return got;
}

inline const std::string& Scratch() { return fuzzdisk::Scratch("known-ntfs"); }

// The file whose base record lies at the sector; files.size() for none.
inline std::size_t FileAt(const Volume& v, std::int64_t recordSector) {
    std::size_t f = 0;
    while (f < v.files.size() && v.RecordSector(v.files[f].records.front()) != recordSector) ++f;
    return f;
}

// The damaged volume as a backing store, with its unreadable sectors.
inline std::shared_ptr<platform::BackingStore> Store(Damage& d, std::size_t extraSectors = 0) {
    std::vector<std::uint8_t> bytes = std::move(d.disk);
    bytes.resize(bytes.size() + extraSectors * 512, 0);
    auto store = platform::BackingStore::FromMemory(std::move(bytes));
    for (const auto& [first, last] : d.unreadable) store->unreadable.push_back({first, last - first + 1});
    return store;
}

}  // namespace knownntfs
