// A module library for the host's lookup script test: loaded by path as the real module is, it connects
// to the application server named by the host's arguments (protocol LOCAL: in process, on the file) and
// logs in, then shows a record of an employee with the lookup button of its code and the module's lookup
// dialog, as a module window has them.

#include "context/modulecontext.h"
#include "framework/QPField.h"
#include "framework/UCaptura.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "quorva/qnmeasig.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QFormLayout>
#include <QPointer>

using namespace quorva;

namespace {

// A null argument becomes an empty string. Otherwise the text is copied up to its terminating
// zero, so the host's pointer is not kept after the call.
QString text(const QNmChar *value)
{
    return value ? QString::fromUtf16(value) : QString();
}

// The constructor does the work in a fixed order: connect, log in, prepare the record, build the
// widgets. A refused login throws before there is any child widget, and QVeLoadDllW turns the
// exception into its error text.
class TFrmPruebaLupa : public QWidget
{
public:
    TFrmPruebaLupa(const QString &protocol, const QString &server, const QString &user,
                   const QString &credential)
    {
        setObjectName(QStringLiteral("FrmPruebaLupa"));
        setWindowTitle(QStringLiteral("Prueba de lupa"));
        ModuleContext context;
        context.gStProtocolo = protocol;
        context.gStServidorApl = server;
        context.gStServerGuid = QString::fromUtf16(ServerIdentity::ServerGuid);
        context.gStServerName = QString::fromUtf16(ServerIdentity::ServerName);
        context.gStServerGuidNet = QString::fromUtf16(ServerIdentity::ServerGuidNet);
        context.gStServerNameNet = QString::fromUtf16(ServerIdentity::ServerNameNet);
        context.gStPublicKeyToken = QString::fromUtf16(ServerIdentity::PublicKeyToken);
        m_connection.setObjectName(QStringLiteral("DCOMCnction"));
        m_connection.connectTo(context);
        // The eight login values travel as one nested list. The last element goes in empty and is
        // read after the call as the reason of a refusal, so the list has to be a variable that
        // outlives the call.
        VariantList args{VariantList{QStringLiteral("host"), user, credential, QStringLiteral("C"), 1,
                                     QStringLiteral("QNmEasig"), QStringLiteral("127.0.0.1"), protocol},
                         Variant::array(), QString()};
        if (m_connection.AppServer().call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
            throw Exception(QStringLiteral("Ingreso rechazado: ") + varToStr(args.value(2)));

        m_record.setObjectName(QStringLiteral("QryEmpleado"));
        m_record.addField(QStringLiteral("COD_EMPL"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Identificación"));
        m_record.addField(QStringLiteral("NOM_EMPL"), FieldType::String, 100);
        m_record.addField(QStringLiteral("APE_EMPL"), FieldType::String, 100);
        m_record.createDataSet();
        // Leaves a blank record open for the edits to show and the lookup to fill; nothing in this
        // window posts it.
        m_record.append();
        m_source.setDataSet(&m_record);

        auto *form = new QFormLayout(this);
        auto edit = [this](const char *name, const char *field) {
            auto *e = new DbEdit(this);
            e->setObjectName(QLatin1String(name));
            e->setDataSource(&m_source);
            e->setDataField(QLatin1String(field));
            return e;
        };
        auto *lookup = new TQPField(this);
        lookup->setObjectName(QStringLiteral("QPFldCOD_EMPL"));
        lookup->setServidor(&m_connection);
        lookup->setDataSet(&m_record);
        auto *code = new QWidget(this);
        auto *codeRow = new QHBoxLayout(code);
        codeRow->setContentsMargins(0, 0, 0, 0);
        codeRow->addWidget(edit("DBEdtCOD_EMPL", "COD_EMPL"));
        codeRow->addWidget(lookup);
        form->addRow(QStringLiteral("Identificación"), code);
        form->addRow(QStringLiteral("Nombres"), edit("DBEdtNOM_EMPL", "NOM_EMPL"));
        form->addRow(QStringLiteral("Apellidos"), edit("DBEdtAPE_EMPL", "APE_EMPL"));

        connect(lookup, &QToolButton::clicked, this, [lookup] {
            lookup->Inicializar();
            lookup->setTitulo(QStringLiteral(" Lista de Empleados"));
            // The two lines make one statement. The lookup test repeats this company and order to
            // foresee the row a search stops at, so change both together.
            lookup->SQL().add(QStringLiteral("SELECT COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE FROM BI_EMPLE"));
            lookup->SQL().add(QStringLiteral("WHERE COD_EMPR = 1 ORDER BY COD_EMPL"));
            lookup->setTitulos({QStringLiteral("Identificación"), QStringLiteral("Nombres"),
                                QStringLiteral("Apellidos"), QStringLiteral("Cod. Interno")});
            // The two lists pair by position: a column of the accepted row goes to the record
            // field in the same place. COD_INTE, the fourth column and title, is in neither list,
            // so it is shown but not copied.
            lookup->setVariables(
                {QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
            lookup->setDestino(
                {QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
            // An exception must not leave a slot and pass through Qt's event loop, so a failed
            // lookup ends in an error box here.
            try {
                lookup->EjecutarCaptura();
            } catch (const Exception &e) {
                dialogs().error(e.message());
            }
        });
        resize(420, 160);
    }

private:
    SDCOMConnection m_connection;
    MemoryDataSet m_record;
    DataSource m_source;
};

QPointer<QWidget> g_window;
QPointer<TCaptura> g_captura;
QString g_error;

} // namespace

extern "C" {

// Holds one window at a time: a second load destroys the first before it logs in again, so a
// refused login leaves none. Failure is a 0 result with the reason in g_error; the unnamed
// arguments are ignored.
QNmWindowId QVeLoadDllW(int32_t, const QNmChar *protocol, const QNmChar *, const QNmChar *server,
                        const QNmChar *user, const QNmChar *credential, const QNmChar *, const QNmChar *,
                        const QNmChar *)
{
    g_error.clear();
    // Qt aborts when a QWidget is made without a QApplication, so that case is reported before any
    // window is built.
    if (!qApp) {
        g_error = QStringLiteral("no QApplication");
        return 0;
    }
    delete g_window;
    delete g_captura;
    try {
        g_window = new TFrmPruebaLupa(text(protocol), text(server), text(user), text(credential));
    } catch (const Exception &e) {
        g_error = e.message();
        return 0;
    }
    // Has no parent to delete it, so the next load or the unload must.
    g_captura = new TCaptura();
    return static_cast<QNmWindowId>(g_window->winId());
}

void QVeUnLoadDll(void)
{
    delete g_captura;
    delete g_window;
}

void CambiarTamano(int32_t, int32_t) {}

// The pointer refers to g_error's own characters, so it holds only until the next load changes
// them. After a successful load the text is empty.
const QNmChar *QNmLastError(void)
{
    return reinterpret_cast<const QNmChar *>(g_error.utf16());
}

const QNmChar *getServerGuidNetW(const QNmChar **out)
{
    // Static storage keeps the text valid after the return; a caller may take it from the result,
    // through out, or both.
    static const QNmChar value[] = u"{6C2D3E4F-5061-4B7C-9D8E-0F1A2B3C4D5E}";
    if (out)
        *out = value;
    return value;
}

const QNmChar *getServerNameNetW(const QNmChar **out)
{
    static const QNmChar value[] = u"QNmPruebaLupa.Prueba";
    if (out)
        *out = value;
    return value;
}

} // extern "C"
