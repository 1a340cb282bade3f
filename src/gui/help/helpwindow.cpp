/*
 * Builds the program's single help window: a QTextBrowser showing the HTML manual from the shipped
 * Help folder, beside a contents list read from the manual's default.htm, a word search over those
 * same pages, and back, forward and home actions. Contents items, search results, clicked links,
 * showHelpURL and the F1 filter all end in showPage, which checks that the file exists, loads the
 * page or scrolls to its anchor, and brings the window up. While a modal dialog is open, the
 * window is moved under that dialog first. mContents, filled by loadContents in the constructor,
 * is the one list that both the Contents tab and the search walk.
 */
#include "gui/help/helpwindow.h"

#include "core/common/apppaths.h"
#include "gui/help/helpmenufunctions.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The item data role that holds each entry's page URL, used by both contents and search result
// items so either can be handed straight to showPage.
constexpr int UrlRole = Qt::UserRole;

// A missing or unreadable file gives an empty string, so callers see a page with no text rather
// than an error. The bytes are always decoded as UTF-8.
QString readPage(const QString &file)
{
    QFile page(file);
    if (!page.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(page.readAll());
}

// The visible text of a page, for the search.
QString pageText(const QUrl &url)
{
    // Passing the HTML through a QTextDocument strips tags and entities, so the search matches
    // only the text a reader sees, not tag or attribute names.
    QTextDocument document;
    document.setHtml(readPage(url.toLocalFile()));
    return document.toPlainText();
}

// Only these schemes leave the help window; file links and any other scheme are tried as manual
// pages first.
bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("mailto");
}

// F1 anywhere in the program: the page of the window that has the focus.
class ContextHelpFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    // Installed on the application object, this sees the events of every object; returning false
    // passes them on untouched. Only a plain F1 on a widget is taken, so Shift+F1 or F1 on a
    // non-widget object goes on as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !watched->isWidgetType())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Take F1 before any menu shortcut does, so the topic follows the focus.
            event->accept();
            // Consuming the ShortcutOverride makes Qt deliver F1 as an ordinary KeyPress, which
            // the code below then handles.
            return true;
        }
        // window() climbs to the top-level widget, so F1 in a field of a dialog uses the dialog's
        // page.
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        HelpWindow *help = HelpWindow::instance();
        const QString page = HelpWindow::pageForWindow(window);
        // The page is looked up in the shipped Help folder, not in the HelpDirectory value. When
        // the file is missing, showPage returns false and nothing shows, but the key is still
        // consumed.
        help->showPage(QUrl::fromLocalFile(
            QDir(QDir::fromNativeSeparators(AppPaths::resourcePath(QStringLiteral("Help")))).filePath(page)));
        return true;
    }
};

} // namespace

