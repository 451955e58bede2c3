// The master form's exports (spreadsheet, desktop database, text, XML) and its user-defined outputs
// (dynamic reports, graphs, Word merge documents), which live in companion libraries loaded on first use.

#include "Ugnnorma.h"
#include "context/modulecontext.h"
#include "framework/DNiveles.h"
#include "framework/UGnArbol.h"
#include "framework/UGnExcex.h"
#include "framework/exporttarget.h"
#include "framework/scExcelExport.h"
#include "outputs/qveoutputs.h"
#include "platform/core/exception.h"
#include "platform/core/libraryloader.h"
#include "platform/core/strings.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datapacketxml.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QToolButton>

namespace quorva {

namespace {

// Gives the companion libraries a zero-terminated UTF-16 view of the string without copying it.
// The pointer belongs to the QString, so the string must stay alive and unchanged until the call
// that receives it has returned; a temporary would do only within the same full expression.
const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// Every action ends with the normal cursor, also after an error.
struct NormalCursorAtEnd
{
    // The loop removes every stacked override cursor, not just one, so a wait cursor set by this
    // action or left behind by a nested call goes too. Being a destructor, it runs on early
    // returns and while an exception unwinds.
    ~NormalCursorAtEnd()
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
};

// A missing, closed or empty dataset raises the same message, so the callers can use the dataset
// afterwards without testing it again.
void checkRecords(DataSet *ds)
{
    if (!ds || !ds->isActive() || ds->isEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
}

// Writes the bytes to the target's work path and commits only once open, write, flush and close
// have all succeeded. Each failure raises before the commit is reached.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    ExportTarget target(fileName);
    QFile file(target.workPath());
    // A short write counts as a failure too, hence the comparison with the full size. The flush
    // brings out errors that buffering would otherwise hold back until the close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw Exception(
            QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fileName, file.errorString()));
    // Closing comes before the commit because it can still report an error and because the commit
    // should find no handle of ours open on the work file.
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Exception(
            QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fileName, file.errorString()));
    target.commit();
}

} // namespace

// Run this once per form: the connections use lambdas, which Qt does not recognise as duplicates,
// so a second run would make each click perform its action twice. Every action goes through
// guarded.
void TfrmFormaMaestro::connectExports()
{
    // The inner lambda copies the action, since the reference parameter is gone by the time a
    // click arrives.
    auto on = [this](QToolButton *b, const std::function<void()> &action) {
        connect(b, &QToolButton::clicked, this, [this, action] { guarded(action); });
    };
    on(SpExportaExcel, [this] { SpBExcelClick(); });
    on(spAccessExport, [this] { spAccessExportClick(); });
    on(SpdBttnReportes, [this] { SpdBttnReportesClick(); });
    on(SpdBttnGraph, [this] { SpdBttnGraphClick(); });
    on(SpBAyuda, [this] { SpBAyudaClick(); });
    auto item = [this](const char *name, const std::function<void()> &action) {
        // An item that menuItem does not find is skipped without an error, so a form may lack some
        // of these entries.
        if (QAction *a = menuItem(QLatin1String(name)))
            connect(a, &QAction::triggered, this, [this, action] { guarded(action); });
    };
    item("Texto1", [this] { Texto1Click(); });
    item("MnuIExportXML", [this] { MnuIExportXMLClick(); });
    item("GenerarReportes1", [this] { GenerarReportes1Click(); });
}

// Ties the insert, edit and delete items to the same handlers that the buttons use where both
// exist. The items must already be there when this runs, because a name that is not found is
// passed over silently and stays unconnected.
void TfrmFormaMaestro::connectRunTimeExports()
{
    auto item = [this](const char *name, const std::function<void()> &action) {
        if (QAction *a = menuItem(QLatin1String(name)))
            connect(a, &QAction::triggered, this, [this, action] { guarded(action); });
    };
    item("ExportaraExcel1", [this] { SpBExcelClick(); });
    item("ExportaraMSAccess1", [this] { spAccessExportClick(); });
    item("Reportes1Insertar", [this] { SpdBttnReportesClick(); });
    item("Reportes1Editar", [this] { EditarReporteDinamicos1Click(); });
    item("Reportes1Eliminar", [this] { EliminarReportesDinamicos1Click(); });
    item("Graficas1Insertar", [this] { SpdBttnGraphClick(); });
    item("Graficas1Editar", [this] { EditarGraficaDinamicaClick(); });
    item("Graficas1Eliminar", [this] { Eliminar2Click(); });
    item("CombinacionconWord1Insertar", [this] { SpBAyudaClick(); });
    item("CombinacionconWord1Editar", [this] { EditarCombinacionWord1Click(); });
    item("CombinacionconWord1Eliminar", [this] { EliminarCombinacionWord1Click(); });
}

