/*
 * Implements the help menu commands. Manual topics become a file URL to default.htm that carries
 * the context and topic as a query (BuildHelpURL). OpenWebPage passes every address through
 * ResolveHelpPage, which swaps default.htm for the topic's own page when that page exists. It then
 * shows local pages in the program's HelpWindow and sends other addresses to the installed URL
 * opener or the desktop browser. Failures are reported through tell, which uses the installed
 * message sink instead of a message box when one is set.
 */
#include "gui/help/helpmenufunctions.h"

#include "core/common/apppaths.h"
#include "gui/help/helpdialogs.h"
#include "gui/help/helpwindow.h"
#include "core/common/registry.h"
#include "core/common/toolslauncher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QUrlQuery>
#include <QWidget>

namespace HelpMenuFunctions {

namespace {

const QString helpKey = QStringLiteral("Software\\Tessaly\\Kitwell");
const QString tipsProduct = QStringLiteral("Tessaly 2003");
const QString tipsSection = QStringLiteral("Common");

// Holds no opener until setUrlOpener installs one; until then OpenWebPage falls back to the
// desktop browser.
UrlOpener &urlOpener()
{
    static UrlOpener opener;
    return opener;
}

// Holds no sink until setMessageSink installs one; until then tell shows a warning box.
MessageSink &messageSink()
{
    static MessageSink sink;
    return sink;
}

// Parent for dialogs and messages: the active window, else the first visible top-level window,
// else null, in which case a box opens without a parent.
QWidget *firstWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && window->isWindow())
            return window;
    }
    return nullptr;
}

void tell(QWidget *owner, const QString &title, const QString &text)
{
    if (messageSink()) {
        messageSink()(title, text);
        return;
    }
    QMessageBox::warning(owner, title, text);
}

// Manual pages of the topics the program asks for.
QString pageForTopic(const QString &topic)
{
    // Any other topic, the contents topic included, stays on default.htm.
    if (topic == QLatin1String(ProgramTopic))
        return QStringLiteral("mirelant.htm");
    if (topic == QLatin1String(GraphTopic))
        return QStringLiteral("graphs.htm");
    return QStringLiteral("default.htm");
}

// The web page commands open the maker's site when one is configured (an
// organisation's internal site, maker setting "WebSite"), and otherwise the
// shipped manual's own page on the subject, so they never lead nowhere.
QString webPageURL(const QString &sitePage, const QString &manualPage)
{
    const QString site = GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Settings"),
                                         QStringLiteral("WebSite"))
                             .trimmed();
    if (!site.isEmpty())
        return site + (site.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + sitePage;
    const QString helpFolder = QDir::fromNativeSeparators(AppPaths::resourcePath(QStringLiteral("Help")));
    return QUrl::fromLocalFile(QDir(helpFolder).filePath(manualPage)).toString();
}

} // namespace

QString HelpDirectory()
{
    // An empty value means no directory has been set, and BuildHelpURL then uses the shipped
    // manual.
    return GetRegistryString(RegistryHive::CurrentUser, helpKey, QStringLiteral("HelpDirectory"));
}

void SetHelpDirectory(const QString &directory)
{
    SetRegistryValue(RegistryHive::CurrentUser, helpKey, QStringLiteral("HelpDirectory"), directory);
}

QString BuildHelpURL(const QString &context, const QString &topic)
{
    const QString separator = QDir::separator();
    const QString directory = HelpDirectory();
    QString path;
    if (directory.isEmpty()) {
        // The shipped manual: beside the program, or in the install's share folder.
        QString helpFolder = AppPaths::resourcePath(QStringLiteral("Help"));
        // Dropping a trailing separator keeps the joined path from holding two separators in a
        // row.
        if (helpFolder.endsWith(separator))
            helpFolder.chop(1);
        path = helpFolder + separator + QStringLiteral("default.htm");
    } else {
        path = directory + separator + QStringLiteral("default.htm");
    }
    return QStringLiteral("file://") + path + QStringLiteral("?context=") + context + QStringLiteral("&topic=")
        + topic;
}

QUrl ResolveHelpPage(const QString &url)
{
    // Addresses that are not file URLs are used as they are.
    if (!url.startsWith(QLatin1String("file://")))
        return QUrl(url);
    QString rest = url.mid(7);
    QString query;
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString path = QDir::fromNativeSeparators(rest);
    const QString topic = QUrlQuery(query).queryItemValue(QStringLiteral("topic"));
    const QFileInfo page(path);
    // Only a default.htm page with a topic is redirected, and only to a topic page that exists
    // beside it; otherwise the default page is kept.
    if (!topic.isEmpty() && page.fileName().compare(QLatin1String("default.htm"), Qt::CaseInsensitive) == 0) {
        const QString topicPage = page.dir().filePath(pageForTopic(topic));
        if (QFileInfo::exists(topicPage))
            path = topicPage;
    }
    return QUrl::fromLocalFile(path);
}

QString UpdatesPageURL()
{
    return webPageURL(QStringLiteral("updates"), QStringLiteral("updates.htm"));
}

QString FAQPageURL()
{
    return webPageURL(QStringLiteral("faq"), QStringLiteral("troubleshooting.htm"));
}

QString FeedbackPageURL()
{
    return webPageURL(QStringLiteral("feedback"), QStringLiteral("feedback.htm"));
}

void ShowHelpContents()
{
    OpenWebPage(firstWindow(), BuildHelpURL(QLatin1String(HelpContext), QLatin1String(ContentsTopic)));
}

void ShowProgramHelp()
{
    OpenWebPage(firstWindow(), BuildHelpURL(QLatin1String(HelpContext), QLatin1String(ProgramTopic)));
}