// The child widgets are created without parents and get them when they are placed in the layout,
// tab widget and splitter below. mBack and mForward must exist before updateNavigation runs at the
// end, and mHomePage stays empty until loadContents runs.
HelpWindow::HelpWindow(QWidget *parent)
    : QMainWindow(parent)
    , mBrowser(new QTextBrowser)
    , mContentsList(new QListWidget)
    , mSearchField(new QLineEdit)
    , mSearchResults(new QListWidget)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Mirelant Help"));

    mBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed here: pages of the manual inside, web pages outside.
    mBrowser->setOpenLinks(false);
    mBrowser->setOpenExternalLinks(false);
    connect(mBrowser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(mBrowser, &QTextBrowser::historyChanged, this, &HelpWindow::updateNavigation);
    // Keeps the window title and the Contents selection in step with whatever the browser shows,
    // back and forward included. Fragments are dropped on both sides, so "graphs.htm#zoom" still
    // selects the "graphs.htm" entry. When several rows match, the last one ends up selected. The
    // blocker stops this selection from emitting the list's own signals.
    connect(mBrowser, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
        const QString title = mBrowser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Mirelant Help") : title);
        for (int row = 0; row < mContentsList->count(); ++row) {
            QListWidgetItem *item = mContentsList->item(row);
            if (item->data(UrlRole).toUrl().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
                const QSignalBlocker blocker(mContentsList);
                mContentsList->setCurrentItem(item);
            }
        }
    });

    mContentsList->setObjectName(QStringLiteral("HelpContents"));
    // A click can also count as an activation, so showPage may run twice for one page; the second
    // call finds the same source and only raises the window.
    connect(mContentsList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { showPage(item->data(UrlRole).toUrl()); });
    connect(mContentsList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { showPage(item->data(UrlRole).toUrl()); });

    mSearchField->setObjectName(QStringLiteral("HelpSearch"));
    mSearchField->setPlaceholderText(QStringLiteral("Words to find"));
    mSearchField->setClearButtonEnabled(true);
    connect(mSearchField, &QLineEdit::returnPressed, this, &HelpWindow::runSearch);
    mSearchResults->setObjectName(QStringLiteral("SearchResults"));
    // Example: the query "  history   graph " becomes "history graph", and section 0 gives
    // "history". The cursor goes to the start so that find begins at the top of the page, not
    // after an earlier selection.
    const auto openResult = [this](QListWidgetItem *item) {
        if (!showPage(item->data(UrlRole).toUrl()))
            return;
        // Mark the first place the first word occurs.
        const QString word = mSearchField->text().simplified().section(QLatin1Char(' '), 0, 0);
        mBrowser->moveCursor(QTextCursor::Start);
        mBrowser->find(word);
    };
    connect(mSearchResults, &QListWidget::itemActivated, this, openResult);
    connect(mSearchResults, &QListWidget::itemClicked, this, openResult);

    auto *searchPage = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchPage);
    searchLayout->addWidget(mSearchField);
    searchLayout->addWidget(mSearchResults, 1);
    // Tab index 1 is Search; the find action below relies on that order.
    auto *side = new QTabWidget;
    side->setObjectName(QStringLiteral("HelpTabs"));
    side->addTab(mContentsList, QStringLiteral("&Contents"));
    side->addTab(searchPage, QStringLiteral("&Search"));

    auto *splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(mBrowser);
    // Stretch factor 1 on index 1 gives all extra width to the browser, not the side tabs.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    auto *toolbar = addToolBar(QStringLiteral("Navigation"));
    toolbar->setObjectName(QStringLiteral("HelpToolbar"));
    // Back and forward act directly on the browser's history; their enabled state follows
    // historyChanged through updateNavigation.
    mBack = toolbar->addAction(QIcon::fromTheme(QStringLiteral("go-previous")), QStringLiteral("&Back"), mBrowser,
                               &QTextBrowser::backward);
    mBack->setObjectName(QStringLiteral("BackAction"));
    mBack->setShortcuts(QKeySequence::Back);
    mForward = toolbar->addAction(QIcon::fromTheme(QStringLiteral("go-next")), QStringLiteral("&Forward"), mBrowser,
                                  &QTextBrowser::forward);
    mForward->setObjectName(QStringLiteral("ForwardAction"));
    mForward->setShortcuts(QKeySequence::Forward);
    // The lambda reads mHomePage when it is triggered, so it uses whatever loadContents last set.
    mHome = toolbar->addAction(QIcon::fromTheme(QStringLiteral("go-home")), QStringLiteral("&Contents"), this,
                               [this] { showPage(mHomePage); });
    mHome->setObjectName(QStringLiteral("HomeAction"));
    // The action is added to the window rather than the toolbar, so its shortcut works but it
    // shows no button.
    auto *find = new QAction(QStringLiteral("&Search"), this);
    find->setObjectName(QStringLiteral("SearchAction"));
    find->setShortcuts(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this, side] {
        side->setCurrentIndex(1);
        mSearchField->setFocus();
        mSearchField->selectAll();
    });
    addAction(find);

    loadContents();
    updateNavigation();
    resize(900, 640);
}

