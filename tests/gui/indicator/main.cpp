#include "IndicatorWindowsTest.h"

#include <QTest>

QTEST_MAIN(IndicatorWindowsTest)
