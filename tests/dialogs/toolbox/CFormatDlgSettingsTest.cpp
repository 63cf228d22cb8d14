#include "dialogs/DialogTestKit.h"  // first: before Qt

// The ToolBox's settings groups over a main window on the recording engine: the language Apply
// re-labels the ToolBox, the main window (list titles and rows, grid, tool tips) and the open map
// and G-sensor windows and goes to the settings file; the map choice reopens the map window on
// the other page; the controls shown, hidden and moved at opening; the hidden groups' handlers.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "dialogs/toolbox/CFormatDlg.h"
#include "platform/system/TimeZoneBias.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;
using namespace toolbox;

// What the fake map and G-sensor windows report after they are gone.
struct WindowLog {
    std::vector<int> mapSelects;  // the page of each map window made
    int mapRelabels = 0, gsensorRelabels = 0;
};

class FakeMap : public app::MapWindow {
public:
    FakeMap(QWidget* parent, WindowLog& log) : m_widget(new QWidget(parent)), m_log(log) {}
    ~FakeMap() override { delete m_widget.data(); }
    QWidget* Widget() override { return m_widget; }
    void SetStatusReady() override {}
    void SetStatusPause() override {}
    void SetStatusStop() override {}
    void SetStatusSetmark() override {}
    void UpdatePosition(uint32_t, const app::GpsSample&, int) override {}
    void Createline() override {}
    void UpdateLanguageText() override { ++m_log.mapRelabels; }

private:
    QPointer<QWidget> m_widget;
    WindowLog& m_log;
};

class FakeGSensor : public app::GSensorWindow {
public:
    FakeGSensor(QWidget* parent, WindowLog& log) : m_widget(new QWidget(parent)), m_log(log) {}
    ~FakeGSensor() override { delete m_widget.data(); }
    QWidget* Widget() override { return m_widget; }
    void SetBkColor(uint32_t) override {}
    void SetGSensorHeader(const std::vector<uint8_t>&) override {}
    void SetGSensorData(const std::vector<uint8_t>&) override {}
    void SetCursor(int, int) override {}
    void UpdateCurve() override {}
    void SetViewSizeMode(int) override {}
    void UpdateLanguageText() override { ++m_log.gsensorRelabels; }

private:
    QPointer<QWidget> m_widget;
    WindowLog& m_log;
};

class WindowDialogs : public ScriptedDialogs {
public:
    WindowLog log;
    int repairs = 0;
    app::MapWindow* CreateMapWindow(app::MainWindowController& main, int, int select) override {
        log.mapSelects.push_back(select);
        return new FakeMap(main.View().DialogParent(), log);
    }
    app::GSensorWindow* CreateGSensorWindow(app::MainWindowController& main) override {
        return new FakeGSensor(main.View().DialogParent(), log);
    }
    void RunRepairAction(app::MainWindowController&) override { ++repairs; }
};

// An engine that keeps the device settings it is given and answers `result`.
class SettingsEngine : public RecordingEngine {
public:
    std::vector<int> device;
    int result = 0;
    int WriteDeviceSettings(app::CtrlHandle c, const std::string& r, int res, int fps, int tv, int mic, int x, int y,
                            int z) override {
        RecordingEngine::WriteDeviceSettings(c, r, res, fps, tv, mic, x, y, z);
        device = {res, fps, tv, mic, x, y, z};
        return result;
    }
};

// A clip of group `group` at 10:mm of 2024-03-05, locked when `locked`.
std::pair<app::ClipEntry, app::ClipPairInfo> Clip(int group, int minute, bool locked) {
    std::pair<app::ClipEntry, app::ClipPairInfo> c;
    app::ClipEntry& e = c.first;
    e.resolution = 3;
    e.frameRate = 30;
    const uint8_t date[6] = {24, 3, 5, 10, uint8_t(minute), 0};
    std::copy(date, date + 6, e.cardDate);
    e.sizeMiB = 100;
    e.frameCount = 1800;
    e.lockFlags = locked ? 0x02 : 0;
    c.second.groupId = group;
    c.second.presence = 1;
    return c;
}

