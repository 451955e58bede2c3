#include "framework/QDatasetLog.h"

#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/stringlist.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"
#include "server/SQuery.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

namespace quorva {

namespace {

const QString logStatement = QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0");
const QString logProvider = QStringLiteral("DtsPTemporal");
constexpr int logColumns = 8;

QString notModifiableMessage()
{
    return QStringLiteral(
        "La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla");
}

// The class as a person configuring the form knows it, without our namespace.
QString className(const QObject &object)
{
    QString name = QString::fromLatin1(object.metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#') ||
           c == QLatin1Char('.');
}

// The table a plain client dataset's statement reads: the name after its first FROM. The name ends where
// the name does, so a longer table name is not cut and a comma, a line break or an alias after it never
// becomes part of it.
QString tableAfterFrom(const QString &statement)
{
    const QString upper = statement.toUpper();
    qsizetype at = 0;
    while ((at = upper.indexOf(QStringLiteral("FROM"), at)) >= 0) {
        const qsizetype after = at + 4;
        const bool startsWord = at == 0 || !isNameChar(upper.at(at - 1));
        const bool endsWord = after < upper.size() && upper.at(after).isSpace();
        if (startsWord && endsWord) {
            qsizetype begin = after;
            while (begin < statement.size() && statement.at(begin).isSpace())
                ++begin;
            qsizetype end = begin;
            while (end < statement.size() && isNameChar(statement.at(end)))
                ++end;
            return statement.mid(begin, end - begin);
        }
        at = after;
    }
    return QString();
}

// A value of field as Field::asString writes the field's own value.
QString textOf(const Field &field, const Variant &value)
{
    if (value.isNullOrEmpty())
        return QString();
    switch (field.dataType()) {
    case FieldType::Boolean: {
        const QStringList texts = field.displayValues().split(QLatin1Char(';'));
        return value.toBool() ? texts.value(0) : texts.value(1);
    }
    case FieldType::Date:
        return dateToStr(value.toDateTime());
    case FieldType::Time:
        return timeToStr(value.toDateTime());
    case FieldType::DateTime:
        return dateTimeToStr(value.toDateTime());
    default:
        return value.toString();
    }
}

} // namespace

// The handler installed on the audited dataset. It carries the handler it replaced, so the dataset's own
// behaviour survives even a component that is gone; the component is told only while it lives.
struct TQDatasetLog::Hook
{
    QPointer<TQDatasetLog> log;
    DataSetEvent event;
    DataSetNotifyEvent previous;

