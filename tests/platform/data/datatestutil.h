#pragma once

// Small helpers shared by the data-layer tests: readable QString output, packets in a few lines, a log
// of dataset events, and a way to run a check expecting one exact message.

#include "platform/core/exception.h"
#include "platform/data/dataset.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace quorva::test {

inline FieldDef col(const QString &name, FieldType type, int size = 0)
{
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    return d;
}

inline DataPacket packet(const QList<FieldDef> &fields, const QList<VariantList> &rows)
{
    DataPacket p;
    p.fields = fields;
    p.rows = rows;
    return p;
}

// Records the dataset events by name, in the order they fire. Extra actions may be attached to an event
// (a handler that throws, one that fills a field) and run after the event is logged.
class EventLog
{
public:
    void attach(DataSet &ds)
    {
        for (int i = 0; i < dataSetEventCount; ++i) {
            const auto event = static_cast<DataSetEvent>(i);
            ds.setHandler(event, [this, event](DataSet &d) {
                events << dataSetEventName(event);
                if (actions[event])
                    actions[event](d);
            });
        }
    }
    void on(DataSetEvent event, std::function<void(DataSet &)> action) { actions[event] = std::move(action); }
    // The log without OnCalcFields, for checks that are about the other events.
    QStringList withoutCalc() const
    {
        QStringList l = events;
        l.removeAll(QStringLiteral("OnCalcFields"));
        return l;
    }

    QStringList events;
    std::map<DataSetEvent, std::function<void(DataSet &)>> actions;
};

// The message of the Exception (of type E) that fn raises; fails the test when it raises nothing.
template<typename E = Exception>
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const E &e) {
        return e.message();
    }
    ADD_FAILURE() << "no exception was raised";
    return QString();
}

} // namespace quorva::test
