/*
 * Tracks which bytes of a file of m_size bytes are held, as a map from each range's begin to its
 * end (half-open) plus m_count, the total bytes covered. add merges every range it overlaps or
 * touches, so stored ranges never overlap or touch, and remove cuts ranges apart again. first_free
 * and covers answer queries against that invariant, and the bitfield pair converts to and from
 * per-piece bits.
 */
#include "dlhttp/range_map.h"

#include <algorithm>
#include <vector>

#include "dlhttp/resume_record.h"

namespace dlhttp {

void range_map::reset(int64_t size) {
    m_size = size;
    m_count = 0;
    m_ranges.clear();
}

bool range_map::add(int64_t begin, int64_t end) {
    // An empty, reversed or out-of-bounds range changes nothing and returns false.
    if (begin >= end || begin < 0 || end > m_size) return false;
    // The range that reaches `begin` from before grows in place: a write
    // right after the bytes written before it (the usual case) changes one
    // end and allocates nothing. Only a range that starts apart from every
    // other is inserted.
    auto it = m_ranges.upper_bound(begin);
    if (it != m_ranges.begin() && std::prev(it)->second >= begin)
        --it;
    else
        it = m_ranges.emplace_hint(it, begin, begin);
    // Then it swallows every range after it that [begin, end) overlaps or
    // touches.
    int64_t last = std::max(it->second, end);
    auto next = std::next(it);
    while (next != m_ranges.end() && next->first <= last) {
        last = std::max(last, next->second);
        m_count -= next->second - next->first;
        next = m_ranges.erase(next);
    }
    // Example: [0,10) and [20,30) with count 20, then add(5,25): last becomes 30, the erased
    // [20,30) takes 10 off, and 30-10 adds 20, giving [0,30) with count 30.
    m_count += last - it->second;
    it->second = last;
    return true;
}

bool range_map::first_free(int64_t from, int64_t& begin, int64_t& end) const {
    int64_t position = std::max<int64_t>(from, 0);
    auto it = m_ranges.upper_bound(position);
    if (it != m_ranges.begin()) {
        auto before = std::prev(it);
        // A range holding `position` pushes the search to its end: with [0,10), from 5 gives begin
        // 10.
        if (before->second > position) position = before->second;
    }
    if (position >= m_size) return false;
    begin = position;
    end = it == m_ranges.end() ? m_size : it->first;
    return true;
}

bool range_map::covers(int64_t begin, int64_t end) const {
    auto it = m_ranges.upper_bound(begin);
    if (it == m_ranges.begin()) return false;
    --it;
    // Because stored ranges never touch, a covered span must lie inside the single range starting
    // at or before `begin`.
    return it->first <= begin && it->second >= end;
}

void range_map::remove(int64_t begin, int64_t end) {
    if (begin >= end) return;
    auto it = m_ranges.upper_bound(begin);
    if (it != m_ranges.begin()) --it;
    while (it != m_ranges.end() && it->first < end) {
        const int64_t first = it->first;
        const int64_t last = it->second;
        if (last <= begin) {
            ++it;
            continue;
        }
        m_count -= last - first;
        it = m_ranges.erase(it);
        // Each range hit is erased whole, then the parts left of `begin` and right of `end` are
        // put back, splitting one range in two when the cut lies inside it.
        if (first < begin) {
            m_ranges.emplace(first, begin);
            m_count += begin - first;
        }
        if (last > end) {
            m_ranges.emplace(end, last);
            m_count += last - end;
        }
    }
}

std::string range_map::to_bitfield(int64_t piece_size) const {
    if (piece_size <= 0 || m_size < 0) return std::string();
    const std::vector<byte_range> ranges(m_ranges.begin(), m_ranges.end());
    return make_bitfield(ranges, m_size, piece_size);
}

void range_map::from_bitfield(const std::string& bits, int64_t piece_size, int64_t piece_num, int64_t size) {
    reset(size);
    // reset comes first, so a bad piece size still leaves an empty map of `size`.
    if (piece_size <= 0) return;
    for (const byte_range& r : bitfield_ranges(bits, piece_num, piece_size, size)) add(r.first, r.second);
}

}  // namespace dlhttp