// ---- spreadsheet and desktop database

void TfrmFormaMaestro::SpBExcelClick()
{
    // The master must have records even when the descendant's own SELECT supplies the exported
    // rows.
    checkRecords(masterDataSet());
    // Without a SELECT from the descendant, the master dataset itself goes to the column chooser.
    // Otherwise a separate dataset is built from that statement.
    if (gStSqlExcel.isEmpty()) {
        TFrmExcelex chooser(this);
        chooser.PStGn_CamposExp(masterDataSet(), moduleContext().gStTipoUsuario);
        return;
    }
    exportDescendantSelect();
}

// Runs the descendant's SELECT under the master's condition, copies its columns into a fresh
// dataset, adds the calculated level columns, loads the rows, and takes labels and visibility from
// the master before opening the chooser. The order matters: columns and handler are defined before
// the data arrives, and labels are set once all fields exist.
void TfrmFormaMaestro::exportDescendantSelect()
{
    NormalCursorAtEnd cursor;
    DataSet *master = masterDataSet();
    try {
        // The export dataset of the previous run is kept until here and replaced, so m_expExcel
        // must not be used by others across two exports. The form is the parent of the new one and
        // deletes it at the latest with itself.
        delete m_expExcel;
        auto *exportSet = new ClientDataSet(this);
        m_expExcel = exportSet;
        exportSet->setObjectName(moduleContext().gStPrograma);
        QApplication::setOverrideCursor(Qt::WaitCursor);

        // The descendant's SELECT with the master's condition: from its WHERE to the end. A master
        // statement without a WHERE adds nothing (its whole text would follow the SELECT otherwise).
        auto *cmaster = qobject_cast<ClientDataSet *>(master);
        const QString masterSql = cmaster ? cmaster->commandText() : QString();
        // The search runs on an upper-case copy, but the cut is made in the original text, so
        // literals keep their case. For "SELECT * FROM T WHERE X = :X" the position is 16 and
        // "WHERE X = :X" is appended; without a match the position is -1 and the SELECT stays as
        // it is.
        const int where = static_cast<int>(upperCase(masterSql).indexOf(QLatin1String("WHERE")));
        QString text = gStSqlExcel;
        if (where >= 0)
            text += QLatin1Char(' ') + trim(masterSql.mid(where));
        CdsTmpExpExcel->close();
        CdsTmpExpExcel->setCommandText(text);
        if (cmaster) {
            ParamList &to = CdsTmpExpExcel->params();
            const ParamList &from = cmaster->params();
            // Values are matched by position, not by name, up to the shorter list. This relies on
            // the copied WHERE bringing the parameters in the master's order; a parameter inside
            // the descendant's SELECT would shift them all.
            for (int i = 0; i < to.size() && i < from.size(); ++i) {
                to[i].value = from.at(i).value;
                // Both date types are passed on as DateTime; for other types the parameter keeps
                // the type it already has.
                if (from.at(i).dataType == FieldType::DateTime || from.at(i).dataType == FieldType::Date)
                    to[i].dataType = FieldType::DateTime;
            }
        }
        CdsTmpExpExcel->open();
        if (CdsTmpExpExcel->isEmpty())
            throw Exception(QStringLiteral("No se han encontrado registros para exportar."));
        bool memo = false;
        bool binary = false;
        // All fields are looked at before anything is raised, so that a query with both kinds gets
        // the combined message instead of the one for whichever came first.
        for (const Field *f : CdsTmpExpExcel->fields()) {
            memo = memo || f->dataType() == FieldType::Memo;
            binary = binary || f->dataType() == FieldType::Blob || f->dataType() == FieldType::Graphic;
        }
        if (memo && binary)
            throw Exception(
                QStringLiteral("La consulta tiene campos Memo y campos Binarios los cuales no pueden "
                               "ser exportados a MS Excel.\rValide por favor."));
        if (binary)
            throw Exception(
                QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados "
                               "a MS Excel.\rValide por favor."));
        if (memo)
            throw Exception(
                QStringLiteral("La consulta tiene campos Memo los cuales no pueden ser exportados a "
                               "MS Excel.\rValide por favor."));

        // The same columns, then a name for every level column it carries.
        for (const Field *f : CdsTmpExpExcel->fields()) {
            // Only the string types carry a size over. A String of 60 stays at 60, while an
            // integer column is created with size 0.
            Field *copy = exportSet->addField(
                f->fieldName(), f->dataType(),
                f->dataType() == FieldType::String || f->dataType() == FieldType::WideString ? f->size() : 0);
            copy->setDisplayWidth(f->displayWidth());
        }
        int levels = 0;
        // Each COD_NIV column found adds a calculated name column unless the SELECT already
        // returned one with that name. With all seven present and no such names yet, levels ends
        // at 7 and eight columns are added: seven names and DtfCodNiveles.
        for (int level = 1; level <= 7; ++level) {
            if (!CdsTmpExpExcel->findField(QStringLiteral("COD_NIV%1").arg(level)))
                continue;
            ++levels;
            const QString name = QStringLiteral("DtfNmbNiv%1").arg(level);
            if (!exportSet->findField(name)) {
                Field *f = exportSet->addField(name, FieldType::String, 90, FieldKind::Calculated);
                f->setDisplayWidth(90);
                f->setDisplayLabel(QStringLiteral("Nombre Nivel %1").arg(level));
            }
            if (level == 7 && !exportSet->findField(QStringLiteral("DtfCodNiveles"))) {
                Field *f = exportSet->addField(QStringLiteral("DtfCodNiveles"), FieldType::String, 20,
                                               FieldKind::Calculated);
                f->setDisplayWidth(20);
                f->setDisplayLabel(QStringLiteral("Códigos de Nivel"));
            }
        }
        // The calculation is attached only when the complete set of seven level columns was found.
        if (levels == 7)
            exportSet->setHandler(DataSetEvent::OnCalcFields,
                                  [this](DataSet &ds) { ExpExcelOnCalcFields(ds); });

        exportSet->setData(CdsTmpExpExcel->data());
        for (Field *f : exportSet->fields()) {
            // The calculated columns added above have no counterpart to look up in the master and
            // keep the labels given there.
            if (f->fieldKind() != FieldKind::Data)
                continue;
            const Field *m = master->findField(f->fieldName());
            // Every column of the descendant's SELECT must also exist in the master under the same
            // name; one extra column stops the export here.
            if (!m)
                throw Exception(
                    QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset "
                                   "principal. Valide por favor."));
            f->setDisplayLabel(m->displayLabel());
            f->setVisible(m->isVisible());
        }
        // The chooser needs input from the user, so the wait cursor goes before it opens instead
        // of at the end of the method.
        QApplication::restoreOverrideCursor();
        TFrmExcelex chooser(this);
        chooser.PStGn_CamposExp(exportSet, moduleContext().gStTipoUsuario);
    } catch (const EAbort &) {
        // An abort passes through unchanged, so that callers can still tell it from an error; the
        // handlers below would turn it into an export failure with a message.
        throw;
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Error al Exportar a Excel: ") + e.message());
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("Error al Exportar a Excel: ") + QString::fromUtf8(e.what()));
    }
}

