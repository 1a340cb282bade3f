#pragma once

#include "core/alerts/alertcommand.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class Settings;

// What the headless collector was asked to do: its command line on top of
// its configuration file (--config FILE).
//
// Every option of the collector is one row of one table (collectorconfig.cpp)
// that gives its command-line option and its key in the configuration file
// (the same name without "--"), the kind of value it takes and what it
// feeds: a field below, or a Settings key for this run only (settingValues).
// Values are checked by SettingRules, so a refusal reads the same from either
// place; a file's refusal starts with "FILE:LINE: ".
//
// The configuration file is plain "key = value" lines; "#" and ";" start
// comment lines, blank lines are ignored, a key given twice takes its last
// value, except "alert-argument", which adds one argument per line. An
// unknown key is refused by name, its value never repeated (it may be a
// secret under a misspelt key). A command-line option replaces the file's
// value (all of the file's arguments, for --alert-argument).
//
// With a configuration file the per-user settings store is left alone: the
// file and the command line are the whole configuration, and every option
// neither gives takes its default.
struct CollectorOptions
{
    QString configFile;          // --config; empty: none
    bool checkConfig = false;    // --check-config: print the configuration and end
    // Copies instead of monitoring (command line only): --import FILE.CPUDB
    // into `database`, or --export DATABASE --to FILE.CPUDB.
    QString importFile;
    QString exportDatabase;
    QString exportFile;
    QString database;            // empty: the settings' database
    std::optional<quint16> port; // none: the settings' SNMP port
    bool once = false;           // one cycle, then finish
    bool verbose = false;        // one summary line per cycle
    // The collector group on a server database; empty: the devices of no group.
    QString group;
    // SNMPv3 credentials file; empty: systemd's $CREDENTIALS_DIRECTORY when set.
    QString credentialsFile;
    // The notification command; each option given replaces its setting.
    std::optional<QString> alertCommand; // empty: none, whatever the settings say
    QStringList alertArguments;          // with alertCommand: its arguments
    std::optional<int> alertTimeout;     // seconds
    std::optional<int> alertRate;        // runs a minute
    // "ADDRESS:PORT" of the Prometheus endpoint; empty: none.
    QString metricsListen;
    // Settings keys ("Poll Interval") and their checked texts, for this run only.
    QMap<QString, QString> settingValues;
    // Where each option's value came from ("FILE:LINE" or "command line"), by option name.
    QMap<QString, QString> origins;

    // The notification command the settings and these options give.
    AlertCommandConfig alertCommandConfig(const Settings &settings) const;
    // Applies settingValues (and, with a configuration file, leaves the store
    // alone) and reloads the settings.
    void applyTo(Settings &settings) const;
    // The effective configuration as a configuration file, one option a line
    // with where its value came from; what the settings hold for options not given.
    QString describe(const Settings &settings) const;
};

// Reads the collector's command line (the program name first) and the
// configuration file it names. On a bad option, value or file returns none
// and puts the message in `error`; --help and --version print their text and
// end the process as QCommandLineParser does.
std::optional<CollectorOptions> parseCollectorOptions(const QStringList &arguments, QString *error);

// The metrics listener "ADDRESS:PORT" split, or none when it is not one.
struct ListenAddress
{
    QString host;
    quint16 port = 0;
    static std::optional<ListenAddress> parse(const QString &text);
};
