#pragma once

// The application object that harnesses which lay out text or paint need: one a process, on
// the offscreen platform, made at the first input.

#include <QGuiApplication>

inline QGuiApplication &fuzzApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication a(argc, argv);
    return a;
}
