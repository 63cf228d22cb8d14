#include "dialogs/DialogTestKit.h"  // first: before Qt

// Every text of the windows whole and readable in all thirteen languages: each character of
// every string table drawn by a font that has it (judged by the font library, in the fonts the
// windows use), and each control's text inside its control, through the real layout, before
// and after a language change.
#include <map>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "app/MainWindowKit.h"
#include "app/TextFitKit.h"
#include "app/main/CAboutDlg.h"
#include "dialogs/MapPageKit.h"
#include "dialogs/backup/CBackUpDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/map/MapWindowAdapter.h"
#include "dialogs/source/CSourcegetDlg.h"
#include "dialogs/toolbox/CFormatDlg.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {
namespace {

using namespace kd::test;
using namespace toolbox;

// The characters of a text that the font does not draw: those for which the laid-out text has
// no glyph (index 0, the box) or a glyph of a font that lacks the character.
std::string MissingGlyphs(const QFont& font, QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::string missing;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) missing += "[box in " + run.rawFont().familyName().toStdString() + "]";
    }
    const QList<uint> chars = text.toUcs4();
    for (uint c : chars) {
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control) continue;
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns()) drawn = drawn || run.rawFont().supportsCharacter(c);
        if (!drawn) missing += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString();
    }
    return missing;
}

class WindowTexts : public ::testing::Test, public MainWindowKit {
protected:
    WindowTexts() : card(CardSpec{}, dir.file("card.img")) {
        tools = &windows;
        engine.clips = {CardClip(1, 0, 3, 0x02), CardClip(1, 1, 3), CardClip(2, 5, 1, 0x08)};
        AnswerWithCardE(windows);
    }
    void TearDown() override {
        Close();
        platform::SetCurrentLangId(1033);
    }
    // The main window started in a language, its card's groups listed, the GPS panel shown.
    void OpenMain(uint16_t langId) {
        Close();
        platform::SetCurrentLangId(langId);
        // No online tiles on the map pages: nothing asked of the network.
        main = OpenWindow(engine, "[System]\nLanguageID=" + std::to_string(langId) +
                                      "\n[GSensor]\nEnable=0\n[GoogleMap]\nSelect=0\nTileSource=\nChinaTileSource=\n");
        main->Controller().OnOpen();
        main->Controller().ShowGPSInfo(5);
    }
    void Close() {
        toolBox.reset();
        main.reset();
    }
    CFormatDlg& OpenToolBox() {
        main->Controller().Source().sourceText = {card.root()};
        toolBox = std::make_unique<CFormatDlg>(
            ToolBoxServices{engine, main->Controller().Ctrl(), prompts, files, main->Controller().Settings(),
                            main->Controller().Source().sourceText, nullptr, &main->Controller()},
            main.get());
        toolBox->OnInitDialog();
        toolBox->show();
        return *toolBox;
    }
    // The ToolBox's language list and Apply, as the user changes the language.
    void ChooseLanguage(int row) {
        qobject_cast<QComboBox*>(toolBox->Control(kLanguageCombo))->setCurrentIndex(row);
        QTest::mouseClick(qobject_cast<QPushButton*>(toolBox->Control(kLanguageApply)), Qt::LeftButton);
    }
    // The fonts the open windows draw their texts in, and the one message boxes take.
    std::vector<QFont> WindowFonts() {
        std::map<QString, QFont> fonts{{QApplication::font().key(), QApplication::font()}};
        for (QWidget* window : {static_cast<QWidget*>(main.get()), static_cast<QWidget*>(toolBox.get())}) {
            fonts[window->font().key()] = window->font();
            for (QWidget* w : window->findChildren<QWidget*>()) fonts[w->font().key()] = w->font();
        }
        std::vector<QFont> out;
        for (const auto& [key, font] : fonts) out.push_back(font);
        return out;
    }

    CatalogueCard card;
    ScriptedDialogs windows;
    std::unique_ptr<app::CKDPLAYDlg> main;
    std::unique_ptr<CFormatDlg> toolBox;
};

