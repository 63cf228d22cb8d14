#include "engine/jobs/GroupJob.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/text/CodePage.h"

namespace kd {
namespace {

// The stem as names are compared: the path made plain, ASCII letters in lower case.
std::string NameKey(const std::string& stem) {
    std::string key = std::filesystem::path(stem).lexically_normal().string();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return key;
}

}  // namespace

std::string JobPathStem(const STRUCT_GROUPJOB& job) {
    size_t n = 0;
    while (n < sizeof job.szPath / sizeof job.szPath[0] && job.szPath[n] != 0) ++n;
    return platform::Utf16ToUtf8(std::u16string_view(job.szPath, n));
}

std::vector<std::string> JobOutputStems(const STRUCT_GROUPJOB* jobs, int count) {
    std::vector<std::string> stems;
    std::set<std::string> taken;
    for (int i = 0; jobs && i < count; ++i) {
        const std::string stem = JobPathStem(jobs[i]);
        std::string unique = stem;
        for (int k = 2; taken.count(NameKey(unique)); ++k) unique = stem + " (" + std::to_string(k) + ")";
        taken.insert(NameKey(unique));
        stems.push_back(unique);
    }
    return stems;
}

}  // namespace kd