class ToolBoxSettingsGroups : public ::testing::Test, public MainWindowKit {
protected:
    ToolBoxSettingsGroups() : card(CardSpec{}, dir.file("card.img")) {
        EXPECT_TRUE(card.error().empty()) << card.error();
        tools = &windows;
    }
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        engine.clips = {Clip(1, 0, true), Clip(2, 5, false)};
        main = OpenWindow(engine, "[System]\nLanguageID=1033\n[GSensor]\nEnable=0\n");
        main->SetModalRunner([this](QWidget*) { ++aboutBoxes; });
    }
    void TearDown() override {
        toolBox.reset();
        if (main->Controller().Map()) main->Controller().ShowGoogleMap(0, 0);
        if (main->Controller().GSensor()) main->Controller().CreateGSensorWnd(0);
        main.reset();
        platform::SetCurrentLangId(1033);
    }
    // The card of drive E opened in the main window, with its two groups listed.
    void OpenCard() {
        AnswerWithCardE(windows);
        main->Controller().OnOpen();
        ASSERT_EQ(main->GroupList()->topLevelItemCount(), 2);
    }
    CFormatDlg& OpenToolBox() {
        main->Controller().Source().sourceText = {card.root()};
        toolBox = std::make_unique<CFormatDlg>(
            ToolBoxServices{settingsEngine, main->Controller().Ctrl(), prompts, files, main->Controller().Settings(),
                            main->Controller().Source().sourceText, nullptr, &main->Controller(), &backupFolders,
                            &folderSelected},
            main.get());
        toolBox->OnInitDialog();
        toolBox->show();
        return *toolBox;
    }
    template <typename W>
    W* Get(int id) {
        return qobject_cast<W*>(toolBox->Control(id));
    }
    void ChooseLanguage(const char* name) {
        QComboBox* combo = Get<QComboBox>(kLanguageCombo);
        const int row = combo->findText(QString::fromUtf8(name));
        ASSERT_GE(row, 0) << name;
        combo->setCurrentIndex(row);
        QTest::mouseClick(Get<QPushButton>(kLanguageApply), Qt::LeftButton);
    }
    // Qt's own word on its message boxes' Cancel button.
    static std::string QtCancel() {
        QMessageBox box;
        return box.addButton(QMessageBox::Cancel)->text().toStdString();
    }
    std::string SettingsKey(const char* section, const char* key) {
        return app::ProfileFile(SettingsPath()).ReadString(section, key, "absent");
    }
    // The texts the test follows across a language change.
    std::vector<std::string> Texts() {
        auto s = [](const QString& q) { return q.toStdString(); };
        return {s(toolBox->windowTitle()),
                s(Get<QPushButton>(kFormat)->text()),
                s(Get<QGroupBox>(kLanguageGroup)->title()),
                s(Get<QPushButton>(kLanguageApply)->text()),
                s(Get<QComboBox>(kMapCombo)->itemText(1)),
                s(Get<QLineEdit>(kTimeZoneText)->text().section(" GMT", 0, 0)),
                s(main->GroupList()->headerItem()->text(2)),
                s(main->GroupList()->topLevelItem(0)->text(0)),
                s(main->Grid()->item(0, 1) ? main->Grid()->item(0, 1)->text() : QString()),
                s(main->Button(app::ctl::kToolBox)->toolTip()),
                s(main->Button(1115)->toolTip())};
    }

    CatalogueCard card;
    WindowDialogs windows;
    SettingsEngine settingsEngine;
    std::unique_ptr<app::CKDPLAYDlg> main;
    std::unique_ptr<CFormatDlg> toolBox;
    ScriptedFolders backupFolders;
    bool folderSelected = true;
    int aboutBoxes = 0;
};