// Called for a record of the export dataset when its calculated fields are needed. DtmNiveles must
// be assigned by then; if not, the exception surfaces in the dataset operation that asked for the
// calculation.
void TfrmFormaMaestro::ExpExcelOnCalcFields(DataSet &dataSet)
{
    if (!DtmNiveles)
        throw Exception(
            QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    DtmNiveles->LlenarNiveles(dataSet);
}

void TfrmFormaMaestro::spAccessExportClick()
{
    checkRecords(masterDataSet());
    TFrmExcelex chooser(this);
    chooser.AccessExport(masterDataSet(), moduleContext().gStTipoUsuario);
}

// ---- text and XML

QString TfrmFormaMaestro::exportFileName(const QString &extension, const QString &filter)
{
    const QString chosen =
        dialogs().saveFileName(QStringLiteral("Quorva - Exportar "), {}, fileDialogFilter(filter));
    return ExportTarget::withDefaultExtension(chosen, extension);
}

// Builds the whole text in memory and writes it in one go: one line per record, values separated
// by tabs, lines ended with CR LF, encoded as UTF-8, with no heading line. A closed or empty
// dataset yields an empty file.
void TfrmFormaMaestro::Texto1Click()
{
    DataSet *ds = masterDataSet();
    const QString fileName = exportFileName(QStringLiteral("txt"), QStringLiteral("*.txt|Texto"));
    if (fileName.isEmpty() || !ds)
        return;
    NormalCursorAtEnd cursor;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The audit columns go only to an auditor; calculated and lookup fields never.
    const bool auditor = frameworkContext().gBoAuditor;
    QList<Field *> fields;
    for (Field *f : ds->fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        const QString name = upperCase(f->fieldName());
        // The names are compared in upper case, so the spelling used by the dataset does not
        // matter.
        const bool audit = name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") ||
                           name == QLatin1String("ACT_ESTA");
        if (audit && !auditor)
            continue;
        fields << f;
    }
    QByteArray out;
    {
        // The inner block limits the pause to the walk through the records; it has ended before
        // the file is written.
        DataSetPause pause(*ds, {});
        if (ds->isActive()) {
            for (ds->first(); !ds->eof(); ds->next()) {
                QStringList values;
                values.reserve(fields.size());
                for (const Field *f : std::as_const(fields))
                    values << f->asString();
                out += values.join(QLatin1Char('\t')).toUtf8();
                out += "\r\n";
            }
        }
    }
    writeFile(fileName, out);
}

// The packet is taken from the dataset as a whole, without moving through its records. Only the
// two dataset classes that offer a data packet can be saved; for another class the exception comes
// before any file is touched.
void TfrmFormaMaestro::MnuIExportXMLClick()
{
    DataSet *ds = masterDataSet();
    const QString fileName = exportFileName(QStringLiteral("xml"), QStringLiteral("*.xml|Archivos XML"));
    if (fileName.isEmpty() || !ds)
        return;
    NormalCursorAtEnd cursor;
    DataPacket packet;
    if (auto *cds = qobject_cast<ClientDataSet *>(ds))
        packet = cds->data();
    else if (auto *mds = qobject_cast<MemoryDataSet *>(ds))
        packet = mds->data();
    else
        throw Exception(
            QStringLiteral("%1: el conjunto de datos no se puede guardar como XML").arg(ds->name()));
    writeFile(fileName, dataPacketToXml(packet));
}

// ---- menu lists

int TfrmFormaMaestro::numeroDelItem(const QString &caption)
{
    const int blank = static_cast<int>(caption.indexOf(QLatin1Char(' ')));
    QString number = trim(blank < 0 ? caption : caption.left(blank));
    const int amp = static_cast<int>(number.indexOf(QLatin1Char('&')));
    if (amp >= 0)
        number.remove(amp, 1);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(number));
    return n;
}

