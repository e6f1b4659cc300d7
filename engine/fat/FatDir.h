// The FAT directory entry, its long-name pieces and the short name and
// case rule both engines show an entry under.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Bytes.h"
#include "fat/FatBoot.h"

// The published 32-byte FAT directory entry. A long-name entry uses the same
// 32 bytes differently (see DecodeLfnEntry).
struct TFatDirEntry {
    std::array<std::uint8_t, 8> Name;  // 0: blank-padded; 0xE5 first = deleted, 0x00 = end
    std::array<std::uint8_t, 3> Ext;   // 8: blank-padded
    std::uint8_t Attr;                 // 11: 0x01 RO, 0x02 hidden, 0x04 system, 0x08 label, 0x10 folder, 0x20 archive
    std::uint8_t NTRes;                // 12: 0x08 base name lower case, 0x10 extension lower case
    std::uint8_t CrtTimeTenth;         // 13
    vt::le16 CrtTime;                  // 14
    vt::le16 CrtDate;                  // 16
    vt::le16 LstAccDate;               // 18
    vt::le16 FstClusHI;                // 20: high word of the first cluster (FAT32)
    vt::le16 WrtTime;                  // 22
    vt::le16 WrtDate;                  // 24
    vt::le16 FstClusLO;                // 26
    vt::le32 FileSize;                 // 28
};
static_assert(sizeof(TFatDirEntry) == 32);

namespace vt::fat {
constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::uint8_t kDeletedMark = 0xE5;
// A long name holds at most 255 UTF-16 characters: 20 pieces of 13.
constexpr unsigned kMaxLongNamePieces = 20;

// The checksum of an 11-byte short name (name and extension as stored)
// that each piece of its long name carries.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t, 11> Name);

// The case rule of a short name without a long name, from NTRes: FAT12/16
// names are shown capitalised unless NTRes asks for lower case (0x08,
// 0x18); FAT32 names as stored unless it is 0x08. Letters A to Z change
// where they stand; every other byte keeps its place, and so does the second
// byte of a GBK character in a name that is not UTF-8.
void ApplyCaseRule(TFatDirEntry& e, TFsType type);

// The long-name pieces in front of one short entry, gathered as the FAT
// directory defines them: the piece flagged last (0x40) comes first and
// the sequence runs down to 1, every piece with the checksum of the short
// name that follows. A name that breaks any of this (a stale name another
// system left when it renamed or reused the short entry, pieces out of
// order, a run missing its first piece) is not used: the short name is the
// name. Deleted pieces lost their sequence number to the deletion mark and
// the short entry its first byte: such a name is joined by its one
// checksum, its pieces must end the name only in front, and the checksum
// must be one that some first byte of a short name gives.
class TLongNameRun {
public:
    // Takes one directory entry: true when it is a long-name piece, which
    // is then gathered (or begins a run of its own) and done with.
    bool Add(std::span<const std::uint8_t, 32> Entry);
    // The long name of the short entry that follows the pieces, or empty
    // when they do not make one for it. The run is over afterwards.
    std::string Take(std::span<const std::uint8_t, 32> ShortEntry);

private:
    std::string name_;
    std::int32_t checksum_ = -1;
    unsigned expect_ = 0;  // present names: the sequence number of the next piece
    unsigned pieces_ = 0;
    bool deleted_ = false;
    bool active_ = false;  // pieces were gathered since the last short entry
    bool valid_ = false;   // and they still make one name
};

// Decodes one long-name piece into LongName (pieces stand in the directory
// from the last to the first, so each is put in front). Result 0: not a
// long-name entry (Checksum reset to -1); 1: first piece of a new name
// (LongName emptied first); 2: a further piece with the same checksum.
std::uint8_t DecodeLfnEntry(std::span<const std::uint8_t, 32> Entry, std::string& LongName, std::int32_t& Checksum);
}  // namespace vt::fat

// The short name of a directory entry as both engines show it: name and
// extension trimmed and joined with ".", a deletion mark in front replaced
// by deletionMark, the system's OEM bytes turned into UTF-8.
std::string FatShortName(const TFatDirEntry& Entry, char deletionMark);
inline bool IsFatFile(const TFatDirEntry& Entry) { return (Entry.Attr & vt::fat::kAttrDirectory) == 0; }
