#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// File › Open's "Connect to a server": asks for the postgresql:// address of
// a statistics database on a server. The address is checked before the
// dialog closes: one that is not a server address, holds a password or an
// option Mirelant does not pass on is refused in the dialog with its reason,
// and the user can mend it. The password itself comes from libpq's password
// file (~/.pgpass or PGPASSFILE) or a service file, never from this dialog.
class ServerDatabaseDialog : public QDialog
{
    Q_OBJECT

public:
    // `address` fills the field (the server database last used, if any).
    explicit ServerDatabaseDialog(const QString &address, QWidget *parent = nullptr);

    // The accepted address.
    QString address() const;

    void accept() override;

private:
    QLineEdit *mAddress;
    QLabel *mMessage;
};
