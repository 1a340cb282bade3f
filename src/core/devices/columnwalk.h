#pragma once

#include "core/network/snmpcontrol.h"
#include "core/network/snmpvalue.h"

#include <QMap>
#include <QString>

// The rows of one table column, gathered from GetBulk answers: start() with
// the column, send a GetBulk of next() for BulkRows objects, give each
// answer to take() and ask again from next() until take() says the column
// has ended. Rows are kept by their index (the part after the column), in
// the agent's order; a column that never ends stops after MaxRows.
class ColumnWalk
{
public:
    static constexpr int BulkRows = 16;
    static constexpr qsizetype MaxRows = 4096;

    void start(const QString &column)
    {
        mColumn = column;
        mNext = column;
        mRows.clear();
    }
    const QString &column() const { return mColumn; }
    // Where the next GetBulk starts.
    const QString &next() const { return mNext; }
    // Takes one answer; true while the column goes on.
    bool take(const QList<SnmpControl::VarBind> &bindings);
    const QMap<QString, SnmpValue> &rows() const { return mRows; }

    // An answered value as a number where its type is one, else as text
    // (read by its leading number) or as no number at all.
    static SnmpValue valueOf(const SnmpControl::VarBind &binding);

private:
    QString mColumn;
    QString mNext;
    QMap<QString, SnmpValue> mRows;
};
