// A window's batch on real targets, cut off at several points: every name
// that stands afterwards stands over the whole file.
//
// ext4 and NTFS (through ntfs-3g, the FUSE way Linux writes NTFS) are made
// on a loop device over a disk of the test's own (vt-cutdisk) that keeps
// only what was flushed to it: a snapshot of what it keeps, taken while the
// batch runs, is what a power cut at that moment leaves. tmpfs keeps nothing
// through a power cut; there the cut is a kill of the process.
#include "write/RecoveryBatch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Recorders.h"
#include "TestSupport.h"
#include "write/FileStream.h"
#include "write/TargetFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 120;
// The names after which the disk is cut.
const std::set<int> kCuts = {1, 10, 30, 60, 100};

// The bytes of file I: most of them small (handed over with their bytes),
// every seventh larger than the stream's buffer (streamed by the recovering
// thread), two of several MiB.
std::string FileBytes(int i) {
    std::size_t length = 100 + static_cast<std::size_t>(i) * 37;
    if (i % 7 == 3) length = 200 * 1024 + static_cast<std::size_t>(i);
    if (i == 50 || i == 90) length = 3 * 1024 * 1024 + static_cast<std::size_t>(i);
    std::string bytes = "file " + std::to_string(i) + " ";
    bytes.reserve(length);
    while (bytes.size() < length) bytes += static_cast<char>('a' + (bytes.size() * 13 + static_cast<std::size_t>(i)) % 26);
    return bytes;
}

std::string Name(int i) { return "f" + std::to_string(i) + ".bin"; }

// The batch of the test's files into Target, as a window runs it, in
// folders of ten files as it were (a window waits for a folder's files
// before it makes the next folder), so that it takes several rounds; Cut(n)
// is called right after the n-th name is given.
void RunBatch(const std::string& target, const std::function<void(int)>& cut) {
    std::atomic<int> named{0};
    vt::SetCreateHookForTests([&](int, const std::string&, vt::CreateStep step) {
        if (step == vt::CreateStep::FileNamed) cut(++named);
    });
    platform::RecordingEventLog log;
    {
        vt::TRecoveryBatch batch(target, &log);
        for (int i = 0; i < kFiles; ++i) {
            vt::TFileStream out(batch.Folder(), Name(i), &batch.Behind());
            const std::string bytes = FileBytes(i);
            ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
            ASSERT_TRUE(batch.Behind().Submit(out, ": short", ": refused", 2));
            if (i % 10 == 9) batch.Behind().Wait();
        }
        vt::TRecoveryBatch::Ending ending;
        ending.completeLine = "complete";
        EXPECT_TRUE(batch.End(ending));
    }
    vt::SetCreateHookForTests(nullptr);
    ASSERT_FALSE(log.rows.empty());
    EXPECT_EQ(log.rows.back().caption, "complete");
    EXPECT_EQ(log.rows.size(), 1u) << log.rows.front().caption;
}

// The recovered files that carry a name in Folder: each must be whole.
// Their count, or -1 when one is not.
int CheckNames(const std::string& folder, const std::string& cut) {
    int whole = 0;
    if (!fs::is_directory(folder)) {
        ADD_FAILURE() << cut << ": the batch's folder is not there";
        return -1;
    }
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".vantrel-", 0) == 0 || name == "lost+found" || name[0] == '$' ||
            name == "System Volume Information")
            continue;
        int i = -1;
        if (std::sscanf(name.c_str(), "f%d.bin", &i) != 1 || Name(i) != name) {
            ADD_FAILURE() << cut << ": an unexpected name " << name;
            return -1;
        }
        if (vt::test::ReadTextFile(e.path().string()) != FileBytes(i)) {
            ADD_FAILURE() << cut << ": " << name << " carries its name but is not whole";
            return -1;
        }
        ++whole;
    }
    return whole;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct Kind {
    const char* name;
    const char* kernel;  // the file system the kernel must have (/proc/filesystems)
    const char* mkfs;    // made on the loop device
    const char* mount;   // the loop device, then the folder
    const char* check;   // mounts a snapshot image read-only, then the folder
};

class CutDisk : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
#ifndef VT_CUTDISK
        GTEST_SKIP() << "vt-cutdisk was not built (libfuse3-dev missing)";
