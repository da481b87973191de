#include "gui/platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTextStream>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

bool loadQtChinese(QTranslator& translator)
{
    if (translator.load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return QCoreApplication::installTranslator(&translator);
    QTextStream(stderr) << QCoreApplication::applicationName()
                        << u": Qt的中文翻译（qtbase_zh_CN.qm）没有找到，标准对话框将显示英文"_s << Qt::endl;
    return false;
}