TEST_F(ToolBoxSettingsGroups, LanguageApplyRelabelsEveryOpenWindowAndIsKept) {
    OpenCard();
    main->Controller().OnGoogleMap();
    main->Controller().CreateGSensorWnd(5);
    ASSERT_TRUE(main->Controller().Map() && main->Controller().GSensor());
    OpenToolBox();
    const std::vector<std::string> english = {
        "ToolBox",   "Format Card", "Language",  "Apply",   "China Map", "The current time zone is",
        "StartTime", "001 -Locked", "Date/Time", "Setting", "Map"};
    ASSERT_EQ(main->Controller().GridOrient(), 1);
    EXPECT_EQ(Texts(), english);

    ChooseLanguage("Deutsch(Deutschland)");
    EXPECT_EQ(platform::CurrentLangId(), 1031);
    EXPECT_EQ(SettingsKey("System", "LanguageID"), "1031");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Werkzeuge", "Karte formatieren", "Sprache", "Übernehmen",
                                                 "China-Karte", "Die aktuelle Zeitzone ist", "Startzeit",
                                                 "001 -Gesperrt", "Datum/Uhrzeit", "Einstellungen", "Karte"}));
    EXPECT_EQ(windows.log.mapRelabels, 1);
    EXPECT_EQ(windows.log.gsensorRelabels, 1);
    EXPECT_EQ(QtCancel(), "Abbrechen");  // Qt's own words switch too
    // The tips that follow a state keep it: paused, the play button offers "Wiedergabe".
    ASSERT_TRUE(main->Controller().Paused());

    ChooseLanguage("English");
    EXPECT_EQ(platform::CurrentLangId(), 1033);
    EXPECT_EQ(SettingsKey("System", "LanguageID"), "1033");
    EXPECT_EQ(Texts(), english);
    EXPECT_EQ(main->Button(app::ctl::kPlay)->toolTip().toStdString(), "Play");
    EXPECT_EQ(windows.log.mapRelabels, 2);
    EXPECT_EQ(QtCancel(), "Cancel");
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ToolBoxSettingsGroups, LanguageApplyKeepsTheGridLineAndWithoutARowChangesNothing) {
    OpenCard();
    OpenToolBox();
    // The second clip focused in the grid (rows layout): it is focused again afterwards.
    main->Controller().List().CheckGridFileIndx(2);
    main->Grid()->setCurrentCell(2, 1);
    ChooseLanguage("Deutsch(Deutschland)");
    EXPECT_EQ(main->Grid()->currentRow(), 2);
    EXPECT_EQ(main->Controller().CurRecord(), 2);

    const std::vector<std::string> before = Texts();
    Get<QComboBox>(kLanguageCombo)->setCurrentIndex(-1);
    QTest::mouseClick(Get<QPushButton>(kLanguageApply), Qt::LeftButton);
    EXPECT_EQ(platform::CurrentLangId(), 1031);
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(SettingsKey("System", "LanguageID"), "1031");
}

TEST_F(ToolBoxSettingsGroups, OpeningShowsFiveAreasAndMapsAnUnknownLanguageToEnglish) {
    platform::SetCurrentLangId(1043);  // no row has it
    CFormatDlg& dlg = OpenToolBox();
    EXPECT_EQ(platform::CurrentLangId(), 1033);
    EXPECT_EQ(Get<QComboBox>(kLanguageCombo)->currentText().toStdString(), "English");
    EXPECT_EQ(Get<QComboBox>(kLanguageCombo)->count(), 13);
    EXPECT_EQ(Get<QComboBox>(kTimeZone)->currentText().toStdString(), "(GMT+8) China Coast Time");
    EXPECT_EQ(Get<QComboBox>(kMapCombo)->currentIndex(), main->Controller().MapSelect());
    EXPECT_EQ(dlg.size(), QSize(705, 290));
    for (int id : HiddenSettingsControls())
        if (QWidget* w = dlg.Control(id)) {
            EXPECT_FALSE(w->isVisible()) << id;
        }
    for (const ControlMove& m : SettingsControlMoves()) {
        QWidget* w = dlg.Control(m.control);
        ASSERT_NE(w, nullptr) << m.control;
        EXPECT_TRUE(w->isVisible()) << m.control;
        EXPECT_EQ(w->pos(), QPoint(m.x, m.y)) << m.control;
        EXPECT_LE(w->geometry().right(), dlg.width()) << m.control;
        EXPECT_LE(w->geometry().bottom(), dlg.height()) << m.control;
    }
    // The firmware buttons for the 504 MiB and 509 MiB areas lie below the window.
    EXPECT_GE(dlg.Control(kFirmware504)->y(), dlg.height());
    EXPECT_EQ(main->Controller().TimeZone(), settingsEngine.TimeZoneOffset());  // the computer's, through the engine
}

