// Qt's own words in the program's language: each interface language has its Qt translation, one
// installed at a time, and a language Qt has none for (or a folder without it) keeps Qt's English.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/main/QtTranslation.h"
#include "fixtures/TempDir.h"
#include "platform/text/LangStrings.h"

namespace kd::app {
namespace {

std::string QtCancel() {
    QMessageBox box;
    return box.addButton(QMessageBox::Cancel)->text().toStdString();
}

TEST(QtTranslation, EveryInterfaceLanguageHasQtsWordsAndOneAtATime) {
    for (const platform::LANG_ITEM& item : platform::g_LangTable) {
        SCOPED_TRACE(item.langId);
        const QString name = QtTranslation::LocaleName(item.langId);
        if (item.langId == 1033) {
            EXPECT_TRUE(name.isEmpty());
            EXPECT_FALSE(QtTranslation::Use(item.langId));
            EXPECT_EQ(QtCancel(), "Cancel");
            continue;
        }
        EXPECT_FALSE(name.isEmpty());
        EXPECT_TRUE(QtTranslation::Use(item.langId)) << name.toStdString() << ": no Qt translation";
        EXPECT_NE(QtCancel(), "Cancel");
    }
    EXPECT_TRUE(QtTranslation::Use(1031));
    EXPECT_EQ(QtCancel(), "Abbrechen");
    EXPECT_TRUE(QtTranslation::Use(1036));
    EXPECT_EQ(QtCancel(), "Annuler");  // the German one is gone
    EXPECT_FALSE(QtTranslation::Use(1033));
    EXPECT_EQ(QtCancel(), "Cancel");
}

// Qt's Arabic words leave the windows as their templates lay them out: left to right.
TEST(QtTranslation, ArabicKeepsTheLayoutLeftToRight) {
    ASSERT_TRUE(QtTranslation::Use(14337));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QLineEdit edit;
    EXPECT_EQ(edit.layoutDirection(), Qt::LeftToRight);
    QtTranslation::Use(1033);
}

TEST(QtTranslation, WithoutATranslationQtStaysEnglish) {
    EXPECT_EQ(QtTranslation::LocaleName(1043), "");  // Dutch: not one of the program's languages
    EXPECT_FALSE(QtTranslation::Use(1043));
    EXPECT_EQ(QtCancel(), "Cancel");
    test::TempDir empty;
    ASSERT_TRUE(QtTranslation::Use(1031));
    EXPECT_FALSE(QtTranslation::Use(1036, QString::fromStdString(empty.path().string())));
    EXPECT_EQ(QtCancel(), "Cancel");
    EXPECT_EQ(QtTranslation::LocaleName(3082), "es");  // Spanish of another sort: its primary language
}

}  // namespace
}  // namespace kd::app
