-- Empty statistics database: the template every new .CPUDB file is copied from.
-- Dates are day serials (days since 1899-12-30, fraction = time of day) in REAL
-- columns so range comparisons are plain numeric comparisons.
PRAGMA application_id = 1297239124;
PRAGMA user_version = 1;

CREATE TABLE NetDevices (
    NetDeviceID  INTEGER PRIMARY KEY AUTOINCREMENT,
    DeviceType   INTEGER,
    IP           TEXT,
    Community    TEXT,
    SysObjectID  TEXT,
    SysName      TEXT,
    SysDescr     TEXT,
    SysContact   TEXT,
    SysLocation  TEXT,
    LastBoot     REAL,
    Processors   INTEGER,
    Vendor       TEXT,
    -- "1", "2c" or "3"; NULL: the program's SNMP version setting.
    SnmpVersion  TEXT,
    -- SNMPv3: the credential profile (its pass phrases are kept elsewhere).
    CredentialProfile TEXT,
    -- The device profile the device is read through (its name).
    Profile      TEXT
);

CREATE TABLE CPULoad (
    NetDeviceID  INTEGER NOT NULL,
    Load         INTEGER,
    DateTime     REAL NOT NULL
);

-- Covers the history graph's range read of one device: the rows are found and
-- their loads read from the index alone.
CREATE INDEX CPULoad_Device_DateTime_Load ON CPULoad (NetDeviceID, DateTime, Load);
CREATE INDEX CPULoad_DateTime ON CPULoad (DateTime);