    void operator()(quorva::DataSet &dataSet) const
    {
        if (previous)
            previous(dataSet);
        if (!log)
            return;
        if (!log->FEnabled) {
            // Texts kept from an earlier edit must not pass for this one's if logging comes on before
            // it is posted.
            if (event == DataSetEvent::BeforeEdit)
                log->FFieldsValuesBeforeEdit.clear();
            return;
        }
        switch (event) {
        case DataSetEvent::BeforeEdit:
            log->beforeEdit(dataSet);
            break;
        case DataSetEvent::BeforePost:
            log->beforePost(dataSet);
            break;
        case DataSetEvent::BeforeDelete:
            log->beforeDelete(dataSet);
            break;
        default:
            break;
        }
    }
};

TQDatasetLog::TQDatasetLog(QObject *owner)
    : QObject(owner)
{
    FTimer.setInterval(FCloseTime);
    connect(&FTimer, &QTimer::timeout, this, &TQDatasetLog::idleTick);
}

TQDatasetLog::~TQDatasetLog()
{
    uninstall();
}

void TQDatasetLog::setCloseTime(int ms)
{
    FCloseTime = ms;
    FTimer.setInterval(qMax(0, ms));
}

void TQDatasetLog::setDataSet(quorva::DataSet *dataSet)
{
    if (FDataSet != dataSet) {
        uninstall();
        // What was found about one dataset says nothing about the next.
        FTableName.clear();
        FFieldsPrimaryKey.clear();
        FFieldsPrimaryKeyVerified = false;
        FFieldsValuesBeforeEdit.clear();
    }
    FCds.reset();
    FDataSet = dataSet;
    if (!dataSet)
        return;
    createWriter(*dataSet);
    install(*dataSet);
}

void TQDatasetLog::createWriter(quorva::DataSet &dataSet)
{
    // SClientDataSet before ClientDataSet: it is one.
    if (qobject_cast<SClientDataSet *>(&dataSet)) {
        auto writer = std::make_unique<SClientDataSet>();
        writer->setAutoApply(true);
        writer->setCommandText(logStatement);
        // A refused audit row must not open the reconcile dialog: the user is posting another record and
        // could not do anything sensible with it. It raises instead, and the user's post fails with it.
        writer->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
        FCds = std::move(writer);
    } else if (qobject_cast<ClientDataSet *>(&dataSet)) {
        auto writer = std::make_unique<ClientDataSet>();
        writer->setCommandText(logStatement);
        writer->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
        FCds = std::move(writer);
    } else if (auto *query = qobject_cast<SQuery *>(&dataSet)) {
        auto writer = std::make_unique<SQuery>();
        if (!query->databasePath().isEmpty())
            writer->setDatabasePath(query->databasePath());
        writer->setSql({logStatement});
        FCds = std::move(writer);
    }
    if (FCds)
        FCds->setObjectName(QStringLiteral("GN_LOGBO"));
}

void TQDatasetLog::install(quorva::DataSet &dataSet)
{
    const auto hookOn = [&](DataSetEvent event, DataSetNotifyEvent &saved) {
        const DataSetNotifyEvent &current = dataSet.handler(event);
        const Hook *mine = current.target<Hook>();
        // Our own handler already there: keep what it replaced, so binding twice does not chain us to
        // ourselves and run every row twice.
        saved = mine && mine->log == this ? mine->previous : current;
        dataSet.setHandler(event, Hook{this, event, saved});
    };
    hookOn(DataSetEvent::BeforeDelete, FDatasetBeforeDelete);
    hookOn(DataSetEvent::BeforeEdit, FDatasetBeforeEdit);
    hookOn(DataSetEvent::BeforePost, FDatasetBeforePost);
}

void TQDatasetLog::uninstall()
{
    if (FDataSet) {
        const auto restore = [&](DataSetEvent event, const DataSetNotifyEvent &saved) {
            const Hook *mine = FDataSet->handler(event).target<Hook>();
            // A handler someone set after binding stays: it is theirs now.
            if (mine && mine->log == this)
                FDataSet->setHandler(event, saved);
        };
        restore(DataSetEvent::BeforeDelete, FDatasetBeforeDelete);
        restore(DataSetEvent::BeforeEdit, FDatasetBeforeEdit);
        restore(DataSetEvent::BeforePost, FDatasetBeforePost);
    }
    FDatasetBeforeDelete = nullptr;
    FDatasetBeforeEdit = nullptr;
    FDatasetBeforePost = nullptr;
}

// ---- hooks
// -------------------------------------------------------------------------------------------------

void TQDatasetLog::beforeEdit(quorva::DataSet &dataSet)
{
    FFieldsValuesBeforeEdit.clear();
    for (const Field *f : dataSet.fields())
        FFieldsValuesBeforeEdit.append(f->asString());
}

void TQDatasetLog::beforePost(quorva::DataSet &dataSet)
{
    if (dataSet.state() != DataSetState::Edit)
        return;
    prepare(dataSet, true);
    writeRow(dataSet, QStringLiteral("E"), editText(dataSet));
}

void TQDatasetLog::beforeDelete(quorva::DataSet &dataSet)
{
    prepare(dataSet, false);
    writeRow(dataSet, QStringLiteral("D"), deleteText(dataSet));
}

// ---- preparing
// -----------------------------------------------------------------------------------------------

void TQDatasetLog::prepare(quorva::DataSet &dataSet, bool editing)
{
    auto *server = qobject_cast<SClientDataSet *>(&dataSet);
    auto *client = qobject_cast<ClientDataSet *>(&dataSet);
    auto *query = qobject_cast<SQuery *>(&dataSet);
    if (!FCds || (!client && !query))
        throw Exception(QStringLiteral("El componente ") + className(dataSet) +
                        QStringLiteral(" no tiene programación"));

    if (client) {
        auto *writer = static_cast<ClientDataSet *>(FCds.get());
        writer->setProviderName(logProvider);
        writer->setRemoteServer(client->remoteServer());
    }

    if (FTableName.isEmpty()) {
        if (server) {
            if (server->isReadOnly())
                throw Exception(notModifiableMessage());
            const QString table = server->sMainTable().trimmed();
            if (table.isEmpty())
                throw Exception(QStringLiteral("La consulta no tiene asignada la tabla principal"));
            FTableName = table;
        } else if (client) {
            if (client->isReadOnly())
                throw Exception(notModifiableMessage());
            const QString table = tableAfterFrom(client->commandText()).trimmed();
            if (table.isEmpty())
                throw Exception(QStringLiteral("La consulta no tiene asignada la tabla principal"));
            FTableName = table;
        } else {
            // A direct query holds read-only records (it has no table to write an edit back to), so it
            // never allows the updates an audited dataset needs.
            if (!query->canModify())
                throw Exception(notModifiableMessage());
            const QString table = query->sMainTable().trimmed();
            if (table.isEmpty())
                throw Exception(
                    QStringLiteral("QDataSetLog: La consulta no tiene asignada la tabla principal"));
            FTableName = table;
        }
    }

    if (FUsuario.trimmed().isEmpty())
        throw Exception(QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria"));

    if (editing && !FFieldsPrimaryKeyVerified) {
        FFieldsPrimaryKey = dataSet.keyFields().join(QLatin1Char(';')).toUpper();
        FFieldsPrimaryKeyVerified = true;
    }

    FNmbMachine = workstationName();
    FDipMachine = workstationAddresses();
}

QString TQDatasetLog::workstationName()
{
    return QSysInfo::machineHostName();
}

QString TQDatasetLog::workstationAddresses()
{
    // The interfaces' own addresses rather than a lookup of the host name: a lookup can wait on a name
    // server at every post, and on many systems it answers only a loopback alias of the host.
    QStringList lines;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                lines.append(address.toString().trimmed());
        }
    }
    lines.removeDuplicates();
    return StringList::joinLines(lines).trimmed();
}

// ---- descriptions
// --------------------------------------------------------------------------------------------

QString TQDatasetLog::deleteText(quorva::DataSet &dataSet)
{
    FEmpleado = 0;
    QStringList lines;
    for (const Field *f : dataSet.fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        lines.append(f->displayName() + QStringLiteral(" = ") + f->asString());
        if (f->fieldName().toUpper() == QLatin1String("COD_EMPL"))
            FEmpleado = f->asFloat();
    }
    return StringList::joinLines(lines);
}

QString TQDatasetLog::editText(quorva::DataSet &dataSet)
{
    FEmpleado = 0;
    const QString reported = FFieldsToReportOnEdit.toUpper();
    // Nothing was kept when logging was switched on in the middle of this edit: the values as they were
    // fetched or last stored stand for the values before editing.
    const bool captured = FFieldsValuesBeforeEdit.size() == dataSet.fieldCount();
    QStringList lines;
    for (const Field *f : dataSet.fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        const QString name = f->fieldName().toUpper();
        const QString before = captured ? FFieldsValuesBeforeEdit.at(f->index()) : textOf(*f, f->oldValue());
        const QString now = f->asString();
        const bool report = before != now ||
                            (!FFieldsPrimaryKey.isEmpty() && FFieldsPrimaryKey.contains(name)) ||
                            (!reported.isEmpty() && reported.contains(name));
        if (report)
            lines.append(f->displayName() + QStringLiteral(": Anterior = ") + before +
                         QStringLiteral(", Actual = ") + now);
        if (name == QLatin1String("COD_EMPL"))
            FEmpleado = f->asFloat();
    }
    return StringList::joinLines(lines);
}

// ---- writing
// -------------------------------------------------------------------------------------------------

void TQDatasetLog::writeRow(quorva::DataSet &dataSet, const QString &letter, const QString &description)
{
    auto *client = qobject_cast<ClientDataSet *>(&dataSet);
    try {
        FCds->close();
        FCds->open();
        if (FCds->fieldCount() < logColumns)
            throw Exception(QStringLiteral("GN_LOGBO tiene %1 columnas y la pista de Auditoría necesita %2")
                                .arg(FCds->fieldCount())
                                .arg(logColumns));
        DateTime when;
        if (client) {
            auto *connection = dynamic_cast<SDCOMConnection *>(client->remoteServer());
            if (!connection)
                throw Exception(dataSet.name() +
                                QStringLiteral(": no tiene conexión con el servidor de aplicaciones"));
            VariantList none;
            when = connection->AppServer().call(QStringLiteral("BuscarFechaServidor"), none).toDateTime();
        } else {
            when = DateTime::currentDateTime();
        }
        FCds->append();
        FCds->field(0)->setValue(letter);
        FCds->field(1)->setValue(FUsuario);
        FCds->field(2)->setValue(when);
        FCds->field(3)->setValue(FTableName);
        FCds->field(4)->setValue(description);
        FCds->field(5)->setValue(FDipMachine);
        FCds->field(6)->setValue(FNmbMachine);
        FCds->field(7)->setValue(FEmpleado);
        FCds->post();
        if (auto *writer = qobject_cast<ClientDataSet *>(FCds.get()); writer && writer->changeCount() > 0)
            writer->applyUpdates(-1);
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // Left pending, the row would go with whatever this writer applies next; the reopen before the
        // next row drops it anyway, but not before the user has been told.
        if (FCds->isEditing())
            FCds->cancel();
        throw EDatabaseError(QStringLiteral("No se pudo grabar la pista de Auditoría: ") + e.message());
    } catch (const std::exception &e) {
        if (FCds->isEditing())
            FCds->cancel();
        throw EDatabaseError(QStringLiteral("No se pudo grabar la pista de Auditoría: ") +
                             QString::fromLocal8Bit(e.what()));
    }
    FLastTimePosted = std::chrono::steady_clock::now();
    FTimer.start();
}

void TQDatasetLog::idleTick()
{
    const auto idle = std::chrono::steady_clock::now() - FLastTimePosted;
    if (idle > std::chrono::milliseconds(FCloseTime))
        FTimer.stop();
}

} // namespace quorva
