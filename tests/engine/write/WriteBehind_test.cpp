// The writer of small recovered files: its waits keep the window's messages
// running, and a stream dropped in a destructor runs none.
#include "write/WriteBehind.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <algorithm>
#include <map>
#include <mutex>

#include "Recorders.h"
#include "Reporting.h"
#include "TestSupport.h"
#include "standard/DiskParam.h"
#include "write/FileStream.h"
#include "write/TargetFolder.h"
#include "write/WriteBack.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A clock that moves a microsecond per read: the loop that reads it looks
// fast to the pump, whose stride between clock reads then grows.
Clock::time_point FastClock() {
    static Clock::time_point t{};
    t += std::chrono::microseconds(1);
    return t;
}

// The writer waits at its first file until Until() holds, at most Most.
class HeldWriter {
public:
    explicit HeldWriter(std::function<bool()> until, Clock::duration most = std::chrono::seconds(10)) {
        vt::SetWriterHookForTests([until = std::move(until), most] {
            const auto end = Clock::now() + most;
            while (!until() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HeldWriter() { vt::SetWriterHookForTests(nullptr); }
};

class WriteBehind : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetMessagePump(nullptr);
        platform::SetMessagePumpClock(nullptr);
    }
    vt::test::TempDir dir;
    vt::TargetFolder folder = vt::TargetFolder::Open(dir.Path());
};

// After a loop that ran the pump's checks many times a second (its stride
// between clock reads at its largest), a wait for the writer still runs the
// window's messages every interval: the writer is held until the pump has
// run three times, which takes the wait three of its 5 ms turns. A second
// is two hundred times that; a pump that waits out the stride first (a
// thousand turns) does not run within it.
TEST_F(WriteBehind, AWaitRunsTheMessagesOnTimeWhateverRanBeforeIt) {
    std::atomic<int> pumps{0};
    platform::SetMessagePumpClock(&FastClock);
    platform::SetMessagePump([&] { ++pumps; }, std::chrono::milliseconds(15));
    for (int i = 0; i < 100000; ++i) platform::ProcessMessages();
    platform::SetMessagePumpClock(nullptr);
    pumps = 0;
    {
        HeldWriter held([&] { return pumps >= 3; }, std::chrono::seconds(1));
        vt::TWriteBehind behind(nullptr);
        vt::TFileStream out(folder, "a.txt", &behind);
        ASSERT_EQ(out.Write("abc", 3), 3u);
        ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
        behind.Wait();
    }
    EXPECT_GE(pumps.load(), 3) << "the window's messages did not run while the recovery waited";
    EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/a.txt"), "abc");
}

// A pump that raises (the window's handler failed) must not meet a stream's
// destructor: a stream that is not closed is dropped without waiting for
// the writer, and the program goes on.
TEST_F(WriteBehind, AStreamDroppedInItsDestructorRunsNoMessages) {
    std::atomic<bool> release{false};
    HeldWriter held([&] { return release.load(); });
    platform::SetMessagePump([] { throw std::runtime_error("handler failed"); }, std::chrono::milliseconds(0));
    {
        vt::TWriteBehind behind(nullptr);
        {
            vt::TFileStream first(folder, "first.txt", &behind);
            ASSERT_EQ(first.Write("first", 5), 5u);
            ASSERT_TRUE(behind.Submit(first, ": short", ": refused", 2));
        }
        {
            vt::TFileStream second(folder, "second.txt", &behind);
            // More than its buffer holds, so that its bytes must go out.
            const std::string big(128 * 1024, 'x');
            second.Write(big.data(), 1);
        }
        release = true;
        platform::SetMessagePump(nullptr);
        behind.Wait();
    }
    EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/first.txt"), "first");
    EXPECT_FALSE(fs::exists(dir.Path() + "/second.txt"));
}

// Files of one name handed over together are written two at a time, yet
// named in the order they were handed over: the first keeps the name, the
// next ones get "_1", "_2" ... in turn, each with its own bytes.
TEST_F(WriteBehind, FilesWrittenSideBySideAreNamedInTheOrderTheyCame) {
    constexpr int kFiles = 21;
    std::atomic<bool> allIn{false};
    HeldWriter held([&] { return allIn.load(); });
    vt::TWriteBehind behind(nullptr);
    for (int i = 0; i < kFiles; ++i) {
        vt::TFileStream out(folder, "same.txt", &behind);
        const std::string bytes = "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 97, 'x');
        ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
        ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
    }
    allIn = true;
    behind.Wait();
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = i == 0 ? "same.txt" : "same_" + std::to_string(i) + ".txt";
        EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/" + name),
                  "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 97, 'x'))
            << name;
    }
    EXPECT_FALSE(fs::exists(dir.Path() + "/same_" + std::to_string(kFiles) + ".txt"));
}

// The writer's thread stays from one batch to the next; a copy of the
// process made by fork has no such thread: there a file is not handed over
// but written by its stream, and nothing waits for a writer that is not
// there.
TEST_F(WriteBehind, ACopyOfTheProcessMadeByForkWritesItsFilesItself) {
    vt::TWriteBehind behind(nullptr);
    {
        vt::TFileStream out(folder, "parent.txt", &behind);
        ASSERT_EQ(out.Write("parent", 6), 6u);
        ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
    }
    behind.Wait();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);  // a wait for the missing thread ends the copy
        vt::TFileStream out(folder, "child.txt", &behind);
        const bool written = out.Write("child", 5) == 5;
        const bool handed = behind.Submit(out, ": short", ": refused", 2);
        const bool closed = !handed && out.Close();
        behind.Wait();
        ::_exit(written && closed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/parent.txt"), "parent");
    EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/child.txt"), "child");
}

// The bytes of file I of the tests below: each file its own, some more than
// the stream's buffer holds (those its stream writes itself).
std::string FileBytes(int i) {
    const std::size_t length = i % 5 == 4 ? 70000 + static_cast<std::size_t>(i) : 50 + static_cast<std::size_t>(i) * 31;
    std::string bytes = "file " + std::to_string(i) + " ";
    while (bytes.size() < length) bytes += static_cast<char>('a' + (bytes.size() * 7 + static_cast<std::size_t>(i)) % 26);
    return bytes;
}

// Files 0 .. Count-1 as "f<i>.txt": handed over to Behind where they fit
// its buffer, else closed by their stream, whose line (Short, Refused) goes
// into Log as the write-behind's would.
void WriteFiles(const vt::TargetFolder& folder, vt::TWriteBehind& behind, int count, platform::IEventLog* log) {
    for (int i = 0; i < count; ++i) {
        vt::TFileStream out(folder, "f" + std::to_string(i) + ".txt", &behind);
        const std::string bytes = FileBytes(i);
        ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
        if (behind.Submit(out, ": short", ": refused", 2)) continue;
        if (!out.Close()) AddLogEvent(log, out.Below() + (out.NameFailed() ? ": refused" : ": short"), 2);
    }
    behind.Wait();
}

// The names in Dir, by name, with what they hold.
std::map<std::string, std::string> Named(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = vt::test::ReadTextFile(e.path().string());
    return out;
}

class WriteBack : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { vt::SetUnnamedFilesForTests(GetParam()); }
    void TearDown() override {
        vt::SetUnnamedFilesForTests(true);
        vt::SetFileSyncHookForTests(nullptr);
        vt::SetCreateHookForTests(nullptr);
    }
    vt::test::TempDir dir;
    vt::TargetFolder folder = vt::TargetFolder::Open(dir.Path());
};

