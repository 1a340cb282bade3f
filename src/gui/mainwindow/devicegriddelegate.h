#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Draws the device grid's special cells: pictures centred without text, and
// load bars filled from the left in light green under the load text. Edits
// commit on Enter only; for the address column Enter refuses text that is not
// a dotted IPv4 address and the editor stays open.
class DeviceGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DeviceGridDelegate(QObject *parent = nullptr);

    // Called with the refused text when an address edit does not validate.
    void setInvalidAddressHandler(std::function<void(const QString &)> handler)
    {
        mInvalidAddress = std::move(handler);
    }

    static QColor barColour() { return {128, 255, 128}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    bool acceptAddress(QWidget *editor);

    std::function<void(const QString &)> mInvalidAddress;
    bool mShowingMessage = false;
};
