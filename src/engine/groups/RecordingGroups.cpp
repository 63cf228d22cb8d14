/*
 * Turns clip records into date-ordered clip pairs and numbered recording groups. Disk clips are
 * paired by JoinDiskClip; FinishGroups then sorts by card date, regroups by type value, numbers
 * each channel's clips, assigns group ids and aligns continuing clips, each step relying on the
 * order or ids the previous one left. Time comparisons use the low 32 bits of the seconds.
 */
#include "engine/groups/RecordingGroups.h"

#include <algorithm>

#include "platform/files/DebugLog.h"
#include "storage/card/CardLayout.h"
#include "storage/container/MediaTime.h"

namespace kd::groups {

using platform::DebugOutput;

namespace {

// The comparisons of the group rules work on the low 32 bits of the times.
int64_t Low32Diff(int64_t a, int64_t b) {
    // Each time is cut to its low 32 bits, read as signed, then subtracted in 64 bits: 0x100000005
    // and 5 differ by 0.
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a))) -
           static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(b)));
}

// Sort key: the card date of the first present channel's clip; a pair with no clip sorts as 0.
int64_t PairSortTime(const _channel_info& p) {
    const int c = p.FirstChannel();
    return c < 0 ? 0 : CardDateToTime(p.clip[c].CardDate());
}

}  // namespace

int64_t ClipSpan(uint32_t frames, uint32_t fps) {
    if (fps == 0) return 0;
    // Rounds half up: 105 frames at 30 fps give 3 plus (2*15)/30 = 1, so 4; 95 frames give 3 plus
    // 10/30 = 0, so 3.
    return static_cast<int64_t>(frames / fps + (2 * (frames % fps)) / fps);
}

bool ValidSplitOffset(uint32_t split) {
    return split > 0 && split < card::kSlotBytes && split % card::kSectorSize == 0;
}

void SetClipTimes(KDFileInfo* clip) {
    clip->list.start = CardDateToTime(clip->CardDate());
    clip->list.end = clip->list.start + ClipSpan(clip->TotalFrames(), clip->Fps());
}

bool SpansOverlap(const KDFileInfo& first, const KDFileInfo& second) {
    const int64_t s = first.list.start, e = first.list.end;
    auto within = [&](int64_t t) { return t >= s && t <= e; };
    // Bounds are inclusive: against a first part at 100..160, parts at 150..210 or 90..170 belong,
    // 161..200 does not.
    return within(second.list.start) || within(second.list.end) || (second.list.start <= s && second.list.end >= e);
}

void JoinDiskClip(std::vector<_channel_info>* pairs, const KDFileInfo& clip) {
    const int ch = clip.list.channel;
    if (ch < 0 || ch > 1) return;
    for (_channel_info& p : *pairs) {
        if (p.Has(ch)) continue;
        // Only a difference strictly between -5 and 5 joins: starts of 1000 and 1004 pair, 1000
        // and 1005 do not.
        const int64_t d = Low32Diff(p.start, clip.list.start);
        if (d <= -5 || d >= 5) continue;
        p.clip[ch] = clip;
        p.presence |= static_cast<uint8_t>(1 << ch);
        p.size += clip.list.size;
        // Channel 0's times become the pair's, replacing those of a channel-1 clip that opened it;
        // sizes add up either way.
        if (ch == 0) {
            p.start = clip.list.start;
            p.end = clip.list.end;
        }
        return;
    }
    _channel_info p;
    p.clip[ch] = clip;
    p.presence = static_cast<uint8_t>(1 << ch);
    p.size = clip.list.size;
    p.start = clip.list.start;
    p.end = clip.list.end;
    pairs->push_back(p);
}

void SortByCardDate(std::vector<_channel_info>* pairs) {
    std::stable_sort(pairs->begin(), pairs->end(),
                     [](const _channel_info& a, const _channel_info& b) { return PairSortTime(a) < PairSortTime(b); });
}

