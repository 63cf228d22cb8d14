/*
 * Computes where each piece of the main window goes and what it shows: the video area and its two
 * panels, the window body, the button rows, the status items, the progress bar, the group list,
 * the grid, the map and G-sensor windows, and the position slider. BuildUI adjusts the profile's
 * window height to the screen class and then runs Relayout with docking. Relayout copies the
 * environment into m_env, clears m_out, and calls each item's Place in a fixed order, because
 * later items read rects that earlier ones set. Each Place reports its moves through Move and its
 * pictures, visibility, column widths and dock actions through m_out. ButtonToolTip gives each
 * button's tip text.
 */
#include "app/main/CObjLayout.h"

#include <algorithm>

#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {

constexpr int kViewSizes[6][2] = {{1280, 720}, {848, 480}, {640, 360}, {1280, 480}, {848, 320}, {640, 240}};

// Base widths of the group list's five columns.
constexpr int kBaseColumns[5] = {60, 50, 130, 70, 70};

// Pictures of the panel buttons 1112 to 1130.
constexpr int kPanelPictures[19] = {189, 198, 196, 195, 237, 236, 235, 202, 203, 204,
                                    224, 224, 246, 256, 263, 264, 267, 257, 245};

// Button groups: how the layout lines them up.
constexpr int kGroupViews[] = {ctl::kViewCh2, ctl::kViewCh1, ctl::kViewDual};
constexpr int kGroupTransport[] = {ctl::kSlow, ctl::kStop, ctl::kPlay, ctl::kFast};
constexpr int kGroupTools[] = {ctl::kOpen, ctl::kSnapshot, ctl::kSave, ctl::kDelete, ctl::kToolBox};
constexpr int kGroupPanel[] = {ctl::kRepeat, ctl::kRotateCh1, ctl::kRotateCh2, ctl::kFlipCh1, ctl::kFlipCh2, ctl::kKml,
                               ctl::kMap,    ctl::kGSensor,   ctl::kRepair,    ctl::kUnlock,  ctl::kViewSize};

// Pictures of the main buttons (the play button's depends on the play state, and its owner
// sets it; the layout gives the pause picture the window starts with).
constexpr std::pair<int, int> kMainPictures[] = {
    {ctl::kOpen, 162},      {ctl::kStop, 149}, {ctl::kPlay, 152},    {ctl::kSlow, 160}, {ctl::kFast, 159},
    {ctl::kSnapshot, 1005}, {ctl::kSave, 154}, {ctl::kToolBox, 161}, {ctl::kExit, 151}, {ctl::kMinimise, 155}};

// Negative sizes become empty rects instead of inverted ones. For example, the grid's width of 288
// - v.x() is clamped to 0 when the view starts beyond x 288.
QRect Sized(int x, int y, int w, int h) { return QRect(x, y, std::max(w, 0), std::max(h, 0)); }

// Win32-style edges: right and bottom are one past the last pixel.
int Right(const QRect& r) { return r.x() + r.width(); }
// For QRect(0, 36, 640, 360), Bottom gives 396 where QRect::bottom() gives 395. The layout
// arithmetic relies on the one-past edge.
int Bottom(const QRect& r) { return r.y() + r.height(); }

}  // namespace

QSize ViewSize(int mode) {
    // An out-of-range mode is clamped rather than rejected. Mode 7 becomes 5 and gives 640x240,
    // and mode -1 becomes 0 and gives 1280x720.
    mode = std::clamp(mode, 0, 5);
    return QSize(kViewSizes[mode][0], kViewSizes[mode][1]);
}

CObjLayout::CObjLayout(UI_SET& profile, PictureSize pictureSize) : m_profile(profile), m_pictureSize(pictureSize) {
    // CiFileList::Place takes the list's height as int(scale * 640), so this scale gives a height
    // of 160 before any G-sensor deduction.
    list.scale = 0.25f;
    // Parameter 0 moves kPanelCh1 and parameter 1 moves kPanelCh0. Only parameter 1 is shifted
    // right in the dual view.
    view.panel[0].parameter = 0;  // channel 1's panel, 1079
    view.panel[1].parameter = 1;  // channel 0's panel, 1078
    // The main window's constructor: map and G-sensor items inactive, grid and list active.
    map.active = 0;
    gsensor.active = 0;
    grid.active = 1;
    list.active = 1;
}

