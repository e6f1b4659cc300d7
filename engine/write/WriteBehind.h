// The one way a recovered file reaches its name, in both engines.
//
// A recovered file is written without a name (see TargetFolder.h) and,
// once its last byte is written, handed over here. A small file, whose
// bytes all fit in the stream's buffer, is handed over with them and a
// thread of its own, the writer, makes it and writes them while the
// recovery reads the next files; a larger one is streamed into its file by
// the recovering thread and handed over like the small ones when it is
// complete. A second thread, the namer, takes the files handed over since
// it last looked (a round), writes them back to the target's disk in the
// way the target needs (WriteBack.h: one syncfs where that reaches the
// disk, each file's fsync where it does not), and only then names them,
// one at a time, in the order they were handed over, and closes them. So a
// name never stands over bytes that a power cut could still take, the
// write-back of many files costs about what one costs, and the recovering
// thread never waits for a disk.
//
// Rounds are bounded: the writer is woken once kWakeAfter files or
// kRoundBytes bytes wait, or a file has waited kRoundTime, and at most
// kMaxPending files or kMaxHeldBytes bytes wait at a time (a recovery that
// hands over more waits for the oldest half of them, running the window's
// messages meanwhile). A stop, a kill or a crash so loses at most the files
// of a round or two, none of which has a name, and the last wait of a batch
// is short.
//
// Every name the recovery gives meanwhile (a folder's) waits for the files
// before it that are to be named beside it, so that names are taken in the
// order of the folder as if each file had been written at once (the "_N" a
// taken name gets is the one it always gets). A file holds a descriptor
// from its making to its name; where descriptors run out, the writer waits
// for the namer to close the files it holds and tries once more.
//
// Nothing that fails goes unnamed: a file whose write, write-back or close
// fails gets its line in the log (and, but for a failed close, no name), a
// file handed over with a failure of its own (read in part or by a guess)
// gets that line once it is named, and every line the recovery logs waits
// first for the files handed over before it and logs their lines, so the
// log reads as if each file had been written at once. Wait() does the same
// at the end of a batch. The names of a round reach the disk with the next
// round's write-back: when that fails, the files of the round before are
// named in the log as well, and WriteBackLast does the same for the last
// round at the end of a batch.
//
// One write-behind can serve one batch after another (SetLog before each):
// its threads stay and wait for the next batch's files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PageBuffer.h"
#include "Reporting.h"
#include "write/TargetFolder.h"

namespace vt {

class TFileStream;

class TWriteBehind {
public:
    // Files that may wait at once: with the stream's buffer of 64 KiB
    // each, at most 16 MiB of bytes for the small ones. A write-back costs
    // about the same for one file as for many: the more a round holds, the
    // fewer there are.
    static constexpr std::size_t kMaxPending = 1024;
    // A round: the namer gathers files for kGatherTime at most, until it has
    // kRoundFiles of them or kRoundBytes bytes, or the recovery waits for it.
    static constexpr std::size_t kRoundFiles = kMaxPending / 2;
    static constexpr std::chrono::milliseconds kGatherTime{50};
    // Bytes (of large files streamed) that may wait at once: the last wait
    // of a batch writes back no more than these.
    static constexpr std::uint64_t kMaxHeldBytes = 128ull << 20;
    // Files that gather before the writer is woken: waking it costs the
    // recovery a call into the kernel.
    static constexpr std::size_t kWakeAfter = 8;
    // Bytes that wake the writer, whatever the count of files.
    static constexpr std::uint64_t kRoundBytes = 32ull << 20;
    // How long a file waits for the writer at most, when no more come.
    static constexpr std::chrono::milliseconds kRoundTime{200};

    // Failures go into Log (none when it is null). Spare: buffers of an
    // earlier write-behind, to be used again (see TakeSpares).
    explicit TWriteBehind(platform::IEventLog* log, std::vector<platform::PageBuffer> spare = {});
    // Waits for every file handed over and logs their failures.
    ~TWriteBehind();
    // The log of the next batch (only between batches: after Wait).
    void SetLog(platform::IEventLog* log) { log_ = log; }
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // The log the recovery writes its lines into while files are pending:
    // each line comes after the failures of the files handed over before it.
    platform::IEventLog* Log() { return &ordered_; }

    // How the log names a file handed over that did not end whole.
    struct Lines {
        std::string shortWrite;  // after the file's path below the chosen folder
        std::string refused;     // the same, when the file cannot be made or named
        // Instead of Refused: the whole line from the file's path and the
        // system's reason (null: Refused).
        std::string (*refusedLine)(const std::string& path, int error) = nullptr;
        std::uint8_t image = 0;
    };

