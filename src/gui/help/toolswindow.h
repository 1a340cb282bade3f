#pragma once

#include "core/common/toolslauncher.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class QLabel;
struct SnmpSecurity;
class QPlainTextEdit;

// A window that runs one outside program (ping, traceroute, an SNMP walk) and
// shows what it prints as it prints it. Closing the window stops the program.
class ToolsWindow : public QWidget
{
    Q_OBJECT

public:
    ToolsWindow(const QString &title, const ToolsLauncher::Command &command, QWidget *parent = nullptr);
    ~ToolsWindow() override;

    // Runs the program; the community of an SNMP walk travels in a private
    // configuration folder that lives as long as the window.
    void start(const QString &snmpConfiguration = QString());

    QString output() const;
    QProcess &process() { return mProcess; }

    // The three tools. Each returns an empty text on success (the window is
    // open then), else the message to show the user.
    static QString ShowTraceRoute(const QString &host, QWidget *parent = nullptr);
    static QString ShowContinuousPing(const QString &host, QWidget *parent = nullptr);
    // `security`: the agent's SNMPv3 credentials (null for v1/v2c).
    static QString ShowSnmpWalk(const QString &host, const QString &community, quint16 port, const QString &version,
                                QWidget *parent = nullptr, const SnmpSecurity *security = nullptr);

Q_SIGNALS:
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void append();

    ToolsLauncher::Command mCommand;
    QProcess mProcess;
    QPlainTextEdit *mText;
    QLabel *mStatus;
    std::unique_ptr<QTemporaryDir> mConfigFolder;
};
