#pragma once
// The main window's layout without a widget: from the view-size mode, the channel view, which
// optional parts are in use (group list, grid, map and G-sensor windows, docked or floating)
// and the screen, the window's rectangle and the rectangle of every control, the list's column
// widths, the buttons' pictures and what is shown. One layout item per part of the window
// (CiBody, CiView and its two CiPanel, CiFileGrid, CiFileList, CiGoogleMap, CiGSensor,
// CiProgressBar, CiSliderBar, CiButton) computes its rectangle from those computed before it,
// in the order Relayout runs them; the items keep their rectangles and the docking states
// between calls, as the window's parts keep their places.
//
// Rectangles are in the main window's client coordinates, except the main window itself and
// the floating map and G-sensor windows, which are in screen coordinates. The main window
// applies a LayoutResult to its widgets (CKDPLAYDlg::ApplyLayout).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/main/MainWindowIds.h"

#include <QRect>
#include <QSize>

namespace kd::app {

// The interface profile of this edition: which optional parts exist, the window's start-up
// rectangle, the fixed places and the colours. Values without a use here are kept as listed.
struct UI_SET {
    uint8_t bGpsPanel = 1;       // GPS text panel built, buttons 1115 and 1124 shown
    uint8_t bMapDefault = 0;     // map window wanted at start when the settings do not say
    uint8_t bGSensorButton = 1;  // button 1114 shown
    uint8_t bGsensorDef = 1;     // G-sensor window wanted at start; its layout item active
    uint8_t bSlider = 1;         // position slider shown; the grid's height includes slider and list
    QRect window{0, 0, 936, 752};
    QPoint viewOrigin{8, 38};
    int stripHeight = 11;  // position slider height
    QRect gridStart{8, 526, 200, 100};
    QPoint mapStart{800, 8};
    int sliderWidth = 848;
    int gsensorHeight = 54;
    std::array<int, 4> gpsPanel{170, 12, 36, 24};
    std::array<int, 4> compass{658, 12, 36, 24};
    std::array<uint32_t, 18> colours{0x3F1B16, 0xFFFFFF, 0,        0xFFFFFF, 0xFFFFFF, 0x808080, 0xC0C0C0, 0, 0x3F1B16,
                                     0xFFFFFF, 0,        0xFFFFFF, 0,        0xCCFFFF, 0,        0xCCCCFF, 0, 0x281414};
    QPoint minimisePos{850, 1};
    QPoint exitPos{876, 1};
    // Panel buttons 1112 to 1130.
    std::array<QPoint, 19> panelButtons{QPoint(154, 720), QPoint(744, 720), QPoint(792, 720), QPoint(816, 720),
                                        QPoint(896, 720), QPoint(872, 720), QPoint(848, 720), QPoint(710, 19),
                                        QPoint(710, 19),  QPoint(768, 720), QPoint(720, 720)};

    // The progress bar's: bar, background, text over the background, text over the bar.
    std::array<uint32_t, 4> ProgressColours() const { return {colours[8], colours[9], colours[10], colours[11]}; }
    uint32_t GSensorColour() const { return colours[17]; }
};

// Video size of each view-size mode.
QSize ViewSize(int mode);

// Keys of the result for windows without a control id.

// What the items read of the main window and of the desktop.
struct LayoutEnv {
    int viewSizeMode = 5;
    int channelView = 0;  // 0 both, 1 channel 1 alone, 2 channel 0 alone
    QSize screen{1280, 1024};
    bool smallScreen = false;  // exactly 1024 x 768 (set by BuildUI)
    QPoint windowPos{0, 0};    // the main window's screen position now
    bool sourceOpen = false;   // a table entry exists (the grid is refilled at its first place)
    bool russian = false;
    // The map and G-sensor windows as they are now: whether they exist, their screen rectangle
    // and whether they float (a framed top-level window).
    bool mapExists = false, mapFloats = false;
    QRect mapRect;
    bool gsExists = false, gsFloats = false;
    QRect gsRect;
};

// A window the layout makes floating or docks.
enum class DockAction { None, Dock, Float };

struct LayoutResult {
    QRect window;                 // screen coordinates
    std::map<int, QRect> rects;   // by control id (and the lay:: keys)
    std::map<int, bool> shown;    // controls shown (true) or hidden (false) by the layout
    std::map<int, int> pictures;  // button id -> picture id
    std::array<int, 5> columnWidths{};
    int sliderChannel = 0, sliderActive = 0;  // the position slider's channel pictures
    DockAction mapAction = DockAction::None, gsAction = DockAction::None;
    bool refillGrid = false;        // the grid's height changed: its dates are filled again
    bool gridOrientSet = false;     // first grid placement: clips in rows from now on
    std::vector<int> stateButtons;  // made state buttons (lit by their latch alone) and redrawn
};

// One layout item.
struct CObjLayoutBase {
    uint8_t floating = 0;  // map and G-sensor items: wanted floating (1) or docked (0)
    uint8_t shown = 0;
    uint8_t active = 0;
    float scale = 1.0f;
    int parameter = 0;
    QRect rect;