// Only the stored state and the returned picture change here; the repeat button's picture in m_out
// follows at the next buttons.Place.
int CObjLayout::SetRepeatState(int state) {
    buttons.repeatState = state;
    return RepeatPicture(state);
}

// Resetting buttons.rect gives the first buttons pass a y0 of 0, and step 9 of Relayout then sets
// the real offset.
LayoutResult CObjLayout::BuildUI(LayoutEnv& env) {
    body.rect = m_profile.window;
    grid.rect = m_profile.gridStart;
    buttons.rect = QRect();
    buttons.repeatState = 0;
    // The screen class.
    const QSize s = env.screen;
    // Only an exact 1024x768 screen counts as small. Any other screen with a height of 600 to 767
    // gets a 568-high window, one with a height of 768 gets 736, and all others keep the profile
    // height. The flag is written into env, so Relayout's m_env sees it.
    if (s == QSize(1024, 768)) {
        env.smallScreen = true;
        m_profile.window.setHeight(736);
    } else {
        env.smallScreen = false;
        if (s.height() >= 600 && s.height() <= 767) m_profile.window.setHeight(568);
        else if (s.height() == 768) m_profile.window.setHeight(736);
    }
    // At each BuildUI the G-sensor item goes back to the profile's default, whatever it was
    // toggled to before.
    gsensor.active = m_profile.bGsensorDef;
    map.rect = QRect(m_profile.mapStart, QSize(300, 300));
    LayoutResult r = Relayout(env, true);
    // The channel-view buttons show the view chosen, not the pointer.
    r.stateButtons.assign(std::begin(kGroupViews), std::end(kGroupViews));
    return r;
}

LayoutResult CObjLayout::Relayout(const LayoutEnv& env, bool dock) {
    m_env = env;
    // m_out starts empty on every call. The last sizes, the dock states and panelPosSum persist in
    // members and make later calls report only changes.
    m_out = LayoutResult{};

    // 1. The video area and its panels.
    view.Place(*this);
    if (view.Width() != lastViewWidth) lastViewWidth = view.Width();
    // 2. The main window.
    body.Place(*this);
    // 3. Buttons, the status items, the progress bar.
    buttons.Place(*this);
    PlaceStatusItems();
    progress.Place(*this);
    // 4. Grid and list shown by their items.
    m_out.shown[ctl::kGrid] = grid.IsActive();
    // The list is never shown in view mode 0, even when its item is active.
    m_out.shown[ctl::kGroupList] = ListActive() && m_env.viewSizeMode != 0;
    // 5. Dock or float the map and G-sensor windows as their items want.
    if (dock) {
        DockStep(map, lay::kMapWindow, m_env.mapExists, m_env.mapFloats, m_env.mapRect, mapState, m_out.mapAction,
                 &CObjLayout::PlaceMap);
        DockStep(gsensor, lay::kGSensorWindow, m_env.gsExists, m_env.gsFloats, m_env.gsRect, gsState, m_out.gsAction,
                 &CObjLayout::PlaceGSensor);
    }
    // 6. The G-sensor window.
    if (gsensor.IsActive()) gsensor.Place(*this);
    // 7. List (with its column widths) and grid.
    list.Place(*this);
    // The grid is placed before the second body pass, so in the branch without a list its height
    // still comes from the first pass's body rect.
    grid.Place(*this);
    // 8. The main window again.
    body.Place(*this);
    // 9. The button rows keep their distance from the bottom edge.
    const int dy = body.rect.height() - 752;
    buttons.rect = QRect(0, dy, 0, 0);
    buttons.Place(*this);
    // 10. The map window and the status items.
    map.Place(*this);
    PlaceStatusItems();
    // 12. A grid of another height gets its dates again.
    if (grid.rect.height() != lastGridHeight) {
        // The grid must be refilled whenever its height differs from the last layout's; the caller
        // reads refillGrid.
        m_out.refillGrid = true;
        lastGridHeight = grid.rect.height();
    }
    // 14. The position slider.
    slider.Place(*this);
    m_out.window = body.rect;
    return m_out;
}

