#include "fat/FatDir.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <iconv.h>

#include "Bytes.h"
#include "Text.h"
#include "TextBytes.h"

using vt::IsValidUtf8;
using vt::TrimBlanks;

namespace {

// Short names are in the OEM code page of the system that wrote them; the
// Chinese systems this program grew up on used code page 936 (GBK). Bytes
// that are neither UTF-8 nor GBK are kept as Latin-1 letters, so the name
// stays readable and distinct.
std::string OemToUtf8(const std::string& raw) {
    if (IsValidUtf8(raw)) return raw;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::string in = raw;
        std::string out(in.size() * 4 + 4, '\0');
        char* ip = in.data();
        char* op = out.data();
        std::size_t il = in.size(), ol = out.size();
        const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        iconv_close(cd);
        if (r != static_cast<std::size_t>(-1) && il == 0) {
            out.resize(out.size() - ol);
            return out;
        }
    }
    std::string out;
    for (unsigned char c : raw) vt::AppendUtf8(out, c);
    return out;
}

// UTF-16 to UTF-8 without loss: a surrogate without its partner (a name
// character split over two long-name pieces, or a damaged entry) is kept in
// its three-byte form, which JoinUtf8 pairs up again.
std::string Utf16ToUtf8(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            vt::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            vt::AppendUtf8(out, u);
        }
    }
    return out;
}

