// An NTFS file's data, read once for both engines: the unnamed $DATA of a
// file record (through its attribute list, resident or in clusters, into
// the extension records it names), its size, its runs held against their
// own VCN range, the volume and the allocation, and its bytes written out
// plain, sparse or LZNT1-compressed unit by unit.
//
// Whatever keeps a file from coming back whole is collected as a fault:
// the writer then keeps every byte the record vouches for, and the caller
// names the file as failed. A file without faults is exactly what NTFS
// reads from it. The engines differ only in how they reach their volume
// (TNtfsVolumeSource), the way TRecordDecoderVariant parameterises the
// record decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ntfs/NtfsRecord.h"
#include "write/FileStream.h"

// The reasons a file cannot be read whole, as bits of TNtfsStream::Faults.
enum TNtfsStreamFault : std::uint32_t {
    kStreamNoData = 1u << 0,            // no $DATA can be found
    kStreamExtentMissing = 1u << 1,     // an extent the attribute list names cannot be had
    kStreamRunsDisagree = 1u << 2,      // the runs do not map their attribute's VCN range
    kStreamBadRunHeader = 1u << 3,      // a mapping-pairs header that is no run header
    kStreamUnexpectedHole = 1u << 4,    // a hole in a stream neither sparse nor compressed
    kStreamPastVolume = 1u << 5,        // a run reaches past the volume's end
    kStreamOverAllocated = 1u << 6,     // the runs map more than the allocated size
    kStreamClustersTaken = 1u << 7,     // a deleted file's clusters are in use again
    kStreamValueMisplaced = 1u << 8,    // a resident value not where, or not as long as, its header says
    kStreamUnknownCompression = 1u << 9,  // compressed in units other than 16 clusters
    kStreamBadCompressionUnit = 1u << 10, // a compression unit that does not decode
    kStreamReadFailed = 1u << 11,       // a cluster did not read
    kStreamRunsEndEarly = 1u << 12,     // the runs map fewer bytes than the file has
};

// How an engine reaches the volume that holds a record.
struct TNtfsVolumeSource {
    // Clusters in the drive's 512-byte sectors.
    std::uint32_t SectorsPerCluster = 0;
    // The volume's clusters, where the engine knows them.
    std::optional<std::int64_t> VolumeClusters;
    // The first drive sector of a cluster; empty when it cannot be placed.
    std::function<std::optional<std::int64_t>(std::int64_t lcn)> ClusterSector;
    // Reads count (at most 65535) sectors; false when any of them fails.
    std::function<bool(std::int64_t sector, std::uint32_t count, void* buffer)> ReadSectors;
    // A fixed-up record of the file's table by number (its extension records).
    TRecordByNumber ReadRecord;
    // Whether the volume's $Bitmap marks one of the first `clusters`
    // clusters of the runs in use; empty when the bitmap does not read.
    std::function<std::optional<bool>(const trunlist& runs, std::int64_t clusters)> ClustersInUse;
    // Asked before each cluster of a plain stream, and before each run of
    // a compressed one: false when the user stopped the copy.
    std::function<bool()> KeepGoing;
    std::function<bool()> KeepGoingCompressed;
    // Told the bytes written so far after each cluster of a plain stream.
    std::function<void(std::int64_t written)> Progress;

    std::size_t ClusterBytes() const { return static_cast<std::size_t>(SectorsPerCluster) * 512; }
};

// The unnamed $DATA of a file as its records give it.
struct TNtfsStream {
    // The attribute (of the first extent): a resident value in Data.Data,
    // or the header of a non-resident stream whose runs follow.
    TAttribute Data;
    trunlist Runs;
    std::int64_t Size = 0;       // real size, bytes
    std::int64_t Allocated = 0;  // allocated size of a non-resident stream
    std::uint32_t Faults = 0;
    bool Found() const { return (Faults & kStreamNoData) == 0; }
    bool Resident() const { return Data.Resident.has_value(); }
};

// What a caller needs of a stream: its size (a listing: the runs of a
// stream in the record itself are not decoded), its runs checked against
// its own header and the volume (a preview), or for a recovery besides that
// a deleted file's runs held against the $Bitmap.
enum class TStreamUse { Size, Runs, Recovery };

// The stream of a fixed-up base record of number owner (-1 when it is not
// known: no extension record can then be told to be this file's).
TNtfsStream FindNtfsStream(std::span<std::uint8_t> record, std::int64_t owner, const TNtfsVolumeSource& source,
                           TStreamUse use);

// A listed record's sizes from its stream, where one was found: its real
// size, and the allocated size of a stream in clusters (a resident one
// keeps the size the engine's decoder gave it).
void TakeStreamSizes(const TNtfsStream& stream, tntfsfilerecord& listed);

// How writing a stream ended: Done (faults, if any, are in the stream),
// stopped by the user, or the target refused bytes.
enum class TStreamWrite { Done, Stopped, WriteFailed };

// Writes the stream's bytes to out: a resident value, or its runs (holes,
// and the bytes past its initialized size, as zeros; compressed units
// decoded). A cluster that does not read, a unit that does not decode or
// runs that end before the size add their fault and keep what was written
// before (a unit that does not decode: the rest of the stream too).
TStreamWrite WriteNtfsStream(TNtfsStream& stream, vt::TFileStream& out, const TNtfsVolumeSource& source);