// The state is 1 for docked, 2 for floating and 0 for inactive. Resetting the state to 0 when the
// item is inactive makes the next activation report its action again. Nothing is done when the
// window does not exist. An action is set only when the state changes, so repeated layouts report
// Dock or Float once.
void CObjLayout::DockStep(CObjLayoutBase& item, int key, bool exists, bool& floats, QRect& windowRect, int& state,
                          DockAction& action, void (CObjLayout::*place)()) {
    if (!item.IsActive()) {
        state = 0;
        return;
    }
    if (!exists) return;
    const bool docked = !floats && windowRect.width() > 0;
    // View mode 0 always floats the window. Float is reported only if the window was docked by its
    // rect and was not already floating.
    if (m_env.viewSizeMode == 0) {
        if (docked && state != 2) {
            action = DockAction::Float;
            floats = true;
        }
        state = 2;
        (this->*place)();
        Move(key, item.rect);
        return;
    }
    if (item.floating == 0) {
        if (state != 1) action = DockAction::Dock;
        floats = false;
        state = 1;
        (this->*place)();
    } else if (docked) {
        if (state != 2) action = DockAction::Float;
        floats = true;
        state = 2;
        (this->*place)();
    }
}

// This is called twice per Relayout, and the second call follows the final body pass. With a body
// height of 736, the volume icon lands at y 710 and the slider at y 711.
void CObjLayout::PlaceStatusItems() {
    map.Place(*this);
    if (gsensor.IsActive()) gsensor.Place(*this);
    const int h = body.rect.height();
    Move(lay::kVolumeIcon, Sized(520, h - 26, 16, 16));
    Move(ctl::kVolumeSlider, Sized(540, h - 25, 100, 13));
}

void CiView::Place(CObjLayout& l) {
    const QSize s = l.W();
    // Mode 0 puts the view at x 0 and y 36, an active list uses the profile's origin, and any
    // other mode uses x 1 and y 36. The size always comes from l.W().
    if (l.m_env.viewSizeMode == 0) rect = Sized(0, 36, s.width(), s.height());
    else if (l.ListActive()) rect = QRect(l.m_profile.viewOrigin, s);
    else rect = Sized(1, 36, s.width(), s.height());
    panel[0].Place(l);
    panel[1].Place(l);
}

void CiPanel::Place(CObjLayout& l) {
    const QSize s = l.W();
    const QRect& v = l.view.rect;
    const bool both = l.m_env.channelView == 0;
    // Channel view 0 splits the width. For a view 1280 wide at x 0, panel 0 gets x 2 and width
    // 640, and panel 1 gets x 642. Any other view gives both panels the full width at the same x.
    const int w = both ? s.width() / 2 : s.width();
    int x = v.x() + 2;
    if (both && parameter == 1) x += s.width() / 2;
    rect = Sized(x, v.y(), w, s.height());
    l.Move(parameter == 0 ? ctl::kPanelCh1 : ctl::kPanelCh0, rect);
}

void CiBody::Place(CObjLayout& l) {
    const LayoutEnv& e = l.m_env;
    const QRect& v = l.view.rect;
    const int strip = l.m_profile.stripHeight;
    const int gs = l.GsDocked() ? l.m_profile.gsensorHeight : 0;
    int x = e.windowPos.x(), y = e.windowPos.y(), w = 0, h = 0;
    // Mode 1 without the list also moves list.rect's bottom, which is a side effect on another
    // item. Modes 3 and above take the default branch.
    switch (e.viewSizeMode) {
    case 0:
        w = v.width();
        h = strip + v.height() + 84;
        break;
    case 1:
        if (l.ListActive()) {
            w = l.m_profile.window.width() + 212;
            h = Bottom(l.list.rect) + 56;
        } else {
            w = v.width() + 4 + (l.grid.IsActive() ? l.grid.rect.width() : 0);
            h = strip + Bottom(v) + 48 + gs;
            l.list.rect.setBottom(h + l.list.rect.top() - 360 - 84 - 1);
        }
        break;
    case 2:
        w = 936;
        h = l.ListActive() ? Bottom(l.list.rect) + 56 : strip + Bottom(v) + 48 + gs;
        break;
    default:
        w = l.grid.rect.width() + v.width() + 16;
        h = Bottom(l.list.rect) + 56;
        break;
    }
    // Pulled back onto a screen of ordinary width.
    const QSize s = e.screen;
    // Only screens more than 640 and less than 2000 wide are checked. On a 1920 screen, x 800 and
    // w 1280 overshoot by 160, so x becomes 640. An overshoot larger than x itself puts x at 1 (y
    // at 0), and the vertical check allows 32 extra pixels.
    if (s.width() > 640 && s.width() < 2000) {
        if (const int d = x + w - s.width(); d > 0) x = d > x ? 1 : x - d;
        if (const int d = y + h + 32 - s.height(); d > 0) y = d > y ? 0 : y - d;
    }
    rect = Sized(x, y, w, h);
    l.Move(lay::kBody, rect);
}

