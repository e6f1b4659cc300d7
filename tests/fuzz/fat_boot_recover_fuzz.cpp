// The advanced recovery of a FAT12 volume built from known files
// (KnownFatVolume.h), whose boot sector the input damages in one to three
// bytes: a type string, a cluster or FAT size, a root count, the sector
// size, anything. The volume's FAT and folders are as built, so whatever
// layout the listing takes, every file that the recovery does not name as
// failed has its known bytes, no file is named failed or missing where
// only bytes beside the layout changed, and no read leaves the node.
#include <cstdint>

#include "KnownFatVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    knownfat::Volume v = knownfat::Build(1u << (data[0] % 3));
    // Up to three bytes of the boot sector: (offset, offset's ninth bit,
    // value) each.
    // A change of the name of the formatting system or of the boot code
    // alone leaves the volume as it was: no file may fail then.
    bool layoutChanged = false;
    for (std::size_t i = 1; i + 2 < size && i < 10; i += 3) {
        const std::size_t at = (data[i] | (data[i + 1] & 1u) << 8) % 512;
        const bool beside = (at >= 3 && at < 11) || (at >= 0x3E && at < 0x1FE);
        if (!beside && v.disk[at] != data[i + 2]) layoutChanged = true;
        v.disk[at] = data[i + 2];
    }
    knownfat::RecoverAndCheck(v, std::vector<bool>(knownfat::kFiles + 1, layoutChanged));
    return 0;
}
