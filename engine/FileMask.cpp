#include "FileMask.h"

#include <algorithm>
#include <vector>

namespace {

// The recursive matcher: (n, m) are the positions in name and mask. The
// answer at a position pair never changes, so failures are remembered; a
// mask of many stars then costs at most name x mask steps, not an
// exponential number of retries.
class WildcardMatcher {
public:
    WildcardMatcher(const std::string& name, const std::string& mask) : name_(name), mask_(mask) {
        failed_.assign((name_.size() + 1) * (mask_.size() + 1), false);
    }
    bool Match(std::size_t n, std::size_t m) {
        if (mask_.size() - m == 1 && mask_[m] == '*') return true;
        if (n == name_.size()) return m == mask_.size();
        if (m == mask_.size()) return false;
        std::vector<bool>::reference failed = failed_[n * (mask_.size() + 1) + m];
        if (failed) return false;
        bool result;
        if (mask_[m] == '*') {
            result = Match(n, m + 1) || Match(n + 1, m);
        } else if (mask_[m] == '?') {
            result = Match(n + 1, m + 1);
        } else {
            result = mask_[m] == name_[n] && Match(n + 1, m + 1);
        }
        if (!result) failed_[n * (mask_.size() + 1) + m] = true;
        return result;
    }

private:
    const std::string& name_;
    const std::string& mask_;
    std::vector<bool> failed_;
};

// The classic buffers of 255 characters and a terminator.
std::string AsCharBuffer(const std::string& s) {
    std::string r = s.substr(0, std::min<std::size_t>(s.find('\0'), 255));
    return r;
}

}  // namespace

bool MatchFileMask(const std::string& Name, const std::string& Mask) {
    const std::string name = AsCharBuffer(Name);
    const std::string mask = AsCharBuffer(Mask);
    WildcardMatcher m(name, mask);
    return m.Match(0, 0);
}
