#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Application;
class NetDevice;

// mirelant-collector's enrolment mode, apart from the monitoring options:
//
//   mirelant-collector --database DB --add ADDRESS --community C [--port N] [--profile NAME]
//   mirelant-collector --database DB --add-list FILE.csv [--port N]
//
// A device is enrolled the way the add dialog does it: refused when it is
// already monitored, when it does not answer a ping (where this user may
// ping at all) or SNMP, or when neither a family probe nor a device profile
// matches (unless --profile names one); then added, rediscovered and polled
// once. --add prints its name, its profile and its first load and exits 0,
// or prints the reason and exits 2. --add-list reads "address,community[,port]
// [,profile]" lines (a header line and blank lines are skipped) and prints a
// progress line per device; it exits 2 when any of them was refused.
struct EnrolOptions
{
    QString database;
    QString address;
    QString community;
    std::optional<quint16> port;
    QString profile;
    QString listFile;

    // Whether the command line asks for enrolment (--add or --add-list).
    static bool wanted(const QStringList &arguments);
    // Reads the enrolment command line; none with the message in `error`.
    static std::optional<EnrolOptions> parse(const QStringList &arguments, QString *error);
};

class CollectorEnrolment : public QObject
{
    Q_OBJECT

public:
    static constexpr int Refused = 2;

    CollectorEnrolment(Application &application, EnrolOptions options, QObject *parent = nullptr);

    // Runs the enrolment (local event loops while it waits for answers) and
    // returns the exit code; lines go to standard output, reasons to standard error.
    int run();

private:
    struct Target
    {
        QString address;
        QString community;
        std::optional<quint16> port;
        QString profile;
    };
    // Enrols one device: the line to print, and whether it was added.
    bool enrol(const Target &target, QString *line);
    // Reads the list file; false with the reason in `error`.
    bool readList(QList<Target> *targets, QString *error) const;
    bool answersPing(const QString &address);
    void waitForFirstLoad(NetDevice *device);

    Application &mApplication;
    EnrolOptions mOptions;
};
