#include "standard/DiskParam.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "System.h"
#include "TextBytes.h"
#include "WinApi.h"
#include "device/DiskUtils.h"
#include "device/DriveReady.h"
#include "fat/BootCheck.h"
#include "write/WriteBehind.h"

using vt::TrimBlanks;

std::string AppDir;
std::string FolderTypeName;

const std::array<TFileSignature, 34> FileSignatures = {{
    {"#$%", {0x2E, 0x20}}, {"exe", {0x4D, 0x5A}}, {"dll", {0x4D, 0x5A}}, {"gif", {0x47, 0x49}},
    {"zip", {0x50, 0x4B}}, {"pdf", {0x25, 0x50}}, {"bmp", {0x42, 0x4D}}, {"ocx", {0x4D, 0x5A}},
    {"rm", {0x2E, 0x52}},  {"ani", {0x52, 0x49}}, {"fon", {0x4D, 0x5A}}, {"chm", {0x49, 0x54}},
    {"wav", {0x52, 0x49}}, {"bpl", {0x4D, 0x5A}}, {"tlb", {0x4D, 0x53}}, {"vxd", {0x4D, 0x5A}},
    {"rar", {0x52, 0x61}}, {"jpg", {0xFF, 0xD8}}, {"sfx", {0x4D, 0x5A}}, {"scp", {0x3B, 0x0D}},
    {"toc", {0x3A, 0x42}}, {"hlp", {0x3F, 0x5F}}, {"png", {0x89, 0x50}}, {"dwg", {0x41, 0x43}},
    {"pas", {0x75, 0x6E}}, {"dpr", {0x70, 0x72}}, {"dfm", {0x6F, 0x62}}, {"avi", {0x52, 0x49}},
    {"wma", {0x30, 0x26}}, {"icl", {0x4D, 0x5A}}, {"doc", {0xD0, 0xCF}}, {"xls", {0xD0, 0xCF}},
    {"mdb", {0x00, 0x01}}, {"ppt", {0xD0, 0xCF}},
}};

namespace {

std::string EntryName(const TMidEntry& entry, char deletionMark) {
    if (!entry.LongName.empty()) return entry.LongName;
    return FatShortName(entry.DirEntry, deletionMark);
}

std::string FormatFixed2(double v, const char* unit) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf - 8, v, std::chars_format::fixed, 2);
    if (ec != std::errc()) return std::string("0.00") + unit;
    return std::string(buf, p) + unit;
}

void ErrorBox(const std::string& text) { win::MessageBoxA(nullptr, text.c_str(), "Error", win::MB_OK | win::MB_ICONERROR); }

}  // namespace

std::string GetEntryDisplayName(const TMidEntry& Entry) { return EntryName(Entry, '?'); }
std::string GetEntryFileName(const TMidEntry& Entry) { return EntryName(Entry, '@'); }

int GetShellTypeInfo(const std::string& FileName, std::uint32_t Attributes, std::string& TypeName) {
    return platform::ShellTypeInfo(FileName, Attributes, TypeName);
}