#else
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs root and /dev/fuse (FUSE, loop devices and mounts)";
        const std::string tool = Output(std::string("command -v ") + GetParam().mkfs);
        if (tool.empty()) GTEST_SKIP() << GetParam().mkfs << " is not installed";
        if (Output(std::string("grep -w ") + GetParam().kernel + " /proc/filesystems").empty())
            GTEST_SKIP() << "this kernel has no " << GetParam().kernel;
        mnt_ = dir_.Path() + "/disk";
        snaps_ = dir_.Path() + "/cuts";
        target_ = dir_.Path() + "/target";
        fs::create_directories(mnt_);
        fs::create_directories(snaps_);
        fs::create_directories(target_);
        daemon_ = ::fork();
        ASSERT_GE(daemon_, 0);
        if (daemon_ == 0) {
            ::execl(VT_CUTDISK, VT_CUTDISK, mnt_.c_str(), "64", snaps_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(mnt_ + "/disk"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(mnt_ + "/disk")) << "the cut disk did not come up";
        loop_ = Output("losetup -f --show '" + mnt_ + "/disk'");
        if (loop_.empty()) GTEST_SKIP() << "no loop device";
        ASSERT_EQ(Shell(std::string(GetParam().mkfs) + " " + loop_), 0);
        ASSERT_EQ(Shell(std::string(GetParam().mount) + " " + loop_ + " '" + target_ + "'"), 0);
        mounted_ = true;
#endif
    }
    void TearDown() override {
        if (mounted_) Shell("umount '" + target_ + "'");
        if (!loop_.empty()) Shell("losetup -d " + loop_);
        if (daemon_ > 0) {
            Shell("fusermount3 -u '" + mnt_ + "'");
            int status = 0;
            ::waitpid(daemon_, &status, 0);
        }
    }
    void Cut(const std::string& name) {
        std::ofstream(mnt_ + "/cut") << name;
    }
    // The names that stand on snapshot Name, each checked whole.
    int Names(const std::string& name) {
        const std::string image = snaps_ + "/cut-" + name + ".img", at = dir_.Path() + "/check";
        fs::create_directories(at);
        if (Shell(std::string(GetParam().check) + " '" + image + "' '" + at + "'") != 0) {
            ADD_FAILURE() << name << ": the cut disk does not mount";
            return -1;
        }
        struct Unmount {
            std::string at, image;
            ~Unmount() {
                Shell("umount '" + at + "'");
                std::error_code ec;
                fs::remove(image, ec);
            }
        } unmount{at, image};
        return CheckNames(at + "/batch", name);
    }

    vt::test::TempDir dir_;
    std::string mnt_, snaps_, target_, loop_;
    pid_t daemon_ = -1;
    bool mounted_ = false;
};

// Cut after the 1st, 10th, 30th, 60th and 100th name and at the end: every
// name on the disk stands over the whole file, the cuts in the middle keep
// some files and not all, and the end keeps every one.
TEST_P(CutDisk, EveryNameThatACutLeavesStandsOverTheWholeFile) {
    // The folder is on the disk before the batch (a folder's fsync reaches
    // every kind of target).
    fs::create_directories(target_ + "/batch");
    const int folder = ::open((target_ + "/batch").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::fsync(folder), 0);
    ASSERT_EQ(::syncfs(folder), 0);
    ::close(folder);
    RunBatch(target_ + "/batch", [&](int named) {
        if (kCuts.count(named)) Cut(std::to_string(named));
    });
    Cut("end");
    std::vector<int> kept;
    for (int n : kCuts) kept.push_back(Names(std::to_string(n)));
    EXPECT_EQ(Names("end"), kFiles);
    for (int k : kept) EXPECT_GE(k, 0);
    EXPECT_LT(kept.front(), kFiles);
    EXPECT_GT(kept.back(), 0) << "no cut in the batch kept any file";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CutDisk,
    ::testing::Values(Kind{"ext4", "ext4", "mkfs.ext4 -q -F", "mount", "mount -o loop"},
                      Kind{"vfat", "vfat", "mkfs.vfat -I", "mount -t vfat", "mount -o loop,ro -t vfat"},
                      Kind{"ntfs3g", "fuseblk", "mkntfs -q -F -Q", "ntfs-3g", "ntfs-3g -o ro"}),
    [](const auto& info) { return std::string(info.param.name); });

// tmpfs keeps nothing through a power cut; a kill of the process at the
// same points leaves only names over whole files there.
TEST(CutTmpfs, EveryNameThatAKillLeavesStandsOverTheWholeFile) {
    for (int cut : kCuts) {
        vt::test::TempDir shm;
        const std::string target = (fs::is_directory("/dev/shm") ? std::string("/dev/shm/") : shm.Path() + "/") +
                                   "vantrel-cut-" + std::to_string(::getpid()) + "-" + std::to_string(cut);
        fs::create_directories(target);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(60);
            RunBatch(target, [&](int named) {
                if (named == cut) ::kill(::getpid(), SIGKILL);
            });
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "cut " << cut << ": status " << status;
        EXPECT_GE(CheckNames(target, std::to_string(cut)), cut);
        fs::remove_all(target);
    }
}

}  // namespace
