/*
 * Runs one outside network tool (trace route, ping or SNMP walk) in a window of its own and
 * streams its merged output into a read-only text view. Each static Show function checks the host
 * and asks ToolsLauncher for a command. On failure it returns a message; otherwise it creates,
 * shows and starts a window and returns an empty string. The window owns its QProcess and, for
 * SNMP walks, a temporary folder holding the snmp.conf the tool reads. Closing kills the tool and
 * deletes the window; finished is emitted when the tool ends or cannot be started.
 */
#include "gui/help/toolswindow.h"

#include "core/credentials/snmpaccess.h"

#include "core/common/ipfunctions.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ToolsWindow::ToolsWindow(const QString &title, const ToolsLauncher::Command &command, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , mCommand(command)
    , mText(new QPlainTextEdit(this))
    , mStatus(new QLabel(this))
{
    setObjectName(QStringLiteral("ToolsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    mText->setReadOnly(true);
    mText->setObjectName(QStringLiteral("Output"));
    mText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Only the last 100000 lines are kept, so a continuous ping left running does not grow the
    // view without limit.
    mText->setMaximumBlockCount(100000);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mText, 1);
    layout->addWidget(mStatus);
    resize(720, 460);

    // Merging channels puts the tool's error messages in the same stream, in order with its
    // output.
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&mProcess, &QProcess::readyRead, this, &ToolsWindow::append);
    // append first collects output still buffered when the tool ends. A normal exit reads
    // "Finished" even with a nonzero code; a crash or kill reads "Stopped.".
    connect(&mProcess, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        append();
        mStatus->setText(status == QProcess::NormalExit
                             ? QStringLiteral("Finished (exit code %1).").arg(exitCode)
                             : QStringLiteral("Stopped."));
        Q_EMIT finished();
    });
    connect(&mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, because QProcess then sends no finished signal; a
        // crash is reported by the finished handler.
        if (error == QProcess::FailedToStart) {
            mStatus->setText(QFileInfo(mCommand.program).fileName() + QStringLiteral(" could not be started."));
            Q_EMIT finished();
        }
    });
}

ToolsWindow::~ToolsWindow()
{
    if (mProcess.state() != QProcess::NotRunning) {
        mProcess.kill();
        // Waits up to a second so the killed tool has ended before mProcess is destroyed.
        mProcess.waitForFinished(1000);
    }
}

// An empty configuration writes no file and leaves the inherited environment. The environment must
// be set before mProcess.start to reach the tool. If the file cannot be written, the variables
// still point at the folder, which then holds no snmp.conf. The file is readable and writable by
// its owner only.
void ToolsWindow::start(const QString &snmpConfiguration)
{
    if (!snmpConfiguration.isEmpty()) {
        mConfigFolder = std::make_unique<QTemporaryDir>();
        QFile config(mConfigFolder->filePath(QStringLiteral("snmp.conf")));
        if (config.open(QIODevice::WriteOnly)) {
            config.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            config.write(snmpConfiguration.toUtf8());
            config.close();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only this folder is read: no other snmp.conf can change the walk.
        environment.insert(QStringLiteral("SNMPCONFPATH"), mConfigFolder->path());
        // The tool's persistent files also go into the temporary folder and are removed with it.
        environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), mConfigFolder->path());
        mProcess.setProcessEnvironment(environment);
    }
    mStatus->setText(QStringLiteral("Running ") + QFileInfo(mCommand.program).fileName() + QStringLiteral(" ..."));
    // Opening read-only means the window never writes to the tool.
    mProcess.start(mCommand.program, mCommand.arguments, QIODevice::ReadOnly);
}

QString ToolsWindow::output() const
{
    return mText->toPlainText();
}

void ToolsWindow::append()
{
    // Tool output is decoded in the system's local encoding. A chunk may end mid-line; it is added
    // as received.
    const QString text = QString::fromLocal8Bit(mProcess.readAll());
    if (text.isEmpty())
        return;
    // Moving to the end first puts new text after everything, even if the user has clicked
    // elsewhere; moving again keeps the newest output in view.
    mText->moveCursor(QTextCursor::End);
    mText->insertPlainText(text);
    mText->moveCursor(QTextCursor::End);
}

// The kill is not waited for here; the destructor, reached through WA_DeleteOnClose, does the
// waiting.
void ToolsWindow::closeEvent(QCloseEvent *event)
{
    if (mProcess.state() != QProcess::NotRunning)
        mProcess.kill();
    event->accept();
}

// The host is checked before it becomes a program argument.
QString ToolsWindow::ShowTraceRoute(const QString &host, QWidget *parent)
{
    if (!ToolsLauncher::IsSafeHostArgument(host))
        return host + QStringLiteral(" is not a valid IP address.");
    const auto command = ToolsLauncher::traceRouteCommand(host);
    if (!command)
        return ToolsLauncher::MissingProgramMessage(QStringLiteral("Trace Route"), ToolsLauncher::traceRoutePrograms());
    auto *window = new ToolsWindow(QStringLiteral("Trace Route to ") + host, *command, parent);
    window->show();
    window->start();
    return {};
}

QString ToolsWindow::ShowContinuousPing(const QString &host, QWidget *parent)
{
    if (!ToolsLauncher::IsSafeHostArgument(host))
        return host + QStringLiteral(" is not a valid IP address.");
    const auto command = ToolsLauncher::pingCommand(host);
    if (!command)
        return ToolsLauncher::MissingProgramMessage(QStringLiteral("Continuous Ping"), ToolsLauncher::pingPrograms());
    auto *window = new ToolsWindow(QStringLiteral("Ping ") + host, *command, parent);
    window->show();
    window->start();
    return {};
}

QString ToolsWindow::ShowSnmpWalk(const QString &host, const QString &community, quint16 port, const QString &version,
                                  QWidget *parent, const SnmpSecurity *security)
{
    if (!ToolsLauncher::IsSafeHostArgument(host))
        return host + QStringLiteral(" is not a valid IP address.");
    const auto command = ToolsLauncher::snmpWalkCommand(host, port);
    if (!command)
        return ToolsLauncher::MissingProgramMessage(QStringLiteral("SNMP Walk"), ToolsLauncher::snmpWalkPrograms());
    auto *window = new ToolsWindow(QStringLiteral("SNMP Walk of ") + host, *command, parent);
    window->show();
    // When a SnmpSecurity profile is given, it supplies the whole configuration, and community and
    // version are not used.
    window->start(security ? snmpToolConfiguration(*security)
                           : ToolsLauncher::snmpWalkConfiguration(community, version));
    return {};
}
