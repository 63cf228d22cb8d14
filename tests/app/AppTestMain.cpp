// main() of the window tests: one QApplication (offscreen unless the environment names another
// platform) with the program's font substitutes. Listing the tests needs no application.
#include <cstring>

#include <QApplication>
#include <gtest/gtest.h>

#include "app/controls/DialogFontLayout.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kd::app::InstallFontSubstitutes();
    return RUN_ALL_TESTS();
}