// Each text that does not fit, as a failure naming the window and the language.
void ExpectWhole(QWidget* window, const std::string& what) {
    for (const TextMisfit& m : TextFitJudge::Misfits(window))
        ADD_FAILURE() << what << " in " << platform::CurrentLangId() << ": " << m;
}

TEST_F(WindowTexts, EveryCharacterOfEveryStringTableHasItsGlyph) {
    OpenMain(1033);
    OpenToolBox();
    const std::vector<QFont> fonts = WindowFonts();
    ASSERT_GE(fonts.size(), 2u);
    // The language names are shown in every language (the ToolBox's language list).
    std::vector<std::string> names;
    for (const platform::LANG_ITEM& row : platform::g_LangTable) names.push_back(row.name);
    int checked = 0;
    for (const platform::LANG_ITEM& row : platform::g_LangTable) {
        platform::SetCurrentLangId(row.langId);
        std::vector<std::string> texts = names;
        for (unsigned id = 101; id <= 32799; ++id)
            if (platform::IsLangStringId(id)) texts.push_back(platform::LoadLangString(id));
        for (const std::string& text : texts) {
            if (text.empty()) continue;
            for (const QFont& font : fonts) {
                EXPECT_EQ(MissingGlyphs(font, QString::fromStdString(text)), "")
                    << row.langId << " \"" << text << "\" in " << font.key().toStdString();
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 13 * 150);
}

TEST_F(WindowTexts, EveryControlsTextFitsItsControlInEveryLanguageBeforeAndAfterAChange) {
    constexpr int kRows = int(platform::kLangTableSize);
    for (int row = 0; row < kRows; ++row) {
        // Started in the language, then changed through the ToolBox to the next one.
        OpenMain(platform::g_LangTable[row].langId);
        OpenToolBox();
        ExpectWhole(main.get(), "main window");
        ExpectWhole(toolBox.get(), "ToolBox");
        ChooseLanguage((row + 1) % kRows);
        ASSERT_EQ(platform::CurrentLangId(), platform::g_LangTable[(row + 1) % kRows].langId);
        ExpectWhole(main.get(), "main window after a change");
        ExpectWhole(toolBox.get(), "ToolBox after a change");
        toolBox.reset();

        // The windows made anew in the language: the backup dialog for each of its purposes, the
        // source dialog, the About box, the map and G-sensor windows.
        app::GroupJobLauncher& jobs = main->Controller().Jobs();
        for (int purpose = 0; purpose < 5; ++purpose) {
            jobs.m_bRepair = purpose == 1;
            jobs.m_bDelete = purpose == 2;
            jobs.m_bUnLock = purpose == 3;
            jobs.m_bKML = purpose == 4;
            CBackUpDlg backup(jobs, main->Controller().JobSide(), prompts, main.get());
            ASSERT_TRUE(backup.OnInitDialog());
            backup.show();
            ExpectWhole(&backup, "backup dialog " + std::to_string(purpose));
        }
        jobs.m_bRepair = false;
        SourceDialogState state;
        SourceDialogServices services{prompts,
                                      files,
                                      folders,
                                      main->Controller().Settings(),
                                      [] {},
                                      [](const std::string&) {},
                                      [](char, int*, int*) { return false; }};
        CSourcegetDlg source(services, state, main.get());
        source.OnInitDialog();
        source.show();
        ExpectWhole(&source, "source dialog");
        app::CAboutDlg about(main.get());
        about.show();
        ExpectWhole(&about, "About box");
        // The map window and the G-sensor graph, as the main window makes them.
        MapWindowAdapter map(main->Controller(), 0);
        map.Window()->show();
        ExpectWhole(map.Window(), "map window");
        CGSensor graph(main.get());
        graph.show();
        ExpectWhole(&graph, "G-sensor window");
    }
}

}  // namespace
}  // namespace kd::dialogs
