/*
 * Implements the widget-free rules shared by the source dialog and the toolbox. It turns the drive
 * catalogue into root strings, wraps them into flag-1 records and picks the initially selected
 * combo row. DecideOpen only reads its inputs and returns an OpenDecision; the dialogs act on it.
 */
#include "dialogs/source/SourceSelection.h"

#include <cstdio>

namespace kd::dialogs {

std::vector<std::string> DriveRoots(const std::vector<platform::DriveInfo>& drives, DriveListKind kind) {
    std::vector<std::string> roots;
    for (const platform::DriveInfo& d : drives) {
        // Both list kinds skip drives with letter 0 and drive 'A'.
        if (d.letter == 0 || d.letter == 'A') continue;
        if (kind == DriveListKind::kToolBox && d.kind == platform::DriveKind::kRam) continue;
        // Letter 'E' becomes "E:\".
        roots.push_back(std::string(1, d.letter) + ":\\");
    }
    return roots;
}

std::vector<SourceRecord> DriveList(const std::vector<std::string>& roots) {
    std::vector<SourceRecord> drives;
    for (const std::string& root : roots) drives.push_back({1, root});
    return drives;
}

std::vector<SourceRecord> SourceList(const std::vector<SourceRecord>& drives) {
    std::vector<SourceRecord> sources;
    for (const SourceRecord& d : drives)
        if (d.flag == 1) sources.push_back(d);
    return sources;
}

int InitialDriveIndex(const std::vector<std::string>& roots, const std::optional<std::string>& remembered) {
    if (roots.empty()) return -1;
    int index = 0;
    if (remembered)
        for (size_t i = 0; i < roots.size(); ++i)
            if (roots[i] == *remembered) index = int(i);
    return index;
}

OpenDecision DecideOpen(SourceMode mode, const std::string& fileText, const std::string& folderText,
                        const std::vector<SourceRecord>& sources, int selection) {
    OpenDecision d;
    switch (mode) {
    case SourceMode::File:
        // An empty text returns the default decision: kStay with mode None.
        if (fileText.empty()) return d;
        d.kind = OpenDecision::kFile;
        // A single file is also reported to the main window as List mode, just like a folder.
        d.mode = SourceMode::List;
        d.path = fileText;
        return d;
    case SourceMode::List:
        if (folderText.empty()) return d;
        d.kind = OpenDecision::kFolder;
        d.mode = SourceMode::List;
        d.path = folderText;
        return d;
    case SourceMode::Card:
        // A selection of -1 (nothing selected) or one past the end gives kNoDisk.
        if (selection < 0 || size_t(selection) >= sources.size()) {
            d.kind = OpenDecision::kNoDisk;
            return d;
        }
        d.kind = OpenDecision::kCard;
        d.mode = SourceMode::Card;
        d.source = sources[size_t(selection)];
        return d;
    case SourceMode::None: return d;
    }
    return d;
}

std::string CardLocator(int physical) { return "car2://" + std::to_string(physical); }

std::string VolumePath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

std::string FolderWithSeparator(std::string folder) {
    // "C:/rec" becomes "C:/rec/". A text already ending in '/' and an empty text are returned
    // unchanged.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace kd::dialogs
