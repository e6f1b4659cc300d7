// The write path of the standard engine's recoveries under a target that
// fails: a file-size limit that makes writes fall short, write-backs of
// files (fsync) and of the whole target (syncfs) that fail as the input
// says, with and without unnamed files. The known tree of a healthy FAT
// volume (see KnownFatTree.h) is recovered, the folder SUB with its small
// files through the write-behind and its large one directly: every file
// under its final name holds exactly its bytes, and every file that is
// not there is named in the log (itself or a folder above it).
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "FatFuzzVolume.h"
#include "KnownFatTree.h"
#include "write/TargetFolder.h"

namespace {

std::atomic<std::uint64_t> fileSyncFails{0}, targetSyncFails{0};
std::atomic<unsigned> fileSyncs{0}, targetSyncs{0};

// The n-th call of a kind fails (EIO) when bit n of its mask is set.
int Answer(std::atomic<unsigned>& calls, const std::atomic<std::uint64_t>& fails) {
    const unsigned n = calls++;
    return n < 64 && (fails.load() >> n & 1) ? EIO : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    fuzzvol::QuietBoxes();
    static const bool hooked = [] {
        // A write past the limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        vt::SetFileSyncHookForTests([](int) { return Answer(fileSyncs, fileSyncFails); });
        vt::SetSyncHookForTests([](int) { return Answer(targetSyncs, targetSyncFails); });
        return true;
    }();
    (void)hooked;
    const knownfattree::Volume& v = knownfattree::Picked(data[0]);
    knownfattree::Install(v.disk);
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) mask |= std::uint64_t{data[2 + k]} << (8 * k);
    fileSyncFails = mask;
    targetSyncFails = data[10] | data[11] << 8;
    fileSyncs = 0;
    targetSyncs = 0;
    vt::SetUnnamedFilesForTests(data[1] & 1);
    // No limit, or one of 2 KiB steps up to 254 KiB.
    const rlim_t limit = (data[1] >> 1) ? static_cast<rlim_t>(data[1] >> 1) * 2048 : RLIM_INFINITY;

    const std::filesystem::path out = knownfattree::Scratch() + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit during = before;
    during.rlim_cur = std::min(limit, before.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &during);
    TUndelete u;
    knownfattree::Result r;
    knownfattree::RecoverTree(u, v, out, r);
    ::setrlimit(RLIMIT_FSIZE, &before);
    vt::SetUnnamedFilesForTests(true);

    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        const auto& n = v.nodes[i];
        if (n.folder) continue;
        const std::string path = v.Path(static_cast<int>(i));
        if (!r.listed[i]) __builtin_trap();  // a healthy volume lists every file
        const std::filesystem::path written = knownfattree::Find(out, path);
        if (written.empty()) {
            if (!knownfattree::Named(r.log, knownfattree::kErrorPicture, path)) __builtin_trap();
        } else if (knownfattree::Contents(written) != n.bytes) {
            __builtin_trap();
        }
    }
    std::filesystem::remove_all(out);
    return 0;
}
