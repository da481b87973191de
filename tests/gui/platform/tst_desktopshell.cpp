// The desktop's "open" action: documents go to their handler, only the known program files run.
#include "gui/platform/DesktopShell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

/** Stands in for the desktop: records the files handed to it. */
class UrlRecorder final : public QObject
{
    Q_OBJECT

public:
    // Each URL the shell hands to the desktop, in order; cleared after each data row.
    QList<QUrl> opened;

public Q_SLOTS:
    // Must stay named "open": setUrlHandler is given this slot by name.
    void open(const QUrl& url) { opened.append(url); }
};

class DesktopShellTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row; file URLs then reach the recorder instead of the real desktop.
    void init() { QDesktopServices::setUrlHandler(u"file"_s, &m_desktop, "open"); }
    void cleanup()
    {
        // Removing the handler and the recorded URLs keeps one row's calls out of the next.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        m_desktop.opened.clear();
    }

    void onlyKnownProgramFilesRun_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("runs");
        // Every row's file gets the execute bit; only Restore inside a Restore folder is expected
        // to run, not a top-level file of the same name.
        QTest::newRow("workbook with the execute bit") << u"zdy.xls"_s << false;
        QTest::newRow("text with the execute bit") << u"重要说明.Txt"_s << false;
        QTest::newRow("program named like the restore program elsewhere") << u"Restore"_s << false;
        QTest::newRow("restore program") << u"Restore/Restore"_s << true;
    }

    void onlyKnownProgramFilesRun()
    {
        QFETCH(QString, file);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        // Creates the Restore folder for the nested row; for the others it is the temporary
        // directory itself.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString marker = dir.filePath(u"ran"_s);
        // Executed, the file leaves a marker; opened as a document, it does nothing.
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
        script.close();
        // With execute permission on every file, whether a file runs depends only on the shell's
        // choice.
        script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeUser);

        DesktopShell shell;
        QVERIFY(shell.open(path));
        if (runs) {
            // The program runs on its own, so the marker is polled for rather than checked once.
            QTRY_VERIFY(QFileInfo::exists(marker));
            QCOMPARE(m_desktop.opened, QList<QUrl>());
        } else {
            QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
            // Gives a wrongly started program time to create the marker before its absence is
            // checked.
            QTest::qWait(300);
            QVERIFY(!QFileInfo::exists(marker));
        }
    }

private:
    UrlRecorder m_desktop;
};

QTEST_MAIN(DesktopShellTest)
#include "tst_desktopshell.moc"