void CiFileList::Place(CObjLayout& l) {
    const QRect& v = l.view.rect;
    int y = Bottom(v);
    int h = int(scale * 640);
    // A docked G-sensor on a normal screen pushes the list down and shortens it by the same
    // height, so its bottom does not move.
    if (l.GsDocked() && !l.m_env.smallScreen) {
        y += l.m_profile.gsensorHeight;
        h -= l.m_profile.gsensorHeight;
    }
    if (l.m_profile.bSlider == 1) y += l.m_profile.stripHeight;
    rect = Sized(v.x(), y, v.width(), h);
    // The five base widths add up to 380, and the spare width is shared equally among them. A list
    // 1280 wide gives (1280 - 382) / 5 = 179, so the columns are 239, 229, 309, 249 and 249.
    const int r = (rect.width() - 380 - 2) / 5;
    for (int i = 0; i < 5; ++i) l.m_out.columnWidths[size_t(i)] = kBaseColumns[i] + r;
    l.Move(ctl::kGroupList, rect);
}

void CiFileGrid::Place(CObjLayout& l) {
    // The grid's orientation and, with a source open, a refill are requested only on the first
    // placement ever, not on every layout.
    if (!placedOnce) {
        placedOnce = true;
        l.m_out.gridOrientSet = true;
        if (l.m_env.sourceOpen) l.m_out.refillGrid = true;
    }
    // Mode 0 hides the grid and leaves its rect as it was.
    if (l.m_env.viewSizeMode == 0) {
        l.m_out.shown[ctl::kGrid] = false;
        return;
    }
    const QRect& v = l.view.rect;
    const UI_SET& p = l.m_profile;
    const bool gsWindow = l.m_env.gsExists;
    int x = Right(v), y = v.y(), w = 932 - 640, h = 0;
    if (l.ListActive()) {
        // With the list active, the width is 288 - v.x() and the height grows with the G-sensor,
        // strip and list heights. A docked map above the grid pushes it down by the map's height.
        w = 288 - v.x();
        h = v.height();
        if (l.GsDocked() && !l.m_env.smallScreen && gsWindow) h += p.gsensorHeight;
        if (p.bSlider == 1) h += p.stripHeight + l.list.rect.height();
        const int mapHeight = l.map.rect.height();
        if (l.MapDocked()) {
            y = v.y() + mapHeight;
            h -= mapHeight;
        }
        if (l.m_env.smallScreen && gsWindow) {
            y = Bottom(l.gsensor.rect);
            h -= l.gsensor.rect.height();
        }
    } else {
        // Without the list, the width stays at 932 - 640 = 292 and the height follows the body
        // less 84.
        h = l.body.rect.height() - 84 + (l.GsDocked() ? p.gsensorHeight : 0);
    }
    rect = Sized(x, y, w, h);
    l.Move(ctl::kGrid, rect);
}

void CiGoogleMap::Place(CObjLayout& l) {
    const LayoutEnv& e = l.m_env;
    if (!e.mapExists || !IsActive() || floating) return;
    const QRect& v = l.view.rect;
    // Mode 0 pins the map 300 pixels from the body's right edge at y 100. Otherwise it is a square
    // beside the view, with a side of 280 when the list is active.
    if (e.viewSizeMode == 0) {
        rect = Sized(Right(l.body.rect) - 300, 100, 290, 310);
    } else {
        const int side = l.ListActive() ? 928 - 8 - 640 : l.body.rect.width() - Right(v) - 2;
        rect = Sized(Right(v), v.y(), side, side);
    }
    l.Move(lay::kMapWindow, rect);
}

