#pragma once
// Card images in the drive catalogue for the tool dialog tests. Include it before any Qt header:
// the card builder's records have a field that Qt's keywords would take.
#include <string>
#include <vector>

#include "fixtures/CardImageBuilder.h"
#include "fixtures/TempDir.h"
#include "platform/devices/DriveCatalogue.h"

namespace kd::test {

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
