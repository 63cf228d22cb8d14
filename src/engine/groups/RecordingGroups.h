#pragma once
// The rules that turn clips into clip pairs and recording groups, as pure functions over the
// clip records, so that the manager's loaders (card directory, files on disk) and the tests
// share them.
#include <cstdint>
#include <vector>

#include "engine/groups/ChannelInfo.h"
#include "engine/groups/KDFileInfo.h"

namespace kd::groups {

// Whole seconds of frames at fps, rounded half up; 0 for an fps of 0.
int64_t ClipSpan(uint32_t frames, uint32_t fps);
// A card file's split offset is taken only inside the slot and on a sector boundary.
bool ValidSplitOffset(uint32_t split);
// The clip's play-list times from its block: start from the card date, end = start + span.
void SetClipTimes(KDFileInfo* clip);
// Whether the second part of a split slot belongs to its first part: its start or end lies
// within the first part's span, or it covers that span.
bool SpansOverlap(const KDFileInfo& first, const KDFileInfo& second);

// A clip of a file on disk joins the first pair whose start is less than 5 seconds from its own
// (low 32 bits) and that has no clip of its channel yet; otherwise a new pair holds it alone.
void JoinDiskClip(std::vector<_channel_info>* pairs, const KDFileInfo& clip);

// The finishing steps over the clip pairs: sort by card date, partition by type value, clip
// indexes, group ids (written into the clips too) and the start alignment of continuing clips.
// Returns the highest group id (0 for an empty list).
int FinishGroups(std::vector<_channel_info>* pairs);

// The steps one by one.
void SortByCardDate(std::vector<_channel_info>* pairs);
void PartitionByType(std::vector<_channel_info>* pairs);
void AssignClipIndexes(std::vector<_channel_info>* pairs);
int AssignGroupIds(std::vector<_channel_info>* pairs);
void SyncClipStartTime(std::vector<_channel_info>* pairs);

}  // namespace kd::groups