// A target that takes the bytes but cannot write them back to its disk (a
// failing stick, a full network share): no file gets its name, handed over
// or written by its stream, and the log names each one.
TEST_P(WriteBack, WhenTheTargetCannotWriteTheBytesBackNoFileGetsItsName) {
    constexpr int kFiles = 23;
    std::atomic<int> asked{0};
    vt::SetFileSyncHookForTests([&](int) {
        ++asked;
        return EIO;
    });
    platform::RecordingEventLog log;
    {
        vt::TWriteBehind behind(&log);
        WriteFiles(folder, behind, kFiles, behind.Log());
    }
    EXPECT_GT(asked.load(), 0);
    EXPECT_TRUE(Named(dir.Path()).empty());
    ASSERT_EQ(log.rows.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(log.rows[static_cast<std::size_t>(i)].caption, "f" + std::to_string(i) + ".txt: short");
}

// The order that makes a name safe: the bytes first, their write-back, the
// name last. The process is killed the moment the 9th file got its name
// (handed over or not); every name then holds its file's whole bytes, and
// each had been written back before it was given.
TEST_P(WriteBack, ANameIsGivenOnlyOverBytesWrittenBack) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);
        std::atomic<int> named{0}, syncs{0};
        std::atomic<bool> unsynced{false};
        vt::SetFileSyncHookForTests([&](int) {
            ++syncs;
            return -1;
        });
        vt::SetCreateHookForTests([&](int, const std::string&, vt::CreateStep step) {
            if (step != vt::CreateStep::FileNamed) return;
            // A name given before any write-back at all.
            if (syncs.load() == 0) unsynced = true;
            if (++named == 9) ::kill(::getpid(), unsynced ? SIGTERM : SIGKILL);
        });
        vt::TWriteBehind behind(nullptr);
        WriteFiles(folder, behind, 20, nullptr);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL) << "a name came before any write-back";
    const auto named = Named(dir.Path());
    std::size_t finals = 0;
    for (const auto& [name, bytes] : named) {
        if (name.rfind(".vantrel-", 0) == 0) continue;
        ++finals;
        const int i = std::stoi(name.substr(1));
        EXPECT_EQ(bytes, FileBytes(i)) << name << " carries its name but is not whole";
    }
    EXPECT_EQ(finals, 9u);
}

