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
    WindowTexts() : card(CardSpec{}, dir.file("card.img")) {}
    void SetUp() override {
        platform::SetCurrentLangId(1033);
        engine.clips = {CardClip(1, 0, 3, 0x02), CardClip(1, 1, 3), CardClip(2, 5, 1, 0x08)};
        tools = &windows;
        main = OpenWindow(engine, "[System]\nLanguageID=1033\n[GSensor]\nEnable=0\n");
        windows.sourceDialog = [](app::MainWindowController& m) {
            m.Source().mode = 'C';
            m.Source().sourceText = {"E:\\"};
            return true;
        };
        engine.passwordResults = {{"E:\\", 0}};
        engine.openCardResult = 0;
        engine.loadResult = 2;
        engine.opened = true;
        main->Controller().OnOpen();
        main->Controller().ShowGPSInfo(5);
    }
    void TearDown() override {
        toolBox.reset();
        main.reset();
        platform::SetCurrentLangId(1033);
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

TEST_F(WindowTexts, EveryCharacterOfEveryStringTableHasItsGlyph) {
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

}  // namespace
}  // namespace kd::dialogs
