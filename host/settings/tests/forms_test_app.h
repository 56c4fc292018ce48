// The one application object of a settings form test (offscreen).
#pragma once

#include <QApplication>

inline QApplication& FormsTestApp() {
    static int argc = 1;
    static char name[] = "capdeck_settings_forms_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}
