// One master-file-table record through the fix-up, both record decoders
// and the found-record rules: nothing may be read outside the buffer. The
// buffer is as long as the input (at least 1024 bytes, at most 4096), so
// records of 2048 and 4096 bytes come whole, and cut short.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ntfs/NtfsRecord.h"

namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = n; i-- > 0;) v = v << 8 | b[at + i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> rec(data, data + std::min(size, kMaxMftRecordSize));
    rec.resize(std::max(rec.size(), kMftRecordSize), 0);
    // The record's size is its header's: 2048 or 4096 allocated bytes with
    // an update sequence of a word per sector and one more; 1024 for any
    // other header. It is used whole only when the buffer holds all of it
    // and every one of its sectors ends with the update sequence number,
    // and then they end with the words the array saved.
    const std::vector<std::uint8_t> raw = rec;
    const std::uint32_t stated = Le(raw, 0x1C, 4);
    const std::size_t recordSize =
        (stated == 2048 || stated == 4096) && Le(raw, 0x06, 2) == stated / 512 + 1 ? stated : 1024;
    const std::size_t u = raw[4];
    bool whole = raw.size() >= recordSize;
    for (std::size_t end = 510; whole && end < recordSize; end += 512)
        whole = raw[end] == raw[u] && raw[end + 1] == raw[u + 1];
    if (ApplyRecordFixup(rec) != whole) __builtin_trap();
    if (!whole && rec != raw) __builtin_trap();
    for (std::size_t end = 510, k = 1; whole && end < recordSize; end += 512, ++k)
        if (rec[end] != raw[u + 2 * k] || rec[end + 1] != raw[u + 2 * k + 1]) __builtin_trap();
    std::uint16_t fnOffset = 0, flags = 0;
    std::int64_t real = 0, allocated = 0;
    std::vector<std::uint8_t> advanced = rec;
    if (PhysParseMftRecord(advanced, 8, fnOffset, flags, real, allocated)) {
        tntfsfilerecord out;
        BuildFoundRecord(advanced, fnOffset, out);
    }
    // The standard decoder's walk, with the list's $DATA taken from the
    // same record.
    TRecordDecoderVariant standard;
    standard.ResidentAllocated = 4096;
    standard.ListResidentAllocated = 4096;
    standard.GetList = [](std::span<std::uint8_t> r, std::vector<std::uint8_t>& value) {
        TAttribute a;
        if (!ExtractRecordAttribute(r, kAttrAttributeList, a)) return false;
        value = a.Data;
        return true;
    };
    standard.FetchListData = [](std::span<std::uint8_t> r, const TAttrListEntry&, TAttribute& a) {
        return ExtractRecordAttribute(r, kAttrData, a);
    };
    TMftRecordInfo info;
    if (DecodeMftRecord(rec, standard, info)) {
        tntfsfilerecord out;
        BuildFoundRecord(rec, info.FileNameOffset, out);
    }
    return 0;
}
