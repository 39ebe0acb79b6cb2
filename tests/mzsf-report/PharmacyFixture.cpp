// pharmacy-fixture FILE: writes the pharmacy program's stock database (StockDatabase.h) for the
// command-line tests of its report.
#include "StockDatabase.h"

#include "core/Exceptions.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: pharmacy-fixture FILE\n", stderr);
        return 2;
    }
    try {
        fixtures::writeStockDatabase(app.arguments()[1]);
    } catch (const mzsf::Exception &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
