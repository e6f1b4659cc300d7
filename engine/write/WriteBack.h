// How a round of recovered files reaches the target's disk before any of
// them gets its name.
//
// The one call that writes back a whole file system (syncfs) is not the
// same promise on every target:
//  - ext4, xfs and btrfs commit their journal with a cache flush of the
//    device, and tmpfs has no disk behind it: one syncfs per round is enough.
//  - vfat and exfat (a USB stick) write everything back on syncfs but send
//    the device no cache flush; an fsync of any one of their files does.
//  - a FUSE file system (ntfs-3g, exfat-fuse) never sees a syncfs: only an
//    fsync of each file reaches it, and so it is asked for each file.
// A file system this list does not know is treated as FUSE is: each file
// synced on its own is the one answer that holds everywhere.
//
// A write-back error is reported through a descriptor only when it came
// after that descriptor was opened (the kernel samples the file system's
// error state at open). So the round is written back through the descriptor
// of its file opened first: every write of the round came after it.
#pragma once

#include <cstddef>
#include <functional>

namespace vt {

enum class WriteBackKind {
    SyncFs,           // one syncfs writes back and flushes
    SyncFsThenFlush,  // syncfs, then one file's fdatasync for the device's cache
    EachFile,         // an fsync for each file
};

// What the file system holding Fd needs (statfs).
WriteBackKind WriteBackKindOf(int fd);

// The calls a write-back makes, as a test counts them.
enum class WriteBackCall { SyncFs, SyncData, SyncFile };

// Writes back the files of one round, whose descriptors are Fds (opened in
// that order: the first one first). 0, or the system's reason of the first
// failure; Failed[i] (when not null) tells which files are not known to be
// on the disk: all of them when the one call for the round failed.
int WriteBackRound(const int* fds, std::size_t count, bool* failed);

// Writes back the file system of Fd as a batch's last step, with the names
// given since the last round: syncfs, plus an fsync of Fd (a folder) where
// syncfs does not reach or does not flush. 0 or the system's reason.
int WriteBackLast(int fd);

// One call of the kind given, through the test hooks: 0 or the system's
// reason.
int WriteBackCallOn(WriteBackCall call, int fd);

// For tests only: the f_type the target reports instead of its own (0: its
// own), so that a test meets every kind of target on the machine's disk.
void SetFileSystemTypeForTests(long type);
// For tests only: told of each write-back call with its descriptor, before
// it is made; an answer of 0 or more stands for the call's (-1: the call is
// made).
void SetWriteBackHookForTests(std::function<int(WriteBackCall call, int fd)> hook);

// f_type values of the file systems named above.
inline constexpr long kExt4Magic = 0xEF53;
inline constexpr long kXfsMagic = 0x58465342;
inline constexpr long kBtrfsMagic = 0x9123683E;
inline constexpr long kTmpfsMagic = 0x01021994;
inline constexpr long kMsdosMagic = 0x4d44;
inline constexpr long kExfatMagic = 0x2011BAB0;
inline constexpr long kFuseMagic = 0x65735546;

}  // namespace vt
