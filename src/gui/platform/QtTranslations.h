#pragma once

class QTranslator;

/**
 * Installs Qt's own dialog texts in Chinese ("确定", "取消") into the application, whatever the desktop's
 * language. Without `qtbase_zh_CN.qm` it says so on standard error and returns false (the dialogs then
 * stay in English). `translator` must live as long as the application.
 */
bool loadQtChinese(QTranslator& translator);