HelpWindow::~HelpWindow() = default;

// The QPointer becomes null when the window is deleted on close, so the next call builds a fresh
// window and reads the contents again.
HelpWindow *HelpWindow::instance()
{
    static QPointer<HelpWindow> window;
    if (!window) {
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // A help window left open does not keep the program running.
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return window;
}

// mHomePage always heads mContents, even when default.htm cannot be read; it is then the only
// entry. Matching starts at the first "<ul>", or at the top of the page when there is none, and
// runs to the end of the page. The href may not hold a quote, '#' or '?'. Example: <li><a
// href="graphs.htm">History Graphs</a> gives "History Graphs" with Help/graphs.htm, kept only if
// that file exists.
void HelpWindow::loadContents()
{
    const QString folder = QDir::fromNativeSeparators(AppPaths::resourcePath(QStringLiteral("Help")));
    mHomePage = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("default.htm")));
    mContents.clear();
    mContentsList->clear();
    mContents.append({QStringLiteral("Mirelant Help"), mHomePage});
    // The entries of the manual's own contents list, in its order.
    const QString home = readPage(mHomePage.toLocalFile());
    const qsizetype list = home.indexOf(QLatin1String("<ul>"));
    static const QRegularExpression entry(QStringLiteral("<li>\\s*<a href=\"([^\"#?]+)\">([^<]+)</a>"));
    auto it = entry.globalMatch(home, list < 0 ? 0 : list);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Resolving against the home page puts relative hrefs in the Help folder.
        const QUrl url = mHomePage.resolved(QUrl(match.captured(1)));
        if (QFileInfo::exists(url.toLocalFile()))
            mContents.append({match.captured(2).trimmed(), url});
    }
    for (const Page &page : std::as_const(mContents)) {
        auto *item = new QListWidgetItem(page.title, mContentsList);
        item->setData(UrlRole, page.url);
    }
}

// Web addresses and missing files return false without showing anything; followLink relies on this
// to fall back to the desktop browser. For the page already shown, only the anchor is scrolled to,
// so there is no reload and no new history entry.
bool HelpWindow::showPage(const QUrl &page)
{
    if (!page.isLocalFile() || !QFileInfo::exists(page.toLocalFile()))
        return false;
    if (mBrowser->source().adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment)) {
        if (page.hasFragment())
            mBrowser->scrollToAnchor(page.fragment());
    } else {
        mBrowser->setSource(page);
    }
    // This must come before show(), because setParent hides the widget and show() brings it back
    // under the dialog.
    followModalDialog();
    show();
    raise();
    activateWindow();
    return true;
}

// Stops when there is no modal widget, when this window is the modal or already its child, or when
// this window is an ancestor of the modal; reparenting in that last case would make a loop. Only a
// QDialog offers finished to hand the window back, so other modal widgets are left alone. Keeping
// Qt::Window makes the window a separate top-level window above the dialog rather than embedded in
// it.
void HelpWindow::followModalDialog()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == this || parentWidget() == modal)
        return;
    for (const QWidget *w = modal; w; w = w->parentWidget()) {
        if (w == this)
            return;
    }
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog)
        return;
    setParent(dialog, windowFlags() | Qt::Window);
    // Disconnecting first means each dialog gives the window back only once. Visibility is saved
    // because setParent(nullptr) hides the window.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        disconnect(dialog, nullptr, this, nullptr);
        const bool visible = isVisible();
        setParent(nullptr, windowFlags() | Qt::Window);
        if (visible)
            show();
    });
}

// Help addresses carry their topic in a query, which ResolveHelpPage turns into a manual page
// file.
bool HelpWindow::showHelpURL(const QString &url)
{
    return showPage(HelpMenuFunctions::ResolveHelpPage(url));
}

