#pragma once
// The program's pictures by resource id: our own artwork, drawn in code at the sizes the
// windows expect (the skin 800 x 600, button strips of four pictures, slider channels and
// thumbs, icons, the logo). Where a skin file under "UI/" (relative to the current folder)
// stands for an id and can be read, it replaces the built-in picture.
#include <cstdint>

#include <QIcon>
#include <QPixmap>

namespace kd::app {

namespace picture {
inline constexpr int kSkin = 148;
inline constexpr int kStop = 149, kExit = 151, kPause = 152, kPlay = 153, kSave = 154, kMinimise = 155, kFast = 159,
                     kSlow = 160, kToolBox = 161, kOpen = 162, kDelete = 189, kSnapshot = 1005;
inline constexpr int kVolumeChannel = 190, kVolumeActive = 191, kVolumeThumb = 192, kVolumeThumbActive = 194;
inline constexpr int kPositionChannel640 = 341, kPositionChannel848 = 342, kPositionChannel1280 = 343,
                     kPositionActive640 = 344, kPositionActive848 = 345, kPositionActive1280 = 346,
                     kPositionThumb = 347, kPositionThumbActive = 348;
inline constexpr int kLogo = 239;
inline constexpr int kRecordImages = 165;  // six 16 x 16 pictures: the group list's image list
}  // namespace picture

namespace icon {
inline constexpr int kProgram = 133;
inline constexpr int kVolume = 191;
}  // namespace icon

class SkinPictures {
public:
    // The relative path of the skin file that replaces picture id, or null when none does.
    static const char* SkinFile(int id);
    // The built-in picture (a null pixmap for an unknown id).
    static QPixmap BuiltIn(int id);
    // The skin file when it is present and readable, else the built-in picture.
    static QPixmap Load(int id);
    // The skin background: "UI/bg.bmp" when readable, else built-in picture id.
    static QPixmap LoadSkin(int id);
    static QPixmap BuiltInIcon(int id, int size);
    // Picture i (0..5) of the record image list: normal, locked, damaged, locked by flag 0x02,
    // by flag 0x08, by both.
    static QPixmap RecordImage(int index);
    static QIcon ProgramIcon();
    // The picture with its key-colour pixels see-through. keyColour is 0x00BBGGRR, or
    // kKeyFromPixel to take the colour of the pixel at (keyX, keyY).
    static QPixmap Keyed(const QPixmap& pixmap, uint32_t keyColour, int keyX = 0, int keyY = 0);
};

}  // namespace kd::app