// Rebuilds the variable part of one output menu from the definitions of the current program. The
// select must contain the named parameter. Old entries go before the query runs, so if it fails
// the menu is left with its fixed items only.
void TfrmFormaMaestro::fillOutputList(const char *menuName, const QString &select, const QString &parameter,
                                      const QString &numberColumn, const QString &nameColumn,
                                      const std::function<void(QAction *)> &open)
{
    auto *menu = findChild<QMenu *>(QLatin1String(menuName) + QStringLiteral("Menu"));
    if (!menu)
        return;
    // Keep the three fixed items (with their connections); the definitions after them are built again.
    const QList<QAction *> actions = menu->actions();
    // The list is a copy, so removing actions does not shift the indexes. With three fixed items,
    // a separator and two definitions, positions 3 to 5 are deleted; the separator is among them
    // and is added again below only if there are rows.
    for (int i = 3; i < actions.size(); ++i) {
        menu->removeAction(actions.at(i));
        delete actions.at(i);
    }
    // CdsTemporal is a shared work dataset: whatever it held is dropped here, and it is closed
    // again at the end.
    CdsTemporal->close();
    CdsTemporal->setCommandText(select);
    CdsTemporal->paramByName(parameter).value = moduleContext().gStPrograma;
    CdsTemporal->open();
    if (!CdsTemporal->isEmpty()) {
        menu->addSeparator();
        for (CdsTemporal->first(); !CdsTemporal->eof(); CdsTemporal->next()) {
            // The number must come first, followed by a blank, because numeroDelItem reads it back
            // from this text when the item is clicked.
            QAction *a =
                menu->addAction(QStringLiteral("&") + CdsTemporal->fieldByName(numberColumn)->asString() +
                                QLatin1Char(' ') + CdsTemporal->fieldByName(nameColumn)->asString());
            a->setObjectName(QLatin1String(menuName) + QStringLiteral("Item"));
            // The callback is captured by value, since the parameter does not outlive this method
            // while the connection does.
            connect(a, &QAction::triggered, this, [this, a, open] { guarded([a, open] { open(a); }); });
        }
    }
    CdsTemporal->close();
}

