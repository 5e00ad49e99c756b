#include "support/testmain.h"
class T : public QObject { Q_OBJECT private Q_SLOTS: void none() { QVERIFY(true); } };
LUMITRA_TEST_MAIN(T)
#include "tst_mainwindow.moc"