TEST_F(ToolBoxSettingsGroups, MapChoiceReopensTheMapWindowOnTheOtherPageAndIsKept) {
    main->Controller().SetMapSelect(0);
    main->Controller().OnGoogleMap();
    ASSERT_EQ(windows.log.mapSelects, std::vector<int>{0});
    OpenToolBox();
    ASSERT_EQ(Get<QComboBox>(kMapCombo)->currentIndex(), 0);
    Get<QComboBox>(kMapCombo)->setCurrentIndex(1);
    QTest::mouseClick(Get<QPushButton>(kMapApply), Qt::LeftButton);
    EXPECT_EQ(main->Controller().MapSelect(), 1);
    EXPECT_EQ(windows.log.mapSelects, (std::vector<int>{0, 1}));
    ASSERT_NE(main->Controller().Map(), nullptr);
    // The same choice again changes nothing.
    QTest::mouseClick(Get<QPushButton>(kMapApply), Qt::LeftButton);
    EXPECT_EQ(windows.log.mapSelects.size(), 2u);

    toolBox.reset();
    main->Controller().ShowGoogleMap(0, 0);
    main->Shutdown();
    EXPECT_EQ(SettingsKey("GoogleMap", "Select"), "1");
}

TEST_F(ToolBoxSettingsGroups, HiddenGroupsReachTheCardTheSettingsFileAndTheMainWindow) {
    OpenToolBox();
    const std::string drive = card.root();
    const std::string folder = dir.path().string();
    // Hidden: clicked through the button itself.
    auto click = [this](int id) { Get<QAbstractButton>(id)->click(); };

    // Device settings: the first entries and the lowest sliders, then other choices.
    click(kDeviceSet);
    EXPECT_EQ(settingsEngine.device, (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(settingsEngine.CallsNamed("WriteDeviceSettings"),
              std::vector<std::string>{"WriteDeviceSettings(ctrl1, " + drive + ")"});
    Get<QComboBox>(kResolution)->setCurrentIndex(1);
    Get<QComboBox>(kMicrophone)->setCurrentIndex(1);
    Get<QSlider>(kSliderY)->setValue(20);
    EXPECT_EQ(Get<QLineEdit>(kValueY)->text().toStdString(), "20");
    settingsEngine.result = -1;
    click(kDeviceSet);
    EXPECT_EQ(settingsEngine.device, (std::vector<int>{1, 0, 0, 1, 1, 20, 1}));
    ASSERT_EQ(prompts.Ids(), (std::vector<unsigned>{309, 314}));
    EXPECT_EQ(prompts.shown[1].args, std::vector<std::string>{drive.substr(0, 1)});

    // Time zone: index 0 sends -12.
    Get<QComboBox>(kTimeZone)->setCurrentIndex(0);
    click(kTimeZoneSetting);
    EXPECT_EQ(settingsEngine.CallsNamed("SetTimeZone"),
              std::vector<std::string>{"SetTimeZone(ctrl1, " + drive + ", -12)"});
    EXPECT_EQ(prompts.Ids().back(), 309u);

    // GPS information into the settings file and the main window.
    click(kShowGpsInfo);
    EXPECT_EQ(SettingsKey("GoogleMap", "ShowInfo"), "1");
    EXPECT_TRUE(main->Gps().Shown());
    // Off again: while the GPS information shows, the map's open command only hides it.
    click(kShowGpsInfo);
    EXPECT_EQ(SettingsKey("GoogleMap", "ShowInfo"), "0");
    EXPECT_FALSE(main->Gps().Shown());

    // Backup folder: a cancelled browser clears the flag; a chosen folder is kept with its '/'.
    click(kBackupSelect);
    EXPECT_FALSE(folderSelected);
    backupFolders.answer = folder;
    click(kBackupSelect);
    EXPECT_TRUE(folderSelected);
    click(kBackupSelect);  // opens on the folder kept
    EXPECT_EQ(backupFolders.starts, (std::vector<std::string>{"", "", folder + "/"}));
    EXPECT_EQ(SettingsKey("FolderPath", "Path"), folder + "/");
    EXPECT_EQ(Get<QLineEdit>(kBackupFolder)->text().toStdString(), folder + "/");
    EXPECT_EQ(main->Controller().Settings().folderPath, folder + "/");

    // Repair through the main window; About posted to it.
    click(kRepair);
    EXPECT_EQ(windows.repairs, 1);
    QTest::mouseClick(Get<QPushButton>(kAbout), Qt::LeftButton);
    EXPECT_EQ(aboutBoxes, 0);
    ASSERT_TRUE(WaitUntil([this] { return aboutBoxes == 1; }));

    // Show window: the map window opens and the ToolBox ends with OK.
    click(kShowWindow);
    EXPECT_NE(main->Controller().Map(), nullptr);
    EXPECT_EQ(toolBox->result(), QDialog::Accepted);
    EXPECT_FALSE(toolBox->isVisible());
}

}  // namespace
}  // namespace kd::dialogs
