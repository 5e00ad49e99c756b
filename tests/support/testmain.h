#pragma once

#include "browser/webbrowser.h"

#include <QApplication>
#include <QTest>

// Like QTEST_MAIN, with the engine prepared first and Chinese texts, as the program starts.
#define LUMITRA_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char *argv[])                                                   \
    {                                                                                  \
        lumitra::prepareWebEngine();                                                   \
        QApplication app(argc, argv);                                                  \
        lumitra::useChineseTexts();                                                    \
        TestObject tc;                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        return QTest::qExec(&tc, argc, argv);                                          \
    }
