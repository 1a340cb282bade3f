/*
 * Asks for the address of a server database and keeps the dialog open until that address passes
 * the checks. The constructor fills the field with the given address. accept() tests the trimmed
 * text with DatabaseName::isServer and then DatabaseName::check. On an error it shows the reason
 * in red below the field instead of closing. Callers read the trimmed text through address() once
 * the dialog was accepted.
 */
#include "gui/mainwindow/serverdatabasedialog.h"

#include "core/storage/databasename.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

ServerDatabaseDialog::ServerDatabaseDialog(const QString &address, QWidget *parent)
    : QDialog(parent)
    , mAddress(new QLineEdit(this))
    , mMessage(new QLabel(this))
{
    setObjectName(QStringLiteral("ServerDatabaseDialog"));
    setWindowTitle(QStringLiteral("Connect to a Server"));
    mAddress->setObjectName(QStringLiteral("ServerAddress"));
    mAddress->setPlaceholderText(QStringLiteral("postgresql://user@host/database"));
    mAddress->setText(address);
    mAddress->setMinimumWidth(360);
    mMessage->setObjectName(QStringLiteral("ServerMessage"));
    mMessage->setWordWrap(true);
    mMessage->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // The message label stays hidden until accept() finds an error, so a dialog that was never
    // checked shows no empty red line.
    mMessage->hide();

    auto *hint = new QLabel(QStringLiteral("The address of a statistics database on a PostgreSQL server, for example "
                                           "postgresql://monitor@dbhost/mirelant?sslmode=require. The password is "
                                           "read from ~/.pgpass (or the file PGPASSFILE names) or a service file; "
                                           "it is never part of the address."),
                            this);
    hint->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Address:"), mAddress);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Connect"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(mMessage);
    layout->addWidget(buttons);
}

QString ServerDatabaseDialog::address() const
{
    // Trimmed, so spaces pasted along with an address neither fail the checks nor reach the
    // caller.
    return mAddress->text().trimmed();
}

void ServerDatabaseDialog::accept()
{
    const QString text = address();
    QString error;
    if (!DatabaseName::isServer(text))
        error = QStringLiteral("The address must start with postgresql:// (a database file is opened with Open).");
    else
        DatabaseName::check(text, &error);
    if (!error.isEmpty()) {
        // A password typed into the address does not stay on the screen.
        if (DatabaseName::shown(text) != text)
            mAddress->setText(DatabaseName::shown(text));
        mMessage->setText(error);
        mMessage->show();
        // The dialog grows with the message instead of squeezing the wrapped
        // hint above it.
        layout()->activate();
        // totalHeightForWidth gives the height that the wrapped labels need at the current width.
        // max keeps a dialog the user already made taller from shrinking.
        resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
        mAddress->setFocus();
        // Returning without QDialog::accept keeps the dialog open so the user can correct the
        // address and try again.
        return;
    }
    QDialog::accept();
}
