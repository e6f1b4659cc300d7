// The reading of a file's data from its record, as both engines do it: the
// input is a record (its first 1024 bytes, fixed up when its sector ends
// allow) that also stands for every extension record its list names, and
// the clusters of a volume of one-sector clusters after it. A stream that
// names no fault must have been written to exactly its size.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ntfs/NtfsStream.h"
#include "write/FileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(data, data + std::min(size, kMftRecordSize));
    record.resize(kMftRecordSize, 0);
    if (!ApplyRecordFixup(record)) return 0;
    const std::vector<std::uint8_t> volume(data + std::min(size, kMftRecordSize), data + size);
    const auto clusters = static_cast<std::int64_t>(volume.size() / 512);
    TNtfsVolumeSource source;
    source.SectorsPerCluster = 1;
    source.VolumeClusters = clusters;
    source.ClusterSector = [](std::int64_t lcn) { return std::optional<std::int64_t>(lcn); };
    source.ReadSectors = [&](std::int64_t sector, std::uint32_t count, void* buffer) {
        if (sector < 0 || sector > clusters || count > clusters - sector) return false;
        std::memcpy(buffer, volume.data() + sector * 512, std::size_t{count} * 512);
        return true;
    };
    source.ReadRecord = [&](std::int64_t, std::span<std::uint8_t, kMaxMftRecordSize> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        std::copy(record.begin(), record.end(), out.begin());
        return true;
    };
    TNtfsStream stream = FindNtfsStream(record, 0, source, TStreamUse::Runs);
    // Streams of more than 16 MiB are not written out (the volume is smaller
    // than that: their bytes would be zeros or faults).
    if (stream.Size > (16 << 20)) return 0;
    const int fd = memfd_create("ntfsstream", 0);
    if (fd < 0) return 0;
    vt::TFileStream out(fd);
    const TStreamWrite result = WriteNtfsStream(stream, out, source);
    if (result == TStreamWrite::Done && stream.Faults == 0 && out.Size() != stream.Size) __builtin_trap();
    return 0;
}
