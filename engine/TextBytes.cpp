/*
 * Byte-level helpers for names: TrimBlanks strips bytes at or below a space from both ends, and
 * IsValidUtf8 walks the string one sequence at a time with Utf8SequenceAt, failing at the first
 * byte where no sequence starts.
 */
#include "TextBytes.h"

namespace vt {

std::string TrimBlanks(std::string s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Length of the valid UTF-8 sequence at s[i], 0 when none starts there.
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i) {
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = u(i);
    if (c < 0x80) return 1;
    // Lead byte sets the length: C2..DF 2, E0..EF 3, F0..F4 4; stray continuation bytes, C0, C1
    // and F5 up give 0.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    // A sequence cut short by the string's end is invalid.
    if (n == 0 || s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((u(i + k) & 0xC0) != 0x80) return 0;
    // Rejects overlong forms, e.g. E0 9F BF.
    if (n == 3 && c == 0xE0 && u(i + 1) < 0xA0) return 0;
    if (n == 4 && c == 0xF0 && u(i + 1) < 0x90) return 0;
    // F4 90 and above lie past U+10FFFF.
    if (n == 4 && c == 0xF4 && u(i + 1) > 0x8F) return 0;
    return n;
}

bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace vt
