#include "gui/views/mibtablecontrol.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <numeric>
#include <map>

namespace {

enum class Syntax { Text, Integer, Unsigned, Enum, DateAndTime, Oid };

struct EnumValue {
    int number;
    const char *name;
};

struct MibObject {
    const char *module;
    const char *name;
    const char *oid; // column identifier, without the row index
    Syntax syntax;
    std::initializer_list<EnumValue> values;
};

// Every object the drill-down windows ask for, with its syntax.
const MibObject MibObjects[] = {
    // CISCO-PROCESS-MIB cpmProcessTable and cpmProcessExtTable
    {"CISCO-PROCESS-MIB", "cpmProcessPID", "1.3.6.1.4.1.9.9.109.1.2.1.1.1", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessName", "1.3.6.1.4.1.9.9.109.1.2.1.1.2", Syntax::Text, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessuSecs", "1.3.6.1.4.1.9.9.109.1.2.1.1.4", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessTimeCreated", "1.3.6.1.4.1.9.9.109.1.2.1.1.5", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessAverageUSecs", "1.3.6.1.4.1.9.9.109.1.2.1.1.6", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemAllocated", "1.3.6.1.4.1.9.9.109.1.2.2.1.1", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemFreed", "1.3.6.1.4.1.9.9.109.1.2.2.1.2", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtInvoked", "1.3.6.1.4.1.9.9.109.1.2.2.1.3", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtRuntime", "1.3.6.1.4.1.9.9.109.1.2.2.1.4", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5Sec", "1.3.6.1.4.1.9.9.109.1.2.2.1.5", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil1Min", "1.3.6.1.4.1.9.9.109.1.2.2.1.6", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5Min", "1.3.6.1.4.1.9.9.109.1.2.2.1.7", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtPriority", "1.3.6.1.4.1.9.9.109.1.2.2.1.8", Syntax::Enum,
     {{0, "notAssigned"}, {1, "critical"}, {2, "high"}, {3, "normal"}, {4, "low"}}},
    // HOST-RESOURCES-MIB hrProcessorTable
    {"HOST-RESOURCES-MIB", "hrProcessorFrwID", "1.3.6.1.2.1.25.3.3.1.1", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrProcessorLoad", "1.3.6.1.2.1.25.3.3.1.2", Syntax::Integer, {}},
    // hrSWRunTable
    {"HOST-RESOURCES-MIB", "hrSWRunIndex", "1.3.6.1.2.1.25.4.2.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunName", "1.3.6.1.2.1.25.4.2.1.2", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunID", "1.3.6.1.2.1.25.4.2.1.3", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunPath", "1.3.6.1.2.1.25.4.2.1.4", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunParameters", "1.3.6.1.2.1.25.4.2.1.5", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunType", "1.3.6.1.2.1.25.4.2.1.6", Syntax::Enum,
     {{1, "unknown"}, {2, "operatingSystem"}, {3, "deviceDriver"}, {4, "application"}}},
    {"HOST-RESOURCES-MIB", "hrSWRunStatus", "1.3.6.1.2.1.25.4.2.1.7", Syntax::Enum,
     {{1, "running"}, {2, "runnable"}, {3, "notRunnable"}, {4, "invalid"}}},
    // hrSWRunPerfTable
    {"HOST-RESOURCES-MIB", "hrSWRunPerfCPU", "1.3.6.1.2.1.25.5.1.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunPerfMem", "1.3.6.1.2.1.25.5.1.1.2", Syntax::Integer, {}},
    // hrSWInstalledTable
    {"HOST-RESOURCES-MIB", "hrSWInstalledIndex", "1.3.6.1.2.1.25.6.3.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledName", "1.3.6.1.2.1.25.6.3.1.2", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledID", "1.3.6.1.2.1.25.6.3.1.3", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledType", "1.3.6.1.2.1.25.6.3.1.4", Syntax::Enum,
     {{1, "unknown"}, {2, "operatingSystem"}, {3, "deviceDriver"}, {4, "application"}}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledDate", "1.3.6.1.2.1.25.6.3.1.5", Syntax::DateAndTime, {}},
    // LanMgr-Mib-II-MIB svSvcTable
    {"LanMgr-Mib-II-MIB", "svSvcName", "1.3.6.1.4.1.77.1.2.3.1.1", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSvcInstalledState", "1.3.6.1.4.1.77.1.2.3.1.2", Syntax::Enum,
     {{1, "uninstalled"}, {2, "install-pending"}, {3, "uninstall-pending"}, {4, "installed"}}},
    {"LanMgr-Mib-II-MIB", "svSvcOperatingState", "1.3.6.1.4.1.77.1.2.3.1.3", Syntax::Enum,
     {{1, "active"}, {2, "continue-pending"}, {3, "pause-pending"}, {4, "paused"}}},
    {"LanMgr-Mib-II-MIB", "svSvcCanBeUninstalled", "1.3.6.1.4.1.77.1.2.3.1.4", Syntax::Enum,
     {{1, "cannot-be-uninstalled"}, {2, "can-be-uninstalled"}}},
    {"LanMgr-Mib-II-MIB", "svSvcCanBePaused", "1.3.6.1.4.1.77.1.2.3.1.5", Syntax::Enum,
     {{1, "cannot-be-paused"}, {2, "can-be-paused"}}},
    // svSessionTable
    {"LanMgr-Mib-II-MIB", "svSesClientName", "1.3.6.1.4.1.77.1.2.20.1.1", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSesUserName", "1.3.6.1.4.1.77.1.2.20.1.2", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSesNumConns", "1.3.6.1.4.1.77.1.2.20.1.3", Syntax::Integer, {}},
    {"LanMgr-Mib-II-MIB", "svSesNumOpens", "1.3.6.1.4.1.77.1.2.20.1.4", Syntax::Integer, {}},
    {"LanMgr-Mib-II-MIB", "svSesTime", "1.3.6.1.4.1.77.1.2.20.1.5", Syntax::Unsigned, {}},
    {"LanMgr-Mib-II-MIB", "svSesIdleTime", "1.3.6.1.4.1.77.1.2.20.1.6", Syntax::Unsigned, {}},
    {"LanMgr-Mib-II-MIB", "svSesClientType", "1.3.6.1.4.1.77.1.2.20.1.7", Syntax::Enum,
     {{1, "other"}, {2, "dos-lm"}, {3, "dos-lm-2"}, {4, "os2-lm-1"}, {5, "os2-lm-2"}, {6, "dos-lm-2-1"},
      {7, "os2-lm-2-1"}, {8, "afp-1-1"}, {9, "afp-2-0"}, {10, "nt-3-1"}}},
    {"LanMgr-Mib-II-MIB", "svSesState", "1.3.6.1.4.1.77.1.2.20.1.8", Syntax::Enum, {{1, "active"}, {2, "deleted"}}},
};

const MibObject *findObject(const QString &module, const QString &name)
{
    for (const MibObject &o : MibObjects)
        if (name == QLatin1String(o.name) && module.compare(QLatin1String(o.module), Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

// Compares dotted identifiers numerically ("1.10" after "1.9").
int compareOids(const QString &a, const QString &b)
{
    const auto pa = QStringView(a).split(QLatin1Char('.'));
    const auto pb = QStringView(b).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        const qulonglong x = pa[i].toULongLong();
        const qulonglong y = pb[i].toULongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

// DateAndTime (RFC 2579): 8 or 11 octets; some agents send it as text already
// ("2013-1-26,1:9:28.0"). Both come out as "yyyy-MM-dd hh:mm:ss".
QString dateText(const QByteArray &raw, const QString &fallback)
{
    QDate date;
    QTime time;
    if (raw.size() == 8 || raw.size() == 11) {
        const auto *b = reinterpret_cast<const unsigned char *>(raw.constData());
        date = QDate((b[0] << 8) | b[1], b[2], b[3]);
        time = QTime(b[4], b[5], b[6]);
    }
    if (!date.isValid() || !time.isValid()) {
        static const QRegularExpression text(
            QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2}),(\\d{1,2}):(\\d{1,2}):(\\d{1,2})"));
        const auto m = text.match(fallback);
        if (!m.hasMatch())
            return fallback;
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid())
            return fallback;
    }
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

Qt::Alignment toQt(int code, bool numeric)
{
    switch (code) {
    case MibTableControl::AlignLeftTop: return Qt::AlignLeft | Qt::AlignTop;
    case MibTableControl::AlignLeftCenter: return Qt::AlignLeft | Qt::AlignVCenter;
    case MibTableControl::AlignLeftBottom: return Qt::AlignLeft | Qt::AlignBottom;
    case MibTableControl::AlignCenterTop: return Qt::AlignHCenter | Qt::AlignTop;
    case MibTableControl::AlignCenterCenter: return Qt::AlignCenter;
    case MibTableControl::AlignCenterBottom: return Qt::AlignHCenter | Qt::AlignBottom;
    case MibTableControl::AlignRightTop: return Qt::AlignRight | Qt::AlignTop;
    case MibTableControl::AlignRightCenter: return Qt::AlignRight | Qt::AlignVCenter;
    case MibTableControl::AlignRightBottom: return Qt::AlignRight | Qt::AlignBottom;
    default: return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
}

constexpr int FloodRole = Qt::UserRole + 1;
constexpr int FloodColorRole = Qt::UserRole + 2;
constexpr int RawRole = Qt::UserRole;
constexpr int BulkRepetitions = 25;

} // namespace

// One column being read.
struct MibTableControl::Walk {
    int columnId = 0;
    const MibObject *object = nullptr;
    QString base;
    QString next;
    bool done = false;
    int count = 0;
    std::map<QString, SnmpControl::VarBind, bool (*)(const QString &, const QString &)> rows{
        [](const QString &a, const QString &b) { return compareOids(a, b) < 0; }};
};

// The grid as seen by the view: grid row r + 1 is view row r; row 0 is the header.
class MibTableControl::Model : public QAbstractTableModel
{
public:
    explicit Model(MibTableControl *owner)
        : QAbstractTableModel(owner)
        , c(owner)
    {
    }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : std::max(0, c->Rows() - 1); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : c->Cols(); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const GridCell &cell = c->mCells[index.row() + 1][index.column()];
        switch (role) {
        case Qt::DisplayRole:
            return cell.text;
        case RawRole:
            return cell.raw;
        case Qt::DecorationRole:
            return cell.picture;
        case Qt::TextAlignmentRole: {
            const int code = cell.alignment >= 0 ? cell.alignment : c->mColumns[index.column()].alignment;
            bool numeric = false;
            cell.text.toDouble(&numeric);
            return QVariant::fromValue(toQt(code, numeric));
        }
        case Qt::ForegroundRole:
            return cell.foreColor.isValid() ? QVariant(cell.foreColor) : QVariant();
        case Qt::FontRole:
            if (cell.bold) {
                QFont f = c->font();
                f.setBold(true);
                return f;
            }
            return {};
        case FloodRole:
            return cell.flood;
        case FloodColorRole:
            return cell.floodColor;
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < c->Cols() && c->Rows() > 0)
            return c->mCells[0][section].text;
        if (orientation == Qt::Horizontal && role == Qt::FontRole && section < c->Cols() && c->Rows() > 0
            && c->mCells[0][section].bold) {
            QFont f = c->font();
            f.setBold(true);
            return f;
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    void changed(int row1, int col1, int row2, int col2)
    {
        if (row2 >= 1)
            Q_EMIT dataChanged(index(std::max(0, row1 - 1), col1), index(row2 - 1, col2));
        if (row1 == 0)
            Q_EMIT headerDataChanged(Qt::Horizontal, col1, col2);
    }

    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

    MibTableControl *c;
};

// Draws the flood bar behind the cell's text.
class MibTableControl::Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const double flood = index.data(FloodRole).toDouble();
        if (flood > 0) {
            const QColor color = index.data(FloodColorRole).value<QColor>();
            QRect bar = option.rect.adjusted(1, 1, -1, -1);
            bar.setWidth(int(bar.width() * std::min(flood, 100.0) / 100.0));
            painter->fillRect(bar, color.isValid() ? color : QColor(200, 200, 255));
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

MibTableControl::MibTableControl(QWidget *parent)
    : QWidget(parent)
    , mSnmp(std::make_unique<SnmpControl>())
{
    mModel = new Model(this);
    mView = new QTableView(this);
    mView->setObjectName(QStringLiteral("MibTableGrid"));
    mView->setModel(mModel);
    mView->setItemDelegate(new Delegate(mView));
    mView->verticalHeader()->hide();
    mView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    mView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mView);

    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (mSyncingSelection)
            return;
        const QModelIndexList selected = mView->selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return;
        int r1 = INT_MAX, c1 = INT_MAX, r2 = -1, c2 = -1;
        for (const QModelIndex &i : selected) {
            r1 = std::min(r1, i.row());
            c1 = std::min(c1, i.column());
            r2 = std::max(r2, i.row());
            c2 = std::max(c2, i.column());
        }
        mRow = r1 + 1;
        mCol = c1;
        mRowSel = r2 + 1;
        mColSel = c2;
    });
    connect(mSnmp.get(), &SnmpControl::BulkReply, this, &MibTableControl::onBulkReply);

    setRows(1);
    setCols(1);
    mColumns[0].object = QStringLiteral("Index");
    mCells[0][0].text = QStringLiteral("Index");
}

MibTableControl::~MibTableControl()
{
    mSnmp->CancelAll();
}

// ---- loading -----------------------------------------------------------

void MibTableControl::prepareSnmp()
{
    mSnmp->setPort(mPort);
    mSnmp->setSnmpVersion(mVersion);
    mSnmp->setTimeout(mTimeout);
    mSnmp->setRetries(mRetries);
    mSnmp->setCommunity(mCommunity);
    mSnmp->setAsync(true);
}

void MibTableControl::LoadColumns(const QString &columns)
{
    // A new load replaces whatever was going on.
    mSnmp->CancelAll();
    mWalks.clear();
    mRefreshQueue.clear();
    mRefreshColumnId = 0;
    ++mGeneration;
    mFailed = false;
    mFailureText.clear();

    mModel->beginReset();
    mCells.clear();
    mColumns.clear();
    mRowIndex.clear();
    mWidths.clear();
    ColumnInfo index;
    index.id = mNextColumnId++;
    index.object = QStringLiteral("Index");
    mColumns.append(index);
    QStringList unknown;
    const QStringList items = columns.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QString trimmed = item.trimmed();
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        const MibObject *object = colon > 0 ? findObject(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed()) : nullptr;
        if (!object) {
            unknown << trimmed;
            continue;
        }
        ColumnInfo info;
        info.id = mNextColumnId++;
        info.object = QLatin1String(object->name);
        info.definition = object;
        mColumns.append(info);
    }
    mCells.resize(1);
    mCells[0].resize(mColumns.size());
    mRowIndex.resize(1);
    mWidths.fill(-1, mColumns.size());
    for (qsizetype c = 0; c < mColumns.size(); ++c)
        mCells[0][c].text = mColumns[c].object;
    mRow = mCol = mRowSel = mColSel = 0;
    mModel->endReset();

    mBusy = true;
    Q_EMIT Busy(true);

    const quint64 generation = mGeneration;
    if (!unknown.isEmpty() || mColumns.size() < 2) {
        const QString text = unknown.isEmpty()
                                 ? QStringLiteral("No columns to read")
                                 : QStringLiteral("Unknown MIB object %1").arg(unknown.join(QStringLiteral(", ")));
        QTimer::singleShot(0, this, [this, text, generation] {
            if (generation == mGeneration)
                fail(text);
        });
        return;
    }
    prepareSnmp();
    for (qsizetype c = 1; c < mColumns.size(); ++c)
        startWalk(mColumns[c].id);
}

void MibTableControl::startWalk(int columnId)
{
    const int col = columnById(columnId);
    auto walk = std::make_unique<Walk>();
    walk->columnId = columnId;
    walk->object = static_cast<const MibObject *>(mColumns[col].definition);
    walk->base = QLatin1String(walk->object->oid);
    walk->next = walk->base;
    Walk &w = *walk;
    mWalks.push_back(std::move(walk));
    sendNext(w);
}

void MibTableControl::sendNext(Walk &walk)
{
    mSnmp->setOID(walk.next);
    mSnmp->setRequestTag(QStringLiteral("MIB:%1:%2").arg(mGeneration).arg(walk.columnId));
    int repetitions = BulkRepetitions;
    if (mRowLimit > 0)
        repetitions = std::max(1, std::min(repetitions, mRowLimit - walk.count));
    mSnmp->GetBulk(mHostAddress, repetitions);
}

void MibTableControl::onBulkReply(const QString &, const QString &tag, int code, const QString &status,
                                  const QList<SnmpControl::VarBind> &bindings)
{
    const QStringList parts = tag.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[1].toULongLong() != mGeneration)
        return;
    const int columnId = parts[2].toInt();
    auto it = std::find_if(mWalks.begin(), mWalks.end(), [&](const auto &w) { return w->columnId == columnId; });
    if (it == mWalks.end() || (*it)->done)
        return;
    Walk &walk = **it;

    if (code != SnmpControl::ReplyCodeOK) {
        // Over v1 the end of the agent's objects comes back as noSuchName.
        if (code == SnmpControl::ReplyCodeAgentError + 2 && mVersion == SnmpControl::Version::V1) {
            walk.done = true;
            walksFinished();
            return;
        }
        fail(QStringLiteral("Cannot read %1 from %2: %3").arg(QLatin1String(walk.object->name), mHostAddress, status));
        return;
    }
    const QString prefix = walk.base + QLatin1Char('.');
    for (const SnmpControl::VarBind &b : bindings) {
        if (b.type == 130 /* endOfMibView */ || !b.oid.startsWith(prefix) || compareOids(b.oid, walk.next) <= 0) {
            walk.done = true;
            break;
        }
        walk.rows.emplace(b.oid.mid(prefix.size()), b);
        walk.next = b.oid;
        if (mRowLimit > 0 && ++walk.count >= mRowLimit) {
            walk.done = true;
            break;
        }
    }
    if (bindings.isEmpty())
        walk.done = true;
    if (!walk.done) {
        sendNext(walk);
        return;
    }
    walksFinished();
}

void MibTableControl::walksFinished()
{
    if (!std::all_of(mWalks.begin(), mWalks.end(), [](const auto &w) { return w->done; }))
        return;
    if (mRefreshColumnId != 0)
        finishRefresh(mRefreshColumnId);
    else
        finishLoad();
}

QString MibTableControl::displayText(const ColumnInfo &column, const SnmpControl::VarBind &binding, QVariant *raw) const
{
    const auto *object = static_cast<const MibObject *>(column.definition);
    switch (object->syntax) {
    case Syntax::Integer:
    case Syntax::Unsigned:
        *raw = binding.value.toLongLong();
        return binding.value;
    case Syntax::Enum: {
        const int number = binding.value.toInt();
        *raw = number;
        for (const EnumValue &v : object->values)
            if (v.number == number)
                return QStringLiteral("%1(%2)").arg(QLatin1String(v.name)).arg(number);
        return binding.value;
    }
    case Syntax::DateAndTime: {
        const QString text = dateText(binding.raw, binding.value);
        *raw = text;
        return text;
    }
    case Syntax::Oid:
    case Syntax::Text:
        break;
    }
    *raw = binding.value;
    return binding.value;
}

void MibTableControl::finishLoad()
{
    // One row per index found in any column, in the agent's index order.
    std::map<QString, int, bool (*)(const QString &, const QString &)> indices{
        [](const QString &a, const QString &b) { return compareOids(a, b) < 0; }};
    for (const auto &w : mWalks)
        for (const auto &entry : w->rows)
            indices.emplace(entry.first, 0);

    mModel->beginReset();
    const int cols = Cols();
    mCells.resize(1 + qsizetype(indices.size()));
    mRowIndex.resize(mCells.size());
    int row = 1;
    for (auto &entry : indices) {
        entry.second = row;
        mRowIndex[row] = entry.first;
        mCells[row] = QVector<GridCell>(cols);
        mCells[row][0].text = entry.first;
        bool numeric = false;
        const qlonglong n = entry.first.toLongLong(&numeric);
        mCells[row][0].raw = numeric ? QVariant(n) : QVariant(entry.first);
        ++row;
    }
    for (const auto &w : mWalks) {
        const int col = columnById(w->columnId);
        for (const auto &entry : w->rows) {
            GridCell &cell = mCells[indices[entry.first]][col];
            cell.text = displayText(mColumns[col], entry.second, &cell.raw);
        }
    }
    mWalks.clear();
    mModel->endReset();

    // The handlers may delete the control (its window closed) or start a new load.
    QPointer<MibTableControl> guard(this);
    const quint64 generation = mGeneration;
    auto gone = [&] { return !guard || generation != mGeneration; };
    for (int r = 1; r < Rows(); ++r) {
        for (int c = 0; c < cols && c < Cols(); ++c) {
            QString text = mCells[r][c].text;
            Q_EMIT FormatCell(r, c, mCells[r][c].raw, text);
            if (gone())
                return;
            if (r < Rows() && c < Cols())
                mCells[r][c].text = text;
        }
    }
    for (int c = 0; c < Cols(); ++c) {
        QString caption = mCells[0][c].text;
        Q_EMIT ColumnCaption(c, 0, caption);
        if (gone())
            return;
        if (c < Cols())
            mCells[0][c].text = caption;
    }
    cellsChanged(0, 0, Rows() - 1, Cols() - 1);
    mView->resizeColumnsToContents();
    mBusy = false;
    Q_EMIT Busy(false);
    if (!guard)
        return;
    processQueue();
}

void MibTableControl::finishRefresh(int columnId)
{
    const int col = columnById(columnId);
    mRefreshColumnId = 0;
    if (col >= 0 && !mWalks.empty()) {
        const Walk &w = *mWalks.front();
        for (int r = 1; r < Rows(); ++r) {
            auto found = w.rows.find(mRowIndex.value(r));
            if (mRowIndex.value(r).isEmpty() || found == w.rows.end())
                continue;
            GridCell &cell = mCells[r][col];
            cell.text = displayText(mColumns[col], found->second, &cell.raw);
        }
        // The walk is taken out first: a handler may delete the control or start a new load.
        const std::unique_ptr<Walk> walk = std::move(mWalks.front());
        mWalks.clear();
        QPointer<MibTableControl> guard(this);
        const quint64 generation = mGeneration;
        for (int r = 1; r < Rows(); ++r) {
            if (mRowIndex.value(r).isEmpty() || !walk->rows.count(mRowIndex.value(r)) || col >= Cols())
                continue;
            QString text = mCells[r][col].text;
            Q_EMIT FormatCell(r, col, mCells[r][col].raw, text);
            if (!guard || generation != mGeneration)
                return;
            if (r < Rows() && col < Cols())
                mCells[r][col].text = text;
        }
        cellsChanged(1, col, Rows() - 1, col);
    }
    mWalks.clear();
    mBusy = false;
    QPointer<MibTableControl> guard(this);
    Q_EMIT Busy(false);
    if (!guard)
        return;
    processQueue();
}

void MibTableControl::fail(const QString &text)
{
    mSnmp->CancelAll();
    mWalks.clear();
    mRefreshColumnId = 0;
    mRefreshQueue.clear();
    mFailed = true;
    mFailureText = text;
    mBusy = false;
    Q_EMIT Busy(false);
}

void MibTableControl::RefreshColumn(int col)
{
    if (col < 1 || col >= Cols() || !mColumns[col].definition)
        return; // nothing to read for the index or an added column
    mRefreshQueue.append(mColumns[col].id);
    if (!mBusy)
        processQueue();
}

void MibTableControl::processQueue()
{
    if (mBusy || mRefreshQueue.isEmpty())
        return;
    const int columnId = mRefreshQueue.takeFirst();
    if (columnById(columnId) < 0) {
        processQueue();
        return;
    }
    mFailed = false;
    mFailureText.clear();
    mRefreshColumnId = columnId;
    mBusy = true;
    Q_EMIT Busy(true);
    prepareSnmp();
    startWalk(columnId);
}

int MibTableControl::columnById(int id) const
{
    for (qsizetype c = 0; c < mColumns.size(); ++c)
        if (mColumns[c].id == id)
            return int(c);
    return -1;
}

// ---- grid --------------------------------------------------------------

void MibTableControl::cellsChanged(int row1, int col1, int row2, int col2)
{
    if (row2 < row1 || col2 < col1)
        return;
    mModel->changed(row1, col1, row2, col2);
}

void MibTableControl::layoutChanged()
{
    mModel->reset();
    for (qsizetype c = 0; c < mWidths.size(); ++c)
        if (mWidths[c] >= 0)
            mView->setColumnWidth(int(c), mWidths[c]);
}

void MibTableControl::setRows(int rows)
{
    rows = std::max(1, rows);
    mModel->beginReset();
    const qsizetype old = mCells.size();
    mCells.resize(rows);
    mRowIndex.resize(rows);
    for (qsizetype r = old; r < rows; ++r)
        mCells[r] = QVector<GridCell>(mColumns.size());
    mModel->endReset();
}

void MibTableControl::setCols(int cols)
{
    cols = std::max(1, cols);
    const qsizetype old = mColumns.size();
    mColumns.resize(cols);
    mWidths.resize(cols);
    for (qsizetype c = old; c < cols; ++c) {
        mColumns[c] = ColumnInfo();
        mColumns[c].id = mNextColumnId++;
        mWidths[c] = -1;
    }
    for (auto &row : mCells)
        row.resize(cols);
    layoutChanged();
}

int MibTableControl::AddRow()
{
    setRows(Rows() + 1);
    return Rows() - 1;
}

int MibTableControl::AddColumn()
{
    setCols(Cols() + 1);
    return Cols() - 1;
}

void MibTableControl::setRow(int row)
{
    mRow = std::clamp(row, 0, Rows() - 1);
    syncSelectionToView();
}

void MibTableControl::setCol(int col)
{
    mCol = std::clamp(col, 0, Cols() - 1);
    syncSelectionToView();
}

void MibTableControl::setRowSel(int row)
{
    mRowSel = std::clamp(row, 0, Rows() - 1);
    syncSelectionToView();
}

void MibTableControl::setColSel(int col)
{
    mColSel = std::clamp(col, 0, Cols() - 1);
    syncSelectionToView();
}

void MibTableControl::syncSelectionToView()
{
    const int r1 = std::max(1, std::min(mRow, mRowSel));
    const int r2 = std::max(mRow, mRowSel);
    const int c1 = std::min(mCol, mColSel);
    const int c2 = std::max(mCol, mColSel);
    mSyncingSelection = true;
    mView->selectionModel()->clearSelection();
    if (r2 >= 1 && r2 < Rows())
        mView->selectionModel()->select(QItemSelection(mModel->index(r1 - 1, c1), mModel->index(r2 - 1, c2)),
                                        QItemSelectionModel::Select);
    mSyncingSelection = false;
}

QVariant MibTableControl::Cell(CellSetting setting, int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return {};
    const GridCell &cell = mCells[row][col];
    switch (setting) {
    case CellText: return cell.text;
    case CellRawValue: return cell.raw;
    case CellPicture: return cell.picture;
    case CellAlignment: return cell.alignment >= 0 ? cell.alignment : mColumns[col].alignment;
    case CellForeColor: return cell.foreColor.isValid() ? cell.foreColor : QColor(Qt::black);
    case CellFontBold: return cell.bold;
    case CellFloodPercent: return cell.flood;
    case CellFloodColor: return cell.floodColor;
    }
    return {};
}

void MibTableControl::setCell(CellSetting setting, int row, int col, const QVariant &value)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return;
    GridCell &cell = mCells[row][col];
    switch (setting) {
    case CellText: cell.text = value.toString(); break;
    case CellRawValue: cell.raw = value; break;
    case CellPicture: cell.picture = value; break;
    case CellAlignment: cell.alignment = value.toInt(); break;
    case CellForeColor: cell.foreColor = value.value<QColor>(); break;
    case CellFontBold: cell.bold = value.toBool(); break;
    case CellFloodPercent: cell.flood = std::clamp(value.toDouble(), 0.0, 100.0); break;
    case CellFloodColor: cell.floodColor = value.value<QColor>(); break;
    }
    cellsChanged(row, col, row, col);
}

int MibTableControl::ColWidth(int col) const
{
    return col >= 0 && col < Cols() ? mView->columnWidth(col) : 0;
}

void MibTableControl::setColWidth(int col, int width)
{
    if (col < 0 || col >= Cols())
        return;
    mWidths[col] = width;
    mView->setColumnWidth(col, width);
}

int MibTableControl::ColAlignment(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].alignment : AlignGeneral;
}

void MibTableControl::setColAlignment(int col, int alignment)
{
    if (col < 0 || col >= Cols())
        return;
    mColumns[col].alignment = alignment;
    cellsChanged(1, col, Rows() - 1, col);
}

int MibTableControl::ColSort(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].sort : SortNone;
}

