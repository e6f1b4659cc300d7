#include "ntfs/NtfsStream.h"

#include <algorithm>
#include <exception>

#include "Bytes.h"
#include "device/ClusterBatch.h"
#include "ntfs/Lznt1.h"

namespace {

constexpr std::uint64_t kLow48 = 0xFFFFFFFFFFFFull;
// Attribute header flag: the stream may hold holes.
constexpr std::uint16_t kAttrFlagSparse = 0x8000;
// The sector count limit of one read request.
constexpr std::int64_t kMaxRequestSectors = 0xFFFF;

// Reads `clusters` clusters from lcn in requests the drive takes.
bool ReadClusters(const TNtfsVolumeSource& source, std::int64_t lcn, std::int64_t clusters, std::uint8_t* buffer) {
    const auto first = source.ClusterSector ? source.ClusterSector(lcn) : std::nullopt;
    const auto count = vt::CheckedMul<std::int64_t>(clusters, source.SectorsPerCluster);
    if (!first || !count || !source.ReadSectors) return false;
    for (std::int64_t done = 0; done < *count;) {
        const std::int64_t piece = std::min(*count - done, kMaxRequestSectors);
        if (!source.ReadSectors(*first + done, static_cast<std::uint32_t>(piece), buffer + done * 512)) return false;
        done += piece;
    }
    return true;
}

// The value of the record's attribute list, read from its clusters where
// it lies there; empty when the record has none that reads.
std::optional<std::vector<std::uint8_t>> AttributeListValue(std::span<std::uint8_t> record,
                                                            const TNtfsVolumeSource& source) {
    TAttribute list;
    if (!ExtractRecordAttribute(record, kAttrAttributeList, list)) return std::nullopt;
    if (list.Resident) return std::move(list.Data);
    std::vector<std::uint8_t> value;
    if (source.SectorsPerCluster == 0 ||
        !ReadNonResidentValue(list, kMaxAttributeList, source.ClusterBytes(), source.VolumeClusters.value_or(INT64_MAX),
                              [&](std::int64_t lcn, std::uint8_t* cluster) { return ReadClusters(source, lcn, 1, cluster); },
                              value))
        return std::nullopt;
    return value;
}

std::uint32_t FitFault(TRunsFit fit) {
    switch (fit) {
        case TRunsFit::Exact: return 0;
        case TRunsFit::Malformed: return kStreamBadRunHeader;
        case TRunsFit::TooLong:
        case TRunsFit::TooShort: return kStreamRunsDisagree;
    }
    return kStreamRunsDisagree;
}

// The runs' checks that do not depend on how the data was found.
void CheckRuns(TNtfsStream& s, std::span<std::uint8_t> record, const TNtfsVolumeSource& source, TStreamUse use) {
    const TNonResidentPart& part = *s.Data.NonResident;
    // A hole reads as zeros only in a stream that may have holes: in any
    // other, a run without an offset is a damaged header.
    const bool compressed = IsCompressedData(s.Data);
    if (!compressed && (s.Data.Header.Flags.get() & kAttrFlagSparse) == 0 &&
        std::any_of(s.Runs.begin(), s.Runs.end(), [](const TDataRun& r) { return r.Sparse && r.Length > 0; }))
        s.Faults |= kStreamUnexpectedHole;
    if (compressed && part.CompressionUnit.get() != kCompressionUnitLog2) s.Faults |= kStreamUnknownCompression;
    const std::size_t clusterBytes = source.ClusterBytes();
    if (clusterBytes == 0) return;
    // Clusters past the volume's end are the disk's, not the file's: the
    // runs end before the one that leaves the volume.
    if (source.VolumeClusters && CutRunsAtVolumeEnd(s.Runs, *source.VolumeClusters)) s.Faults |= kStreamPastVolume;
    // Runs that map more than the allocated size are no runs of this
    // stream past it.
    if (CutRunsAfterClusters(s.Runs, s.Allocated / static_cast<std::int64_t>(clusterBytes)))
        s.Faults |= kStreamOverAllocated;
    // A deleted file whose clusters the volume's $Bitmap gives to a file
    // again holds that file's bytes there now.
    const vt::ByteReader r(record);
    if (use == TStreamUse::Recovery && (r.U16Or(0x16) & kRecordInUse) == 0 && source.ClustersInUse) {
        const std::int64_t clusters = s.Size / static_cast<std::int64_t>(clusterBytes) +
                                      (s.Size % static_cast<std::int64_t>(clusterBytes) != 0 ? 1 : 0);
        if (source.ClustersInUse(s.Runs, clusters).value_or(false)) s.Faults |= kStreamClustersTaken;
    }
}

}  // namespace

