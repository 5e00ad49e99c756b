// The anchor of the idle rows: a bare Qt Core event loop, waiting for nothing until it is ended.

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return app.exec();
}
