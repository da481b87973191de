// office-holder WORKBOOK: opens the workbook in the office, says "ready" and waits to be killed.
#include "core/platform/LibreOfficeSpreadsheet.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    LibreOfficeSpreadsheet office({});
    try {
        const std::unique_ptr<Workbook> book = office.open(QString::fromLocal8Bit(argv[1]));
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    } catch (const SpreadsheetError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.text()));
        return 1;
    }
}