// front + back, where a high surrogate ending front and a low surrogate
// starting back become the one character they encode.
std::string JoinUtf8(const std::string& front, const std::string& back) {
    const auto b = [](const std::string& s, std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (front.size() >= 3 && back.size() >= 3) {
        const std::size_t f = front.size() - 3;
        if (b(front, f) == 0xED && (b(front, f + 1) & 0xF0) == 0xA0 && b(back, 0) == 0xED &&
            (b(back, 1) & 0xF0) == 0xB0) {
            const std::uint32_t hi = 0xD000 | ((b(front, f + 1) & 0x3F) << 6) | (b(front, f + 2) & 0x3F);
            const std::uint32_t lo = 0xD000 | ((b(back, 1) & 0x3F) << 6) | (b(back, 2) & 0x3F);
            std::string out = front.substr(0, f);
            vt::AppendUtf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
            out += back.substr(3);
            return out;
        }
    }
    return front + back;
}

// The 8 name bytes up to the first NUL and the 3 extension bytes, trimmed,
// joined with "." when the extension is not empty; the raw OEM bytes.
std::string RawShortName(const TFatDirEntry& e) {
    std::string base;
    for (std::uint8_t c : e.Name) {
        if (c == 0) break;
        base += static_cast<char>(c);
    }
    base = TrimBlanks(base);
    const std::string ext = TrimBlanks(std::string(e.Ext.begin(), e.Ext.end()));
    if (!ext.empty()) base += "." + ext;
    return base;
}

// The characters of one long-name piece (13 UTF-16 units at bytes 1-10,
// 14-25 and 28-31) up to the name's end: a 0x0000 unit, or the 0xFFFF
// padding after it. The 16-bit unit is compared: U+4EFF or U+00FF are
// characters like any other. ends tells whether the name ends in it.
std::string LongNamePiece(std::span<const std::uint8_t, 32> entry, bool& ends) {
    static constexpr std::size_t kUnits[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<std::uint16_t> units;
    ends = false;
    for (std::size_t at : kUnits) {
        const std::uint16_t u = vt::LoadLe16(entry.data() + at);
        if (u == 0x0000 || u == 0xFFFF) {
            ends = true;
            break;
        }
        units.push_back(u);
    }
    return Utf16ToUtf8(units);
}

}  // namespace

std::uint8_t vt::fat::DecodeLfnEntry(std::span<const std::uint8_t, 32> Entry, std::string& LongName,
                                     std::int32_t& Checksum) {
    if (Entry[11] != vt::fat::kAttrLongName) {
        Checksum = -1;
        return 0;
    }
    const std::int32_t sum = Entry[13];
    std::uint8_t result = 2;
    if (sum != Checksum) {
        LongName.clear();
        result = 1;
    }
    Checksum = sum;
    // Pieces stand from the last characters to the first: each goes in front.
    bool ends = false;
    LongName = JoinUtf8(LongNamePiece(Entry, ends), LongName);
    return result;
}

std::uint8_t vt::fat::ShortNameChecksum(std::span<const std::uint8_t, 11> Name) {
    std::uint8_t sum = 0;
    for (std::uint8_t c : Name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
    return sum;
}

bool vt::fat::TLongNameRun::Add(std::span<const std::uint8_t, 32> Entry) {
    if (Entry[11] != kAttrLongName) return false;
    const std::uint8_t ord = Entry[0];
    const std::int32_t sum = Entry[13];
    bool ends = false;
    const std::string piece = LongNamePiece(Entry, ends);
    const bool deleted = ord == kDeletedMark;
    const unsigned seq = ord & 0x1F;
    // A piece that begins a name: flagged last (present), or any deleted
    // piece that does not continue the deleted run before it.
    bool continues = false;
    if (active_ && valid_ && sum == checksum_ && deleted == deleted_ && pieces_ < kMaxLongNamePieces) {
        // A piece in front of others holds 13 characters: only the first
        // piece of the run (the name's last characters) may end the name.
        if (deleted)
            continues = !ends;
        else
            continues = (ord & 0xE0) == 0 && seq == expect_ && seq >= 1 && !ends;
    }
    if (continues) {
        name_ = JoinUtf8(piece, name_);
        ++pieces_;
        if (!deleted) expect_ = seq - 1;
        return true;
    }
    // A deleted piece with the run's checksum that ends the name stands
    // where it cannot: the pieces are out of order.
    if (deleted && active_ && deleted_ && sum == checksum_) {
        valid_ = false;
        return true;
    }
    active_ = true;
    name_ = piece;
    checksum_ = sum;
    pieces_ = 1;
    deleted_ = deleted;
    if (deleted) {
        valid_ = true;
        expect_ = 0;
    } else {
        // Only the piece flagged last can begin a present name; anything
        // else here is a piece out of order or one whose first piece is gone.
        valid_ = (ord & 0xA0) == 0 && (ord & 0x40) != 0 && seq >= 1 && seq <= kMaxLongNamePieces;
        expect_ = seq - 1;
    }
    return true;
}

std::string vt::fat::TLongNameRun::Take(std::span<const std::uint8_t, 32> ShortEntry) {
    const bool gathered = active_ && valid_;
    active_ = false;
    valid_ = false;
    std::string name;
    name.swap(name_);
    if (!gathered) return {};
    std::array<std::uint8_t, 11> shortName;
    std::copy(ShortEntry.begin(), ShortEntry.begin() + 11, shortName.begin());
    const bool shortDeleted = shortName[0] == kDeletedMark;
    // A slot never used (first byte 0) carries no name.
    if (shortName[0] == 0 || shortDeleted != deleted_) return {};
    if (!deleted_) return expect_ == 0 && ShortNameChecksum(shortName) == checksum_ ? name : std::string();
    // The deletion mark took the first byte: some byte that may begin a
    // short name (0x05 standing for 0xE5) must give the checksum.
    static constexpr std::string_view kNotInShortNames = "\"*+,./:;<=>?[\\]|";
    for (unsigned b = 0x05; b <= 0xFF; ++b) {
        if (b != 0x05 && (b <= 0x20 || b == 0x7F || b == kDeletedMark ||
                          kNotInShortNames.find(static_cast<char>(b)) != std::string_view::npos))
            continue;
        shortName[0] = static_cast<std::uint8_t>(b);
        if (ShortNameChecksum(shortName) == checksum_) return name;
    }
    return {};
}

namespace {
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

// The case of names without a long name, from NTRes: FAT12/16 volumes of
// this program's systems show an 8.3 name capitalised unless NTRes asks for
// lower case; FAT32 shows it as stored unless the base-name bit alone is set.
// Letters change case where they stand: every byte keeps its place (a first
// byte 0x05, the stored form of 0xE5, is a character like any other), and
// the second byte of a double-byte character is not a letter.
void vt::fat::ApplyCaseRule(TFatDirEntry& e, TFsType type) {
    enum Rule { Keep, Lowercase, Capitalise } rule = Keep;
    if (type == vt::fsFat32) {
        if (e.NTRes == 0x08) rule = Lowercase;
    } else if (e.NTRes == 0) {
        rule = Capitalise;
    } else if (e.NTRes == 0x08 || e.NTRes == 0x18) {
        rule = Lowercase;
    }
    if (rule == Keep) return;
    // A name that is not UTF-8 is read as GBK (see OemToUtf8): there the
    // byte after a lead byte is the second half of one character, and may
    // lie in A to Z without being a letter.
    std::string raw(e.Name.begin(), e.Name.end());
    raw.append(e.Ext.begin(), e.Ext.end());
    // A deleted entry's mark stands where its first character was: no lead
    // byte. 0x05 stands for a first byte 0xE5, one.
    const bool deleted = e.Name[0] == vt::fat::kDeletedMark;
    if (deleted) raw[0] = '_';
    if (raw[0] == 0x05) raw[0] = static_cast<char>(vt::fat::kDeletedMark);
    const bool doubleBytes = !IsValidUtf8(raw);
    const auto trailOfPair = [&](auto at, auto begin, bool first) {
        if (!doubleBytes || at == begin) return false;
        if (at - 1 == begin && first && deleted) return false;
        const unsigned lead = at - 1 == begin && first && *begin == 0x05 ? 0xE5u : *(at - 1);
        return lead >= 0x81 && lead <= 0xFE && *at >= 0x40 && *at <= 0xFE && *at != 0x7F;
    };
    const auto end = std::find(e.Name.begin(), e.Name.end(), std::uint8_t{0});
    bool first = true, pairDone = false;
    for (auto c = e.Name.begin(); c != end; ++c) {
        const bool blank = *c == ' ' || (*c < ' ' && !(c == e.Name.begin() && *c == 0x05));
        const bool trail = !pairDone && trailOfPair(c, e.Name.begin(), true);
        pairDone = trail;
        if (!trail)
            *c = static_cast<std::uint8_t>(rule == Capitalise && first && !blank ? AsciiUpper(static_cast<char>(*c))
                                                                              : AsciiLower(static_cast<char>(*c)));
        if (!blank) first = false;
    }
    pairDone = false;
    for (auto c = e.Ext.begin(); c != e.Ext.end(); ++c) {
        const bool trail = !pairDone && trailOfPair(c, e.Ext.begin(), false);
        pairDone = trail;
        if (!trail) *c = static_cast<std::uint8_t>(AsciiLower(static_cast<char>(*c)));
    }
}

std::string FatShortName(const TFatDirEntry& Entry, char deletionMark) {
    TFatDirEntry e = Entry;
    const bool deleted = e.Name[0] == vt::fat::kDeletedMark;
    // A name whose first byte is 0xE5 (a lead byte of GBK and Shift-JIS)
    // is stored with 0x05 there, so as not to read as deleted.
    if (e.Name[0] == 0x05) e.Name[0] = vt::fat::kDeletedMark;
    std::string raw = RawShortName(e);
    if (deleted && !raw.empty() && static_cast<unsigned char>(raw[0]) == vt::fat::kDeletedMark) raw[0] = deletionMark;
    return OemToUtf8(raw);
}
