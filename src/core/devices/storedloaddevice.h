#pragma once

#include "core/devices/netdevice.h"
#include "core/devices/profileloadreader.h"

#include <QStringList>

#include <memory>
#include <vector>

// The pattern the Cisco, Foundry, RapidCity, Extreme and Net-SNMP families
// and the devices read by profile share: the load is a stored value, -1
// while unknown, set through a setter that follows the change rule; any
// failed SNMP answer, and any answer that is no load from 0 to 100, sets it
// to -1.
//
// A load read from several rows keeps each row as a processor (Processors,
// ProcessorLoad, ProcessorLabel) and their highest load beside the mean.
// A device may read its load, or go on reading it where its own object gives
// nothing, through load sources of a device profile (ProfileLoadReader): the
// answers the reader waits for go to it, and what it reads becomes the load.
class StoredLoadDevice : public NetDevice, private ProfileLoadReader::Host
{
    Q_OBJECT

public:
    ~StoredLoadDevice() override;

    qint16 CurrentLoad() const override;
    // The processor rows of the last reading, else one processor.
    qint16 Processors() const override;
    // Load of row `processor` (1 to Processors, limited and written back).
    qint16 ProcessorLoad(qint16 &processor) const override;
    QString ProcessorLabel(qint16 processor) const override;
    // The highest processor load of the last reading; -1 while unknown.
    qint16 MaxProcessorLoad() const;

protected:
    explicit StoredLoadDevice(NetDevices &collection);

    void failureStep() override;
    // The load setter: an equal value does nothing; a new one runs the daily
    // maximum (ties as the family takes them) and then the change rule.
    void setLoad(qint32 load);
    // The answer's numeric value, rounded to a 16-bit whole number, as the new
    // load. An answer that is no load from 0 to 100 is a failed one.
    void setLoadFromAnswer(const QString &oid, const SnmpValue &value);
    // A load that is the mean of processor rows (each rounded as a load);
    // `labels` names them where known. No rows: the load is unknown.
    void setRowLoads(const std::vector<double> &loads, const QStringList &labels = {});
    // Forgets the rows: one processor again, carrying the stored load.
    void clearRows();

    // Reads through `sources` (indexes into the profile's sources) of
    // `profile` from now on; a null profile or no sources: nothing to read.
    void useProfileSources(DeviceProfilePtr profile, std::vector<size_t> sources);
    // Reads through every source of `profile`; `startsAtFirst`: every read
    // starts with the first source (else with the one that last gave a load).
    void useProfile(DeviceProfilePtr profile, bool startsAtFirst = false);
    // The sources of the design family's profile other than `designObject`,
    // the object the family reads itself.
    void useFamilyFallback(const QString &designObject);
    const ProfileLoadReader *profileReader() const { return mReader.get(); }
    // Starts a read through the profile's sources; false when there are none.
    bool readProfileSources();
    // An answer the profile's reader waits for goes to it (true then).
    bool takeProfileAnswer(const QString &oid, const SnmpValue &value);
    bool handleMissingObject(const QString &oid) override;
    void handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings) override;
    // A scalar source's answer that is no load: the design's rule, a failed answer.
    bool readerInvalidAnswer(const QString &oid, const SnmpValue &value) override;

private:
    void sendReaderGet(const QString &oid) override;
    void sendReaderBulk(const QString &oid, int maxRepetitions) override;
    void readerLoad(const ProfileLoadReader::Reading &reading) override;
    void readerCounting() override;
    void readerNothing() override;

    qint32 mLoad = -1;
    std::vector<qint16> mRowLoads;
    QStringList mLabels;
    std::unique_ptr<ProfileLoadReader> mReader;
};
