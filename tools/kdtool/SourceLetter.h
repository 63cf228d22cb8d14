#pragma once
// What the card and card-maintenance commands share: naming the card they work on, and printing
// their one JSON result.
#include <string>

#include <nlohmann/json.hpp>

namespace kd::tool {

// SOURCE: a drive letter ("E", "E:" or "E:\") or a disk image or block device, which joins the
// drive catalogue for this run. Its drive letter, or 0 after "no such drive or image" on
// standard error.
char SourceLetter(const std::string& source);

// The JSON on standard output (indent as nlohmann-json's dump takes it); 0 when ok, else 1.
int PrintJson(const nlohmann::json& out, bool ok, int indent = -1);

}  // namespace kd::tool
