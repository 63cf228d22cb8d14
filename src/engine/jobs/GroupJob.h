#pragma once
// A group job as it travels from the window that asks for it to the job thread (GroupJobRequest),
// and the facade's form of it, the 624-byte entries of STRUCT_GROUPJOB with the job kind and the
// format flag beside them: the facade functions take that form and turn it into a request.
#include <cstdint>
#include <string>
#include <vector>

namespace kd {

#pragma pack(push, 1)
struct STRUCT_GROUPJOB {
    int32_t nDirIndex;     // card directory index of the group's first file (delete, unlock)
    int32_t nRecIndex;     // row of the main window's recording table (no job reads it: left 0)
    int32_t nStartGroup;   // first group in the group list
    int32_t nGroupCount;   // consecutive groups from nStartGroup
    char16_t szPath[254];  // output path stem, zero-terminated (save, KML)
    char szName[100];      // the KML document's name and description
};
#pragma pack(pop)
static_assert(sizeof(STRUCT_GROUPJOB) == 624);

// The facade's job kinds (2, 3 and 5 are reserved).
constexpr int AVI_EVENT_RECORD_BY_GROUP = 4;
constexpr int AVI_EVENT_DELETE_BY_GROUP = 6;
constexpr int AVI_EVENT_UNLOCK_BY_GROUP = 7;
constexpr int AVI_EVENT_REPAIR_BY_GROUP = 8;
constexpr int AVI_EVENT_KML_BY_GROUP = 9;

enum class JobKind { None, Save, Delete, Unlock, Repair, Kml };

// The facade's kind of a job (0 for None), and the job of a facade kind (None for a value that
// names no job).
int FacadeJobKind(JobKind kind);
JobKind JobKindOfFacade(int kind);

// What a save writes: AVI files, or the system's own "KDFF" files (".vlg"; the facade's format
// flag 1).
enum class SaveFormat { Avi, Kdff };

// One unit of a group job: consecutive groups of the group list.
struct GroupJobEntry {
    int32_t dirIndex = 0;    // card directory index of the first group's first file (delete, unlock)
    int32_t startGroup = 0;  // first group in the group list
    int32_t groupCount = 0;  // consecutive groups from startGroup
    std::string name;        // output stem (save, KML): a name in the request's folder, or a path
    std::string title;       // the KML document's name and description (at most 99 bytes reach it)
};

struct GroupJobRequest {
    JobKind kind = JobKind::None;
    std::string folder;  // where the outputs go (empty: each name is a path of its own)
    std::vector<GroupJobEntry> entries;
    SaveFormat format = SaveFormat::Avi;

    // An entry's output path stem (UTF-8): its name in the folder.
    std::string OutputStem(const GroupJobEntry& entry) const;
    // Whether every entry has a name (a time that is no date gives none) and its stem fits the
    // facade's path field (kMaxStemUnits UTF-16 units).
    bool StemsFit() const;
    // The output stems of the entries, in order, such that no two entries' outputs share a
    // name: an entry whose stem an earlier entry already has (compared as the file system may:
    // "." and ".." resolved, letters of either case alike) gets " (2)", " (3)", ... behind it,
    // the first that is free. Its files then read "STEM (2)-0-CH2.avi", "STEM (2).kml".
    std::vector<std::string> OutputStems() const;
};

// The facade's path field without its terminator.
inline constexpr size_t kMaxStemUnits = 253;

// The facade's form of a request (a stem too long for the field is cut; StemsFit tells), and the
// request of the facade's form (folder empty: each entry's path is its name).
std::vector<STRUCT_GROUPJOB> ToGroupJobArray(const GroupJobRequest& request);
GroupJobRequest ToGroupJobRequest(JobKind kind, const STRUCT_GROUPJOB* jobs, int count, SaveFormat format);

}  // namespace kd