INSTANTIATE_TEST_SUITE_P(Naming, WriteBack, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "UnnamedFiles" : "TemporaryNames"); });

// What a write-back asks of the target's file system, and when names come,
// as one sequence: S syncfs, D fdatasync, F fsync, N a name.
class CallLog {
public:
    CallLog() {
        vt::SetWriteBackHookForTests([this](vt::WriteBackCall call, int fd) {
            Add(call == vt::WriteBackCall::SyncFs ? 'S' : call == vt::WriteBackCall::SyncData ? 'D' : 'F', fd);
            return -1;
        });
        vt::SetCreateHookForTests([this](int, const std::string& name, vt::CreateStep step) {
            if (step != vt::CreateStep::FileNamed) return;
            std::lock_guard lock(mutex_);
            calls_ += 'N';
            names_.push_back(name);
        });
    }
    ~CallLog() {
        vt::SetWriteBackHookForTests(nullptr);
        vt::SetCreateHookForTests(nullptr);
        vt::SetFileSystemTypeForTests(0);
    }
    // The write-back calls of each round, up to the names that follow them.
    std::vector<std::string> Rounds() const {
        std::vector<std::string> rounds;
        std::string calls;
        for (char c : calls_) {
            if (c != 'N') {
                calls += c;
            } else if (!calls.empty()) {
                rounds.push_back(calls);
                calls.clear();
            }
        }
        if (!calls.empty()) rounds.push_back(calls);
        return rounds;
    }
    std::string calls_;
    std::vector<std::string> names_;
    std::vector<ino_t> syncedInodes_;  // of the descriptors of the syncfs calls

private:
    void Add(char c, int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        std::lock_guard lock(mutex_);
        calls_ += c;
        if (c == 'S') syncedInodes_.push_back(st.st_ino);
    }
    std::mutex mutex_;
};

struct TargetKind {
    const char* name;
    long type;
    std::string round;  // the calls of a round of several files ("F+": one per file)
};

class WriteBackPerRound : public ::testing::TestWithParam<TargetKind> {
protected:
    vt::test::TempDir dir;
    vt::TargetFolder folder = vt::TargetFolder::Open(dir.Path());
};