TNtfsStream FindNtfsStream(std::span<std::uint8_t> record, std::int64_t owner, const TNtfsVolumeSource& source,
                           TStreamUse use) {
    TNtfsStream s;
    try {
        // A listing of a file whose record holds its $DATA needs the sizes
        // in its header alone.
        TAttribute head;
        if (use == TStreamUse::Size && !ExtractRecordAttributeHeader(record, kAttrAttributeList, head)) {
            if (!ExtractRecordAttributeHeader(record, kAttrData, s.Data)) {
                s.Faults |= kStreamNoData;
                return s;
            }
            if (s.Data.Resident) {
                s.Size = s.Data.Resident->ValueLength.get();
                if (s.Data.ValueMisplaced) s.Faults |= kStreamValueMisplaced;
            } else {
                s.Size = static_cast<std::int64_t>(s.Data.NonResident->RealSize.get() & kLow48);
                s.Allocated = static_cast<std::int64_t>(s.Data.NonResident->AllocatedSize.get() & kLow48);
            }
            return s;
        }
        bool listed = false;
        // Through the attribute list when the record has one that reads:
        // the stream may begin in an extension record, and its later
        // extents lie in others.
        if (const auto list = AttributeListValue(record, source)) {
            TAttribute first;
            trunlist runs;
            bool whole = true;
            TRecordByNumber readRecord = [&](std::int64_t number, std::span<std::uint8_t, kMaxMftRecordSize> out) {
                if (number == owner) {
                    std::fill(out.begin(), out.end(), std::uint8_t{0});
                    std::copy_n(record.begin(), std::min(record.size(), out.size()), out.begin());
                    return true;
                }
                return source.ReadRecord && source.ReadRecord(number, out);
            };
            if (GatherListedDataRuns(*list, owner, readRecord, runs, first, &whole) &&
                first.Header.Type.get() == kAttrData) {
                listed = true;
                s.Data = std::move(first);
                s.Runs = std::move(runs);
                if (!whole) s.Faults |= kStreamExtentMissing;
            }
        }
        if (!listed) {
            if (!ExtractRecordAttribute(record, kAttrData, s.Data)) {
                s.Data = TAttribute{};
                s.Faults |= kStreamNoData;
                return s;
            }
            if (s.Data.NonResident) {
                TRunsFit fit = TRunsFit::Exact;
                DecodeAttributeRuns(s.Data, s.Runs, fit);
                s.Faults |= FitFault(fit);
            }
        }
        if (s.Data.Resident) {
            s.Size = s.Data.Resident->ValueLength.get();
            // A value that runs past its attribute, or lies where its
            // offset cannot put it, is damaged.
            if (!ResidentValueWhole(s.Data)) s.Faults |= kStreamValueMisplaced;
            return s;
        }
        s.Size = static_cast<std::int64_t>(s.Data.NonResident->RealSize.get() & kLow48);
        s.Allocated = static_cast<std::int64_t>(s.Data.NonResident->AllocatedSize.get() & kLow48);
        if (use != TStreamUse::Size) CheckRuns(s, record, source, use);
    } catch (const std::exception& e) {
        ShowExceptionBox(e.what());
        s.Faults |= kStreamNoData;
    }
    return s;
}

void TakeStreamSizes(const TNtfsStream& stream, tntfsfilerecord& listed) {
    if (!stream.Found()) return;
    listed.DataSize = stream.Size;
    if (!stream.Resident()) listed.AllocatedSize = stream.Allocated;
}

