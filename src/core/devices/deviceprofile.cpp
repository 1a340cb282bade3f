/*
 * Reads device profiles from YAML text. Each profile is a map of name, family, match and load
 * keys, and each load source is a map with exactly one of get, walk or counters, plus options. The
 * helpers check each node and throw a Mistake that carries the node's line; parse() catches it per
 * profile, so one bad profile becomes a Problem while the others are still returned.
 */
#include "core/devices/deviceprofile.h"

#include <QFile>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

bool DeviceProfile::matchesObjectID(const QString &sysObjectID) const
{
    // A leading dot in the answered identifier is dropped, just as oidText() drops it from the
    // stored prefixes.
    const QString id = sysObjectID.startsWith(u'.') ? sysObjectID.mid(1) : sysObjectID;
    for (const QString &prefix : sysObjectIDPrefixes) {
        // A prefix ends at a number boundary: 1.3.6.1.4.1.9 is not 1.3.6.1.4.1.99.
        if (id == prefix || id.startsWith(prefix + u'.'))
            return true;
    }
    return false;
}

bool DeviceProfile::hasRows() const
{
    return std::any_of(sources.cbegin(), sources.cend(),
                       [](const LoadSource &source) { return source.kind == LoadSource::Kind::Column; });
}

namespace DeviceProfileFile {

QString Problem::text() const
{
    return file + u':' + QString::number(line) + QStringLiteral(": ") + reason;
}

QString entPhysicalNameColumn()
{
    return QStringLiteral("1.3.6.1.2.1.47.1.1.1.1.7");
}

namespace {

// A mistake at one node of a file.
struct Mistake
{
    int line;
    QString reason;
};

int lineOf(const YAML::Node &node)
{
    // yaml-cpp counts lines from 0; adding 1 gives the line number an editor shows.
    return node.Mark().line + 1;
}

[[noreturn]] void fail(const YAML::Node &node, const QString &reason)
{
    // Throwing abandons the whole profile being read; parse() turns it into a Problem for that
    // entry.
    throw Mistake{lineOf(node), reason};
}

QString scalarText(const YAML::Node &node, const QString &what)
{
    if (!node.IsScalar())
        fail(node, what + QStringLiteral(" must be a single value"));
    return QString::fromStdString(node.Scalar()).trimmed();
}

QString oidText(const YAML::Node &node, const QString &what)
{
    static const QRegularExpression dotted(QStringLiteral("^\\.?[0-9]+(\\.[0-9]+)+\\.?$"));
    QString text = scalarText(node, what);
    if (!dotted.match(text).hasMatch())
        fail(node, what + QStringLiteral(" \"") + text + QStringLiteral("\" is not a dotted object identifier"));
    if (text.startsWith(u'.'))
        text.remove(0, 1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QStringList oidList(const YAML::Node &node, const QString &what)
{
    QStringList oids;
    if (node.IsScalar()) {
        oids << oidText(node, what);
        return oids;
    }
    if (!node.IsSequence() || node.size() == 0)
        fail(node, what + QStringLiteral(" must be an object identifier or a list of them"));
    for (const YAML::Node &item : node)
        oids << oidText(item, what);
    return oids;
}

double numberOf(const YAML::Node &node, const QString &what)
{
    bool ok = false;
    const double value = scalarText(node, what).toDouble(&ok);
    if (!ok)
        fail(node, what + QStringLiteral(" must be a number"));
    return value;
}

bool flagOf(const YAML::Node &node, const QString &what)
{
    // Case does not matter: "Yes" and "TRUE" are both true.
    const QString text = scalarText(node, what).toLower();
    if (text == u"true" || text == u"yes")
        return true;
    if (text == u"false" || text == u"no")
        return false;
    // Any other word fails; fail() never returns, so no value is needed after it.
    fail(node, what + QStringLiteral(" must be true or false"));
}

void requireMap(const YAML::Node &node, const QString &what)
{
    if (!node.IsMap())
        fail(node, what + QStringLiteral(" must be a set of \"key: value\" lines"));
}

LoadSource sourceOf(const YAML::Node &node)
{
    requireMap(node, QStringLiteral("A load source"));
    LoadSource source;
    // kinds counts the get, walk and counters keys; naming two of them makes the check after the
    // loop fail, even though kind holds the last one read.
    int kinds = 0;
    for (const auto &entry : node) {
        const QString key = QString::fromStdString(entry.first.as<std::string>());
        const YAML::Node &value = entry.second;
        if (key == u"get") {
            source.kind = LoadSource::Kind::Scalar;
            source.oid = oidText(value, key);
            ++kinds;
        } else if (key == u"walk") {
            source.kind = LoadSource::Kind::Column;
            source.oid = oidText(value, key);
            ++kinds;
        } else if (key == u"counters") {
            source.kind = LoadSource::Kind::Counters;
            requireMap(value, key);
            for (const auto &counter : value) {
                const QString part = QString::fromStdString(counter.first.as<std::string>());
                if (part == u"busy")
                    source.busyCounters = oidList(counter.second, part);
                else if (part == u"idle")
                    source.idleCounters = oidList(counter.second, part);
                else
                    fail(counter.first, QStringLiteral("Unknown counters key \"") + part + u'"');
            }
            // Both halves are required; a counters map with only busy or only idle is refused.
            if (source.busyCounters.isEmpty() || source.idleCounters.isEmpty())
                fail(value, QStringLiteral("counters need both busy and idle objects"));
            ++kinds;
        } else if (key == u"index") {
            requireMap(value, key);
            if (!value["position"] || !value["equals"])
                fail(value, QStringLiteral("index needs position and equals"));
            const double position = numberOf(value["position"], QStringLiteral("position"));
            // As the message says, 1 is the first and -1 the last; 0 and 1.5 fail.
            if (position == 0 || position != std::trunc(position))
                fail(value["position"],
                     QStringLiteral("position must be a whole number other than 0 (1 the first, -1 the last)"));
            source.indexPosition = int(position);
            source.indexValue = scalarText(value["equals"], QStringLiteral("equals"));
        } else if (key == u"above-zero") {
            source.positiveColumn = oidText(value, key);
        } else if (key == u"labels") {
            const QString text = scalarText(value, key);
            // The word entPhysicalName stands for entPhysicalNameColumn(); any other value must be
            // a dotted identifier.
            source.labelColumn = text == u"entPhysicalName" ? entPhysicalNameColumn() : oidText(value, key);
        } else if (key == u"divide") {
            source.divisor = numberOf(value, key);
            // The test is written as "not above 0" so that a NaN divisor is refused as well.
            if (!(source.divisor > 0))
                fail(value, QStringLiteral("divide must be above 0"));
        } else if (key == u"hundred-minus") {
            source.hundredMinus = flagOf(value, key);
        } else if (key == u"unknown-when-zero") {
            source.zeroGuard = oidList(value, key);
        } else {
            fail(entry.first, QStringLiteral("Unknown load source key \"") + key + u'"');
        }
    }
    if (kinds != 1)
        fail(node, QStringLiteral("A load source needs exactly one of get, walk and counters"));
    const bool column = source.kind == LoadSource::Kind::Column;
    // These checks run after the loop, so the order of the keys in the map does not matter.
    if (!column && (source.indexPosition != 0 || !source.positiveColumn.isEmpty() || !source.labelColumn.isEmpty()))
        fail(node, QStringLiteral("index, above-zero and labels belong to a walk"));
    if (source.kind != LoadSource::Kind::Scalar && !source.zeroGuard.isEmpty())
        fail(node, QStringLiteral("unknown-when-zero belongs to a get"));
    return source;
}

DeviceProfile profileOf(const YAML::Node &node, const QString &file)
{
    requireMap(node, QStringLiteral("A profile"));
    DeviceProfile profile;
    profile.file = file;
    // The profile records its file and the line where its map starts.
    profile.line = lineOf(node);
    for (const auto &entry : node) {
        const QString key = QString::fromStdString(entry.first.as<std::string>());
        const YAML::Node &value = entry.second;
        if (key == u"name") {
            profile.name = scalarText(value, key);
        } else if (key == u"family") {
            const double family = numberOf(value, key);
            // The family must be a whole number from 1 to 6; 0, 7 and 2.5 fail.
            if (family < 1 || family > 6 || family != std::trunc(family))
                fail(value, QStringLiteral("family must be a device type from 1 to 6"));
            profile.family = int(family);
        } else if (key == u"match") {
            requireMap(value, key);
            for (const auto &match : value) {
                const QString part = QString::fromStdString(match.first.as<std::string>());
                if (part == u"sysObjectID")
                    profile.sysObjectIDPrefixes = oidList(match.second, part);
                else if (part == u"object")
                    profile.matchObject = oidText(match.second, part);
                else
                    fail(match.first, QStringLiteral("Unknown match key \"") + part + u'"');
            }
        } else if (key == u"load") {
            if (!value.IsSequence() || value.size() == 0)
                fail(value, QStringLiteral("load must be a list of sources"));
            for (const YAML::Node &item : value)
                profile.sources.push_back(sourceOf(item));
        } else {
            fail(entry.first, QStringLiteral("Unknown profile key \"") + key + u'"');
        }
    }
    if (profile.name.isEmpty())
        fail(node, QStringLiteral("A profile needs a name"));
    if (profile.sysObjectIDPrefixes.isEmpty() && profile.matchObject.isEmpty())
        fail(node,
             QStringLiteral("Profile \"") + profile.name + QStringLiteral("\" needs a match (sysObjectID or object)"));
    if (profile.sources.empty())
        fail(node, QStringLiteral("Profile \"") + profile.name + QStringLiteral("\" needs a load list"));
    return profile;
}

} // namespace

Result parse(const QByteArray &text, const QString &file)
{
    Result result;
    YAML::Node root;
    try {
        // A syntax error anywhere loses the whole file: one problem at the error's line and no
        // profiles.
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &error) {
        result.problems.push_back({file, error.mark.line + 1, QString::fromStdString(error.msg)});
        return result;
    }
    // An empty or null document yields neither profiles nor problems.
    if (!root || root.IsNull())
        return result;
    std::vector<YAML::Node> entries;
    // A top-level list holds several profiles; a single map is one profile.
    if (root.IsSequence()) {
        for (const YAML::Node &item : root)
            entries.push_back(item);
    } else {
        entries.push_back(root);
    }
    for (const YAML::Node &entry : entries) {
        // Each entry is tried on its own, so one bad profile does not stop the rest.
        try {
            result.profiles.push_back(std::make_shared<const DeviceProfile>(profileOf(entry, file)));
        } catch (const Mistake &mistake) {
            result.problems.push_back({file, mistake.line, mistake.reason});
        } catch (const YAML::Exception &error) {
            result.problems.push_back({file, error.mark.line + 1, QString::fromStdString(error.msg)});
        }
    }
    return result;
}

Result read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.problems.push_back({path, 0, file.errorString()});
        return result;
    }
    return parse(file.readAll(), path);
}

} // namespace DeviceProfileFile
