/*
 * Converts group jobs between the request form that windows build and the packed 624-byte
 * STRUCT_GROUPJOB entries of the facade, and maps job kinds to and from their facade numbers.
 * Output stems come from each entry's name joined to the request's folder. OutputStems makes the
 * stems distinct under a case-folded, normalized comparison, and StemsFit checks them against the
 * facade's fixed UTF-16 field.
 */
#include "engine/jobs/GroupJob.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/text/CodePage.h"

namespace kd {
namespace {

// The stem as names are compared: the path made plain, ASCII letters in lower case.
std::string NameKey(const std::string& stem) {
    // lexically_normal folds "a/./b" and "a/x/../b" to "a/b"; only ASCII letters are lowered, so
    // bytes of other UTF-8 letters are compared as they are.
    std::string key = std::filesystem::path(stem).lexically_normal().string();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return key;
}

}  // namespace

int FacadeJobKind(JobKind kind) {
    switch (kind) {
    case JobKind::Save: return AVI_EVENT_RECORD_BY_GROUP;
    case JobKind::Delete: return AVI_EVENT_DELETE_BY_GROUP;
    case JobKind::Unlock: return AVI_EVENT_UNLOCK_BY_GROUP;
    case JobKind::Repair: return AVI_EVENT_REPAIR_BY_GROUP;
    case JobKind::Kml: return AVI_EVENT_KML_BY_GROUP;
    case JobKind::None: break;
    }
    return 0;
}

JobKind JobKindOfFacade(int kind) {
    // JobKindOfFacade searches through FacadeJobKind, so the two mappings cannot disagree; 0 and
    // unknown values fall through to None.
    for (const JobKind k : {JobKind::Save, JobKind::Delete, JobKind::Unlock, JobKind::Repair, JobKind::Kml})
        if (FacadeJobKind(k) == kind) return k;
    return JobKind::None;
}

std::string GroupJobRequest::OutputStem(const GroupJobEntry& entry) const {
    // With no folder, or with a name starting with '/', the name is used as it stands; otherwise
    // folder "out" and name "a" give "out/a" without doubling a trailing slash.
    if (folder.empty() || (!entry.name.empty() && entry.name.front() == '/')) return entry.name;
    return folder.back() == '/' ? folder + entry.name : folder + '/' + entry.name;
}

bool GroupJobRequest::StemsFit() const {
    return std::all_of(entries.begin(), entries.end(), [this](const GroupJobEntry& e) {
        // Length is measured in UTF-16 units, since that is what szPath holds.
        return !e.name.empty() && platform::Utf8ToUtf16(OutputStem(e)).size() <= kMaxStemUnits;
    });
}

std::vector<std::string> GroupJobRequest::OutputStems() const {
    std::vector<std::string> stems;
    std::set<std::string> taken;
    for (const GroupJobEntry& e : entries) {
        const std::string stem = OutputStem(e);
        std::string unique = stem;
        // Names are compared by NameKey: entries "a", "A", "a" give "a", "A (2)" and "a (3)",
        // because "a (2)" is already taken by the time the third entry is reached.
        for (int k = 2; taken.count(NameKey(unique)); ++k) unique = stem + " (" + std::to_string(k) + ")";
        taken.insert(NameKey(unique));
        stems.push_back(unique);
    }
    return stems;
}

std::vector<STRUCT_GROUPJOB> ToGroupJobArray(const GroupJobRequest& request) {
    std::vector<STRUCT_GROUPJOB> out(request.entries.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const GroupJobEntry& e = request.entries[i];
        STRUCT_GROUPJOB& j = out[i];
        // Zeroing leaves nRecIndex at 0 and the terminators of both text fields in place, since
        // each copy stops one unit short of the field.
        std::memset(&j, 0, sizeof j);
        j.nDirIndex = e.dirIndex;
        j.nStartGroup = e.startGroup;
        j.nGroupCount = e.groupCount;
        const std::u16string path = platform::Utf8ToUtf16(request.OutputStem(e));
        std::copy_n(path.begin(), std::min(path.size(), kMaxStemUnits), j.szPath);
        std::copy_n(e.title.begin(), std::min(e.title.size(), sizeof j.szName - 1), j.szName);
    }
    return out;
}

GroupJobRequest ToGroupJobRequest(JobKind kind, const STRUCT_GROUPJOB* jobs, int count, SaveFormat format) {
    GroupJobRequest request;
    request.kind = kind;
    request.format = format;
    // A null jobs pointer or a count of zero or less yields a request with no entries.
    for (int i = 0; jobs && i < count; ++i) {
        const STRUCT_GROUPJOB& j = jobs[i];
        GroupJobEntry e;
        e.dirIndex = j.nDirIndex;
        e.startGroup = j.nStartGroup;
        e.groupCount = j.nGroupCount;
        e.name =
            platform::Utf16ToUtf8(std::u16string_view(j.szPath, std::find(j.szPath, std::end(j.szPath), 0) - j.szPath));
        e.title.assign(j.szName, strnlen(j.szName, sizeof j.szName));
        request.entries.push_back(std::move(e));
    }
    return request;
}

}  // namespace kd
