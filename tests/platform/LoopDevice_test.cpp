// A real block device: an image attached to a loop device, no image in the
// profile. The loop device is a physical drive and its volume a logical drive.
#include <gtest/gtest.h>

#include <vector>

#include "MachineProfile.h"
#include "TestSupport.h"
#include "device/DiskUtils.h"
#include "device/NewDiskUtils.h"
#include "standard/DiskParam.h"

namespace {

// Fixture that builds an 8 MiB FAT16 image with one sector per cluster, the label LOOPVOL, and
// Docs/Hello-World.txt written by mtools, then attaches it read-only to the first free loop
// device.
class LoopDevice : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_.Path() + "/loop.img";
        ASSERT_EQ(vt::test::RunCommand("truncate -s 8M " + image_ + " && mkfs.fat -F 16 -s 1 -n LOOPVOL " + image_ +
                                       " >/dev/null && echo hello > " + dir_.Path() + "/hello.txt && MTOOLS_SKIP_CHECK=1 "
                                       "mmd -i " + image_ + " ::Docs && MTOOLS_SKIP_CHECK=1 mcopy -i " + image_ + " " +
                                       dir_.Path() + "/hello.txt ::Docs/Hello-World.txt"),
                  0);
        std::string out;
        // With --show, losetup prints the device it chose. The rfind at position 0 is a prefix
        // test. A machine without loop devices skips the test rather than failing it.
        if (vt::test::RunCommand("losetup -f --show -r " + image_, &out) != 0 || out.rfind("/dev/loop", 0) != 0)
            GTEST_SKIP() << "this machine refuses loop devices: " << out;
        // The printed path ends in a newline, so "/dev/loop3\n" becomes "/dev/loop3".
        device_ = out.substr(0, out.find('\n'));
    }
    void TearDown() override {
        // device_ stays empty when SetUp skipped or failed before attaching, so only an attached
        // device is detached.
        if (!device_.empty()) vt::test::RunCommand("losetup -d " + device_);
    }
    vt::test::TempDir dir_;
    std::string image_, device_;
};

TEST_F(LoopDevice, IsAPhysicalDriveAndItsVolumeALogicalDrive) {
    platform::MachineConfig c;
    platform::Machine::AddRealDevices(c);
    const platform::PhysicalDriveConfig* physical = nullptr;
    const platform::LogicalDriveConfig* logical = nullptr;
    // The same device must appear in both lists, matched by its source path.
    for (const auto& p : c.physical)
        if (p.source == device_) physical = &p;
    for (const auto& l : c.logical)
        if (l.source == device_) logical = &l;
    ASSERT_NE(physical, nullptr) << device_ << " is not listed as a physical drive";
    ASSERT_NE(logical, nullptr) << device_ << " is not listed as a logical drive";
    EXPECT_TRUE(logical->store->IsBlockDevice());
    // The letter and number are copied out because the pointers point into c, which is moved away
    // by Install.
    const char letter = logical->letter;
    const int number = physical->number;
    platform::Machine::Install(std::move(c));
    DiskUtils::Initialize();

    std::vector<std::uint8_t> boot(512);
    ASSERT_TRUE(ReadLogicalSectors(std::string{letter, ':'}, 0, 1, boot.data()));
    EXPECT_EQ(DetectFileSystem(boot), vt::fsFat16);

    // mkfs.fat formatted the whole image with no partition table, so sector 0 of the physical
    // drive must equal sector 0 of the logical drive read above.
    win::HANDLE h = OpenDiskHandle(static_cast<DriveNo>(number));
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> same(512);
    std::uint32_t got = 0;
    ASSERT_TRUE(ReadDiskSectors(h, 1, same.data(), 0, got, static_cast<DriveNo>(number)));
    win::CloseHandle(h);
    EXPECT_EQ(got, 512u);
    EXPECT_EQ(same, boot);

    char label[256] = {};
    ASSERT_TRUE(win::GetVolumeInformationA((std::string{letter} + ":\\").c_str(), label, sizeof label, nullptr,
                                           nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "LOOPVOL");

    // The standard engine lists the loop volume and scans it.
    TUndelete engine;
    TLogiDrive* drive = nullptr;
    for (auto& d : engine.Drives)
        if (d->Name == std::string{letter, ':'}) drive = d.get();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->VolumeLabel, "LOOPVOL");
    ASSERT_TRUE(engine.OpenDrive(drive, false, nullptr, nullptr));
    std::vector<std::string> names;
    for (const auto& e : drive->Entries) names.push_back(GetEntryDisplayName(*e));
    // The long name Hello-World.txt must survive the scan, not only its short form.
    EXPECT_EQ(names, (std::vector<std::string>{"Docs", "Hello-World.txt"}));
}

}  // namespace
