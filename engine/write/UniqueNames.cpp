#include "write/UniqueNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "TextBytes.h"
#include "fat/FatDir.h"

using vt::Utf8SequenceAt;

namespace {

bool PathTaken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TUniqueNames::TUniqueNames(const std::string& Name, std::size_t NameMax) : limit_(NameMax > 0 ? NameMax : 255) {
    std::string name = Name;
    // A "?" or a deletion mark in front (a deleted short name) becomes "@".
    // In UTF-8 text the byte 0xE5 also begins many Chinese characters; those
    // stay as they are.
    if (!name.empty() && (name[0] == '?' || (static_cast<unsigned char>(name[0]) == vt::fat::kDeletedMark &&
                                             Utf8SequenceAt(name, 0) == 0)))
        name[0] = '@';
    // A found name is only a name: "/" and NUL would lead into other folders
    // or cut the path, "." and ".." name the folder itself or its parent.
    // Control characters (ESC, tab ...) would be obeyed by a terminal that
    // lists the folder: they are replaced the same way.
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    if (name == "." || name == "..") name = "_" + name;

    const std::size_t sep = name.find_last_of("/:");
    const std::size_t dot = name.rfind('.');
    base_ = name;
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        base_ = name.substr(0, dot);
        ext_ = name.substr(dot);
    }
    // FAT and NTFS names hold 255 UTF-16 characters, up to 765 bytes of
    // UTF-8; the target's file system takes fewer (255 bytes on Linux). The
    // base is cut at a character bound so that base, number and extension
    // fit; an extension that leaves no room for a base counts as base.
    if (ext_.size() > limit_ / 2) {
        base_ += ext_;
        ext_.clear();
    }
}

std::string TUniqueNames::operator[](unsigned N) const {
    const std::string suffix = N == 0 ? std::string() : "_" + std::to_string(N);
    const std::size_t room = limit_ - std::min(limit_, suffix.size() + ext_.size());
    std::size_t end = 0;
    while (end < base_.size()) {
        const std::size_t n = std::max<std::size_t>(1, Utf8SequenceAt(base_, end));
        if (end + n > room) break;
        end += n;
    }
    return base_.substr(0, end) + suffix + ext_;
}

std::string MakeUniqueFileName(const std::string& Name, const std::string& Dir) {
    std::string dir = Dir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    // Asked once per folder: a recovery names thousands of files in one.
    static thread_local std::string askedDir;
    static thread_local long askedMax = -1;
    const std::string folder = dir.empty() ? "/" : dir;
    if (folder != askedDir || askedMax <= 0) {
        askedMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        askedDir = folder;
    }
    const TUniqueNames names(Name, askedMax > 0 ? static_cast<std::size_t>(askedMax) : 255);
    std::string candidate = dir + "/" + names[0];
    for (unsigned n = 1; PathTaken(candidate); ++n) candidate = dir + "/" + names[n];
    return candidate;
}

std::string NotWrittenText(const TFolderContents& Contents) {
    return "，其中 " + std::to_string(Contents.files) + " 个文件、" + std::to_string(Contents.folders) +
           " 个文件夹未写入";
}
