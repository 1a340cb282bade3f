#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <vector>

class AlertEvaluator;
class NetDevice;
class QPixmap;

// Pictures the grid shows: "Up", "Down", "Unknown" and the vendor icons.
class GridPictures
{
public:
    virtual ~GridPictures() = default;
    // Key of the vendor icon for an object identifier ("Unknown" when none).
    virtual QString vendorIconKey(const QString &sysObjectID) = 0;
    virtual QPixmap picture(const QString &key) const = 0;
};

// The device grid's data: one row per device, one column per column id of the
// Columns option. A row keeps what was last written into its cells (text,
// colour, picture, bar and sort key), as a grid control would; rows are
// rewritten only by FillDeviceRow, so a sort is never undone by an update.
// A device's row is found through an id-to-row index, never by scanning.
// A rewritten row reads anew at once; views hear of the rows rewritten in one
// pass of the event loop together, one dataChanged per run of neighbouring
// rows, when the pass ends (or at flushChangedRows).
class DeviceGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        SortKeyRole = Qt::UserRole + 1, // the cell's sort key (number or text)
        BarRole,                        // percent of the load bar, or invalid when the cell has none
        PictureRole,                    // QPixmap shown centred, no text
        ColumnIdRole,                   // column id (in headerData, horizontal)
        RowKeyRole,                     // device ID of the row (in headerData, vertical)
    };

    explicit DeviceGridModel(GridPictures &pictures, QObject *parent = nullptr);
    ~DeviceGridModel() override;

    // Rebuilds the columns from ids; every device row goes.
    void setColumns(const QList<int> &ids);
    const QList<int> &columnIds() const { return mColumnIds; }
    int columnId(int column) const;
    int indexOfColumnId(int id) const;

    // The alerts the alert column and the row colours show (none: no alerts).
    void setAlerts(const AlertEvaluator *alerts) { mAlerts = alerts; }

    // Removes every device row.
    void clearRows();
    // Writes the rows of many devices at once (one insertion for the new ones).
    void fillDevices(const QList<NetDevice *> &devices);
    // Row of the device, appending an empty one when there is none.
    int FindDeviceRow(const NetDevice &device);
    // Writes every cell of the device's row (appended at the bottom when new).
    void FillDeviceRow(const NetDevice &device);
    // Tells the views now of the rows rewritten since the last time.
    void flushChangedRows();
    // Removes the device's row; nothing when it has none.
    void removeDeviceRow(qint32 id);
    // Removes the rows of all these devices in one pass.
    void removeDeviceRows(const QSet<qint32> &ids);

    // Row of a device ID, or -1.
    int rowOf(qint32 id) const { return mRowOfKey.value(id, -1); }
    qint32 rowKey(int row) const;
    // Number of line breaks in the description cell of a row (0 when none shown).
    int descriptionLineBreaks(int row) const;

    // Sorts the rows by the cells' sort keys of `column`; with `order` 1 the
    // largest key goes to the top, with -1 the smallest.
    void sortByKeys(int column, int order);
    // Sorts the rows by the cells' texts (numbers in numeric order).
    void sortByText(int column, Qt::SortOrder order);

    // Number of carriage returns in a text (line feeds when it has no carriage return).
    static int CountLineBreaks(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The user finished editing a cell of a device row.
    void cellEdited(qint32 rowKey, int columnId, const QString &text);

private:
    struct Cell
    {
        QString text;
        QVariant sortKey;
        QString picture;
        QColor colour;
        qint16 bar = -2; // -2: no bar; -1: empty bar; 0..100 filled
    };
    struct Row
    {
        qint32 key = 0;
        int lineBreaks = 0;
        QVariant background; // the alert's row colour
        std::vector<Cell> cells;
    };

    void writeRow(Row &row, const NetDevice &device);
    void markChanged(int row);
    void rebuildIndex();
    template <typename Less>
    void reorder(Less less);

    GridPictures &mPictures;
    const AlertEvaluator *mAlerts = nullptr;
    QList<int> mColumnIds;
    std::vector<Row> mRows;
    QHash<qint32, int> mRowOfKey;
    // Rows rewritten and not yet announced, by device ID (rows may move or go
    // meanwhile: a sort, a removal).
    std::vector<qint32> mChangedKeys;
    bool mFlushQueued = false;
};
