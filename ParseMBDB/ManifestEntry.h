#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// One record of "Manifest.mbdb" with the file ID that "Manifest.mbdx" gives it.
// Kept compact: strings are decoded from the manifest bytes only when asked for.
// INTERFACE SKETCH: the implementer of the reader may change the private part freely.
class ManifestEntry {
public:
    // The nineteen keys, in record order: "start_offset", "domain", ... "properties", "fileID".
    static const QStringList &keys();
    // The value under one of the nineteen keys (QString, an integer type, or a QMap<QString,
    // QVariant> of texts for "properties"); an invalid QVariant for any other key.
    QVariant value(QStringView key) const;

    qint64 startOffset() const;
    QString domain() const;
    QString filename() const;
    // The raw bytes of "filename" (up to its first zero byte), for cheap comparisons;
    // empty when they are not valid UTF-8 (the text is then "<null>").
    QByteArrayView filenameBytes() const;
    QString fileID() const; // 40 lowercase hex digits, or "<nofileID>"
    QMap<QString, QString> properties() const;
};

// The manifest reader's result: every entry by start offset, in ascending offset order.
class ManifestMap {
public:
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The entry at a start offset, or null.
    const ManifestEntry *find(qint64 startOffset) const;
    // Entries in ascending offset order.
    const ManifestEntry *begin() const;
    const ManifestEntry *end() const;
};