int CompareFatEntries(const TMidEntry& A, const TMidEntry& B) {
    // Compared, not subtracted: a difference of two cluster numbers does not
    // fit the result, and the order must agree with the unsigned key search.
    if (A.ParentCluster != B.ParentCluster) return A.ParentCluster < B.ParentCluster ? -1 : 1;
    const auto key = [](const TFatDirEntry& e) {
        std::string base;
        for (std::uint8_t c : e.Name) {
            if (c == 0) break;
            base += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        base = TrimBlanks(base);
        const std::string ext = TrimBlanks(std::string(e.Ext.begin(), e.Ext.end()));
        if (!ext.empty()) base += "." + ext;
        return base;
    };
    const std::string a = key(A.DirEntry), b = key(B.DirEntry);
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

namespace DiskParam {

void Initialize() {
    const std::string path = platform::ProgramPath();
    const std::size_t slash = path.rfind('/');
    AppDir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    FolderTypeName.clear();
    GetShellTypeInfo(AppDir, 0xFFFF, FolderTypeName);
    if (AppDir.empty() || AppDir.back() != '/') AppDir += '/';
}

}  // namespace DiskParam

// ---------------------------------------------------------------- drives

bool GetDriveInfo(TLogiDrive& Drive) {
    try {
        const std::string root = Drive.Name + "\\";
        const win::UINT type = win::GetDriveTypeA(root.c_str());
        Drive.DriveType = static_cast<std::uint8_t>(type);
        if (type != win::DRIVE_REMOVABLE && type != win::DRIVE_FIXED) return false;
        std::string label;
        if (!IsDriveValid(Drive.Name.empty() ? '\0' : Drive.Name[0])) {
            Drive.TotalSize = 0;
        } else {
            win::ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
            if (win::GetDiskFreeSpaceExA(root.c_str(), &freeToCaller, &total, &totalFree)) {
                Drive.TotalSize = static_cast<std::int64_t>(total.QuadPart);
                char buf[257] = {};
                if (win::GetVolumeInformationA(root.c_str(), buf, 256, nullptr, nullptr, nullptr, nullptr, 0))
                    label = buf;
            } else {
                Drive.TotalSize = 0;
            }
        }
        Drive.VolumeLabel = TrimBlanks(label).empty() ? "无卷标" : label;
        const double mb = static_cast<double>(Drive.TotalSize) / 1048576.0;
        Drive.SizeText = mb >= 1000 ? FormatFixed2(mb / 1024, " GB") : FormatFixed2(mb, " MB");
        return true;
    } catch (...) {
        return false;
    }
}

TUndelete::TUndelete() {
    Aborted = false;
    CreateFolderTemplate();
    EnumDrives();
}

TUndelete::~TUndelete() = default;

void TUndelete::EnumDrives() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        auto drive = std::make_unique<TLogiDrive>();
        drive->Name = std::string(1, letter) + ":";
        if (GetDriveInfo(*drive)) Drives.push_back(std::move(drive));
    }
}

bool TUndelete::ClearEntryList(TMidEntryList& List) {
    try {
        List.clear();
        return true;
    } catch (...) {
        return false;
    }
}

