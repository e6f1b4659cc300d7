#include "write/WriteBack.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>


namespace vt {

namespace {

std::atomic<long> g_typeForTests{0};

std::function<int(WriteBackCall, int)>& Hook() {
    static std::function<int(WriteBackCall, int)> hook;
    return hook;
}

std::function<int(int)>& FileSyncHook() {
    static std::function<int(int)> hook;
    return hook;
}

// One write-back call, as the hooks or the system answer it.
int Call(WriteBackCall call, int fd) {
    if (Hook()) {
        const int answer = Hook()(call, fd);
        if (answer >= 0) return answer;
    }
    if (FileSyncHook()) {
        const int answer = FileSyncHook()(fd);
        if (answer >= 0) return answer;
    }
    for (;;) {
        int r = 0;
        switch (call) {
            case WriteBackCall::SyncFs: r = ::syncfs(fd); break;
            case WriteBackCall::SyncData: r = ::fdatasync(fd); break;
            case WriteBackCall::SyncFile: r = ::fsync(fd); break;
        }
        if (r == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

void SetFileSystemTypeForTests(long type) { g_typeForTests = type; }
void SetWriteBackHookForTests(std::function<int(WriteBackCall, int)> hook) { Hook() = std::move(hook); }
void SetFileSyncHookForTests(std::function<int(int)> hook) { FileSyncHook() = std::move(hook); }

int WriteBackCallOn(WriteBackCall call, int fd) { return Call(call, fd); }

WriteBackKind WriteBackKindOf(int fd) {
    long type = g_typeForTests.load(std::memory_order_relaxed);
    if (type == 0) {
        struct statfs st {};
        if (::fstatfs(fd, &st) != 0) return WriteBackKind::EachFile;
        type = static_cast<long>(st.f_type);
    }
    switch (type) {
        case kExt4Magic:
        case kXfsMagic:
        case kBtrfsMagic:
        case kTmpfsMagic:
            return WriteBackKind::SyncFs;
        case kMsdosMagic:
        case kExfatMagic:
            return WriteBackKind::SyncFsThenFlush;
        default:
            return WriteBackKind::EachFile;
    }
}

int WriteBackRound(const int* fds, std::size_t count, bool* failed) {
    if (count == 0) return 0;
    auto all = [&](bool value) {
        if (failed)
            for (std::size_t i = 0; i < count; ++i) failed[i] = value;
    };
    all(false);
    const WriteBackKind kind = WriteBackKindOf(fds[0]);
    if (kind == WriteBackKind::EachFile) {
        // Each file answers for itself: only those whose sync failed are
        // not on the disk.
        int first = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int error = Call(WriteBackCall::SyncFile, fds[i]);
            if (error == 0) continue;
            if (failed) failed[i] = true;
            if (first == 0) first = error;
        }
        return first;
    }
    // Through the descriptor opened first: it has seen no error of the
    // round's writes yet. (Every file of a batch lies in folders it made
    // under the chosen one, so on one file system.)
    int error = Call(WriteBackCall::SyncFs, fds[0]);
    if (error == 0 && kind == WriteBackKind::SyncFsThenFlush) error = Call(WriteBackCall::SyncData, fds[count - 1]);
    if (error != 0) all(true);
    return error;
}

int WriteBackLast(int fd) {
    const WriteBackKind kind = WriteBackKindOf(fd);
    if (kind != WriteBackKind::EachFile) {
        if (const int error = Call(WriteBackCall::SyncFs, fd); error != 0) return error;
        if (kind == WriteBackKind::SyncFs) return 0;
    }
    // The folder's own fsync: on vfat it flushes the device's cache, on a
    // FUSE file system it is the one call that reaches it.
    const int error = Call(WriteBackCall::SyncFile, fd);
    // A file system that cannot sync a folder has nothing more to say.
    return error == EINVAL ? 0 : error;
}

}  // namespace vt