    // Hands the stream's file over, complete: its bytes still in the
    // buffer (all of them, for a small file) are written, the file written
    // back, named and closed; the stream is closed then. When the write,
    // the write-back or the close fails, the file's path below the chosen
    // folder followed by Lines.shortWrite is logged (with its image); when
    // it cannot be made or named, the refusal. A file named with Failure
    // (not empty) is logged with it: its bytes are kept as read, and they
    // are not the file's. False leaves the stream as it was, for its owner
    // to close (a stream of no folder, or one in a copy of the process made
    // by fork).
    bool Submit(TFileStream& stream, const Lines& lines, std::string failure = {});
    bool Submit(TFileStream& stream, std::string shortWrite, std::string refused, std::uint8_t image) {
        return Submit(stream, Lines{std::move(shortWrite), std::move(refused), nullptr, image});
    }
    // A buffer for a new stream: one of a finished file, or an empty one.
    platform::PageBuffer SpareBuffer();
    // Waits for every file handed over and logs the failures, in order.
    void Wait();
    // Waits for the files handed over that are to be named in Folder (a
    // TargetFolder's Identity), and for those before them: a name the
    // recovery gives there now comes after theirs.
    void WaitForFolder(const void* folder);
    // The end of a batch: waits for every file handed over, then writes the
    // target's file system back with the names of the last round (Folder's
    // Sync). When that fails, the files of the last round, whose names may
    // not be on the disk, are named in the log. 0 or the system's reason.
    int WriteBackLast(const TargetFolder& folder);
    // After Wait: the buffers of the files written, for the next
    // write-behind, so that a recovery of many folders does not take fresh
    // memory for each.
    std::vector<platform::PageBuffer> TakeSpares();

private:
    struct Job {
        TargetFolder::NewFile file;
        platform::PageBuffer bytes;
        std::size_t length = 0;
        std::uint64_t size = 0;  // bytes of a file its stream wrote
        Lines lines;
        std::string failure;
        // Files of the round before whose names went with this round's
        // failed write-back: logged before this one.
        std::vector<std::pair<std::string, std::uint8_t>> lostBefore;
        const void* folder = nullptr;
        bool made = false;  // made and written by its stream
        bool named = false;
        bool writeFailed = false;  // its bytes did not all go in or were not written back
        bool deferred = false;     // no descriptor was free to make it
        bool done = false;  // named (or not) and closed: to be collected
        bool failed = false;
    };
    class OrderedLog : public platform::IEventLog {
    public:
        explicit OrderedLog(TWriteBehind& owner) : owner_(owner) {}
        void AddRow(const std::string& caption, int imageIndex, const std::string& subItem) override;

    private:
        TWriteBehind& owner_;
    };

    void Run();
    // The namer's loop.
    void Help();
    // Makes the file and writes its bytes.
    void MakeJob(Job& job);
    // Names and closes a file that MakeJob made, once its write-back is
    // done (WrittenBack false: it failed).
    void NameJob(Job& job, bool writtenBack);
    // Writes the files of Round back with one call, names and closes them
    // in order, and counts them done.
    void NameRound(Job* const* round, std::size_t count);
    // The recovery waits: the namer takes what it has at once.
    void Hurry();
    // Until the namer has named every file handed to it (and closed their
    // descriptors).
    void WaitNamed();
    // Logs the failures of the finished files at the front, in order,
    // waiting until no more than Keep files are pending.
    void Collect(std::size_t keep);
    // Removes the front job (done), keeping its buffer. With the lock held.
    void Retire();

    platform::IEventLog* log_;
    OrderedLog ordered_{*this};
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<Job> jobs_;      // handed over and not yet collected, oldest first
    std::size_t taken_ = 0;     // of jobs_, those the writer has taken (the first ones)
    std::size_t done_ = 0;      // of jobs_, those named and closed (the first ones)
    bool stop_ = false;
    bool hurry_ = false;        // the recovery waits for the writer
    std::size_t wanted_ = 0;    // the recovery waits until so many of jobs_ are done (0: it does not)
    std::uint64_t waitingBytes_ = 0;  // of the jobs not taken by the writer
    std::uint64_t heldBytes_ = 0;     // of the jobs not collected
    // The lines of the files named in the last round, should its names not
    // reach the disk.
    std::vector<std::pair<std::string, std::uint8_t>> lastNamed_;
    std::vector<platform::PageBuffer> spare_;
    std::thread writer_;        // started with the first file
    std::thread helper_;        // the namer
    std::mutex nameMutex_;
    std::condition_variable nameWork_, nameIdle_;
    std::deque<Job*> toName_;   // made by the writer, to be written back and named, oldest first
    std::size_t naming_ = 0;    // taken by the namer and not yet named
    std::uint64_t toNameBytes_ = 0;  // of toName_
    std::atomic<bool> nameHurry_{false};  // the recovery waits: a round does not gather
    bool nameStop_ = false;
    unsigned generation_ = 0;   // of the process that started it (copies made by fork counted)
};

// For tests only: run by the writer before each file it writes, on its
// thread (a test holds the writer there).
void SetWriterHookForTests(std::function<void()> hook);

}  // namespace vt
