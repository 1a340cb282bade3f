#include "gui/mainwindow/devicegriddelegate.h"

#include "core/common/ipfunctions.h"
#include "gui/mainwindow/devicegridmodel.h"
#include "gui/mainwindow/gridcolumns.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace {
const char *const kAddressEditor = "mirelantAddressEditor";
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

bool DeviceGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && editor->property(kAddressEditor).toBool()) {
        if (mShowingMessage && (event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress))
            return true;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const bool commits =
                key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
            if (commits && !acceptAddress(editor))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the editor commits too: refuse a wrong address the same way.
            if (!editor->isActiveWindow() || editor->isAncestorOf(QApplication::focusWidget()))
                return QStyledItemDelegate::eventFilter(object, event);
            if (!acceptAddress(editor))
                return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
