#include "core/platform/LibreOfficeSpreadsheet.h"

#include "core/platform/WorkbookFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <exception>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int StartTimeoutMs = 60'000;
constexpr int RequestTimeoutMs = 120'000;
constexpr int QuitTimeoutMs = 10'000;
// The office ends with this code after it has made a new profile and expects to be started again.
constexpr int RestartExitCode = 81;
constexpr int MaxRestarts = 3;

const QString NotInstalled = u"没有找到电子表格程序LibreOffice Calc，无法使用电子表格工作簿"_s;
const QString NoAnswer = u"电子表格程序LibreOffice没有响应"_s;

/** What the operator is told when the office failed inside a request; its own text goes to the log only. */
QString requestFailure(const QString& command)
{
    if (command == u"open"_s)
        return u"电子表格程序无法读取该工作簿，文件可能已损坏"_s;
    if (command == u"write"_s)
        return u"无法把数据写入工作表"_s;
    if (command == u"read"_s)
        return u"无法读取工作表的单元格"_s;
    if (command == u"save"_s)
        return u"无法保存工作簿，文件可能是只读的或磁盘已满"_s;
    if (command == u"print"_s)
        return u"无法打印工作表"_s;
    return NoAnswer;
}

/**
 * The office and its helper end with the program however it ends, a killed program included: the
 * kernel sends them SIGKILL when the thread that started them ends. So they are started only on the
 * office thread, which lives as long as the program.
 */
void endWithParent(QProcess& process)
{
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died between the fork and the line above.
        if (::getppid() != parent)
            ::_exit(1);
    });
#else
    Q_UNUSED(process);
#endif
}

/**
 * The office turns file URLs into file names by the character set of its locale, while file names here
 * are UTF-8: under a locale of another character set (such as "C") a name with Chinese characters would
 * not be found.
 */
QProcessEnvironment officeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_UNIX
    QString ctype = env.value(u"LC_ALL"_s);
    if (ctype.isEmpty())
        ctype = env.value(u"LC_CTYPE"_s, env.value(u"LANG"_s));
    const bool utf8 =
        ctype.contains(u"UTF-8"_s, Qt::CaseInsensitive) || ctype.contains(u"utf8"_s, Qt::CaseInsensitive);
    if (!utf8) {
        env.remove(u"LC_ALL"_s);
        env.insert(u"LC_CTYPE"_s, u"C.UTF-8"_s);
    }
#endif
    return env;
}

QString bridgeScript()
{
    QFile file(u":/platform/calc_bridge.py"_s);
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(u"程序文件不完整：缺少电子表格连接程序"_s);
    return QString::fromUtf8(file.readAll());
}

/** One headless office process with its own profile and the helper connected to it. */
class OfficeInstance final
{
public:
    explicit OfficeInstance(const Spreadsheet& owner) : m_owner(owner)
    {
        const QString office = LibreOfficeSpreadsheet::officeProgram();
        const QString python = LibreOfficeSpreadsheet::pythonProgram();
        if (office.isEmpty() || python.isEmpty())
            throw SpreadsheetError(NotInstalled);
        throwIfCancelled();
        if (!m_dir.isValid())
            throw SpreadsheetError(u"无法建立电子表格程序的临时目录：%1"_s.arg(m_dir.errorString()));
        const QString pipe = u"weight_%1_%2"_s.arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->generate64(), 0, 16);
        m_officeArguments = {u"--headless"_s,
                             u"--invisible"_s,
                             u"--norestore"_s,
                             u"--nologo"_s,
                             u"--nodefault"_s,
                             u"--nolockcheck"_s,
                             u"-env:UserInstallation="_s +
                                 QUrl::fromLocalFile(m_dir.filePath(u"profile"_s)).toString(),
                             u"--accept=pipe,name=%1;urp;"_s.arg(pipe)};
        m_officeProgram = office;
        const QString script = m_dir.filePath(u"calc_bridge.py"_s);
        QFile out(script);
        if (!out.open(QIODevice::WriteOnly) || out.write(bridgeScript().toUtf8()) < 0)
            throw SpreadsheetError(u"无法写入电子表格连接程序：%1"_s.arg(out.errorString()));
        out.close();