void ShowGraphHelp()
{
    OpenWebPage(firstWindow(), BuildHelpURL(QLatin1String(HelpContext), QLatin1String(GraphTopic)));
}

void ShowUpdatesPage()
{
    OpenWebPage(firstWindow(), UpdatesPageURL());
}

void ShowDocumentationPage()
{
    // The documentation is the manual that ships with the program.
    ShowHelpContents();
}

void ShowFAQPage()
{
    OpenWebPage(firstWindow(), FAQPageURL());
}

void ShowFeedbackPage()
{
    OpenWebPage(firstWindow(), FeedbackPageURL());
}

namespace {

// Hands a web address to the desktop's browser. On Linux the URL handler
// (xdg-open) is started from an argument list and watched: it returns at once
// and may fail later, and that failure is told to the user too.
bool openInDesktopBrowser(QWidget *owner, const QUrl &page)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString opener = ToolsLauncher::findProgram({QStringLiteral("xdg-open")});
    if (opener.isEmpty()) {
        tell(owner, QApplication::applicationName(),
             QStringLiteral("No web browser could be started: the desktop's URL handler (xdg-open, "
                            "package xdg-utils) is not installed."));
        return false;
    }
    // Parented to the application rather than the owner, so the process and its handlers outlive
    // the window that asked. Each handler deletes the process once it has finished or failed to
    // start.
    auto *process = new QProcess(qApp);
    // The owner may close before a handler runs; the guarded pointer then reads null and the
    // message opens without a parent.
    const QPointer<QWidget> guardedOwner(owner);
    QObject::connect(process, &QProcess::finished, process,
                     [process, guardedOwner](int exitCode, QProcess::ExitStatus status) {
                         // A crash or a non-zero exit code of the handler counts as a failure.
                         if (status != QProcess::NormalExit || exitCode != 0)
                             tell(guardedOwner, QStringLiteral("URL Failed"), QStringLiteral("Web Page not Opened"));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, guardedOwner](QProcess::ProcessError error) {
        // Only a failed start is handled here; after other errors the process still ends, and the
        // finished handler reports the outcome and deletes it.
        if (error != QProcess::FailedToStart)
            return;
        tell(guardedOwner, QStringLiteral("URL Failed"), QStringLiteral("Web Page not Opened"));
        process->deleteLater();
    });
    // The URL goes in as one fully encoded argument, so no shell parses it.
    process->start(opener, {page.toString(QUrl::FullyEncoded)});
    // True means only that the start was requested; a later failure is reported by the handlers
    // above.
    return true;
#else
    if (QDesktopServices::openUrl(page))
        return true;
    tell(owner, QStringLiteral("URL Failed"), QStringLiteral("Web Page not Opened"));
    return false;
#endif
}

} // namespace

bool OpenWebPage(QWidget *owner, const QString &url)
{
    const QUrl page = ResolveHelpPage(url);
    if (page.isLocalFile()) {
        // Pages on this machine (the manual) are read in the program's own
        // help window: no outside program is needed for them.
        if (QFileInfo::exists(page.toLocalFile()) && HelpWindow::instance()->showPage(page))
            return true;
        // A page missing on disk, or one the help window refuses, is reported as not opened.
        tell(owner, QStringLiteral("URL Failed"), QStringLiteral("Web Page not Opened"));
        return false;
    }
    // An installed opener replaces the desktop browser for every address that is not a local file.
    if (urlOpener()) {
        if (urlOpener()(page))
            return true;
        tell(owner, QStringLiteral("URL Failed"), QStringLiteral("Web Page not Opened"));
        return false;
    }
    return openInDesktopBrowser(owner, page);
}

void ShowAbout(QWidget *owner, const QString &versionText)
{
    AboutDialog dialog(owner);
    dialog.setVersionText(versionText);
    dialog.exec();
}

bool TipsEnabled()
{
    // The machine-wide switch, which a user's own choice (from the tip dialog)
    // overrides: on Linux the machine-wide store is not writable by the user.
    QString text = GetMakerSetting(tipsProduct, tipsSection, QStringLiteral("ToolTips"), QString(), true).trimmed();
    // With no user value, the machine-wide value is read, with "True" as its default.
    if (text.isEmpty())
        text = GetMakerSetting(tipsProduct, tipsSection, QStringLiteral("ToolTips"), QStringLiteral("True"), false)
                   .trimmed();
    // Only "False", "No" (in any case) and "0" switch tips off; any other text, such as "yes" or
    // "2", leaves them on.
    return !(text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")
             || text.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0);
}

void SetTipsEnabled(bool enabled)
{
    // Written with the same final flag as the value TipsEnabled reads first, so this choice
    // overrides the machine-wide one.
    SaveMakerSetting(tipsProduct, tipsSection, QStringLiteral("ToolTips"),
                     enabled ? QStringLiteral("True") : QStringLiteral("False"), true);
}

void ShowTipOfTheDay(const QString &section, bool force)
{
    // With force set, the dialog is shown even when tips are switched off.
    if (!TipsEnabled() && !force)
        return;
    const QStringList tips = TipDialog::loadTips(AppPaths::resourcePath(QStringLiteral("tips.txt")), section);
    if (tips.isEmpty())
        return;
    // The dialog is not modal and is deleted on close, so this call returns at once.
    auto *dialog = new TipDialog(tips, section, firstWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void setUrlOpener(UrlOpener opener)
{
    // Replaces any earlier opener for all later calls.
    urlOpener() = std::move(opener);
}

void setMessageSink(MessageSink sink)
{
    messageSink() = std::move(sink);
}

} // namespace HelpMenuFunctions
