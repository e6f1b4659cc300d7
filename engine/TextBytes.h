// Byte-string helpers of names: UTF-8 sequences and blank trimming.
#pragma once

#include <cstddef>
#include <string>

namespace vt {

// Length of the valid UTF-8 sequence at s[i], 0 when none starts there.
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i);
bool IsValidUtf8(const std::string& s);
// The string without the characters up to the blank at both ends.
std::string TrimBlanks(std::string s);

}  // namespace vt
