/*
 * Turns what a program hands over (native handles, UTF-16 text, datasets, its connection) into
 * forms a companion can use, and reads and prepares the definition rows stored on the server. A
 * dataset's statement, parameters and fields are flattened to text so that they can be kept in a
 * definition, and the matching decoders rebuild them. The database reads all go through query(),
 * which builds a closed dataset; each caller binds its parameters before opening it. For a save,
 * definitionForSave() leaves the row in insert or edit state, and stamp() reads that state, so it
 * has to run after it. The session and the company come from properties of the application object
 * and are read afresh on each call.
 */
#include "companioncommon.h"

#include "framework/UGnEspera.h"
#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/rpc/variantjson.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace quorva::companions {

QString text(const char16_t *value)
{
    return value ? QString::fromUtf16(value) : QString();
}

QWidget *windowOf(std::uint64_t handle)
{
    // QWidget::find knows only widgets of this Qt instance, so a foreign or stale handle gives
    // null. A handle of a control inside a window is widened to the top-level window, which is
    // what a dialog needs as its owner.
    QWidget *widget = handle ? QWidget::find(static_cast<WId>(handle)) : nullptr;
    return widget ? widget->window() : nullptr;
}

ClientDataSet *asClientDataSet(DataSet *dataSet)
{
    // qt_metacast answers the address of the named class as void*, or null, so the static_cast
    // changes only the type and never guesses at the object's class.
    return dataSet ? static_cast<ClientDataSet *>(dataSet->qt_metacast("quorva::ClientDataSet")) : nullptr;
}

namespace {

// Decides the N or T mark of a field. Types not listed here, dates included, count as text.
bool isNumeric(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Currency:
        return true;
    default:
        return false;
    }
}

} // namespace

QList<FieldChoice> fieldChoices(const DataSet &dataSet)
{
    QList<FieldChoice> choices;
    for (const Field *f : dataSet.fields()) {
        if (f->dataType() == FieldType::Blob || f->dataType() == FieldType::Graphic)
            continue;
        choices.append({f->fieldName(), f->displayLabel(), isNumeric(f->dataType())});
    }
    return choices;
}

// Writes one line per field, so "|" and line breaks inside a label must go or decodeFields() would
// split in the wrong place. A numeric field VAL_TOTA labelled "Valor|Total" becomes
// "VAL_TOTA|Valor/Total|N". The name is written as it is.
QString encodeFields(const QList<FieldChoice> &fields)
{
    QStringList lines;
    for (const FieldChoice &f : fields) {
        QString label = f.label;
        label.replace(QLatin1Char('|'), QLatin1Char('/')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(f.name + QLatin1Char('|') + label + QLatin1Char('|') +
                     (f.numeric ? QLatin1Char('N') : QLatin1Char('T')));
    }
    return lines.join(QLatin1Char('\n'));
}

// Reads the lines of encodeFields() leniently: blank lines and lines without a name are dropped. A
// line holding only "VAL_TOTA" gives that name as its label too and counts as text, while a label
// that is present but empty stays empty.
QList<FieldChoice> decodeFields(const QString &text)
{
    QList<FieldChoice> fields;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.value(0).trimmed().isEmpty())
            continue;
        fields.append({parts.value(0).trimmed(), parts.value(1, parts.value(0)).trimmed(),
                       parts.value(2).trimmed() == QLatin1String("N")});
    }
    return fields;
}

// Works on a null dataset too, since asClientDataSet() passes null through. Types are kept by name
// and values through VariantJson, the same pair that decodeParameters() reads back; a statement
// without parameters is kept as an empty JSON array.
Selection selectionOf(DataSet *dataSet)
{
    Selection selection;
    const ClientDataSet *cds = asClientDataSet(dataSet);
    if (!cds)
        return selection;
    selection.statement = cds->commandText().trimmed();
    QJsonArray list;
    for (const Param &p : cds->params()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), p.name);
        o.insert(QStringLiteral("type"), fieldTypeName(p.dataType));
        o.insert(QStringLiteral("value"), VariantJson::toJson(p.value));
        list.append(o);
    }
    selection.parameters = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    return selection;
}

// Blank text means no parameters and gives an empty list. Text that does not parse, or whose top
// level is no array, raises, so a damaged definition is not opened with its parameters missing.
ParamList decodeParameters(const QString &json)
{
    ParamList list;
    if (json.trimmed().isEmpty())
        return list;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw Exception(QStringLiteral("Los parámetros guardados de la consulta no se pueden leer: %1")
                            .arg(error.errorString()));
    for (const QJsonValue &value : document.array()) {
        const QJsonObject o = value.toObject();
        Param p;
        p.name = o.value(QStringLiteral("name")).toString();
        p.dataType = fieldTypeFromName(o.value(QStringLiteral("type")).toString());
        p.value = VariantJson::fromJson(o.value(QStringLiteral("value")));
        list.append(p);
    }
    return list;
}