// Relative links resolve against the current page. A target that is neither a web link nor an
// existing local page, such as a missing file, goes to OpenWebPage, which tells the user when it
// cannot be opened.
void HelpWindow::followLink(const QUrl &link)
{
    const QUrl target = mBrowser->source().resolved(link);
    if (isWebLink(target)) {
        HelpMenuFunctions::OpenWebPage(this, target.toString());
        return;
    }
    if (!showPage(target))
        HelpMenuFunctions::OpenWebPage(this, target.toString());
}

// Every page is read and parsed again on each call; nothing is cached. Example: "history graph"
// matches a page that holds both words anywhere, in any order and as substrings, so "graph" also
// matches "graphs". A blank query gives no pages.
QList<HelpWindow::Page> HelpWindow::search(const QString &query) const
{
    const QStringList words = query.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<Page> found;
    if (words.isEmpty())
        return found;
    for (const Page &page : mContents) {
        const QString text = pageText(page.url);
        const bool all = std::all_of(words.cbegin(), words.cend(), [&text](const QString &word) {
            return text.contains(word, Qt::CaseInsensitive);
        });
        if (all)
            found.append(page);
    }
    return found;
}

void HelpWindow::runSearch()
{
    mSearchResults->clear();
    const QList<Page> found = search(mSearchField->text());
    for (const Page &page : found) {
        auto *item = new QListWidgetItem(page.title, mSearchResults);
        item->setData(UrlRole, page.url);
    }
    // A non-blank query with no hits gets a placeholder row that cannot be selected or enabled and
    // carries no URL. A blank query leaves the list empty.
    if (found.isEmpty() && !mSearchField->text().trimmed().isEmpty()) {
        auto *item = new QListWidgetItem(QStringLiteral("No page holds these words."), mSearchResults);
        item->setFlags(Qt::NoItemFlags);
    }
}

void HelpWindow::updateNavigation()
{
    mBack->setEnabled(mBrowser->isBackwardAvailable());
    mForward->setEnabled(mBrowser->isForwardAvailable());
}

// The help context id, searched up the parent chain, comes before any object name. Only 3000 is
// known; any other id falls through to the name table. After that, the nearest ancestor with a
// listed name decides. Example: the "Output" editor inside a ToolsWindow gives tools.htm, and an
// unlisted window with no listed ancestor gives default.htm.
QString HelpWindow::pageForWindow(const QWidget *window)
{
    // Windows that carry a help context id: the main window and the custom
    // period dialog share 3000, the page that introduces the program.
    for (const QWidget *w = window; w; w = w->parentWidget()) {
        const QVariant context = w->property("HelpContextID");
        if (context.isValid() && context.toInt() == 3000)
            return QStringLiteral("mirelant.htm");
    }
    struct Topic
    {
        const char *window;
        const char *page;
    };
    static const Topic topics[] = {
        {"MainForm", "mirelant.htm"},        {"AddDeviceForm", "adding.htm"},
        {"EditDeviceForm", "details.htm"},   {"SettingsForm", "settings.htm"},
        {"CPUGraphForm", "graphs.htm"},      {"CustomPeriodForm", "mirelant.htm"},
        {"CiscoProcsForm", "drilldown.htm"}, {"WinProcsForm", "drilldown.htm"},
        {"WinGenericForm", "drilldown.htm"}, {"ToolsWindow", "tools.htm"},
        {"HelpWindow", "default.htm"},       {"CredentialProfileDialog", "snmpv3.htm"},
    };
    for (const QWidget *w = window; w; w = w->parentWidget()) {
        for (const Topic &topic : topics) {
            if (w->objectName() == QLatin1String(topic.window))
                return QLatin1String(topic.page);
        }
    }
    return QStringLiteral("default.htm");
}

// A second call installs no second filter. A call before the QApplication exists does nothing. The
// filter belongs to the application object.
void HelpWindow::installContextHelp()
{
    static QPointer<ContextHelpFilter> filter;
    if (!filter && qApp) {
        filter = new ContextHelpFilter(qApp);
        qApp->installEventFilter(filter);
    }
}
