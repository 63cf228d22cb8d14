#pragma once
// One playable file: a channel's play-list entry.
#include <cstdint>
#include <string>

namespace kd {

struct ListFileInfo {
    std::string path;   // full path of the file, or the card path of the recording
    int64_t size = 0;   // bytes as found by the folder scan; MiB once part of a clip's file info
    int64_t start = 0;  // start time in seconds
    int64_t end = 0;    // end time in seconds
    int32_t channel = 0;
    int32_t groupId = 0;         // recording group number
    int32_t groupListIndex = 0;  // position of the clip's pair in the group list (event 10)
};

}  // namespace kd
