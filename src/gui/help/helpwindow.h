#pragma once

#include <QList>
#include <QMainWindow>
#include <QUrl>

class QAction;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QWidget;

// Mirelant's own help window: the HTML manual that ships with the program,
// shown in a QTextBrowser, with the manual's contents, back and forward, and a
// search through every page. No outside program is needed to read the manual;
// only links to the web leave the window, through the desktop's browser.
//
// One window serves the whole program (instance()); help commands and F1 bring
// it up on their page. installContextHelp makes F1 open the page that belongs
// to the window that has the focus.
class HelpWindow : public QMainWindow
{
    Q_OBJECT

public:
    // A page of the manual: its title and its file.
    struct Page
    {
        QString title;
        QUrl url;
    };

    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    // The one help window, created on first use.
    static HelpWindow *instance();

    // Shows a page of the manual (a local file, with or without an anchor)
    // and brings the window up. False when the page does not exist.
    bool showPage(const QUrl &page);
    // Shows the page a help address (BuildHelpURL's form) leads to.
    bool showHelpURL(const QString &url);

    // The manual's contents, in the order of its contents page.
    QList<Page> contents() const { return mContents; }
    // Pages whose text holds every word of `query` (case does not matter), in
    // contents order.
    QList<Page> search(const QString &query) const;

    QTextBrowser *browser() const { return mBrowser; }
    QListWidget *contentsList() const { return mContentsList; }
    QLineEdit *searchField() const { return mSearchField; }
    QListWidget *searchResults() const { return mSearchResults; }

    // The manual page of a window of the program (by its help context id or
    // its kind), for F1.
    static QString pageForWindow(const QWidget *window);
    // Makes F1 open the help page of the window that has the focus, in every
    // window of the program.
    static void installContextHelp();

private:
    // While a modal dialog is open, the help window lives under it, so that it
    // can be read and clicked (a modal dialog blocks every other window); it
    // becomes a window of its own again when the dialog ends.
    void followModalDialog();
    void loadContents();
    void followLink(const QUrl &link);
    void runSearch();
    void updateNavigation();

    QTextBrowser *mBrowser;
    QListWidget *mContentsList;
    QLineEdit *mSearchField;
    QListWidget *mSearchResults;
    QAction *mBack;
    QAction *mForward;
    QAction *mHome;
    QUrl mHomePage;
    QList<Page> mContents;
};