void CiGSensor::Place(CObjLayout& l) {
    const LayoutEnv& e = l.m_env;
    if (!e.gsExists) return;
    const QRect& v = l.view.rect;
    const int base = l.m_profile.gsensorHeight;
    const bool floats = e.gsFloats;
    int x = 0, y = 0, w = 0, h = 0;
    if (e.viewSizeMode != 0) {
        if (floats) {
            x = e.gsRect.x();
            y = e.gsRect.y();
            h = e.gsRect.height();
            w = v.width() - 3;
        } else {
            x = v.x() + 1;
            y = Bottom(v);
            w = v.width() - 1;
            h = base;
            if (e.smallScreen) {
                const bool mapDocked = l.MapDocked();
                x = mapDocked ? l.map.rect.x() : Right(v);
                y = mapDocked ? Bottom(l.map.rect) : v.y();
                w = mapDocked ? l.map.rect.width() : 300;
            }
        }
    } else {
        const QRect& b = l.body.rect;
        // In mode 0 the window is placed above the body's bottom by the height from the previous
        // placement, which previousHeight carries between calls.
        y = Bottom(b) - 48 - previousHeight;
        w = b.width();
        if (floats) {
            x = e.gsRect.x();
            h = e.gsRect.height();
        } else {
            x = b.x();
            h = base;
        }
    }
    if (floats) h = base + 25;  // a framed window is as tall as its frame needs
    previousHeight = h;
    rect = Sized(x, y, w, h);
    // The rect is always computed, but it is moved only for an active item outside mode 0.
    if (IsActive() && e.viewSizeMode != 0) l.Move(lay::kGSensorWindow, rect);
}

void CiProgressBar::Place(CObjLayout& l) {
    const QRect& v = l.view.rect;
    const int w = l.m_env.viewSizeMode == 0 ? l.body.rect.width() - 2 : v.width();
    // The bar occupies the bottom 20 pixels of the view rect, drawn over the video.
    rect = Sized(v.x(), Bottom(v) - 20, w, 20);
    l.Move(ctl::kProgress, rect);
}

void CiSliderBar::Place(CObjLayout& l) {
    const QRect& v = l.view.rect;
    int y = Bottom(v);
    int width = v.width();
    if (l.m_env.viewSizeMode != 0) {
        if (l.gsensor.IsActive()) {
            // Never into the grid beside the video (its header lies level with the slider when
            // the map is docked above it).
            width = std::min(l.m_profile.sliderWidth, v.width());
            if (l.GsDocked() && !l.m_env.smallScreen) y += l.m_profile.gsensorHeight;
        } else if (l.GsDocked()) {
            y += v.height();
        }
    }
    // The slider takes the size of its track picture: the one of its width.
    if (width >= 1280) {
        l.m_out.sliderChannel = 343;
        l.m_out.sliderActive = 346;
    } else if (width >= 848) {
        l.m_out.sliderChannel = 342;
        l.m_out.sliderActive = 345;
    } else {
        l.m_out.sliderChannel = 341;
        l.m_out.sliderActive = 344;
    }
    rect = Sized(v.x(), y, width, l.m_profile.stripHeight);
    l.Move(ctl::kPositionSlider, rect);
}

int CObjLayout::PanelButtonPicture(int id) const {
    if (m_env.russian && id == ctl::kMph) return 268;
    if (m_env.russian && id == ctl::kKmh) return 269;
    // The id must lie within the 19 panel buttons from kFirstPanelButton, because no range check
    // guards the table.
    return kPanelPictures[id - ctl::kFirstPanelButton];
}

QRect CObjLayout::UnitButtonRect(int id) const {
    return QRect(m_profile.panelButtons[size_t(id - ctl::kFirstPanelButton)], m_pictureSize(PanelButtonPicture(id)));
}

void CObjLayout::SetUnitButtonsX(int x) {
    // Only x changes here. The unit buttons move at the next buttons.Place if the new x + y
    // differs from panelPosSum.
    for (int id : {ctl::kMph, ctl::kKmh}) m_profile.panelButtons[size_t(id - ctl::kFirstPanelButton)].setX(x);
}

