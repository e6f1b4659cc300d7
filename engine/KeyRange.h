// The range of equal keys in a sorted list, by binary search.
#pragma once

#include <cstdint>

namespace vt {
// The index range First..Last of the items whose key equals Key in a list
// of Count items sorted by key (non-decreasing), keyAt(i) giving item i's
// key. An empty list gives -1, -1 and false; a key that is not there gives
// First -1 and false, Last untouched.
template <typename Key, typename KeyAt>
 bool FindKeyRange(std::int32_t count, Key key, KeyAt keyAt, std::int32_t& first, std::int32_t& last) {
    if (count <= 0) {
        first = -1;
        last = -1;
        return false;
    }
    std::int32_t lo = 0, hi = count - 1, mid;
    do {
        mid = lo + (hi - lo) / 2;
        if (keyAt(mid) < key) lo = mid; else hi = mid;
    } while (lo + (hi - lo) / 2 != mid);
    if (keyAt(lo) == key) first = lo;
    else if (keyAt(hi) == key) first = hi;
    else {
        first = -1;
        return false;
    }
    hi = count - 1;
    do {
        mid = lo + (hi - lo) / 2;
        if (keyAt(mid) <= key) lo = mid; else hi = mid;
    } while (lo + (hi - lo) / 2 != mid);
    if (keyAt(hi) == key) last = hi;
    else if (keyAt(lo) == key) last = lo;
    return true;
}

}  // namespace vt