void TfrmFormaMaestro::LlenarReportesDinamicos()
{
    fillOutputList("Reportes1", QStringLiteral(" SELECT * FROM GN_DREPO  WHERE FOR_DREP = :P_FOR_DREP "),
                   QStringLiteral("P_FOR_DREP"), QStringLiteral("RMT_DREP"), QStringLiteral("NOM_DREP"),
                   [this](QAction *a) { ClickReporteDinamico(a); });
}

void TfrmFormaMaestro::LlenarGraficas()
{
    fillOutputList("Graficas1", QStringLiteral(" SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA "),
                   QStringLiteral("P_FOR_DGRA"), QStringLiteral("RMT_DGRA"), QStringLiteral("NOM_DGRA"),
                   [this](QAction *a) { ClickGraficaDinamica(a); });
}

void TfrmFormaMaestro::LlenarCombinacionWord()
{
    fillOutputList("CombinacionconWord1",
                   QStringLiteral(" SELECT * FROM GN_CWORD  WHERE FOR_CWOR = :P_FOR_CWOR "),
                   QStringLiteral("P_FOR_CWOR"), QStringLiteral("RMT_CWOR"), QStringLiteral("NOM_CWOR"),
                   [this](QAction *a) { ClickCombinacionWord(a); });
}

// ---- companion calls

namespace {

// The library of an output, loaded on first use and kept; raises the library's own text when it cannot
// be loaded.
CompanionLibrary *companion(CompanionLibrary *&handle, const QString &file, const QString &message)
{
    if (!handle)
        handle = LibraryLoader::load(file);
    if (!handle)
        throw Exception(message);
    return handle;
}

CompanionLibrary *dReport(CompanionLibrary *&h)
{
    return companion(h, QStringLiteral("QVeDReport.dll"),
                     QStringLiteral("No se ha sido posible cargar la librería de reportes dinámicos: "
                                    "QVeDReport.dll."));
}

CompanionLibrary *grafica(CompanionLibrary *&h)
{
    return companion(h, QStringLiteral("QVerGrafica.dll"),
                     QStringLiteral("No se ha sido posible cargar la librería Gráficos: QVerGrafica.dll."));
}

CompanionLibrary *gnFunci(CompanionLibrary *&h)
{
    return companion(h, QStringLiteral("QVeGnFunci.dll"),
                     QStringLiteral("No se ha sido posible cargar la librería Combinación con Word: "
                                    "QVeGnFunci.dll."));
}

} // namespace

// The common arguments of the companion calls.
struct OutputArgs
{
    explicit OutputArgs(TfrmFormaMaestro &form)
    {
        const ModuleContext &mc = moduleContext();
        window = static_cast<std::uint64_t>(form.winId());
        dataSet = form.masterDataSet();
        // The companions read the connection as the SDCOMConnection it is: the dataset's provider pointer
        // is the connection's IProviderServer part, which starts elsewhere in the object.
        SDCOMConnection *connection = form.DCOMCnction;
        // For a dataset of another class the SQL text stays empty and the form's own connection is
        // used.
        if (auto *cds = qobject_cast<ClientDataSet *>(dataSet)) {
            sql = cds->commandText();
            if (auto *own = dynamic_cast<SDCOMConnection *>(cds->remoteServer()))
                connection = own;
        }
        server = connection;
        company = static_cast<std::int16_t>(applicationTag());
        auditor = frameworkContext().gBoAuditor;
        QObject *notes = form.NotasQuorva;
        // Title and form name come from the properties of NotasQuorva when it exists and has them;
        // otherwise the window title and object name stand in. The test is for a valid property,
        // so an empty title that was set is kept.
        const QVariant t = notes ? notes->property("TituloForma") : QVariant();
        const QVariant f = notes ? notes->property("Forma") : QVariant();
        title = t.isValid() ? t.toString() : form.windowTitle();
        formName = f.isValid() ? f.toString() : form.objectName();
        credential = mc.gStCredencial;
        user = mc.gStUsuario;
        program = mc.gStPrograma;
    }
    std::uint64_t window = 0;
    SDCOMConnection *server = nullptr;
    DataSet *dataSet = nullptr;
    QString sql, title, formName, credential, user, program;
    std::int16_t company = 0;
    bool auditor = false;
    // Starts as false, so a menu is read again only after the library has reported a change
    // through this address.
    bool changed = false;
    QStringList list;
};

