#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The Help menus, the about box, the tip of the day and the web pages.
//
// Help pages are addressed as file URLs with a context and a topic, built from
// the "HelpDirectory" value of the current user's Kitwell key, or from the
// program's shipped Help folder when that value is empty.
namespace HelpMenuFunctions {

inline constexpr const char *HelpContext = "KitwellDoc";
inline constexpr const char *ContentsTopic = "KitwellPHIntroducingTools";
inline constexpr const char *ProgramTopic = "KitwellPHNetworkMonitoringToolsMirelant";
inline constexpr const char *GraphTopic = "KitwellPHMirelantHistoryGraphs";

// The "HelpDirectory" value (empty when not set) and its writer.
QString HelpDirectory();
void SetHelpDirectory(const QString &directory);

// "file://" + folder + separator + "default.htm?context=" + context + "&topic=" + topic.
// Without a HelpDirectory value the folder is the shipped Help folder beside the program.
QString BuildHelpURL(const QString &context, const QString &topic);

// The page a help URL leads to: desktop URL handlers drop the query of a file
// URL, so the topic is turned into the manual page it names here. Other URLs
// come back unchanged.
QUrl ResolveHelpPage(const QString &url);

// Addresses of the maker's web pages.
QString UpdatesPageURL();
QString FAQPageURL();
QString FeedbackPageURL();

void ShowHelpContents();
void ShowProgramHelp();
// The manual's page on the history graphs.
void ShowGraphHelp();
void ShowUpdatesPage();
void ShowDocumentationPage();
void ShowFAQPage();
void ShowFeedbackPage();

// Opens a page: a page on this machine (the manual) in the program's help
// window, a web address through the desktop's URL handler. On failure tells the
// user ("Web Page not Opened", or that no web browser is available) and
// returns false; a URL handler that fails after it started is reported when it ends.
bool OpenWebPage(QWidget *owner, const QString &url);

// Shows the about box; an empty `versionText` gives "Mirelant Version x.y.z".
void ShowAbout(QWidget *owner, const QString &versionText);

// The tip-of-the-day switch ("ToolTips" under Tessaly 2003\Common, default on).
bool TipsEnabled();
void SetTipsEnabled(bool enabled);
// Shows a tip of the section unless tips are switched off and `force` is false.
// Every failure is silent.
void ShowTipOfTheDay(const QString &section, bool force);

// Test hooks: how pages are opened and how messages reach the user.
using UrlOpener = std::function<bool(const QUrl &url)>;
void setUrlOpener(UrlOpener opener);
using MessageSink = std::function<void(const QString &title, const QString &text)>;
void setMessageSink(MessageSink sink);

} // namespace HelpMenuFunctions