void MibTableControl::setColSort(int col, int order)
{
    if (col >= 0 && col < Cols())
        mColumns[col].sort = order;
}

QString MibTableControl::ColObject(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].object : QString();
}

void MibTableControl::setColPosition(int col, int position)
{
    if (col < 0 || col >= Cols())
        return;
    position = std::clamp(position, 0, Cols() - 1);
    if (col == position)
        return;
    auto move = [&](auto &list) {
        auto item = list[col];
        list.removeAt(col);
        list.insert(position, item);
    };
    move(mColumns);
    move(mWidths);
    for (auto &row : mCells)
        move(row);
    layoutChanged();
}

void MibTableControl::Sort()
{
    QList<int> keys;
    for (int c = 0; c < Cols(); ++c)
        if (mColumns[c].sort != SortNone)
            keys << c;
    if (keys.isEmpty() || Rows() < 3)
        return;
    QVector<int> order(Rows() - 1);
    std::iota(order.begin(), order.end(), 1);
    auto compare = [&](int a, int b) {
        for (int c : keys) {
            const QString &x = mCells[a][c].text;
            const QString &y = mCells[b][c].text;
            int result = 0;
            const int sort = mColumns[c].sort;
            switch (sort) {
            case SortGenericAscending:
            case SortGenericDescending: {
                bool nx = false, ny = false;
                const double dx = x.toDouble(&nx), dy = y.toDouble(&ny);
                result = nx && ny ? (dx < dy ? -1 : dx > dy ? 1 : 0) : x.localeAwareCompare(y);
                break;
            }
            case SortNumericAscending:
            case SortNumericDescending: {
                const double dx = x.toDouble(), dy = y.toDouble();
                result = dx < dy ? -1 : dx > dy ? 1 : 0;
                break;
            }
            case SortStringNoCaseAscending:
            case SortStringNoCaseDescending:
                result = x.compare(y, Qt::CaseInsensitive);
                break;
            default:
                result = x.compare(y, Qt::CaseSensitive);
                break;
            }
            if (sort == SortGenericDescending || sort == SortNumericDescending || sort == SortStringNoCaseDescending
                || sort == SortStringDescending)
                result = -result;
            if (result != 0)
                return result < 0;
        }
        return false;
    };
    std::stable_sort(order.begin(), order.end(), compare);
    QVector<QVector<GridCell>> cells(1, mCells[0]);
    QVector<QString> indices(1);
    for (int r : order) {
        cells.append(mCells[r]);
        indices.append(mRowIndex[r]);
    }
    mModel->beginReset();
    mCells = cells;
    mRowIndex = indices;
    mModel->endReset();
    for (qsizetype c = 0; c < mWidths.size(); ++c)
        if (mWidths[c] >= 0)
            mView->setColumnWidth(int(c), mWidths[c]);
}

void MibTableControl::AutoSize(int col1, int col2)
{
    if (col2 < 0 || col2 >= Cols())
        col2 = Cols() - 1;
    for (int c = std::max(0, col1); c <= col2; ++c) {
        mView->resizeColumnToContents(c);
        mWidths[c] = mView->columnWidth(c);
    }
}

QString MibTableControl::Clip() const
{
    const int r1 = std::min(mRow, mRowSel), r2 = std::max(mRow, mRowSel);
    const int c1 = std::min(mCol, mColSel), c2 = std::max(mCol, mColSel);
    QStringList lines;
    for (int r = r1; r <= r2 && r < Rows(); ++r) {
        QStringList cells;
        for (int c = c1; c <= c2 && c < Cols(); ++c)
            cells << mCells[r][c].text;
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\r'));
}

QTableView *MibTableControl::Grid() const
{
    return mView;
}
