#include "gui/mainwindow/devicegriddelegate.h"

#include "core/common/ipfunctions.h"
#include "gui/common/gridcolumns.h"
#include "gui/mainwindow/devicegridmodel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace {
const char *const kAddressEditor = "mirelantAddressEditor";
// Set on an editor once the user pressed Enter in it.
const char *const kConfirmed = "mirelantConfirmed";
}

DeviceGridDelegate::DeviceGridDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void DeviceGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant picture = index.data(DeviceGridModel::PictureRole);
    const QVariant bar = index.data(DeviceGridModel::BarRole);
    if (!picture.isValid() && !bar.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    opt.text.clear();
    opt.icon = QIcon();
    // Background, selection and focus first, as for any cell.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    if (picture.isValid()) {
        const QPixmap pixmap = picture.value<QPixmap>();
        const QSize size = pixmap.deviceIndependentSize().toSize();
        const QRect target = QStyle::alignedRect(opt.direction, Qt::AlignCenter, size, opt.rect);
        painter->drawPixmap(target, pixmap);
    } else {
        const int percent = std::clamp(bar.toInt(), -1, 100);
        const QRect area = opt.rect.adjusted(1, 1, -1, -1);
        if (percent > 0) {
            QRect filled = area;
            filled.setWidth(area.width() * percent / 100);
            painter->fillRect(filled, barColour());
        }
        painter->setPen(QColor(160, 160, 160));
        painter->drawRect(area.adjusted(0, 0, -1, -1));
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(foreground.isValid() ? foreground.value<QColor>() : opt.palette.color(QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(area, Qt::AlignCenter, text);
    }
    painter->restore();
}

QWidget *DeviceGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    const int id = index.model()->headerData(index.column(), Qt::Horizontal, DeviceGridModel::ColumnIdRole).toInt();
    if (editor && id == GridColumns::IPAddress) {
        editor->setProperty(kAddressEditor, true);
        editor->setObjectName(QStringLiteral("AddressEditor"));
    }
    return editor;
}

bool DeviceGridDelegate::acceptAddress(QWidget *editor)
{
    QPointer<QLineEdit> line = qobject_cast<QLineEdit *>(editor);
    if (!line || IsValidIPAddress(line->text()))
        return true;
    mShowingMessage = true;
    if (mInvalidAddress)
        mInvalidAddress(line->text());
    mShowingMessage = false;
    // While the message was up the row may have gone (its device removed, the
    // grid rebuilt), and the editor with it.
    if (line)
        line->setFocus();
    return false;
}

void DeviceGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A row update while the user types must not throw the typing away.
    if (auto *line = qobject_cast<QLineEdit *>(editor); line && line->isModified())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

void DeviceGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The view also commits when the current cell moves; only Enter counts.
    if (editor->property(kConfirmed).toBool())
        QStyledItemDelegate::setModelData(editor, model, index);
}

bool DeviceGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    if (mShowingMessage && (event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress))
        return true;
    // Every grid edit reaches the device (an SNMP set, a new address or
    // community): only Enter commits it. Tab, Escape and a click elsewhere
    // throw the typing away, so a stray key never rewrites a device.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (editor->property(kAddressEditor).toBool() && !acceptAddress(editor))
                return true;
            editor->setProperty(kConfirmed, true);
            return QStyledItemDelegate::eventFilter(object, event);
        }
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Focus that moves inside the editor, or away with the whole window,
        // leaves the edit open.
        if (!editor->isActiveWindow() || editor->isAncestorOf(QApplication::focusWidget()))
            return false;
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
