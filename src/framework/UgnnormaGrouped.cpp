// The master form's grouped deletion and update, help, mail and about window.

#include "QVeCorreo/qvecorreo.h"
#include "Ugnnorma.h"
#include "context/modulecontext.h"
#include "export/UGnAcerc.h"
#include "export/UGnUpdate.h"
#include "framework/UGnEspera.h"
#include "platform/core/exception.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/core/paths.h"
#include "platform/core/strings.h"
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <optional>

namespace quorva {

namespace {

// Shared by the record-by-record deletion and the single-statement one, so both refuse with the
// same words.
const QString noDeletePermission = QStringLiteral("Usuario No Tiene Permiso De Borrado");
// Shown for a missing permission and also, in LogRegistro2Click, when the master query reads more
// than one table.
const QString noUpdatePermission = QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo");
// Thrown where one statement is to be built from the master query: GenerarSqlBorrado and
// LogGeneral2Click stop with it when analizarConsulta does not report a single table.
const QString oneTableOnly = QStringLiteral("La consulta principal debe ser de una única tabla.");
const QString askUpdate = QStringLiteral("Realmente Desea Actualizar Toda La Selección?");

// The logo is a picture, not a button: its click is a mouse release on it.
class LogoClick : public QObject
{
public:
    // The parent owns the filter. Passing the watched picture itself as parent makes both go
    // together, so the filter never outlives what it watches.
    LogoClick(QObject *parent, std::function<void()> action)
        : QObject(parent)
        , m_action(std::move(action))
    {}

protected:
    // Runs the action on a left-button release and hands other events to the base class, so the
    // picture still paints and reacts as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_action();
            // True ends the event here: the picture does not receive the release as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// The wait window over the form while a grouped change runs, with the message of that change. The
// disabled controls come back whatever ends the work.
class GroupedWork
{
public:
    // Pass a dataset as frozen to stop its controls from following the work; null leaves them
    // alone. The dataset is not owned and must stay alive until this object is destroyed.
    GroupedWork(QWidget *owner, const QString &message, DataSet *frozen = nullptr)
        : m_wait(owner)
        , m_frozen(frozen)
    {
        // The label is found by its object name. If the window has none called LblMensaje, it
        // still opens, only without this message.
        if (auto *label = m_wait.findChild<QLabel *>(QStringLiteral("LblMensaje")))
            label->setText(message);
        m_wait.show();
        if (m_frozen)
            m_frozen->disableControls();
    }
    // Runs on a normal end and on an exception alike, which is why callers put the object in its
    // own block: the controls are enabled and the window hidden before the code after the block
    // runs.
    ~GroupedWork()
    {
        if (m_frozen)
            m_frozen->enableControls();
        m_wait.hide();
    }
    // A copy would call enableControls() a second time for a single disableControls(), so copying
    // is ruled out.
    GroupedWork(const GroupedWork &) = delete;
    GroupedWork &operator=(const GroupedWork &) = delete;

private:
    TFrmEspera m_wait;
    DataSet *m_frozen;
};

// Gives an empty string for a null dataset or one that is not an SClientDataSet; callers can pass
// masterDataSet() unchecked.
QString masterSql(DataSet *ds)
{
    auto *sds = qobject_cast<SClientDataSet *>(ds);
    return sds ? sds->commandText() : QString();
}

// The values of the master dataset's own parameters, for a statement that repeats its condition.
ValoresSql masterParams(DataSet *ds)
{
    // Stays empty when the dataset is null or not a ClientDataSet. The pairs are matched later to
    // the parameters of a statement by valoresEnOrden.
    ValoresSql values;
    if (auto *client = qobject_cast<ClientDataSet *>(ds))
        for (const Param &p : client->params())
            values.append({p.name, p.value});
    return values;
}

// A help file name from the program table names a file inside the help folder, never a path.
bool plainFileName(const QString &name)
{
    // A name such as "manual.htm" passes, while "..\manual.htm" fails on its backslash and
    // "C:manual.htm" on its colon. An empty name would pass too, so the caller tests for that
    // itself.
    return !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String("..") &&
           name != QLatin1String(".") && !name.contains(u':');
}

// Where the help folder value and the file name lead: an address for a web server, a file otherwise.
// The suite's own folders ("C:\Quorva\...") are found under the Quorva root.
QUrl helpLocation(const QString &folder, const QString &file)
{
    // The scheme mark decides: with "://" the folder is a web address and its backslashes, such as
    // the one in the "\Ayudas" that Ayuda1Click appends, must become slashes.
    if (folder.contains(QLatin1String("://"))) {
        QString base = folder;
        base.replace(u'\\', u'/');
        // However many slashes the folder ends with, exactly one is left after the next step. It
        // is needed: without a final slash, resolved() would replace the last folder of the
        // address with the file name instead of adding to it.
        while (base.endsWith(u'/'))
            base.chop(1);
        QUrl url(base + u'/');
        // Percent-encoding keeps the name in one piece: a blank becomes %20, and a # or ? stays
        // part of the file name instead of starting a fragment or a query.
        return url.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(file))));
    }
    const QString suitePath = folder + u'\\' + file;
    // A location that fromSuitePath refuses with an exception is used as given, with its
    // backslashes turned into slashes and the path tidied.
    try {
        return QUrl::fromLocalFile(Paths::fromSuitePath(suitePath));
    } catch (const Exception &) {
        QString local = suitePath;
        local.replace(u'\\', u'/');
        return QUrl::fromLocalFile(QDir::cleanPath(local));
    }
}

} // namespace

