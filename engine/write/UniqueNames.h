// The names recovered files and folders are created under in a target
// folder, and the count of what a folder that could not be made held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The full path under which to create Name in Dir: Dir + "/" + Name, or
// with "_1", "_2" ... before the extension while that path exists. Names
// that could leave Dir ("/" or NUL inside, "." or "..") are made safe first.
std::string MakeUniqueFileName(const std::string& Name, const std::string& Dir);
// What a folder that could not be made held below it, for its log line:
// every file the user checked is accounted for.
struct TFolderContents {
    std::uint64_t files = 0, folders = 0;
};
// "，其中 N 个文件、M 个文件夹未写入": appended to the line of such a folder.
std::string NotWrittenText(const TFolderContents& Contents);
// The names that MakeUniqueFileName tries for Name, in its order: [0] the
// name made safe, [N] with "_N" before its extension; each cut at a
// character bound to fit names of NameMax bytes. The exclusive creation of
// recovered files and folders (vt::TargetFolder) tries the same names.
class TUniqueNames {
public:
    TUniqueNames(const std::string& Name, std::size_t NameMax);
    std::string operator[](unsigned N) const;

private:
    std::string base_, ext_;
    std::size_t limit_;
};