bool TUndelete::ClearEntryList(TNtfsRecordList& List) {
    try {
        List.clear();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Sets a flag for the lifetime of the guard and clears it however the scope
// ends.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// Whether a FAT boot sector describes the volume of the drive: its
// fields make a layout of 512-byte sectors, and nothing the volume holds
// contradicts it (vt::fat::BootCheck, the evidence the advanced engine
// reads too). The checks read quietly: a sector that does not read only
// counts against the layout.
bool FatLayoutHolds(const std::string& drive, std::span<const std::uint8_t> bootSector, TFsType type) {
    if (vt::fat::SectorScale(bootSector) != 1) return false;
    vt::fat::FatBootLayout layout;
    constexpr std::int64_t kNoEnd = std::int64_t{1} << 40;
    if (!vt::fat::ExamineFatBoot(bootSector, 0, kNoEnd, layout, type)) return false;
    DiskUtils::TQuietReads quiet;
    vt::fat::BootCheck check([&](std::int64_t sector, std::uint32_t count, std::uint8_t* out) {
        return sector >= 0 && sector + count <= UINT32_MAX && count <= 0xFFFF &&
               ReadLogicalSectors(drive, static_cast<std::uint32_t>(sector), static_cast<std::uint16_t>(count), out);
    });
    return check.Gather(layout).Holds();
}

void DamagedBootBox(const TLogiDrive& drive) {
    ErrorBox(drive.Name +
             " - The boot sector does not describe this volume, which is not read by it. Advanced Recovery can look "
             "for its files.");
}

void UnrecognizedFormatBox(const TLogiDrive& drive) { ErrorBox(drive.Name + " - Unrecognized drive format."); }

}  // namespace

bool TUndelete::OpenDrive(TLogiDrive* Drive, bool Rescan, platform::IProgressBar* ProgressBar,
                          platform::IStatusPanel* StatusPanel) {
    Current = Drive;
    Aborted = false;
    // The FAT windows hold sectors of the drive they were read from.
    fatWindowValid_ = copyWindowValid_ = false;
    badFatSectors_.clear();
    FlagGuard busy(Busy);
    if (!Drive) return false;
    if (Drive->Scanned && !Rescan) {
        if (Drive->FsType <= vt::fsNtfs) return true;
        if (Drive->BootContradicted) DamagedBootBox(*Drive);
        else UnrecognizedFormatBox(*Drive);
        return false;
    }
    std::array<std::uint8_t, 512> sector{};
    if (!ReadLogicalSectors(Drive->Name, 0, 1, sector.data())) return false;
    Drive->Scanned = true;
    Drive->FsType = vt::fsUnknown;
    Drive->BootCopySector = 0;
    Drive->BootContradicted = false;
    // The type string is informational: a FAT volume's type is its cluster
    // count's (a FAT16 volume whose string says FAT12 is read as FAT16).
    const TFsType type = DetectVolumeType(sector);
    const bool fat = type == vt::fsFat12 || type == vt::fsFat16 || type == vt::fsFat32;
    // A FAT volume is read by a layout the volume does not contradict
    // only. A FAT32 sector 0 whose layout is not its volume's (a changed
    // cluster size, a FAT count one short) gives way to its copy when the
    // copy's is; any other is not read, and the user is told so rather
    // than shown files read from the wrong sectors.
    if (fat && vt::ByteReader(sector).U16Or(0x0B) == 512 && !FatLayoutHolds(Drive->Name, sector, type)) {
        bool mended = false;
        if (type == vt::fsFat32) {
            const vt::ByteReader zero(sector);
            std::uint16_t at = zero.U16Or(0x32);
            if (at == 0 || at >= zero.U16Or(0x0E)) at = 6;
            std::array<std::uint8_t, 512> copy{};
            bool copyRead = false;
            {
                DiskUtils::TQuietReads quiet;  // a copy that does not read is only no copy
                copyRead = ReadLogicalSectors(Drive->Name, at, 1, copy.data());
            }
            if (copyRead && DetectFatType(copy) == vt::fsFat32 &&
                FatLayoutHolds(Drive->Name, copy, vt::fsFat32)) {
                sector = copy;
                Drive->BootCopySector = at;
                mended = true;
            }
        }
        if (!mended) {
            Drive->BootContradicted = true;
            DamagedBootBox(*Drive);
            return false;
        }
    }
    const vt::ByteReader boot(sector);
    const std::uint16_t bytesPerSector = boot.U16Or(0x0B);
    if (fat) {
        if (bytesPerSector == 512) {
            Drive->FsType = type;
            Drive->BootSector = sector;
            ScanFatVolume(StatusPanel);
            return true;
        }
    } else if (type == vt::fsNtfs) {
        // The record-size field at 0x40: 0xF6 (-10, records of 2^10 bytes)
        // or a count of clusters; the product is taken in 16 bits.
        std::uint32_t recordSize = 1024;
        if (boot.U32Or(0x40) != 0xF6)
            recordSize = static_cast<std::uint16_t>(std::uint32_t{boot.U8Or(0x0D)} * bytesPerSector * boot.U16Or(0x40));
        if (recordSize == 1024 && bytesPerSector == 512) {
            Drive->FsType = vt::fsNtfs;
            Drive->BootSector = sector;
            Drive->MftFromMirror = false;
            if (ScanNtfsVolume(ProgressBar)) {
                LinkNtfsParents(nullptr);
                return true;
            }
            // A table that cannot be read leaves nothing to show.
            Drive->FsType = vt::fsUnknown;
        }
    }
    UnrecognizedFormatBox(*Drive);
    return false;
}

bool TUndelete::FindChildRange(std::uint32_t ParentKey, std::int32_t& First, std::int32_t& Last) {
    bool result = false;
    try {
        if (Current && Current->FsType <= vt::fsFat32)
            result = FindFatChildRange(Current->Entries, ParentKey, First, Last);
        else if (Current && Current->FsType == vt::fsNtfs)
            result = FindNtfsChildRange(Current->NtfsEntries, static_cast<std::int64_t>(ParentKey), First, Last);
    } catch (const std::exception& e) {
        ErrorBox(e.what());
        return false;
    }
    return (First != -1 && Last != -1) ? true : result;
}

bool TUndelete::FindFatChildRange(const TMidEntryList& List, std::uint32_t Key, std::int32_t& First,
                                  std::int32_t& Last) {
    try {
        const auto count = static_cast<std::int32_t>(std::min<std::size_t>(List.size(), INT32_MAX));
        return vt::FindKeyRange(count, Key, [&](std::int32_t i) { return List[i]->ParentCluster; }, First, Last);
    } catch (const std::exception& e) {
        ErrorBox(e.what());
        return false;
    }
}
