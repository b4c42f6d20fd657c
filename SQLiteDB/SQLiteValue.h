#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// One column value of a row as SQLite gave it.
struct SQLiteValue {
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0.0;
    QByteArray bytes; // text (UTF-8) or blob

    QString text() const { return QString::fromUtf8(bytes); }
    bool isNull() const { return kind == Kind::Null; }
};

// A snapshot of one row: lowercased column name to value.
using SQLiteRowMap = QMap<QString, SQLiteValue>;
