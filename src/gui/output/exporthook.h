#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "core/export/exportengine.h"

class QAbstractItemModel;
class QAction;
class QMenu;
class QWidget;

// Fills a menu with the export methods of a content kind (after its first
// entry, the template, which it hides): one entry per method, captioned by
// the server, its data the method key, its object name `prefix` + key
// ("Export:" when `prefix` is empty). Filling again replaces the entries.
// Without a server the menu stays as it is. Returns the entries made.
QList<QAction *> LoadExportsMenu(ExportEngine &engine, QMenu &menu, const QString &prefix = QString(),
                                 qint32 kind = ExportKindTable);
// The same with the send-to targets and the prefix "SendTo:".
QList<QAction *> LoadSendToMenu(ExportEngine &engine, QMenu &menu, const QString &prefix = QString());
// Adds the entry an export menu starts with, the template: "no export methods
// installed", disabled; it is hidden once the menu gets its methods.
QAction *AddExportTemplate(QMenu &menu);

// What a window's export commands put on the page, asked for when the user
// gives a command.
struct ExportTitles
{
    QString fileName; // proposed file (a bare name goes to the Documents folder)
    QString title;
    QString subTitle;
    bool printTitles = true; // false: printing leaves the titles empty (a chart carries its own)
};

// The export commands of one window. Give the menus and actions the window
// has (any may be null) and one source: a table model (its header captions
// and display texts are exported) or a chart object (a QChart or any
// QGraphicsWidget or QWidget).
struct ExportHookSetup
{
    QMenu *exportMenu = nullptr; // its first entry is the template ("no export methods installed")
    QMenu *sendToMenu = nullptr; // likewise ("no Send To methods installed")
    QAction *publish = nullptr;  // the third export method, the web page
    QAction *printPreview = nullptr;
    QAction *print = nullptr;
    QAction *printButton = nullptr; // the toolbar's Print
    bool printButtonPreviews = false;
    const QAbstractItemModel *table = nullptr;
    QObject *chart = nullptr;
    std::function<ExportTitles()> titles;
    // Called before each command: a window may bring its table up to date here.
    std::function<void()> refresh;
    UserInterface *ui = nullptr; // where failures are reported
};

// Wires a window's export, send, publish and print commands to the export
// engine: fills the menus at once, and on each command sets the titles,
// shows the hourglass and calls the engine. Owned by the window.
class ExportHook : public QObject
{
    Q_OBJECT

public:
    static ExportHook *attach(QWidget &window, const ExportHookSetup &setup);

    // The commands, as the menus give them.
    bool exportWith(const QString &method);
    bool sendTo(const QString &target);
    bool publish();
    bool print(bool preview);

    // True when the export menu got its methods.
    bool menusFilled() const { return mFilled; }

private:
    ExportHook(QWidget &window, const ExportHookSetup &setup);
    ExportEngine &engine() const;
    void prepare(bool forPrint) const;
    qint32 kind() const { return mSetup.table ? ExportKindTable : ExportKindChart; }

    ExportHookSetup mSetup;
    QPointer<QMenu> mExportMenu;
    bool mFilled = false;
};