// Meant to run once per form: connections to lambdas are not recognised as duplicates, so a second
// call would make each click run its handler twice.
void TfrmFormaMaestro::connectGroupedActions()
{
    // A menu entry the form lacks is skipped. The handlers report failures by throwing, so each
    // one is called through guarded() rather than connected directly.
    auto bind = [this](const char *name, void (TfrmFormaMaestro::*handler)()) {
        if (QAction *a = menuItem(QLatin1String(name)))
            connect(a, &QAction::triggered, this,
                    [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bind("LogRegistro1", &TfrmFormaMaestro::LogRegistro1Click);
    bind("LogGeneral1", &TfrmFormaMaestro::LogGeneral1Click);
    bind("LogRegistro2", &TfrmFormaMaestro::LogRegistro2Click);
    bind("LogGeneral2", &TfrmFormaMaestro::LogGeneral2Click);
    bind("Ayuda1", &TfrmFormaMaestro::Ayuda1Click);
    bind("AcercadeQuorva1", &TfrmFormaMaestro::ImgQuorvaClick);
    connect(SpdBttnCorreo, &QToolButton::clicked, this,
            [this] { guarded([this] { SpdBttnCorreoClick(); }); });
    // The picture has no click signal to connect, so the filter stands in for one; the menu entry
    // AcercadeQuorva1 leads to the same handler.
    ImgQuorva->installEventFilter(
        new LogoClick(ImgQuorva, [this] { guarded([this] { ImgQuorvaClick(); }); }));
    ImgQuorva->setCursor(Qt::PointingHandCursor);
}

// ---- grouped deletion -----------------------------------------------------------------------------------

void TfrmFormaMaestro::LogRegistro1Click()
{
    if (frameworkContext().gStPermBorra == QLatin1String("N")) {
        dialogs().warning(noDeletePermission);
        return;
    }
    DataSet *ds = masterDataSet();
    if (dialogs().confirmation(QStringLiteral("Realmente Desea Borrar Toda La Selección ?"), QString(),
                               ConfirmButtons::OkCancel) != DialogAnswer::Ok)
        return;
    if (!ds || !ds->isActive())
        return;
    GroupedWork work(this,
                     QStringLiteral("Borrando los registros seleccionados, espere un momento por favor."));
    // Each deletion asks as a single one does; a No there ends the loop with the rest kept.
    ds->first();
    // There is no next() here: the loop counts on each deletion shrinking the dataset, and ends
    // when it is empty or when a call throws.
    while (!ds->isEmpty()) {
        ds->deleteRecord();
        TFrmEspera::keepPainting();
    }
}

// Turns the master query into the text of a DELETE over the same rows. The condition loses its
// table alias because the DELETE names the table without one, and the table must come straight
// after the verb: writeGroupedLog reads it from there.
void TfrmFormaMaestro::GenerarSqlBorrado(QStringList &pStSql) const
{
    pStSql.clear();
    pStSql << QStringLiteral(" DELETE ");
    auto *sds = qobject_cast<SClientDataSet *>(masterDataSet());
    if (!sds)
        return;
    const ConsultaTabla query = analizarConsulta(sds->commandText());
    if (!query.unaTabla)
        throw Exception(oneTableOnly);
    pStSql << query.tabla + u' ' + quitarAlias(query.condicion, query.alias);
}

// Deletes the whole selection with one statement on the server, instead of walking the records as
// LogRegistro1Click does. The statement is then logged and the dataset closed, since its rows no
// longer match the table.
void TfrmFormaMaestro::LogGeneral1Click()
{
    const QString title = windowTitle();
    if (frameworkContext().gStPermBorra == QLatin1String("N")) {
        dialogs().warning(noDeletePermission, title);
        return;
    }
    QStringList lines;
    // Built before the question is asked, so a query of several tables is refused without first
    // making the user confirm.
    GenerarSqlBorrado(lines);
    const QString statement = trim(lines.join(QStringLiteral("\r\n")));
    if (dialogs().confirmation(QStringLiteral("Realmente Desea Borrar Toda La Selección?"), title,
                               ConfirmButtons::YesNo) != DialogAnswer::Yes)
        return;
    DataSet *ds = masterDataSet();
    const ValoresSql values = masterParams(ds);
    // The request is one flat list: the statement first, then its parameter values in the order
    // valoresEnOrden gives for that statement.
    VariantList request{statement};
    request.append(valoresEnOrden(statement, values));
    QString message;
    {
        GroupedWork work(
            this, QStringLiteral("Borrando los registros seleccionados, espere un momento por favor."));
        // A result of 1 means the server refused, with the reason in message. The throw leaves
        // before the log is written, so only a deletion that went through is recorded.
        if (executeOnMaster(request, message) == 1)
            throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + message);
    }
    // The log gets the statement with its values written in, as the parameter names alone would
    // not tell which rows were meant.
    writeGroupedLog(QStringLiteral("D"), sentenciaConValores(statement, values), QStringLiteral("DELETE"));
    if (ds)
        ds->close();
}

// ---- grouped update -------------------------------------------------------------------------------------

void TfrmFormaMaestro::LogRegistro2Click()
{
    // Changes the selection record by record through the dataset, with edit and post for each one;
    // LogGeneral2Click does it with a single statement.
    const QString title = windowTitle();
    DataSet *ds = masterDataSet();
    const bool severalTables = [&] {
        // More than one table between FROM and WHERE.
        const QString upper = upperCase(masterSql(ds));
        const qsizetype from = upper.indexOf(QLatin1String("FROM"));
        // The search for WHERE starts at FROM, so an earlier match cannot give a negative length.
        // In "SELECT * FROM A, B WHERE X = 1", FROM is at 9 and WHERE at 19, so 19 - 9 - 4 = 6
        // characters are taken from position 13: " A, B ", whose comma means several tables.
        // Without WHERE the length is -1 and the text runs to the end.
        const qsizetype where = upper.indexOf(QLatin1String("WHERE"), from < 0 ? 0 : from);
        return from >= 0 && upper.mid(from + 4, where < 0 ? -1 : where - from - 4).contains(u',');
    }();
    if (frameworkContext().gStPermModifica == QLatin1String("N") || severalTables) {
        dialogs().warning(noUpdatePermission, title);
        return;
    }
    if (!ds)
        return;
    TFrmGnUpdate window(this);
    const TListaCampos &fields = Lista;
    QString changeList;
    if (!window.FboGn_EstructurarCambios(fields, changeList, false))
        return;
    // The pairs themselves, not the comma-joined text: a value may hold a comma.
    const QList<CambioCampo> changes = window.cambios();
    if (dialogs().confirmation(askUpdate, QString(), ConfirmButtons::OkCancel) != DialogAnswer::Ok)
        return;
    {
        // The dataset is passed as the frozen one, so the list on screen does not follow the
        // cursor through each record. The block ends before close(), which gives the controls back
        // first.
        GroupedWork work(
            this, QStringLiteral("Actualizando los registros seleccionados, espere un momento por favor."),
            ds);
        ds->first();
        while (!ds->eof()) {
            ds->edit();
            // Values are set as text and converted by each field, so one that does not fit its
            // field fails here, with the records before it already posted.
            for (const auto &[field, value] : changes)
                ds->fieldByName(field)->setAsString(value);
            ds->post();
            ds->next();
            TFrmEspera::keepPainting();
        }
    }
    ds->close();
}

// Updates the whole selection with one statement that the update window builds from the chosen
// fields and the master dataset.
void TfrmFormaMaestro::LogGeneral2Click()
{
    const QString title = windowTitle();
    ModuleContext &ctx = moduleContext();
    if (frameworkContext().gStPermModifica == QLatin1String("N")) {
        dialogs().warning(noUpdatePermission, title);
        return;
    }
    DataSet *ds = masterDataSet();
    if (!ds)
        return;
    // Checked before the window opens, so nobody fills in changes that could not be applied.
    if (!analizarConsulta(masterSql(ds)).unaTabla)
        throw Exception(oneTableOnly);
    TFrmGnUpdate window(this);
    const TListaCampos &fields = Lista;
    QString sql;
    if (!window.FboGn_EstructurarUpdate(fields, {}, false, ctx.gStUsuario, sql, ds))
        return;
    if (dialogs().confirmation(askUpdate, QString(), ConfirmButtons::OkCancel) != DialogAnswer::Ok)
        return;
    const QString statement = trim(sql);
    // Declared outside the try block because the log needs the same values after the update has
    // run.
    ValoresSql values = window.valores();
    QString message;
    try {
        GroupedWork work(
            this, QStringLiteral("Actualizando los registros seleccionados, espere un momento por favor."));
        // These three stamp the changed rows with user, time and state. They and the master's own
        // parameters must be in the list before valoresEnOrden arranges it for the statement.
        values.append({QStringLiteral("PST_COD_USUA"), Variant(ctx.gStUsuario)});
        values.append({QStringLiteral("PDT_ACT_HORA"), serverTime()});
        values.append({QStringLiteral("PST_ACT_ESTA"), Variant(QStringLiteral("M"))});
        values.append(masterParams(ds));
        VariantList request{statement};
        request.append(valoresEnOrden(statement, values));
        if (executeOnMaster(request, message) == 1)
            throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + message);
    } catch (const EAbort &) {
        // An abort passes on unchanged; the handler below would turn it into an error message.
        throw;
    } catch (const Exception &e) {
        // A refusal thrown inside the block arrives here as well, so both it and a failure while
        // preparing the values are told under the same heading. The wait window is already gone by
        // then, destroyed as the block was left.
        throw Exception(QStringLiteral("No fue posible actualizar la selección: \r") + message + u'\r' +
                        e.message());
    }
    writeGroupedLog(QStringLiteral("E"), sentenciaConValores(statement, values), QStringLiteral("UPDATE"));
    ds->close();
}

// Sends a request to the server and returns 1 for a refusal, 0 otherwise. A failed call is also
// turned into 1 with its text in message, so callers test one result instead of catching errors;
// only an abort still leaves as an exception.
int TfrmFormaMaestro::executeOnMaster(const VariantList &request, QString &message)
{
    auto *client = qobject_cast<ClientDataSet *>(masterDataSet());
    auto *connection = client ? dynamic_cast<SDCOMConnection *>(client->remoteServer()) : nullptr;
    // The connection of the master dataset comes first, so the statement runs where its rows were
    // read; the form's own serves when the dataset has none.
    if (!connection)
        connection = DCOMCnction;
    // The third argument is the slot for the server's message and is read back by its index, 2,
    // after the call. Changing the order here means changing both reads below.
    VariantList args{Variant(request), Variant::array(), QString()};
    try {
        const Variant result = connection->AppServer().call(QStringLiteral("EjecutarSQL"), args);
        message = varToStr(args.value(2));
        return result.toInt() == 1 ? 1 : 0;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // A refusal of the server arrives as an error of the call; its text is the message.
        message = varToStr(args.value(2));
        if (message.isEmpty())
            message = e.message();
        return 1;
    }
}

// Writes one row to GN_LOGBO. For "UPDATE GN_X SET ..." the text after the verb is " GN_X SET
// ...", which is trimmed and cut at the first blank to give GN_X. Without the verb or a table
// after it, no row is written.
void TfrmFormaMaestro::writeGroupedLog(const QString &kind, const QString &statement, const QString &verb)
{
    // The table is the word after the verb. The row records what was done: a failure to write it must
    // not turn a change that was made into an error.
    const qsizetype at = statement.indexOf(verb, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    QString table = trimLeft(statement.mid(at + verb.size()));
    // Whitespace of any kind ends the name, line breaks included, because the statement may span
    // several lines.
    const qsizetype blank = table.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (blank >= 0)
        table = table.left(blank);
    if (table.isEmpty())
        return;
    // CdsTemporal is shared with other work of the form, so its handler is kept here and put back
    // on both ways out, the normal one and the rethrow.
    const ReconcileErrorEvent previous = CdsTemporal->onReconcileError();
    CdsTemporal->setOnReconcileError(&SClientDataSet::QuorvaReconcileError);
    try {
        CdsTemporal->close();
        // The impossible condition brings the columns without any rows: enough to append one
        // record.
        CdsTemporal->setCommandText(QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0"));
        CdsTemporal->open();
        const Variant when = serverTime();
        CdsTemporal->append();
        // The fields are filled by position, so this depends on the column order of GN_LOGBO:
        // kind, user, time, table, statement.
        CdsTemporal->field(0)->setValue(kind);
        CdsTemporal->field(1)->setValue(moduleContext().gStUsuario);
        CdsTemporal->field(2)->setValue(when);
        CdsTemporal->field(3)->setValue(table);
        CdsTemporal->field(4)->setValue(statement);
        CdsTemporal->post();
        // Zero errors are tolerated: the first one stops the update.
        CdsTemporal->applyUpdates(0);
    } catch (const UnexpectedDialog &) {
        // This exception is not swallowed like the others. The rethrow skips the lines at the end,
        // so the handler has to be restored here.
        CdsTemporal->setOnReconcileError(previous);
        throw;
    } catch (...) {
        // A record left half entered is dropped, so the dataset can be closed without it pending.
        if (CdsTemporal->isEditing())
            CdsTemporal->cancel();
    }
    CdsTemporal->setOnReconcileError(previous);
    CdsTemporal->close();
}

// ---- help, mail, about ------------------------------------------------------------------------------------

void TfrmFormaMaestro::Ayuda1Click()
{
    // The word ERROR is the default for a missing ServidorWeb entry, and so the sign to use the
    // local help folder instead of the server's.
    const IniFile ini(Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\help.ini")));
    const QString server =
        ini.readString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"), QStringLiteral("ERROR"));
    const QString folder = server == QLatin1String("ERROR") ? QStringLiteral("C:\\Quorva\\Ayuda")
                                                            : server + QStringLiteral("\\Ayudas");

    CdsTemporal->close();
    CdsTemporal->setCommandText(
        QStringLiteral(" select * from gn_progr  where upper (cod_prog) = upper(:P_COD_PROG) "));
    CdsTemporal->paramByName(QStringLiteral("P_COD_PROG")).value = Variant(moduleContext().gStPrograma);
    CdsTemporal->open();
    QString file;
    // No row for the program, no rtf_help column or a blank value all leave the name empty, which
    // leads to the substitute page below.
    if (!CdsTemporal->isEmpty())
        if (Field *f = CdsTemporal->findField(QStringLiteral("rtf_help")))
            file = trim(f->asString());
    CdsTemporal->close();

    // A name holding a path is treated like a missing one and also ends at the substitute page.
    if (!file.isEmpty() && plainFileName(file)) {
        const QUrl target = helpLocation(folder, file);
        if (!QDesktopServices::openUrl(target))
            throw Exception(QStringLiteral("No fue posible abrir el archivo de ayuda: ") +
                            (target.isLocalFile() ? target.toLocalFile() : target.toString()));
        return;
    }

    // No help for this program: the page that says so is left where the suite keeps it.
    const QString page = Paths::fromSuitePath(QStringLiteral("c:\\quorva\\qdblocal\\errayuda.html"));
    // QSaveFile does not create folders, so the folder must exist before it is opened.
    QDir().mkpath(QFileInfo(page).absolutePath());
    const QChar dq = u'"';
    const QStringList lines = {
        QStringLiteral("<html>"),
        QStringLiteral("\t<head>"),
        QStringLiteral("\t\t<title>Norvik </title>"),
        QStringLiteral("\t</head>"),
        QStringLiteral("\t<body BGCOLOR=") + dq + QStringLiteral("#cbdbea") + dq + QStringLiteral(">"),
        QStringLiteral("\t  <H1><font face=") + dq + QStringLiteral("Arial") + dq + QStringLiteral(" size=") +
            dq + QStringLiteral("3") + dq +
            QStringLiteral("><b>No fue posible localizar el archivo de ayuda seleccionado</b></font></H1>"),
        QStringLiteral("\t  <p><font face=") + dq + QStringLiteral("Arial") + dq + QStringLiteral(" size=") +
            dq + QStringLiteral("2") + dq + QStringLiteral(">") + QString() + QStringLiteral("</font>"),
        QStringLiteral("\t</body>"),
        QStringLiteral("</html>"),
    };
    // The page is written to a temporary file that replaces the old one only on commit(), so a
    // failure half way leaves the previous page whole.
    QSaveFile out(page);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        throw Exception(QStringLiteral("No fue posible escribir ") + page + QStringLiteral(": ") +
                        out.errorString());
    for (const QString &line : lines)
        out.write((line + u'\n').toUtf8());
    // The writes above are not tested one by one: an error in any of them makes commit() fail.
    if (!out.commit())
        throw Exception(QStringLiteral("No fue posible escribir ") + page + QStringLiteral(": ") +
                        out.errorString());
}

void TfrmFormaMaestro::SpdBttnCorreoClick()
{
    // Puts the cursor back on every way out of this method, the throw for a missing library
    // included.
    struct NormalCursor
    {
        ~NormalCursor()
        {
            // Override cursors are stacked and each restore removes one, hence the loop until none
            // is left.
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        }
    } normalCursor;
    CompanionLibrary *library = LibraryLoader::load(QStringLiteral("QVeCorreo.dll"));
    if (!library)
        throw Exception(
            QStringLiteral("No se ha sido posible cargar la librería de Correos: QVeCorreo.dll."));
    // A library without this function ends the click with no message, unlike one that cannot be
    // loaded.
    const auto generar = library->function<FGenerarCorreoFn>("FGenerarCorreo");
    if (!generar)
        return;
    ModuleContext &ctx = moduleContext();
    DataSet *ds = masterDataSet();
    auto *client = qobject_cast<ClientDataSet *>(ds);
    auto *server = client ? dynamic_cast<SDCOMConnection *>(client->remoteServer()) : nullptr;
    const QString sql = masterSql(ds);
    // Hands out a pointer into the string's own buffer, not a copy. Pass only strings that outlive
    // the call, as sql and the context's fields do; a temporary would be gone too early.
    auto text = [](const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); };
    generar(static_cast<std::uint64_t>(window()->winId()), static_cast<void *>(server ? server : DCOMCnction),
            text(ctx.gStPrograma), text(sql), text(ctx.gStCredencial), text(ctx.gStUsuario));
}

void TfrmFormaMaestro::Correo2Click()
{
    // Goes through the button to share its guarded handler. As click() does nothing on a disabled
    // button, disabling the button stops this entry too.
    SpdBttnCorreo->click();
}

// Shows the server's version and date beside the client's, so a mismatch between the two can be
// seen.
void TfrmFormaMaestro::ImgQuorvaClick()
{
    const ModuleContext &ctx = moduleContext();
    TFrmGnAcerc about(this);
    about.PGn_Acercade(windowTitle(), ctx.gStPrograma, gStSvrVersion, gStSvrDate, ctx.gStVersionCliente,
                       ctx.gStFechaCliente);
    about.exec();
}

} // namespace quorva
