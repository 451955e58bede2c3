#pragma once

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/stringlist.h"
#include "server/SDCOMConnection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <functional>

namespace quorva {

class TQPField;

// The magnifier button beside a data-entry field: the owner fills the SELECT text (SQL), the column
// titles, the source columns (Variables) and the destination fields (Destino), usually in its handler of
// clicked(), and calls EjecutarCaptura(); the module's lookup dialog (TCaptura) runs the SELECT on
// Servidor, lets the user choose a row, copies its Variables columns into the Destino fields of DataSet
// and leaves the chosen values in Valores.
//
// Validation: after Conectar_Eventos, a button with Validate on checks every value typed into its first
// destination field against the same SELECT text (the owner may refill it in AssignSQL): an unknown
// value is refused with " Valor para campo [<label>] no valido " and the edit is aborted, the field
// emptied unless AbortOnError. The field's own validate and change handlers run after a value passed,
// so the window's rules still see it.
//
// The string-list properties are assigned by copy.
class TQPField : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString Titulo READ Titulo WRITE setTitulo)
    Q_PROPERTY(QStringList Titulos READ Titulos WRITE setTitulos)
    Q_PROPERTY(QStringList Variables READ Variables WRITE setVariables)
    Q_PROPERTY(QStringList Destino READ Destino WRITE setDestino)
    Q_PROPERTY(QStringList Valores READ Valores WRITE setValores)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE setDataBaseName)
    Q_PROPERTY(QString AliasField READ AliasField WRITE setAliasField)
    Q_PROPERTY(bool Validate READ Validate WRITE setValidate)
    Q_PROPERTY(bool AbortOnError READ AbortOnError WRITE setAbortOnError)
    Q_PROPERTY(QString LookUpField READ LookUpField WRITE setLookUpField)
    Q_PROPERTY(QString LookUpValue READ LookUpValue WRITE setLookUpValue)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)

public:
    explicit TQPField(QWidget *parent = nullptr);
    ~TQPField() override;

    // --- published properties
    QString Titulo() const { return m_titulo; }
    void setTitulo(const QString &titulo) { m_titulo = titulo; }
    QStringList Titulos() const { return m_titulos; }
    void setTitulos(const QStringList &lines) { m_titulos = lines; }
    QStringList Variables() const { return m_variables; }
    void setVariables(const QStringList &lines) { m_variables = lines; }
    QStringList Destino() const { return m_destino; }
    void setDestino(const QStringList &lines) { m_destino = lines; }
    QStringList Valores() const { return m_valores; }
    void setValores(const QStringList &lines) { m_valores = lines; }
    quorva::DataSet *DataSet() const { return m_dataSet; }
    void setDataSet(quorva::DataSet *dataSet) { m_dataSet = dataSet; }
    SDCOMConnection *Servidor() const { return m_servidor; }
    void setServidor(SDCOMConnection *server) { m_servidor = server; }
    QString DataBaseName() const { return m_dataBaseName; }
    void setDataBaseName(const QString &name) { m_dataBaseName = name; }
    QString AliasField() const { return m_aliasField; }
    void setAliasField(const QString &alias) { m_aliasField = alias; }
    bool Validate() const { return m_validate; }
    void setValidate(bool on) { m_validate = on; }
    bool AbortOnError() const { return m_abortOnError; }
    void setAbortOnError(bool on) { m_abortOnError = on; }
    QString LookUpField() const { return m_lookUpField; }
    void setLookUpField(const QString &column) { m_lookUpField = column; }
    QString LookUpValue() const { return m_lookUpValue; }
    void setLookUpValue(const QString &value) { m_lookUpValue = value; }
    // Not 0: the dialog opens the query-by-example dialog first instead of listing every row at once.
    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Called with the button before each validation, so the owner can refill SQL for the record.
    std::function<void(TQPField *Sender)> AssignSQL;

    // --- public
    // The SELECT text, one line per entry (SQL().clear(); SQL().add("SELECT …"); or setSQL(lines)); the
    // dialog sends the lines joined, each ending with a line break.
    StringList &SQL() { return m_sql; }
    const StringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &lines) { m_sql.assign(lines); }

    // Empties SQL, Valores, Variables, Destino and Titulos.
    void Inicializar();

    // Hands this button to the module's lookup dialog; true when the user accepted a row (Valores then
    // holds its values and the destination fields were written). Raises Exception when the module has
    // no lookup dialog, and the server's error when the SELECT cannot be opened: a click handler shows
    // it (the dataset's statement and the record stay as they were).
    bool EjecutarCaptura();

    // Connects validation for every button with Validate on, on every top-level window of the
    // application, the counter of connected buttons starting again at 0. A button whose parameters are
    // wrong, or a 31st validating button, is a configuration error: after its message the window that
    // carries the button is closed and the configuration-failure handler is told (the host's process is
    // not ended). False after such an error.
    static bool Conectar_Eventos();
    static constexpr int MaxBotones = 30;

    // The parameter check of validation; shows the first error and answers false.
    bool VerificarParametros();

    // Told, after the message, when Conectar_Eventos meets a configuration error, with the module's window
    // that carries the button (the master form around it, else its top-level window) and the limit's
    // message (empty for a parameter error). The default sends 1031 to the administration window (the
    // host) and closes that window. Returns the previous handler; nullptr restores the default.
    using ConfigurationFailureHandler = std::function<void(QWidget *window, const QString &message)>;
    static ConfigurationFailureHandler setConfigurationFailureHandler(ConfigurationFailureHandler handler);

    // The condition validation puts into the SELECT text for `value` typed into a field of `type`. A
    // number is written as it is (" COLUMN = 12 "); false when it is not a number. Text and dates are
    // bound as the parameter :QPF_VALOR (" COLUMN = :QPF_VALOR "), never written into the text: the
    // servers read a double-quoted text as a column name, so quoting could not keep a typed value a value.
    static bool CondicionValidacion(const QString &column, FieldType type, const QString &value,
                                    QString &condition);
    // `lines` with the condition put after the first "WHERE" (any case) followed by " and ", or a line
    // "WHERE <condition>" added when no line has one.
    static QStringList InsertarCondicion(const QStringList &lines, const QString &condition);

private:
    void ValidarCampo(Field &field);
    static void DespacharValidacion(Field &field);

    QString m_titulo;
    QStringList m_titulos;
    QStringList m_variables;
    QStringList m_destino;
    QStringList m_valores;
    QPointer<quorva::DataSet> m_dataSet;
    QPointer<SDCOMConnection> m_servidor;
    QString m_dataBaseName;
    QString m_aliasField;
    bool m_validate = false;
    bool m_abortOnError = false;
    QString m_lookUpField;
    QString m_lookUpValue;
    int m_tag = 0;
    StringList m_sql;
    // The first destination field's own handlers, remembered when validation was connected.
    FieldNotifyEvent FValidate;
    FieldNotifyEvent FChange;
    Field *m_campoConectado = nullptr; // the field whose handlers FValidate and FChange are
};

} // namespace quorva