// The library function is looked up at each click; when the library does not export it, nothing
// happens. The menu is refilled only if a report definition was changed, which saves a query after
// a cancelled dialog.
void TfrmFormaMaestro::SpdBttnReportesClick()
{
    NormalCursorAtEnd cursor;
    if (auto fn = dReport(gHQVeDReport)->function<CrearReporteDinamicoFn>("CrearReporteDinamico")) {
        OutputArgs a(*this);
        fn(a.window, this, DCOMCnction, &a.changed, w(a.sql), a.dataSet, a.auditor, w(a.title), w(a.formName),
           w(a.credential), w(a.user), w(a.program), a.company);
        if (a.changed)
            LlenarReportesDinamicos();
    }
}

// This call has no argument for reporting a change, so the list is read again each time it
// returns.
void TfrmFormaMaestro::EditarReporteDinamicos1Click()
{
    NormalCursorAtEnd cursor;
    if (auto fn = dReport(gHQVeDReport)->function<EditarReporteDinamicoFn>("EditarReporteDinamico")) {
        OutputArgs a(*this);
        fn(a.window, this, DCOMCnction, w(a.title), w(a.formName), w(a.credential), w(a.user), w(a.program),
           a.company);
        LlenarReportesDinamicos();
    }
}

void TfrmFormaMaestro::EliminarReportesDinamicos1Click()
{
    NormalCursorAtEnd cursor;
    if (auto fn = dReport(gHQVeDReport)->function<EliminarReporteDinamicoFn>("EliminarReporteDinamico")) {
        OutputArgs a(*this);
        fn(a.window, this, DCOMCnction, &a.changed, w(a.title), w(a.formName), w(a.credential), w(a.user),
           w(a.program), a.company);
        if (a.changed)
            LlenarReportesDinamicos();
    }
}

// Opens the definition whose number stands in the item's caption. The number is read first, so a
// caption without one raises before the library is loaded. Opening is not followed by a refill of
// the menu.
void TfrmFormaMaestro::ClickReporteDinamico(QAction *item)
{
    NormalCursorAtEnd cursor;
    const int number = numeroDelItem(item->text());
    if (auto fn = dReport(gHQVeDReport)->function<AbrirReporteDinamicoFn>("AbrirReporteDinamico")) {
        OutputArgs a(*this);
        fn(a.window, this, DCOMCnction, w(a.sql), a.dataSet, number, w(a.title), w(a.credential), w(a.user),
           w(a.program), a.company);
    }
}

// None of the graph functions takes a change flag, so creating, editing and deleting all refill
// the list after a normal return. If the call throws, the refill is skipped.
void TfrmFormaMaestro::SpdBttnGraphClick()
{
    NormalCursorAtEnd cursor;
    if (auto fn = grafica(gHQVerGrafica)->function<FGenerarGraficaFn>("FGenerarGrafica")) {
        OutputArgs a(*this);
        fn(a.window, a.server, a.dataSet, w(a.user), w(a.program));
        LlenarGraficas();
    }
}

void TfrmFormaMaestro::EditarGraficaDinamicaClick()
{
    NormalCursorAtEnd cursor;
    if (auto fn = grafica(gHQVerGrafica)->function<FEditarGraficaDinamicaFn>("FEditarGraficaDinamica")) {
        OutputArgs a(*this);
        fn(a.window, a.server, w(a.program));
        LlenarGraficas();
    }
}

