#pragma once
// What the tool dialog tests share: a scripted file picker, the settings file in a folder of its
// own, and card images in the drive catalogue. Include it before any Qt header: the card
// builder's records have a field that Qt's keywords would take.
#include <string>
#include <vector>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/TempDir.h"
// Qt after the card builder.
#include "app/MainSettings.h"
#include "app/ScreenInfo.h"
#include "platform/DriveCatalogue.h"

namespace kd::test {

class ScriptedFiles : public app::FilePicker {
public:
    std::string answer;
    std::vector<std::string> titles, filters;
    std::string OpenFile(QWidget*, const std::string& title, const std::string& filter) override {
        titles.push_back(title);
        filters.push_back(filter);
        return answer;
    }
    std::string SaveFile(QWidget*, const std::string& filter) override {
        filters.push_back(filter);
        return answer;
    }
};

// A card image built from spec at path and listed in the drive catalogue; root() is its drive
// text ("G:\"), empty when either step failed (error() says why).
class CatalogueCard {
public:
    CatalogueCard(const CardSpec& spec, const std::string& path) : m_path(path) {
        CardImageBuilder builder(spec);
        if (!builder.WriteImage(path)) {
            m_error = builder.Error();
            return;
        }
        const auto drive = platform::DriveCatalogue::Instance().AddImage(path);
        if (!drive) {
            m_error = "not listed: " + path;
            return;
        }
        m_root = std::string(1, drive->letter) + ":\\";
    }
    const std::string& root() const { return m_root; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path, m_root, m_error;
};

}  // namespace kd::test
