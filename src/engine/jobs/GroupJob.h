#pragma once
// One unit of a group job as the windows hand it to the controller, and the job kinds.
#include <cstdint>
#include <string>
#include <vector>

namespace kd {

#pragma pack(push, 1)
struct STRUCT_GROUPJOB {
    int32_t nDirIndex;     // card directory index of the group's first file (delete, unlock)
    int32_t nRecIndex;     // row of the main window's recording table (no job reads it)
    int32_t nStartGroup;   // first group in the group list
    int32_t nGroupCount;   // consecutive groups from nStartGroup
    char16_t szPath[254];  // output path stem, zero-terminated (save, KML)
    char szName[100];      // the KML document's name and description
};
#pragma pack(pop)
static_assert(sizeof(STRUCT_GROUPJOB) == 624);

// Job kinds (2, 3 and 5 are reserved).
constexpr int AVI_EVENT_RECORD_BY_GROUP = 4;
constexpr int AVI_EVENT_DELETE_BY_GROUP = 6;
constexpr int AVI_EVENT_UNLOCK_BY_GROUP = 7;
constexpr int AVI_EVENT_REPAIR_BY_GROUP = 8;
constexpr int AVI_EVENT_KML_BY_GROUP = 9;

// The entry's output path stem (UTF-8): its text up to the terminator, at most 254 code units.
std::string JobPathStem(const STRUCT_GROUPJOB& job);

// The output stems of a job's entries, in order, such that no two entries' outputs share a
// name: an entry whose stem an earlier entry already has (compared as the file system may:
// "." and ".." resolved, letters of either case alike) gets " (2)", " (3)", ... behind it, the
// first that is free. Its files then read "STEM (2)-0-CH2.avi", "STEM (2).kml".
std::vector<std::string> JobOutputStems(const STRUCT_GROUPJOB* jobs, int count);

}  // namespace kd
