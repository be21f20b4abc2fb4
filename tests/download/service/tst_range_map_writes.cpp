// The byte-range map under the writes of a download: one add per read of at
// most 2048 bytes, from one connection or several in turn, in every order,
// gives the same bytes, counts, free spans and bitfield as a byte-by-byte
// model; and an add right after the bytes before it (what nearly every read
// does) widens a range in place, without an allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "dlhttp/range_map.h"
#include "dlhttp/resume_record.h"

namespace {

using dlhttp::byte_range;
using dlhttp::range_map;

const int64_t read_size = 2048;

// The writes of one connection over [from, to): one per read, in order.
std::vector<byte_range> reads(int64_t from, int64_t to, int64_t size = read_size) {
    std::vector<byte_range> out;
    for (int64_t begin = from; begin < to; begin += size) out.emplace_back(begin, std::min(to, begin + size));
    return out;
}

// `connections` connections, each on its share of [0, size), one read each in
// turn.
std::vector<byte_range> inTurn(int64_t size, int connections) {
    std::vector<std::vector<byte_range>> shares;
    for (int i = 0; i < connections; ++i) shares.push_back(reads(size * i / connections, size * (i + 1) / connections));
    std::vector<byte_range> out;
    for (std::size_t step = 0;; ++step) {
        bool any = false;
        for (const auto& share : shares) {
            if (step >= share.size()) continue;
            out.push_back(share[step]);
            any = true;
        }
        if (!any) return out;
    }
}

struct WriteOrder {
    std::string name;
    int64_t size;
    std::vector<byte_range> writes;
};

std::vector<WriteOrder> writeOrders() {
    const int64_t size = 64 * 1024 + 100;  // 32 whole reads and a short one
    std::vector<WriteOrder> out;
    out.push_back({"front to end", size, reads(0, size)});
    std::vector<byte_range> backward = reads(0, size);
    std::reverse(backward.begin(), backward.end());
    out.push_back({"end to front", size, backward});
    out.push_back({"four connections in turn", size, inTurn(size, 4)});
    // A restarted range: reads of 3000 bytes every 2048, each over the one before.
    std::vector<byte_range> overlapping;
    for (const byte_range& r : reads(0, size)) overlapping.emplace_back(r.first, std::min(size, r.first + 3000));
    out.push_back({"overlapping", size, overlapping});
    // Every other read first, the gaps between them last.
    std::vector<byte_range> gapsLast;
    const std::vector<byte_range> all = reads(0, size);
    for (std::size_t i = 0; i < all.size(); i += 2) gapsLast.push_back(all[i]);
    for (std::size_t i = 1; i < all.size(); i += 2) gapsLast.push_back(all[i]);
    out.push_back({"gaps last", size, gapsLast});
    // Bytes written again inside what is written (a range fetched twice):
    // the range around them stays whole.
    std::vector<byte_range> again = reads(0, size);
    for (const byte_range& r : reads(4096, 8192)) again.push_back(r);
    again.emplace_back(100, 200);
    out.push_back({"again inside written bytes", size, again});
    // Short reads: single bytes, one after the other.
    out.push_back({"single bytes", 5000, reads(0, 5000, 1)});
    return out;
}

// The covered ranges of the model, merged.
std::vector<byte_range> coveredRanges(const std::vector<bool>& model) {
    std::vector<byte_range> out;
    for (int64_t i = 0; i < static_cast<int64_t>(model.size()); ++i) {
        if (!model[i]) continue;
        if (!out.empty() && out.back().second == i)
            out.back().second = i + 1;
        else
            out.emplace_back(i, i + 1);
    }
    return out;
}

// The covered ranges of the map, as its free spans leave them.
std::vector<byte_range> coveredRanges(const range_map& map) {
    std::vector<byte_range> out;
    int64_t position = 0, begin = 0, end = 0;
    while (map.first_free(position, begin, end)) {
        if (begin > position) out.emplace_back(position, begin);
        position = end;
    }
    if (position < map.size()) out.emplace_back(position, map.size());
    return out;
}

TEST(RangeMapWrites, EveryOrderGivesTheModelsResults) {
    for (const WriteOrder& order : writeOrders()) {
        SCOPED_TRACE(order.name);
        range_map map;
        map.reset(order.size);
        std::vector<bool> model(static_cast<std::size_t>(order.size), false);
        for (const byte_range& w : order.writes) {
            ASSERT_TRUE(map.add(w.first, w.second)) << w.first;
            std::fill(model.begin() + w.first, model.begin() + w.second, true);
            ASSERT_EQ(map.count(), std::count(model.begin(), model.end(), true)) << w.first;
            ASSERT_TRUE(map.covers(w.first, w.second)) << w.first;
        }
        const std::vector<byte_range> expected = coveredRanges(model);
        EXPECT_EQ(coveredRanges(map), expected);
        EXPECT_TRUE(map.complete());
        EXPECT_EQ(map.last_end(), expected.back().second);
        EXPECT_EQ(map.to_bitfield(16384), dlhttp::make_bitfield(expected, order.size, 16384));
    }
}

// Every read of a download adds its bytes to the map of written bytes.
TEST(RangeMapWrites, AddsAfterTheBytesBeforeAllocateNothing) {
    const int64_t size = 4 * 1024 * 1024;
    for (std::size_t connections : {1, 4}) {
        SCOPED_TRACE(connections);
        range_map map;
        map.reset(size);
        const std::vector<byte_range> writes = inTurn(size, static_cast<int>(connections));
        // The first read of each connection starts a range of its own.
        for (std::size_t i = 0; i < connections; ++i) ASSERT_TRUE(map.add(writes[i].first, writes[i].second));
        const uint64_t before = servicetest::allocationsOfThisThread();
        for (std::size_t i = connections; i < writes.size(); ++i) map.add(writes[i].first, writes[i].second);
        EXPECT_EQ(servicetest::allocationsOfThisThread() - before, 0u) << writes.size() << " adds";
        EXPECT_TRUE(map.complete());
    }
}

}  // namespace