namespace {

TStreamWrite WriteCompressed(TNtfsStream& s, vt::TFileStream& out, const TNtfsVolumeSource& source) {
    if (s.Faults & kStreamUnknownCompression) return TStreamWrite::Done;
    vt::CompressedRunSource units;
    units.bytesPerCluster = static_cast<std::uint32_t>(source.ClusterBytes());
    units.readClusters = [&](std::int64_t lcn, std::int64_t n, std::uint8_t* buffer) {
        return ReadClusters(source, lcn, n, buffer);
    };
    units.beforeRun = [&] { return !source.KeepGoingCompressed || source.KeepGoingCompressed(); };
    bool settle = false;  // the stream reached its size: cut at the initialized size
    switch (vt::WriteCompressedRuns(out, s.Runs, s.Size, units)) {
        case vt::RunWalkResult::Done: settle = true; break;
        case vt::RunWalkResult::DecodeFailed:
            s.Faults |= kStreamBadCompressionUnit;
            settle = true;
            break;
        case vt::RunWalkResult::ReadFailed: s.Faults |= kStreamReadFailed; break;
        case vt::RunWalkResult::RunsEndEarly: s.Faults |= kStreamRunsEndEarly; break;
        case vt::RunWalkResult::Stopped: return TStreamWrite::Stopped;
        case vt::RunWalkResult::WriteFailed: return TStreamWrite::WriteFailed;
    }
    // Past the initialized size NTFS reads zeros: the file is cut there and
    // lengthened again.
    const std::int64_t initialized = InitializedBytes(s.Data, s.Size);
    if (settle && initialized < s.Size && !(out.SetSize(initialized) && out.SetSize(s.Size)))
        return TStreamWrite::WriteFailed;
    return TStreamWrite::Done;
}

TStreamWrite WritePlain(TNtfsStream& s, vt::TFileStream& out, const TNtfsVolumeSource& source) {
    const std::int64_t cb = static_cast<std::int64_t>(source.ClusterBytes());
    const std::int64_t size = s.Size;
    const std::int64_t clusters = size / cb + (size % cb != 0 ? 1 : 0);
    // Bytes past the initialized size hold whatever the clusters held
    // before: NTFS reads them as zeros, and so are they written.
    const std::int64_t initialized = InitializedBytes(s.Data, size);
    // The clusters of a run are read a batch at a time, and one by one
    // after a batch that failed, so that the file keeps every cluster
    // before the one that fails.
    vt::ClusterBatch batch(source.SectorsPerCluster, static_cast<std::uint32_t>(cb),
                           [&](std::int64_t sector, std::uint32_t n, void* buffer) {
                               return source.ReadSectors(sector, n, buffer);
                           });
    std::int64_t written = 0;  // clusters
    for (const TDataRun& run : s.Runs) {
        for (std::int64_t k = 0; k < run.Length && written < clusters; ++k) {
            if (source.KeepGoing && !source.KeepGoing()) return TStreamWrite::Stopped;
            const std::int64_t at = written * cb;  // of the cluster in the file
            const std::int64_t bytes = written + 1 == clusters && size % cb != 0 ? size % cb : cb;
            std::size_t put = 0;
            if (run.Sparse || at >= initialized) {
                put = out.WriteZeros(static_cast<std::uint64_t>(bytes)) ? static_cast<std::size_t>(bytes) : 0;
            } else {
                const auto lcn = vt::CheckedAdd<std::int64_t>(run.Lcn, k);
                const auto sector = lcn ? source.ClusterSector(*lcn) : std::nullopt;
                // The rest of the run, as far as the file reaches: on the
                // disk one after the other.
                auto ahead = [&](std::uint32_t most) {
                    const std::int64_t left = std::min<std::int64_t>(run.Length - k, clusters - written);
                    return static_cast<std::uint32_t>(std::min<std::int64_t>(most, left));
                };
                const std::uint8_t* cluster = sector ? batch.Get(*sector, ahead) : nullptr;
                if (!cluster) {
                    s.Faults |= kStreamReadFailed;
                    return TStreamWrite::Done;
                }
                // The part of a cluster past the initialized size: zeros.
                const auto valid = static_cast<std::size_t>(std::min<std::int64_t>(bytes, initialized - at));
                put = out.Write(cluster, valid);
                if (put == valid && valid < static_cast<std::size_t>(bytes))
                    put = out.WriteZeros(static_cast<std::uint64_t>(bytes) - valid) ? static_cast<std::size_t>(bytes) : 0;
            }
            if (put != static_cast<std::size_t>(bytes)) return TStreamWrite::WriteFailed;
            ++written;
            if (source.Progress) source.Progress(out.Size());
        }
        if (written == clusters) break;
    }
    // Runs that end before the file does leave it short: what was read
    // stays.
    if (written < clusters) s.Faults |= kStreamRunsEndEarly;
    return TStreamWrite::Done;
}

}  // namespace

TStreamWrite WriteNtfsStream(TNtfsStream& s, vt::TFileStream& out, const TNtfsVolumeSource& source) {
    try {
        if (!s.Found()) return TStreamWrite::Done;
        if (s.Resident()) {
            const std::size_t n = std::min<std::size_t>(s.Data.Resident->ValueLength.get(), s.Data.Data.size());
            return out.Write(s.Data.Data.data(), n) == n ? TStreamWrite::Done : TStreamWrite::WriteFailed;
        }
        if (source.SectorsPerCluster == 0 || s.Size < 0) {
            s.Faults |= kStreamReadFailed;
            return TStreamWrite::Done;
        }
        return IsCompressedData(s.Data) ? WriteCompressed(s, out, source) : WritePlain(s, out, source);
    } catch (const std::exception&) {
        s.Faults |= kStreamReadFailed;
        return TStreamWrite::Done;
    }
}