// Files held until all of them are handed over go in few rounds, and each
// round is written back the way the kind of target needs, once for the
// round: one syncfs where that reaches the disk, a syncfs and one file's
// fdatasync where it does not flush, each file's fsync where syncfs does not
// reach the file system at all; and no name before its round's write-back.
TEST_P(WriteBackPerRound, EachRoundIsWrittenBackOnceTheWayTheTargetNeeds) {
    constexpr int kFiles = 40;
    vt::SetFileSystemTypeForTests(GetParam().type);
    CallLog calls;
    std::atomic<bool> allIn{false};
    {
        HeldWriter held([&] { return allIn.load(); });
        vt::TWriteBehind behind(nullptr);
        for (int i = 0; i < kFiles; ++i) {
            vt::TFileStream out(folder, "f" + std::to_string(i) + ".txt", &behind);
            const std::string bytes = FileBytes(i);
            ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
            ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
        }
        allIn = true;
        behind.Wait();
    }
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/f" + std::to_string(i) + ".txt"), FileBytes(i));
    const auto rounds = calls.Rounds();
    ASSERT_FALSE(rounds.empty());
    EXPECT_LT(rounds.size(), static_cast<std::size_t>(kFiles) / 2) << calls.calls_;
    std::size_t names = 0;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        if (GetParam().round == "F+") EXPECT_EQ(rounds[r].find_first_not_of('F'), std::string::npos) << calls.calls_;
        else EXPECT_EQ(rounds[r], GetParam().round) << "round " << r << " of " << calls.calls_;
    }
    for (char c : calls.calls_) names += c == 'N';
    EXPECT_EQ(names, static_cast<std::size_t>(kFiles));
    if (GetParam().round == "F+") EXPECT_EQ(std::count(calls.calls_.begin(), calls.calls_.end(), 'F'), kFiles);
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteBackPerRound,
                         ::testing::Values(TargetKind{"ext4", vt::kExt4Magic, "S"},
                                           TargetKind{"xfs", vt::kXfsMagic, "S"},
                                           TargetKind{"btrfs", vt::kBtrfsMagic, "S"},
                                           TargetKind{"tmpfs", vt::kTmpfsMagic, "S"},
                                           TargetKind{"vfat", vt::kMsdosMagic, "SD"},
                                           TargetKind{"exfat", vt::kExfatMagic, "SD"},
                                           TargetKind{"fuse", vt::kFuseMagic, "F+"},
                                           TargetKind{"nfs", 0x6969, "F+"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A round is written back through the descriptor of its file made first,
// which has seen none of the round's write-back errors yet: here a large
// file, made by its stream before the small files handed over ahead of it.
TEST(WriteBackRound, ARoundIsWrittenBackThroughItsFileMadeFirst) {
    vt::test::TempDir dir;
    const vt::TargetFolder folder = vt::TargetFolder::Open(dir.Path());
    vt::SetFileSystemTypeForTests(vt::kExt4Magic);
    CallLog calls;
    std::atomic<bool> allIn{false};
    {
        HeldWriter held([&] { return allIn.load(); });
        vt::TWriteBehind behind(nullptr);
        vt::TFileStream large(folder, "large.bin", &behind);
        const std::string big(300 * 1024, 'L');
        ASSERT_EQ(large.Write(big.data(), big.size()), big.size());
        for (int i = 0; i < 5; ++i) {
            vt::TFileStream out(folder, "s" + std::to_string(i) + ".txt", &behind);
            ASSERT_EQ(out.Write("small", 5), 5u);
            ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
        }
        ASSERT_TRUE(behind.Submit(large, ": short", ": refused", 2));
        allIn = true;
        behind.Wait();
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() + "/large.bin").c_str(), &st), 0);
    ASSERT_EQ(calls.Rounds(), std::vector<std::string>{"S"}) << calls.calls_;
    ASSERT_EQ(calls.syncedInodes_.size(), 1u);
    EXPECT_EQ(calls.syncedInodes_[0], st.st_ino);
    EXPECT_EQ(vt::test::ReadTextFile(dir.Path() + "/large.bin"), std::string(300 * 1024, 'L'));
}

// The names of a round reach the disk with the next write-back. When the
// next round's write-back fails, or the batch's last one, the files whose
// names rode on it are named in the log after all: a power cut could still
// take their names.
TEST(WriteBackRound, FilesWhoseNamesMayNotReachTheDiskAreNamedInTheLog) {
    vt::test::TempDir dir;
    const vt::TargetFolder folder = vt::TargetFolder::Open(dir.Path());
    vt::SetFileSystemTypeForTests(vt::kExt4Magic);
    std::atomic<int> rounds{0};
    std::atomic<bool> failSecond{true};
    vt::SetWriteBackHookForTests([&](vt::WriteBackCall, int) { return ++rounds == 2 && failSecond ? EIO : -1; });
    platform::RecordingEventLog log;
    vt::TWriteBehind behind(&log);
    auto round = [&](const std::string& prefix) {
        for (int i = 0; i < 3; ++i) {
            vt::TFileStream out(folder, prefix + std::to_string(i) + ".txt", &behind);
            ASSERT_EQ(out.Write("bytes", 5), 5u);
            ASSERT_TRUE(behind.Submit(out, ": short", ": refused", 2));
        }
        behind.Wait();
    };
    round("a");  // written back and named
    round("b");  // its write-back fails: a's names may be lost with it
    round("c");  // written back and named; then the last write-back fails
    vt::SetSyncHookForTests([](int) { return EIO; });
    EXPECT_EQ(behind.WriteBackLast(folder), EIO);
    vt::SetSyncHookForTests(nullptr);
    vt::SetWriteBackHookForTests(nullptr);
    vt::SetFileSystemTypeForTests(0);
    std::vector<std::string> lines;
    for (const auto& row : log.rows) lines.push_back(row.caption);
    EXPECT_EQ(lines, (std::vector<std::string>{"a0.txt: short", "a1.txt: short", "a2.txt: short", "b0.txt: short",
                                               "b1.txt: short", "b2.txt: short", "c0.txt: short", "c1.txt: short",
                                               "c2.txt: short"}));
    EXPECT_EQ(Named(dir.Path()).size(), 6u);  // a's and c's names stand, named in the log
}

}  // namespace