void CiButton::Place(CObjLayout& l) {
    const int y0 = rect.y();
    const UI_SET& p = l.m_profile;
    // Pictures are written again on every pass, because m_out was cleared.
    for (const auto& [id, picture] : kMainPictures) l.m_out.pictures[id] = picture;
    for (int k = 0; k < 19; ++k) {
        const int id = CObjLayout::PanelButtonId(k);
        const int picture = l.PanelButtonPicture(id);
        if (id == ctl::kMph || id == ctl::kKmh) {
            const QPoint pos = p.panelButtons[size_t(k)];
            // One sum is shared by both unit buttons, so a unit button is moved only when its x +
            // y differs from the last one recorded. The unit buttons' visibility is never written
            // here.
            if (pos.x() + pos.y() != l.panelPosSum) {
                l.panelPosSum = pos.x() + pos.y();
                l.Move(id, l.UnitButtonRect(id));
            }
        }
        l.m_out.pictures[id] = picture;
        // Indices 0, 1, 4, 5, 6, 9 and 13 to 18 are always shown. The map and KML buttons are
        // shown only with the GPS panel, and G-sensor only with its button enabled.
        const bool shown = k == 0 || k == 1 || k == 4 || k == 5 || k == 6 || k == 9 || (k >= 13 && k <= 18) ||
                           ((id == ctl::kMap || id == ctl::kKml) && p.bGpsPanel == 1) ||
                           (id == ctl::kGSensor && p.bGSensorButton == 1);
        if (id != ctl::kMph && id != ctl::kKmh) l.m_out.shown[id] = shown;
    }
    // The repeat button's picture from the table is replaced by the one for the stored repeat
    // state.
    l.m_out.pictures[ctl::kRepeat] = CObjLayout::RepeatPicture(repeatState);

    auto size = [&](int id) { return l.m_pictureSize(l.m_out.pictures[id]); };
    const int mainWidth = l.body.rect.width();
    const QRect& v = l.view.rect;
    l.Move(ctl::kExit, QRect(QPoint(mainWidth - 50, 1), size(ctl::kExit)));
    l.Move(ctl::kMinimise, QRect(QPoint(mainWidth - 75, 1), size(ctl::kMinimise)));
    int x = 298;
    for (int id : kGroupTransport) {
        l.Move(id, QRect(QPoint(x, y0 + 720), size(id)));
        x += 45;
    }
    // The view buttons run right to left, 25 apart, 16 pixels above the view's top edge.
    x = l.m_env.viewSizeMode == 0 ? Right(v) - 253 : Right(v) - 33;
    for (int id : kGroupViews) {
        l.Move(id, QRect(QPoint(x, v.y() - 16), size(id)));
        x -= 25;
    }
    x = 16;
    for (int id : kGroupTools) {
        l.Move(id, QRect(QPoint(x, y0 + 720), size(id)));
        x += 45;
    }
    // The eleven panel buttons, 24 apart, end 16 pixels from the right edge. A body 936 wide
    // starts them at x 656, so the last one ends at 920.
    x = mainWidth - 11 * 24 - 16;
    for (int id : kGroupPanel) {
        l.Move(id, QRect(QPoint(x, y0 + p.panelButtons[1].y()), size(id)));
        x += 24;
    }
}

std::string ButtonToolTip(int id) {
    using platform::LoadLangString;
    auto rotation = [](const char* channel) {
        return std::string(channel) + " " + LoadLangString(148) + " 180\xEE\x94\xBE";
    };
    // Ids without a case get an empty string. KML and the channel-view labels are fixed text
    // rather than language strings.
    switch (id) {
    case ctl::kPlay: return LoadLangString(107);
    case ctl::kStop: return LoadLangString(109);
    case ctl::kOpen: return LoadLangString(106);
    case ctl::kSnapshot: return LoadLangString(110);
    case ctl::kSave: return LoadLangString(111);
    case ctl::kFast: return LoadLangString(112);
    case ctl::kSlow: return LoadLangString(113);
    case ctl::kToolBox: return LoadLangString(114);
    case ctl::kDelete: return LoadLangString(349);
    case ctl::kUnlock: return LoadLangString(32791);
    case ctl::kGSensor: return LoadLangString(32792);
    case ctl::kMap: return LoadLangString(32793);
    case ctl::kKml: return "KML";
    case ctl::kRotateCh1: return rotation("CH1");
    case ctl::kRotateCh2: return rotation("CH2");
    case ctl::kFlipCh1: return "CH1 " + LoadLangString(159);
    case ctl::kFlipCh2: return "CH2 " + LoadLangString(159);
    case ctl::kRepeat: return LoadLangString(150);
    case ctl::kViewCh2: return "CH2";
    case ctl::kViewCh1: return "CH1";
    case ctl::kViewDual: return "Dual CH";
    case ctl::kViewSize: return LoadLangString(32796);
    case ctl::kRepair: return LoadLangString(450);
    default: return {};
    }
}

}  // namespace kd::app