void PartitionByType(std::vector<_channel_info>* pairs) {
    std::vector<_channel_info> remaining = std::move(*pairs), out;
    out.reserve(remaining.size());
    int c = 0;
    while (!remaining.empty()) {
        const _channel_info& head = remaining.front();
        // A head with no clip keeps the previous channel, so it matches nothing and is moved alone
        // below.
        c = head.Has(0) ? 0 : head.Has(1) ? 1 : c;
        const uint16_t k = head.clip[c].TypeValue();
        const size_t before = out.size();
        for (size_t i = 0; i < remaining.size();) {
            const _channel_info& p = remaining[i];
            // Every later pair with type k on channel c moves out in its current order: types A,
            // B, A give A, A, B.
            if (!p.Has(c) || p.clip[c].TypeValue() != k) {
                ++i;
                continue;
            }
            out.push_back(std::move(remaining[i]));
            remaining.erase(remaining.begin() + static_cast<ptrdiff_t>(i));
            // Pairs of the other channel at the front follow in their place (each move counts).
            const int other = 1 - c;
            // Removing the front shifts everything left, so i steps back to keep pointing at the
            // next unseen pair.
            while (remaining.size() >= 2 && remaining.front().Has(other) &&
                   remaining.front().clip[other].TypeValue() == k) {
                out.push_back(std::move(remaining.front()));
                remaining.erase(remaining.begin());
                if (i > 0) --i;
            }
        }
        if (out.size() == before) {  // a pair without a clip: kept in its place
            out.push_back(std::move(remaining.front()));
            remaining.erase(remaining.begin());
        }
    }
    *pairs = std::move(out);
}

void AssignClipIndexes(std::vector<_channel_info>* pairs) {
    int32_t count[2] = {0, 0};
    for (_channel_info& p : *pairs) {
        for (int ch = 0; ch < 2; ++ch) {
            // Each index counts earlier pairs holding that channel; for presences {0,1}, {1},
            // {0,1}, channel 0 gets 0, 1, 1 and channel 1 gets 0, 1, 2.
            p.clipIndex[ch] = count[ch];
            if (p.Has(ch)) ++count[ch];
        }
    }
}

int AssignGroupIds(std::vector<_channel_info>* pairs) {
    int id = 0;
    for (size_t i = 0; i < pairs->size(); ++i) {
        _channel_info& p = (*pairs)[i];
        if (i > 0) {
            const _channel_info& q = (*pairs)[i - 1];
            const int c = p.FirstChannel();
            if (c < 0) {
                DebugOutput("MediaPlayCtrl::LoadFileList - ????? \n");
            } else {
                bool same = p.presence == q.presence;
                for (int ch = 0; ch < 2 && same; ++ch)
                    if (p.Has(ch) && p.clip[ch].Empty()) same = false;
                if (same) {
                    // A gap of -1 to 1 second continues the group: with equal type and lock flags,
                    // q ending at 1000 and p starting at 1001 share an id, a start of 1002 opens a
                    // new one.
                    const int64_t gap = Low32Diff(p.clip[c].list.start, q.clip[c].list.end);
                    same = gap > -2 && gap < 2 && p.clip[c].TypeValue() == q.clip[c].TypeValue() &&
                           p.clip[c].LockFlags() == q.clip[c].LockFlags();
                }
                if (!same) ++id;
            }
        }
        p.groupId = id;
        p.clip[0].list.groupId = id;
        p.clip[1].list.groupId = id;
    }
    return id;
}

void SyncClipStartTime(std::vector<_channel_info>* pairs) {
    for (size_t i = 1; i < pairs->size(); ++i) {
        _channel_info& p = (*pairs)[i];
        const _channel_info& q = (*pairs)[i - 1];
        if (p.groupId != q.groupId) continue;
        for (int ch = 0; ch < 2; ++ch) {
            if (!p.Has(ch) || !q.Has(ch)) continue;
            ListFileInfo& cur = p.clip[ch].list;
            const ListFileInfo& prev = q.clip[ch].list;
            // Only an overlap up to 5 seconds is removed: a previous end of 1003 against a start
            // of 1000 shifts this clip by 3.
            if (prev.end <= cur.start) continue;
            const int64_t overlap = Low32Diff(prev.end, cur.start);
            if (overlap <= 5) {
                DebugOutput("PlayCtrlManager::SyncClipStartTime() 1- previous end time %lld , next start time %lld \n",
                            static_cast<long long>(prev.end), static_cast<long long>(cur.start));
                cur.start += overlap;
                cur.end += overlap;
                if (ch == 0) {
                    p.start = cur.start;
                    p.end = cur.end;
                }
            } else {
                DebugOutput("PlayCtrlManager::SyncClipStartTime() 2- previous end time %lld , next start time %lld \n",
                            static_cast<long long>(prev.end), static_cast<long long>(cur.start));
            }
        }
    }
}

int FinishGroups(std::vector<_channel_info>* pairs) {
    if (pairs->empty()) return 0;
    SortByCardDate(pairs);
    PartitionByType(pairs);
    AssignClipIndexes(pairs);
    const int highest = AssignGroupIds(pairs);
    SyncClipStartTime(pairs);
    return highest;
}

}  // namespace kd::groups
