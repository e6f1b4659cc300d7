// WalkChain over in-memory links: how each kind of chain ends, and which
// clusters it names.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fat/FatChains.h"

namespace {

using vt::fat::ChainEnd;
using vt::fat::ChainLink;

constexpr std::uint32_t kEnd = 0xFFFFFFFF;  // an end mark in the table below

struct Case {
    std::string Name;
    std::map<std::uint32_t, std::uint32_t> Links;  // cluster -> next (kEnd: end mark; missing: broken)
    std::uint32_t First;
    std::size_t Cap;
    std::vector<std::uint32_t> Clusters;
    ChainEnd End;
    std::size_t Asked;  // links asked for
};

TEST(FatChains, WalkChainEndsAsItsLinksSay) {
    const std::vector<Case> cases = {
        {"end mark", {{5, 6}, {6, 9}, {9, kEnd}}, 5, 10, {5, 6, 9}, ChainEnd::EndMark, 3},
        {"end mark on the first", {{5, kEnd}}, 5, 10, {5}, ChainEnd::EndMark, 1},
        // At the cap the last cluster's own link is not asked for.
        {"cap", {{5, 6}, {6, 7}, {7, 8}, {8, kEnd}}, 5, 3, {5, 6, 7}, ChainEnd::Cap, 2},
        {"cap of one", {{5, 6}}, 5, 1, {5}, ChainEnd::Cap, 0},
        {"cap zero", {{5, 6}}, 5, 0, {}, ChainEnd::Broken, 0},
        {"loop back to the first", {{5, 6}, {6, 7}, {7, 5}}, 5, 10, {5, 6, 7}, ChainEnd::Loop, 9},
        {"loop back to the middle", {{5, 6}, {6, 7}, {7, 8}, {8, 6}}, 5, 10, {5, 6, 7, 8}, ChainEnd::Loop, 9},
        {"a cluster linked to itself", {{5, 4}, {4, 4}}, 5, 6, {5, 4}, ChainEnd::Loop, 5},
        {"broken link", {{5, 6}, {6, 7}}, 5, 10, {5, 6, 7}, ChainEnd::Broken, 3},
        {"first cluster broken", {}, 5, 10, {5}, ChainEnd::Broken, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        std::size_t asked = 0;
        const vt::fat::ChainWalk walk = vt::fat::WalkChain(k.First, k.Cap, [&](std::uint32_t c) {
            ++asked;
            const auto it = k.Links.find(c);
            if (it == k.Links.end()) return ChainLink::Broken();
            return it->second == kEnd ? ChainLink::End() : ChainLink::To(it->second);
        });
        EXPECT_EQ(walk.Clusters, k.Clusters);
        EXPECT_EQ(walk.End, k.End);
        EXPECT_EQ(asked, k.Asked);
    }
}

}  // namespace
