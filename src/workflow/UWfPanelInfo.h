#pragma once

#include "platform/core/variant.h"

#include <QDialog>
#include <QFrame>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace quorva {

class DataSet;
class DataSource;
class SClientDataSet;
class SDCOMConnection;

namespace workflow {
class ServiceSoap;
}

// The window "Observaciones": the observation of a step, typed in before a step is sent or shown
// read-only. Created for one use, shown modally.
class TFrmWfObservaciones : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmWfObservaciones(QWidget *parent = nullptr);

    QPlainTextEdit *MemObservacion = nullptr;
    QPushButton *BtnAceptar = nullptr;
    QPushButton *BtnCancelar = nullptr;

    QString text() const;
    void setText(const QString &text);
    // Read-only, closed with "&Aceptar" only.
    void setShowOnly();
};

// The window "Archivos Adjuntos del Flujo de Trabajo": the files attached to a case, one row each with
// the file's name as caption and its stored name and number as hidden sub-items.
class TFrmWfAdjuntos : public QDialog
{
    Q_OBJECT

public:
    struct Archivo
    {
        QString caption; // NOM_PRAR
        QString name;    // NOM_ARCH
        QString number;  // RMT_ARCH
    };

    explicit TFrmWfAdjuntos(const QList<Archivo> &archivos, QWidget *parent = nullptr);

    QTreeWidget *LsvArchivos = nullptr;
    // Viewing, removing and loading files belong to the document storage service, which this window
    // does not reach: they stay disabled rather than looking as if they worked.
    QPushButton *BtnVer = nullptr;
    QPushButton *BtnEliminar = nullptr;
    QPushButton *BtnCargar = nullptr;
    QPushButton *BtnCerrar = nullptr;
};

// The workflow case panel of a record: shows the flow and the current process of the record's case,
// offers the next steps the workflow service computes ("Destino") and with "Aplicar" moves the case:
// a new case (a number from GN_CORMT, stored in the record's CAS_CONT, the record posted, newTarea)
// when the record has none, else a transition (setTransicion); the flow's validations run before and
// after, and the document of the process is created when the process calls for one.
//
// The host sets the properties; setting one has no side effect. Every service call takes a new proxy
// (plain endpoint address) from the address rule: UrlWebService, or when it is blank WES_URLU of the
// company's GN_WEBSE row of kind 'W', looked up once.
//
// Errors: the handlers (WBtn…Click) raise quorva::Exception with the user's message and stop there;
// the buttons show that message through dialogs(). A number already taken stays taken and a posted
// record stays posted when a later step fails.
class TFrameWorkFlow : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameWorkFlow(QWidget *owner = nullptr);
    ~TFrameWorkFlow() override;

    // --- properties set by the host
    DataSource *Datasource = nullptr;
    bool gBoEsDeta = false; // Datasource is the host's detail data source
    SDCOMConnection *Connection = nullptr;
    SClientDataSet *Temporal = nullptr; // provider of free statements (DtsPTemporal)
    QString UrlWebService;
    QString Usuario;
    Variant CasCont = Variant::null();
    Variant CodFluj = Variant::null();
    Variant CodProc = Variant::null();
    Variant Empleado = Variant::null();
    bool ExisteFlujo = false;
    QString Observaciones;
    // The current company of the host (the master form's selector).
    int Empresa = 0;

    // --- visible parts
    QLabel *LblWorkFlow = nullptr;
    QLabel *LblProceso = nullptr;
    QLabel *LblDestino = nullptr;
    QLineEdit *WEdtCodFluj = nullptr;
    QLineEdit *WEdtNomFluj = nullptr;
    QLineEdit *WEdtCodProc = nullptr;
    QLineEdit *WEdtNomProc = nullptr;
    QComboBox *WCBProNext = nullptr;
    QPushButton *WBtnAplica = nullptr;
    QPushButton *WBtnVerObs = nullptr;
    QPushButton *WBtnAdjuntos = nullptr;
    QPushButton *WBtnVerDocu = nullptr;

    // Reloads the destination list for the flow.
    void WFCargarProcesos(std::int16_t pCodFluj);
    // The items and "process_state" pairs of a getSiguientesProcesosTarea reply: entries separated by ",",
    // each of exactly four parts separated by "|" (process, unused, state, caption); any other entry
    // gives nothing.
    static void ParseDestinos(const QString &reply, QStringList &items, QStringList &pairs);
    // One "process_state" pair per item of WCBProNext, in its order.
    const QStringList &FWFProcEsta() const { return m_procEsta; }
    // The case number the last "Aplicar" created; null when it created none.
    const Variant &FWFNewCasCont() const { return m_newCasCont; }

    void WBtnAplicaClick();
    void WBtnVerObsClick();
    void WBtnAdjuntosClick();
    void WBtnVerDocuClick();

    // How a document address is opened: the desktop's browser unless a test puts its own opener.
    using UrlOpener = std::function<void(const QUrl &)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // The address the service calls go to (resolving it on first use).
    QString serviceAddress();

private:
    std::unique_ptr<workflow::ServiceSoap> proxy();
    DataSet *dataSet() const;
    // Opens Temporal on a statement with its parameters, by position.
    SClientDataSet &lookup(const QString &statement, const VariantList &values = {});
    Variant lookupValue(const QString &statement, const VariantList &values = {});
    Variant callServer(const QString &method, VariantList &args);
    double codEmplLogin();
    // The selected destination split at its first "_": process text and state text; false with none.
    bool selectedDestination(QString &process, QString &state) const;
    void requireDestination() const;
    void requireSaved() const;
    void runValidations(const QString &event);
    QStringList validationParameters(const QString &specs) const;
    void linkCases(const Variant &previous, const Variant &next);
    void newTask(const QString &process, const QString &state);
    void transition(const QString &process, const QString &state);
    void documentStep();
    int caseNumber() const;
    QString ownerCaption() const;
    // Runs a handler for a click: its error goes to the user.
    void guarded(void (TFrameWorkFlow::*handler)());

    QStringList m_procEsta;
    Variant m_newCasCont = Variant::null();
    bool m_urlResolved = false;
    UrlOpener m_openUrl;
};

} // namespace quorva
