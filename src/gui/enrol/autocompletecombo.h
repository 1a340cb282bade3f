#pragma once

#include <QComboBox>
#include <QStringList>

// An editable combo box that completes what the user types from a list and
// remembers entries between runs, per user.
//
// The remembered entries live in a settings file of their own, readable by the
// user only, because what is remembered (community strings) opens devices.
// Entries added with remember false (for example the communities of the
// monitored devices, which the database keeps anyway) are offered but not saved.
class AutoCompleteCombo : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int MaximumRemembered = 25;

    explicit AutoCompleteCombo(QWidget *parent = nullptr);

    // Names the store: `storeName` (the program) and `listName` (what the list holds).
    void setStore(const QString &storeName, const QString &listName);
    // Replaces the list by the remembered entries.
    void Load();
    // Writes the remembered entries.
    void Save() const;
    // Offers `text` (once; empty text is ignored). A remembered entry moves to the front.
    void AddItem(const QString &text, bool remember = true);

    QStringList remembered() const { return mRemembered; }
    // Path of the file the entries are kept in.
    QString storeFile() const;

private:
    QString mStoreName;
    QString mListName;
    QStringList mRemembered;
};