        startOffice();
        endWithParent(m_bridge);
        m_bridge.setProcessEnvironment(officeEnvironment());
        m_bridge.setProgram(python);
        m_bridge.setArguments({script, u"pipe,name="_s + pipe});
        m_bridge.start();
        try {
            waitUntilConnected();
        } catch (...) {
            kill();
            throw;
        }
    }

    ~OfficeInstance()
    {
        if (m_bridge.state() == QProcess::Running) {
            try {
                request({{u"cmd"_s, u"quit"_s}}, QuitTimeoutMs);
            } catch (const SpreadsheetError&) {
                // An office that cannot quit by itself is ended below.
            }
            m_bridge.closeWriteChannel();
            if (!m_bridge.waitForFinished(QuitTimeoutMs))
                m_bridge.kill();
        }
        if (m_office.state() != QProcess::NotRunning && !m_office.waitForFinished(QuitTimeoutMs))
            m_office.kill();
        m_bridge.waitForFinished(1000);
        m_office.waitForFinished(1000);
    }

    OfficeInstance(const OfficeInstance&) = delete;
    OfficeInstance& operator=(const OfficeInstance&) = delete;

    /** Sends one request and returns its answer; a refusal throws with the office's reason. */
    QJsonObject request(const QJsonObject& req, int timeoutMs = RequestTimeoutMs)
    {
        throwIfCancelled();
        if (m_bridge.state() != QProcess::Running)
            throw SpreadsheetError(NoAnswer);
        m_bridge.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n');
        const QJsonObject answer = readAnswer(QDeadlineTimer(timeoutMs));
        if (answer.value(u"ok"_s).toBool())
            return answer;
        // The helper's own refusals are written for the operator; the office's texts are not.
        const QString refusal = answer.value(u"error"_s).toString();
        if (!refusal.isEmpty())
            throw SpreadsheetError(refusal);
        qWarning("office: %s", qUtf8Printable(answer.value(u"detail"_s).toString()));
        throw SpreadsheetError(requestFailure(req.value(u"cmd"_s).toString()));
    }