    void SetActive(uint8_t on) { active = on; }
    bool IsActive() const { return active != 0; }
    void SetFloating(uint8_t on) { floating = on; }
    int Width() const { return rect.width(); }
};

class CObjLayout;

struct CiBody : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiPanel : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiView : CObjLayoutBase {
    CiPanel panel[2];
    void Place(CObjLayout& l);
};
struct CiFileGrid : CObjLayoutBase {
    bool placedOnce = false;
    void Place(CObjLayout& l);
};
struct CiFileList : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiGoogleMap : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiGSensor : CObjLayoutBase {
    int previousHeight = 0;
    void Place(CObjLayout& l);
};
struct CiProgressBar : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiSliderBar : CObjLayoutBase {
    void Place(CObjLayout& l);
};
struct CiButton : CObjLayoutBase {
    int repeatState = 0;
    void Place(CObjLayout& l);
};

class CObjLayout {
public:
    // The size of one picture of a button's strip, by picture id.
    using PictureSize = QSize (*)(int pictureId);

    CObjLayout(UI_SET& profile, PictureSize pictureSize);

    // The build at start-up: the items' start rectangles and the screen class (the window
    // height of the profile for the screen, the small-screen flag), then a full Relayout.
    LayoutResult BuildUI(LayoutEnv& env);
    LayoutResult Relayout(const LayoutEnv& env, bool dock = true);
    // The main window's rectangle in `env` (another view size, say), this layout left as it is.
    QRect WindowIn(const LayoutEnv& env) const {
        CObjLayout probe(*this);
        return probe.Relayout(env).window;
    }

    // The repeat button's state and picture (257 off, 258 on).
    int SetRepeatState(int state);
    static int PanelButtonId(int k) { return 1112 + k; }
    // The picture of panel button id (1112 to 1130) in the language laid out last.
    int PanelButtonPicture(int id) const;
    // The speed-unit buttons 1119 and 1120: their rectangle (the profile's position, the size of
    // their picture), and the x the GPS panel gives both when it is built.
    QRect UnitButtonRect(int id) const;
    void SetUnitButtonsX(int x);
    static int RepeatPicture(int state) { return state == 1 ? 258 : 257; }

    bool SmallScreen() const { return m_env.smallScreen; }

    CiBody body;
    CiView view;
    CiFileGrid grid;
    CiFileList list;
    CiGoogleMap map;
    CiGSensor gsensor;
    CiProgressBar progress;
    CiSliderBar slider;
    CiButton buttons;
    CObjLayoutBase volume;

    // Process-wide layout state.
    int lastViewWidth = 0;
    int lastGridHeight = 0;
    int mapState = 0, gsState = 0;  // 0 unset or inactive, 1 docked, 2 floating
    int panelPosSum = 0;            // last position sum of buttons 1119 and 1120

private:
    friend struct CiBody;
    friend struct CiPanel;
    friend struct CiView;
    friend struct CiFileGrid;
    friend struct CiFileList;
    friend struct CiGoogleMap;
    friend struct CiGSensor;
    friend struct CiProgressBar;
    friend struct CiSliderBar;
    friend struct CiButton;

    void PlaceStatusItems();
    void Move(int key, const QRect& r) { m_out.rects[key] = r; }
    bool ListActive() const { return list.IsActive(); }
    bool MapDocked() const { return m_env.mapExists && !m_env.mapFloats && m_env.mapRect.width() > 0; }
    bool GsDocked() const { return m_env.gsExists && !m_env.gsFloats && m_env.gsRect.width() > 0; }
    QSize W() const { return ViewSize(m_env.viewSizeMode); }
    void DockStep(CObjLayoutBase& item, int key, bool exists, bool& floats, QRect& windowRect, int& state,
                  DockAction& action, void (CObjLayout::*place)());
    void PlaceMap() { map.Place(*this); }
    void PlaceGSensor() { gsensor.Place(*this); }

    UI_SET& m_profile;
    PictureSize m_pictureSize;
    LayoutEnv m_env;
    LayoutResult m_out;
};

// The tool-tip text of a main-window button (the layout's table), or empty for none.
std::string ButtonToolTip(int id);

}  // namespace kd::app