DateTime serverTime(SDCOMConnection &server)
{
    return server.AppServer().call(QStringLiteral("BuscarFechaServidor")).toDateTime();
}

// The dataset comes back closed, with its parameters still to be filled by the caller. It refers
// to the connection by address, so the connection has to outlive it.
std::unique_ptr<SClientDataSet> query(SDCOMConnection &server, const QString &name, const QString &statement,
                                      const QString &table)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->setObjectName(name);
    ds->setProviderName(QStringLiteral("DtsPTemporal"));
    ds->setRemoteServer(&server);
    ds->setCommandText(statement);
    // Only a dataset that will be written names its main table and asks for the audit fields;
    // plain reads leave `table` empty.
    if (!table.isEmpty()) {
        ds->setSMainTable(table);
        ds->setSAuditFields(true);
    }
    ds->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
    return ds;
}

std::unique_ptr<SClientDataSet> definitionRow(SDCOMConnection &server, const QString &table,
                                              const QString &program, int number)
{
    // For GN_DREPO the tag is DREP, and the statement reads SELECT * FROM GN_DREPO WHERE FOR_DREP
    // = :P_FOR_DREP AND RMT_DREP = :P_RMT_DREP. Names go into the text and values only into
    // parameters, so `table` must be a name fixed by the code.
    const QString tag = table.mid(3, 4);
    auto row = query(
        server, QStringLiteral("Qry") + table,
        QStringLiteral("SELECT * FROM %1 WHERE FOR_%2 = :P_FOR_%2 AND RMT_%2 = :P_RMT_%2").arg(table, tag),
        table);
    params::byName(row->params(), QStringLiteral("P_FOR_") + tag).value = program;
    params::byName(row->params(), QStringLiteral("P_RMT_") + tag).value = number;
    row->open();
    return row;
}

// `number` is both input and output: a caller that passes 0 finds the assigned number in it
// afterwards. The row is not posted here; the caller fills the remaining fields and stamps it
// first.
std::unique_ptr<SClientDataSet> definitionForSave(SDCOMConnection &server, const QString &table,
                                                  const QString &program, const QString &user, int &number)
{
    const QString tag = table.mid(3, 4);
    const bool adding = number == 0;
    if (adding)
        number =
            nextNumber(server, table, QStringLiteral("FOR_") + tag, QStringLiteral("RMT_") + tag, program);
    auto row = definitionRow(server, table, program, number);
    // A number whose row has disappeared is inserted again under the same number, so the
    // definition keeps its identity.
    if (adding || row->isEmpty()) {
        row->append();
        row->fieldByName(QStringLiteral("FOR_") + tag)->setAsString(program);
        row->fieldByName(QStringLiteral("RMT_") + tag)->setAsInteger(number);
        // The user code is cut to eight characters here and in stamp(), so both columns hold the
        // same form of it.
        row->fieldByName(QStringLiteral("COD_USUA"))->setAsString(user.left(8));
    } else {
        row->edit();
    }
    return row;
}

int nextNumber(SDCOMConnection &server, const QString &table, const QString &programColumn,
               const QString &numberColumn, const QString &program)
{
    auto ds = query(server, QStringLiteral("QryNumero"),
                    QStringLiteral("SELECT MAX(%1) AS NUMERO FROM %2 WHERE %3 = :P_PROGRAMA")
                        .arg(numberColumn, table, programColumn));
    params::byName(ds->params(), QStringLiteral("P_PROGRAMA")).value = program;
    ds->open();
    const Variant highest = ds->fieldByName(QStringLiteral("NUMERO"))->value();
    // MAX over no rows still returns one row, holding null, which gives 1; a highest number of 7
    // gives 8. Numbers therefore start at 1 and leave 0 free to mean "none".
    return highest.isNullOrEmpty() ? 1 : int(highest.toInt64()) + 1;
}

void stamp(SClientDataSet &row, SDCOMConnection &server, const QString &user)
{
    // The state tells a new row ("A") from a changed one ("M"), so the row must already be in
    // insert or edit state when this is called.
    const bool inserting = row.state() == DataSetState::Insert;
    row.fieldByName(QStringLiteral("ACT_USUA"))->setAsString(user.left(8));
    row.fieldByName(QStringLiteral("ACT_HORA"))->setAsDateTime(serverTime(server));
    row.fieldByName(QStringLiteral("ACT_ESTA"))
        ->setAsString(inserting ? QStringLiteral("A") : QStringLiteral("M"));
}