void TfrmFormaMaestro::Eliminar2Click()
{
    NormalCursorAtEnd cursor;
    if (auto fn = grafica(gHQVerGrafica)->function<FEliminarGraficaDinamicaFn>("FEliminarGraficaDinamica")) {
        OutputArgs a(*this);
        fn(a.window, a.server, w(a.program));
        LlenarGraficas();
    }
}

// The caption supplies the graph's number, and the master dataset goes along with it to the
// library.
void TfrmFormaMaestro::ClickGraficaDinamica(QAction *item)
{
    NormalCursorAtEnd cursor;
    const int number = numeroDelItem(item->text());
    if (auto fn = grafica(gHQVerGrafica)->function<FAbrirGraficaDinamicaFn>("FAbrirGraficaDinamica")) {
        OutputArgs a(*this);
        fn(a.window, a.server, number, a.dataSet, w(a.program));
    }
}

// Creates a Word merge definition; both the SpBAyuda button and the insert item of the Word menu
// lead here. The library receives the address of a string list that lives only as long as this
// call's arguments.
void TfrmFormaMaestro::SpBAyudaClick()
{
    NormalCursorAtEnd cursor;
    if (auto fn = gnFunci(gHQVeGnFunci)->function<CrearCombinacionWordFn>("CrearCombinacionWord")) {
        OutputArgs a(*this);
        fn(a.window, a.server, a.company, &a.changed, a.dataSet, a.auditor, &a.list, w(a.title),
           w(a.formName), w(a.credential), w(a.user), w(a.program));
        if (a.changed)
            LlenarCombinacionWord();
    }
}

void TfrmFormaMaestro::EditarCombinacionWord1Click()
{
    NormalCursorAtEnd cursor;
    if (auto fn = gnFunci(gHQVeGnFunci)->function<EditarCombinacionWordFn>("EditarCombinacionWord")) {
        OutputArgs a(*this);
        // The list is built again whatever the editor did, also when it failed.
        struct Rebuild
        {
            TfrmFormaMaestro *form;
            ~Rebuild()
            {
                // The destructor may run while an exception from the editor is already unwinding.
                // A second one leaving it would end the program, so a failed refill is dropped and
                // the editor's own error reaches the caller.
                try {
                    form->LlenarCombinacionWord();
                } catch (...) {
                }
            }
        } rebuild{this};
        fn(a.window, a.server, a.company, &a.list, w(a.title), w(a.formName), w(a.credential), w(a.user),
           w(a.program));
    }
}

// Unlike editing, deletion reports through the flag whether anything changed, and the list is read
// again only then.
void TfrmFormaMaestro::EliminarCombinacionWord1Click()
{
    NormalCursorAtEnd cursor;
    if (auto fn = gnFunci(gHQVeGnFunci)->function<EliminarCombinacionWordFn>("EliminarCombinacionWord")) {
        OutputArgs a(*this);
        fn(a.window, a.server, a.company, &a.changed, &a.list, w(a.title), w(a.formName), w(a.credential),
           w(a.user), w(a.program));
        if (a.changed)
            LlenarCombinacionWord();
    }
}

void TfrmFormaMaestro::ClickCombinacionWord(QAction *item)
{
    NormalCursorAtEnd cursor;
    const int number = numeroDelItem(item->text());
    if (auto fn = gnFunci(gHQVeGnFunci)->function<AbrirCombinacionWordFn>("AbrirCombinacionWord")) {
        OutputArgs a(*this);
        fn(a.window, a.server, a.company, a.dataSet, &a.list, number, w(a.formName), w(a.credential),
           w(a.user), w(a.program));
    }
}

// Needs nothing from the form: the function takes no arguments, so no OutputArgs is built. The
// library handle is kept like the others for the next click.
void TfrmFormaMaestro::GenerarReportes1Click()
{
    NormalCursorAtEnd cursor;
    CompanionLibrary *lib =
        companion(gHQVeManRepo, QStringLiteral("QVeManRepo.dll"),
                  QStringLiteral("No se ha sido posible cargar la librería de Reportes: QVeManRepo.dll."));
    if (auto fn = lib->function<MostrarPantallaFn>("MostrarPantalla"))
        fn();
}

} // namespace quorva