private:
    void throwIfCancelled()
    {
        if (!m_owner.cancelled())
            return;
        kill();
        throw SpreadsheetError(Spreadsheet::CancelledText);
    }

    void startOffice()
    {
        endWithParent(m_office);
        m_office.setProgram(m_officeProgram);
        m_office.setArguments(m_officeArguments);
        m_office.setProcessChannelMode(QProcess::MergedChannels);
        m_office.setProcessEnvironment(officeEnvironment());
        m_office.start();
        if (!m_office.waitForStarted(StartTimeoutMs))
            throw SpreadsheetError(NotInstalled + u"（"_s + m_office.errorString() + u"）"_s);
    }

    void waitUntilConnected()
    {
        const QDeadlineTimer deadline(StartTimeoutMs);
        int restarts = 0;
        while (!m_bridge.canReadLine()) {
            throwIfCancelled();
            if (deadline.hasExpired())
                throw SpreadsheetError(NoAnswer);
            // Without an event loop the process state moves only inside a wait.
            if (m_office.state() == QProcess::NotRunning || m_office.waitForFinished(0)) {
                if (m_office.exitCode() != RestartExitCode || ++restarts > MaxRestarts) {
                    qWarning("office: %s", m_office.readAll().trimmed().constData());
                    throw SpreadsheetError(u"电子表格程序LibreOffice启动失败"_s);
                }
                startOffice();
            }
            if (m_bridge.state() == QProcess::NotRunning)
                throw SpreadsheetError(bridgeFailure());
            m_bridge.waitForReadyRead(100);
        }
        const QJsonObject ready = readAnswer(deadline);
        if (!ready.value(u"ok"_s).toBool()) {
            qWarning("office: %s", qUtf8Printable(ready.value(u"detail"_s).toString()));
            throw SpreadsheetError(u"无法连接电子表格程序LibreOffice"_s);
        }
    }

    QString bridgeFailure()
    {
        const QString reason = QString::fromUtf8(m_bridge.readAllStandardError()).trimmed();
        if (reason.contains(u"No module named 'uno'"_s))
            return NotInstalled + u"（缺少Python的uno模块）"_s;
        qWarning("office: %s", qUtf8Printable(reason.isEmpty() ? m_bridge.errorString() : reason));
        return u"电子表格连接程序意外结束"_s;
    }

    QJsonObject readAnswer(const QDeadlineTimer& deadline)
    {
        while (!m_bridge.canReadLine()) {
            throwIfCancelled();
            if (m_bridge.state() == QProcess::NotRunning && !m_bridge.canReadLine())
                throw SpreadsheetError(bridgeFailure());
            if (deadline.hasExpired()) {
                kill();
                throw SpreadsheetError(NoAnswer);
            }
            m_bridge.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_bridge.readLine(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw SpreadsheetError(u"电子表格连接程序的回答无法识别"_s);
        return doc.object();
    }

    void kill()
    {
        m_bridge.kill();
        m_office.kill();
        m_bridge.waitForFinished(QuitTimeoutMs);
        m_office.waitForFinished(QuitTimeoutMs);
    }

    const Spreadsheet& m_owner;
    // The process id in the name tells a profile left by a killed program from one in use.
    QTemporaryDir m_dir{QDir::tempPath() + u'/' + WorkbookFile::ProfilePrefix +
                        QString::number(QCoreApplication::applicationPid()) + u"-XXXXXX"_s};
    QString m_officeProgram;
    QStringList m_officeArguments;
    QProcess m_office;
    QProcess m_bridge;
};

} // namespace

/**
 * The thread every office process is started, driven and ended on: it lives as long as the program,
 * so the processes end with the program and not with the thread of a window's job.
 */
class LibreOfficeSpreadsheet::Thread final : public QThread
{
public:
    Thread()
    {
        m_context.moveToThread(this);
        start();
    }
    ~Thread() override
    {
        quit();
        wait();
    }
    Q_DISABLE_COPY_MOVE(Thread)

