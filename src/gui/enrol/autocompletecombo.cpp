/*
 * An editable combo box that offers texts remembered in an INI file in the user's settings, under
 * the key given by setStore. Load reads that list into the items. AddItem puts a text at the front
 * of the remembered list, capped at MaximumRemembered, or only into the items. Save writes the
 * remembered list back. Without a store name and a list name, Load and Save do nothing.
 */
#include "gui/enrol/autocompletecombo.h"

#include <QCompleter>
#include <QFile>
#include <QSettings>

namespace {

QSettings::Format storeFormat()
{
    return QSettings::IniFormat;
}

} // namespace

AutoCompleteCombo::AutoCompleteCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // The combo does not add typed text itself; only AddItem adds items.
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(false);
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);
}

void AutoCompleteCombo::setStore(const QString &storeName, const QString &listName)
{
    mStoreName = storeName;
    mListName = listName;
}

QString AutoCompleteCombo::storeFile() const
{
    return QSettings(storeFormat(), QSettings::UserScope, mStoreName, QStringLiteral("AutoComplete")).fileName();
}

void AutoCompleteCombo::Load()
{
    if (mStoreName.isEmpty() || mListName.isEmpty())
        return;
    const QString typed = currentText();
    const QSettings store(storeFormat(), QSettings::UserScope, mStoreName, QStringLiteral("AutoComplete"));
    mRemembered = store.value(mListName).toStringList();
    // Empty and repeated entries of the stored list are dropped before they become items.
    mRemembered.removeAll(QString());
    mRemembered.removeDuplicates();
    clear();
    addItems(mRemembered);
    // clear also wipes the edit text, so what was typed is put back.
    setEditText(typed);
}

void AutoCompleteCombo::Save() const
{
    if (mStoreName.isEmpty() || mListName.isEmpty())
        return;
    {
        QSettings store(storeFormat(), QSettings::UserScope, mStoreName, QStringLiteral("AutoComplete"));
        store.setValue(mListName, mRemembered);
        store.sync();
    }
    // The file is made readable and writable by its owner only, since it holds communities.
    QFile::setPermissions(storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void AutoCompleteCombo::AddItem(const QString &text, bool remember)
{
    if (text.isEmpty())
        return;
    if (remember) {
        // An existing text is moved to the front; with the list at the cap, a new text drops the
        // oldest one.
        mRemembered.removeAll(text);
        mRemembered.prepend(text);
        while (mRemembered.size() > MaximumRemembered)
            mRemembered.removeLast();
    }
    // Items are compared case-sensitively, so "Public" and "public" are separate entries.
    if (findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        const QString typed = currentText();
        addItem(text);
        setEditText(typed);
    }
}
