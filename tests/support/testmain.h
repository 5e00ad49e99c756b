#pragma once

#include <QApplication>
#include <QTest>

#include <unistd.h>

// Like QTEST_MAIN, and as root the engine's sandbox is switched off (Chromium refuses to
// start as root with it).
#define LUMITRA_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char *argv[])                                                   \
    {                                                                                  \
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                               \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                    \
        QApplication app(argc, argv);                                                  \
        TestObject tc;                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        return QTest::qExec(&tc, argc, argv);                                          \
    }
