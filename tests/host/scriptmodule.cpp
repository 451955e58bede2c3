// A module library for the host's window-script test: the host loads it by path as it loads the real
// module, and it shows one window of the suite's controls over an in-memory dataset. Its copy of the
// dialogs service shows real message boxes, which the script in the host answers.

#include "framework/QsCmCod.h"
#include "framework/QsFecha.h"
#include "framework/UQNavegador.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"
#include "quorva/qnmeasig.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <utility>

using namespace quorva;

namespace {

// The date button, the navigator and the field's label meet in one dataset through m_source: a
// change made by one control comes back to the label through the source's signals. No server takes
// part.
class TFrmPruebaControles : public QWidget
{
public:
    // greeting: a message box the first show opens, as the real module's does when the login fails.
    explicit TFrmPruebaControles(const QString &greeting)
        : m_greeting(greeting)
    {
        setObjectName(QStringLiteral("FrmPruebaControles"));
        setWindowTitle(QStringLiteral("Prueba de controles"));
        m_dataSet.setObjectName(QStringLiteral("QryPrueba"));
        Field *date = m_dataSet.addField(QStringLiteral("FEC_DESD"), FieldType::Date);
        m_dataSet.createDataSet();
        m_dataSet.append();
        date->setAsDateTime(DateTime::encodeDate(2026, 12, 22));
        // Posting makes 22/12/2026 the stored value, the one a later cancel goes back to, and the
        // navigator starts with nothing to post.
        m_dataSet.post();
        m_source.setDataSet(&m_dataSet);

        auto *form = new QFormLayout(this);
        auto *dateButton = new TQsFecha(this);
        dateButton->setObjectName(QStringLiteral("QsFchFEC_DESD"));
        dateButton->setDatField(QStringLiteral("FEC_DESD"));
        dateButton->setDataSource(&m_source);
        auto *fieldText = new QLabel(this);
        fieldText->setObjectName(QStringLiteral("LblFEC_DESD"));
        auto *fecha = new QLabel(this);
        fecha->setObjectName(QStringLiteral("LblFecha"));
        auto *name = new QLineEdit(this);
        name->setObjectName(QStringLiteral("EdtNombre"));
        auto *company = new TQsCmbCodigo(this);
        company->setObjectName(QStringLiteral("CmbEmpresa"));
        company->addItems({QStringLiteral("Empresa Uno"), QStringLiteral("Empresa Dos")});
        // Codes pair with the items by position: choosing "Empresa Dos", the second item, makes
        // codigo() give "2".
        company->setCodigos({QStringLiteral("1"), QStringLiteral("2")});
        auto *code = new QLabel(this);
        code->setObjectName(QStringLiteral("LblEmpresa"));
        auto *navigator = new TQNavegador(this);
        navigator->setObjectName(QStringLiteral("QNvgdr"));
        navigator->setDataSource(&m_source);
        auto *remove = new QPushButton(QStringLiteral("&Borrar registro"), this);
        remove->setObjectName(QStringLiteral("BtnBorrar"));
        auto *state = new QLabel(this);
        state->setObjectName(QStringLiteral("LblEstado"));

        form->addRow(QStringLiteral("Desde"), dateButton);
        form->addRow(QStringLiteral("Campo"), fieldText);
        form->addRow(QStringLiteral("Fecha"), fecha);
        form->addRow(QStringLiteral("Nombre"), name);
        form->addRow(QStringLiteral("Empresa"), company);
        form->addRow(QStringLiteral("Código"), code);
        form->addRow(QStringLiteral("Registro"), navigator);
        form->addRow(remove);
        form->addRow(QStringLiteral("Estado"), state);

        // The captured field belongs to m_dataSet, a member of this window. The direct call
        // further down fills the label the first time, because the date was set before the signals
        // were connected.
        auto showField = [fieldText, date] { fieldText->setText(date->displayText()); };
        connect(&m_source, &DataSource::dataChanged, this, showField);
        connect(&m_source, &DataSource::recordChanged, this, showField);
        showField();
        // Shows the button's own answer, not the field's: after a calendar closed without a choice
        // the test finds Unknown here, while LblFEC_DESD keeps 23/12/2026.
        connect(dateButton, &QToolButton::clicked, this,
                [fecha, dateButton] { fecha->setText(dateButton->Fecha()); });
        // Connected after the items went in and not called once by hand, so the label stays empty
        // until the choice changes.
        connect(company, &QComboBox::currentIndexChanged, this,
                [code, company] { code->setText(company->codigo()); });
        // The slot waits here until the box is answered. Only the label changes, the record is not
        // deleted, and an answer other than Ok reads Cancelar.
        connect(remove, &QPushButton::clicked, this, [state] {
            const DialogAnswer answer =
                dialogs().confirmation(QStringLiteral("Eliminar Registro ?"), QStringLiteral("Confirmación"),
                                       ConfirmButtons::OkCancel);
            state->setText(answer == DialogAnswer::Ok ? QStringLiteral("Aceptar")
                                                      : QStringLiteral("Cancelar"));
        });
        resize(420, 320);
    }

protected:
    // std::exchange empties m_greeting before the box opens, so a show event that comes while the
    // box is up, or later, brings no second one. With the window as context, the call is dropped
    // if the window is destroyed first.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // After the show, as a window must: a dialog inside it would run while Qt is still showing the
        // host's widgets.
        if (!m_greeting.isEmpty())
            QTimer::singleShot(0, this, [this] { dialogs().warning(std::exchange(m_greeting, QString())); });
    }

private:
    QString m_greeting;
    // Declared before m_source, so the source is destroyed first and does not outlive the dataset
    // it points to.
    MemoryDataSet m_dataSet;
    DataSource m_source;
};

// Turns null when something else destroys the window, so the deletes in the entry points below do
// not reach a dead object.
QPointer<QWidget> g_window;
QString g_error;

} // namespace

extern "C" {

// Of the arguments only the user is read. There is no login, so the one failure reported here is a
// missing QApplication.
QNmWindowId QVeLoadDllW(int32_t, const QNmChar *, const QNmChar *, const QNmChar *, const QNmChar *user,
                        const QNmChar *, const QNmChar *, const QNmChar *, const QNmChar *)
{
    g_error.clear();
    if (!qApp) {
        g_error = QStringLiteral("no QApplication");
        return 0;
    }
    delete g_window;
    // The match is exact. A null or different user gives an empty greeting, which showEvent takes
    // as no box at all.
    const QString greeting = user && QString::fromUtf16(user) == QLatin1String("AVISO")
                                 ? QStringLiteral("Bienvenido a la prueba")
                                 : QString();
    g_window = new TFrmPruebaControles(greeting);
    // winId() creates the native window if there is none yet; the window is not shown here.
    return static_cast<QNmWindowId>(g_window->winId());
}

void QVeUnLoadDll(void)
{
    delete g_window;
}

void CambiarTamano(int32_t, int32_t) {}

const QNmChar *QNmLastError(void)
{
    return reinterpret_cast<const QNmChar *>(g_error.utf16());
}

const QNmChar *getServerGuidNetW(const QNmChar **out)
{
    static const QNmChar text[] = u"{5B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D}";
    if (out)
        *out = text;
    return text;
}

const QNmChar *getServerNameNetW(const QNmChar **out)
{
    static const QNmChar text[] = u"QNmPruebaControles.Prueba";
    if (out)
        *out = text;
    return text;
}

} // extern "C"