    /** Runs `job` on this thread and returns when it has ended; what it throws is thrown here. */
    void call(const std::function<void()>& job)
    {
        if (QThread::currentThread() == this) {
            job();
            return;
        }
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                try {
                    job();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    QObject m_context;
};

namespace {

class LibreOfficeWorkbook final : public Workbook
{
public:
    using Thread = std::shared_ptr<LibreOfficeSpreadsheet::Thread>;

    LibreOfficeWorkbook(Thread thread, const Spreadsheet& owner, const QString& path,
                        std::function<QString()> defaultPrinter)
        : m_thread(std::move(thread)), m_defaultPrinter(std::move(defaultPrinter))
    {
        WorkbookFile::checkUsable(path);
        m_thread->call([&] {
            // Made, and on failure ended, on the office thread.
            auto office = std::make_unique<OfficeInstance>(owner);
            try {
                m_sheets =
                    office->request({{u"cmd"_s, u"open"_s}, {u"path"_s, QFileInfo(path).absoluteFilePath()}})
                        .value(u"sheets"_s)
                        .toInt();
            } catch (const SpreadsheetError& e) {
                if (owner.cancelled())
                    throw;
                throw SpreadsheetError(
                    u"无法打开工作簿%1：%2"_s.arg(QDir::toNativeSeparators(path), e.text()));
            }
            m_office = std::move(office);
        });
    }

    ~LibreOfficeWorkbook() override
    {
        try {
            m_thread->call([this] { m_office.reset(); });
        } catch (...) {
            // Ending the office throws nothing; the call itself cannot fail.
        }
    }

    int sheetCount() override { return m_sheets; }

    void writeCells(int sheet, int row, int column, const QList<QVariantList>& rows, double fontSize) override
    {
        QJsonArray data;
        for (const QVariantList& cells : rows)
            data.append(QJsonArray::fromVariantList(cells));
        request({{u"cmd"_s, u"write"_s},
                 {u"sheet"_s, sheet - 1},
                 {u"row"_s, row - 1},
                 {u"column"_s, column - 1},
                 {u"rows"_s, data},
                 {u"fontSize"_s, fontSize}});
    }

    QString cellText(int sheet, int row, int column) override
    {
        return request({{u"cmd"_s, u"read"_s},
                        {u"sheet"_s, sheet - 1},
                        {u"row"_s, row - 1},
                        {u"column"_s, column - 1}})
            .value(u"text"_s)
            .toString();
    }

    void save() override { request({{u"cmd"_s, u"save"_s}}); }

    QString printSheet(int sheet, const QString& pdfFile) override
    {
        const QString printer = m_defaultPrinter ? m_defaultPrinter() : QString();
        if (printer.isEmpty())
            QDir().mkpath(QFileInfo(pdfFile).absolutePath());
        request({{u"cmd"_s, u"print"_s},
                 {u"sheet"_s, sheet - 1},
                 {u"printer"_s, printer},
                 {u"pdf"_s, QFileInfo(pdfFile).absoluteFilePath()}});
        return printer.isEmpty() ? pdfFile : printer;
    }

private:
    QJsonObject request(const QJsonObject& req)
    {
        QJsonObject answer;
        m_thread->call([&] {
            if (!m_office)
                throw SpreadsheetError(NoAnswer);
            answer = m_office->request(req);
        });
        return answer;
    }

    Thread m_thread;
    std::unique_ptr<OfficeInstance> m_office;
    std::function<QString()> m_defaultPrinter;
    int m_sheets = 0;
};

QStringList officeFolders()
{
    return {u"/usr/lib/libreoffice/program"_s, u"/opt/libreoffice/program"_s,
            u"C:/Program Files/LibreOffice/program"_s};
}

} // namespace

LibreOfficeSpreadsheet::LibreOfficeSpreadsheet(std::function<QString()> defaultPrinter)
    : m_defaultPrinter(std::move(defaultPrinter)), m_thread(std::make_shared<Thread>())
{
    WorkbookFile::removeStaleProfiles();
}

LibreOfficeSpreadsheet::~LibreOfficeSpreadsheet()
{
    releaseTicketWorkbook();
}

std::unique_ptr<Workbook> LibreOfficeSpreadsheet::open(const QString& path)
{
    return std::make_unique<LibreOfficeWorkbook>(m_thread, *this, path, m_defaultPrinter);
}

QString LibreOfficeSpreadsheet::officeProgram()
{
    QString found = QStandardPaths::findExecutable(u"soffice"_s);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(u"soffice"_s, officeFolders());
    if (found.isEmpty())
        return {};
    // The start script hands over to a launcher process; the office binary itself is the process we
    // can wait for and end.
    const QFileInfo resolved(QFileInfo(found).canonicalFilePath());
    const QString binary = resolved.absoluteDir().filePath(u"soffice.bin"_s);
    return QFileInfo(binary).isExecutable() ? binary : resolved.absoluteFilePath();
}

QString LibreOfficeSpreadsheet::pythonProgram()
{
    // The office's own Python (Windows) or the system's, which carries the packaged uno module.
    const QString office = officeProgram();
    if (!office.isEmpty()) {
        const QString bundled =
            QStandardPaths::findExecutable(u"python"_s, {QFileInfo(office).absolutePath()});
        if (!bundled.isEmpty())
            return bundled;
    }
    if (QFileInfo(u"/usr/bin/python3"_s).isExecutable())
        return u"/usr/bin/python3"_s;
    return QStandardPaths::findExecutable(u"python3"_s);
}