QList<DefinitionItem> definitions(SDCOMConnection &server, const QString &table, const QString &programColumn,
                                  const QString &numberColumn, const QString &nameColumn,
                                  const QString &program)
{
    auto ds = query(server, QStringLiteral("QryDefiniciones"),
                    QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = :P_PROGRAMA ORDER BY %1")
                        .arg(numberColumn, nameColumn, table, programColumn));
    params::byName(ds->params(), QStringLiteral("P_PROGRAMA")).value = program;
    ds->open();
    QList<DefinitionItem> items;
    // Columns are read by position because their names differ from table to table: 0 is the
    // number, 1 the name.
    for (ds->first(); !ds->eof(); ds->next())
        items.append({ds->field(0)->asInteger(), ds->field(1)->asString()});
    return items;
}

int chooseDefinition(QWidget *owner, const QString &title, const QList<DefinitionItem> &items,
                     const QString &emptyMessage)
{
    if (items.isEmpty()) {
        showInformation(emptyMessage);
        return 0;
    }
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("FrmSeleccion"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("LstDefiniciones"));
    for (const DefinitionItem &item : items) {
        // The number is put in first, so a "%1" inside a name is not taken for a placeholder.
        auto *row = new QListWidgetItem(QStringLiteral("%1 - %2").arg(item.number).arg(item.name), list);
        row->setData(Qt::UserRole, item.number);
    }
    // The first row is selected from the start, so "Aceptar" has an answer without a click.
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnAceptar"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(420, 320);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return 0;
    return list->currentItem()->data(Qt::UserRole).toInt();
}

WaitWindow::WaitWindow(QWidget *owner, int records, const QString &message)
{
    // Below this a walk takes less time than the window needs to show.
    constexpr int fewRecords = 200;
    // The cursor is overridden before the test on the record count because the destructor restores
    // it in every case; the two calls must stay paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (records < fewRecords)
        return;
    auto *wait = new TFrmEspera(owner);
    m_window.reset(wait);
    if (auto *label = wait->findChild<QLabel *>(QStringLiteral("LblMensaje")))
        label->setText(message);
    wait->show();
    TFrmEspera::keepPainting();
}

WaitWindow::~WaitWindow()
{
    // The window goes first, so the normal cursor comes back only once nothing is waiting on
    // screen.
    m_window.reset();
    QApplication::restoreOverrideCursor();
}

void WaitWindow::step()
{
    if (m_window)
        TFrmEspera::keepPainting();
}

Session applicationSession()
{
    Session session;
    if (!qApp)
        return session;
    QObject *object = qApp->property("QuorvaConexion").value<QObject *>();
    auto *connection =
        object ? static_cast<SDCOMConnection *>(object->qt_metacast("quorva::SDCOMConnection")) : nullptr;
    // Only an open connection is handed on. User and program are filled in either way, so a caller
    // has to test the connection by itself.
    if (connection && connection->Connected())
        session.connection = connection;
    session.user = qApp->property("QuorvaUsuario").toString();
    session.program = qApp->property("QuorvaPrograma").toString();
    return session;
}

int applicationCompany()
{
    // Without an application, or with a "Tag" that is missing or no number, the answer is 0.
    return qApp ? qApp->property("Tag").toInt() : 0;
}

void showError(const QString &message)
{
    dialogs().error(message);
}

void showInformation(const QString &message)
{
    dialogs().information(message);
}

bool confirm(const QString &message)
{
    return dialogs().confirmation(message) == DialogAnswer::Yes;
}

QString amountText(double value)
{
    // The Spanish locale leaves four-digit numbers ungrouped; English groups from 1,000 on, and its two
    // separators are the suite's the other way round.
    const bool whole = std::abs(value - std::round(value)) < 1e-9;
    // A value within 1e-9 of an integer prints without decimals: 15000 gives "15,000" here and
    // "15.000" at the end. 1234.5 gives "1,234.50", then "1.234,50"; 2.999 is not whole and ends
    // as "3,00".
    QString text = whole ? QLocale(QLocale::English).toString(qint64(std::llround(value)))
                         : QLocale(QLocale::English).toString(value, 'f', 2);
    // Both separators are swapped in a single pass; replacing one and then the other would turn
    // them all into the same character.
    for (QChar &ch : text) {
        if (ch == u',')
            ch = u'.';
        else if (ch == u'.')
            ch = u',';
    }
    return text;
}

} // namespace quorva::companions
