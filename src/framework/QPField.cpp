/*
 * Checks values typed into fields against each lookup button's query and refuses those it does not
 * find. Conectar_Eventos walks the open windows, gives the buttons that validate a slot in a
 * shared table and writes the slot number into the tag of the button's first destination field.
 * From then on a single static handler reads the tag, finds the button and lets ValidarCampo run
 * the query, followed by the handlers the field had before. Conectar_Eventos must therefore run
 * before typed values are checked, and again when windows with such buttons are added, since it
 * rebuilds the table from nothing.
 */
#include "framework/QPField.h"

#include "framework/UCaptura.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"

#include <QApplication>
#include <QRegularExpression>
#include <array>

namespace quorva {

namespace {

constexpr int kOtherLookups = 999; // tags above belong to lookups writing the field (raised by 1000)

// The module-wide table of connected buttons: slot k (1 to 30) is the button whose first destination
// field carries tag k.
struct Connected
{
    // Doubles as the last slot given out. Slot 0 stays empty, so a field with tag 0 matches no
    // button.
    int count = 0;
    std::array<QPointer<TQPField>, TQPField::MaxBotones + 1> buttons{};
};

Connected &connected()
{
    static Connected table;
    return table;
}

// The parameter under which a typed text or date value is bound in the validating statement.
const QString kParamValor = QStringLiteral("QPF_VALOR");

// The module's own window that carries the button, not the host's that may embed it.
QWidget *moduleWindowOf(QWidget *button)
{
    // The nearest TfrmFormaMaestro wins; window() alone would climb to the outermost window, and
    // closing that could close the host's.
    for (QWidget *w = button; w; w = w->parentWidget())
        if (qobject_cast<TfrmFormaMaestro *>(w))
            return w;
    return button->window();
}

// Ignores the message, because Conectar_Eventos calls the handler only after the error has been
// shown in a dialog.
void defaultConfigurationFailure(QWidget *window, const QString &)
{
    if (!window)
        return;
    // The host hears of it before the window goes, while the window's id still means something.
    notifyAdmon(1031, window->winId());
    window->close();
}

TQPField::ConfigurationFailureHandler &failureHandler()
{
    static TQPField::ConfigurationFailureHandler handler = defaultConfigurationFailure;
    return handler;
}

// Decides how a value enters the validating statement: the types listed are bound as a parameter,
// and the rest must read as a number to be written into the text.
bool isTextType(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

TQPField::TQPField(QWidget *parent)
    : QToolButton(parent)
    , m_titulo(QStringLiteral(" Lista de Valores "))
{
    setObjectName(QStringLiteral("QPField"));
    setFixedSize(24, 21);
    setAutoRaise(true);
    setIcon(icons::icon(QStringLiteral("QPFIELD")));
    setIconSize(QSize(16, 16));
}

TQPField::~TQPField()
{
    // Emptied here, while the object is still a TQPField, so no validation can reach it half
    // destroyed. The other slots are not moved up, because their fields carry those numbers as
    // tags.
    Connected &table = connected();
    for (QPointer<TQPField> &slot : table.buttons)
        if (slot == this)
            slot.clear();
}

void TQPField::Inicializar()
{
    m_sql.clear();
    m_valores.clear();
    m_variables.clear();
    m_destino.clear();
    m_titulos.clear();
}

bool TQPField::EjecutarCaptura()
{
    TCaptura *dialog = TCaptura::instance();
    if (!dialog)
        throw Exception(QStringLiteral("No existe el diálogo de captura del módulo"));
    return dialog->EjecutarCaptura(this) == 1;
}

bool TQPField::VerificarParametros()
{
    const QString name = objectName();
    auto fail = [](const QString &message) {
        dialogs().error(message);
        return false;
    };
    if (m_dataBaseName.trimmed().isEmpty())
        return fail(QStringLiteral(" Error pendiente definir nombre de base de datos en [") + name +
                    QStringLiteral("]"));
    if (!m_dataSet)
        return fail(QStringLiteral(" Error pendiente definir query destino en [") + name +
                    QStringLiteral("]"));
    // Tested before the empty check, so the two together guarantee at least one destination. The
    // loop below then proves that each one exists in the dataset, and Conectar_Eventos relies on
    // both when it takes the first destination without testing it.
    if (m_variables.size() != m_destino.size())
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] número de campos en variables y destino deben ser iguales "));
    if (m_variables.isEmpty())
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] campos en variables y destino no definidos "));
    for (const QString &entry : m_destino)
        if (!m_dataSet->findField(entry.trimmed()))
            return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                        QStringLiteral("] \r el campo [") + entry.trimmed() +
                        QStringLiteral("] no fue encontrado en query [") + m_dataSet->name() +
                        QStringLiteral("]"));
    // ValidarCampo adds the dot itself, turning alias "c" and column "CLAVE" into "c.CLAVE".
    if (m_aliasField.contains(QLatin1Char('.')))
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] \r caracter [.] no valido en propiedad [AliasName] "));
    return true;
}

TQPField::ConfigurationFailureHandler
TQPField::setConfigurationFailureHandler(ConfigurationFailureHandler handler)
{
    ConfigurationFailureHandler previous = failureHandler();
    // An empty handler brings the default back, so the stored one can be called without a test.
    // The previous handler is returned for a caller that wants to restore it later.
    failureHandler() =
        handler ? std::move(handler) : ConfigurationFailureHandler(defaultConfigurationFailure);
    return previous;
}

// Stops at the first button that fails and returns false; buttons connected before it stay
// connected. Buttons with Validate off take no slot and leave their fields untouched.
bool TQPField::Conectar_Eventos()
{
    Connected &table = connected();
    table.count = 0;
    table.buttons.fill(nullptr);
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        for (TQPField *button : window->findChildren<TQPField *>()) {
            if (!button->Validate())
                continue;
            if (!button->VerificarParametros()) {
                failureHandler()(moduleWindowOf(button), QString());
                return false;
            }
            // Tested before the table is written: after 30 buttons the next one makes the count
            // 31, one past the last slot of the array.
            if (++table.count > MaxBotones) {
                const QString message = QStringLiteral(" Error se ha superado el máximo número \r de "
                                                       "componentes lupa por aplicación [") +
                                        QString::number(MaxBotones) + QStringLiteral("]");
                dialogs().error(message);
                failureHandler()(moduleWindowOf(button), message);
                return false;
            }
            Field *field = button->DataSet()->findField(button->Destino().at(0).trimmed());
            // Connected again: the field's handlers are ours by now, the window's are those kept.
            if (button->m_campoConectado != field) {
                button->FValidate = field->onValidate();
                button->FChange = field->onChange();
                button->m_campoConectado = field;
            }
            field->setTag(table.count);
            // ValidarCampo calls the kept change handler itself after the kept validation handler,
            // so leaving it on the field would run it a second time.
            field->setOnChange(nullptr);
            // The handler holds no button and looks it up by tag at each call, so it cannot reach
            // one that has been destroyed.
            field->setOnValidate([](Field &f) { DespacharValidacion(f); });
            table.buttons[std::size_t(table.count)] = button;
        }
    }
    return true;
}

// For column "c.CLAVE" an integer field holding " 12 " gives " c.CLAVE = 12 ", while a text field
// gives " c.CLAVE = :QPF_VALOR " and leaves the binding to the caller. Returns false, with
// condition unchanged, when a value that must be numeric is not: "3.", ".5" and "1e3" pass, "1,5"
// and an empty text do not.
bool TQPField::CondicionValidacion(const QString &column, FieldType type, const QString &value,
                                   QString &condition)
{
    if (isTextType(type)) {
        condition = QLatin1Char(' ') + column + QStringLiteral(" = :") + kParamValor + QLatin1Char(' ');
        return true;
    }
    // Only a number goes into the text as it is: anything else could change what the statement says.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = value.trimmed();
    if (!number.match(trimmed).hasMatch())
        return false;
    condition = QLatin1Char(' ') + column + QStringLiteral(" = ") + trimmed + QLatin1Char(' ');
    return true;
}

QStringList TQPField::InsertarCondicion(const QStringList &lines, const QString &condition)
{
    QStringList result = lines;
    for (QString &line : result) {
        // Finds the word in upper or lower case, and the 5 steps over its letters. With " CLAVE =
        // 12 " the line "where activo = 1" becomes, spacing aside, "where CLAVE = 12 and activo =
        // 1". Only the first line with a match is changed.
        const int at = int(line.toUpper().indexOf(QLatin1String("WHERE")));
        if (at >= 0) {
            line.insert(at + 5, condition + QStringLiteral(" and "));
            return result;
        }
    }
    // The condition becomes the last line, so a statement without WHERE must be able to take one
    // at its end.
    result << QStringLiteral("WHERE ") + condition;
    return result;
}

void TQPField::DespacharValidacion(Field &field)
{
    const int tag = field.tag();
    const Connected &table = connected();
    if (tag > kOtherLookups) {
        // A lookup writes the value: it came from the list, so only the field's own rules run.
        const int slot = tag - 1000;
        // Tag 1007 gives slot 7. Tag 1000 gives slot 0, which belongs to no button, so nothing
        // runs.
        if (slot >= 1 && slot <= MaxBotones && table.buttons[std::size_t(slot)]) {
            TQPField *button = table.buttons[std::size_t(slot)];
            if (button->FValidate)
                button->FValidate(field);
            if (button->FChange)
                button->FChange(field);
        }
        return;
    }
    if (tag >= 1 && tag <= MaxBotones && table.buttons[std::size_t(tag)])
        table.buttons[std::size_t(tag)]->ValidarCampo(field);
}

// Ends in one of two ways: the value is accepted and the field's own handlers run, or the clerk is
// told and Abort stops the assignment before they do.
void TQPField::ValidarCampo(Field &field)
{
    auto runOwnHandlers = [this, &field] {
        if (FValidate)
            FValidate(field);
        if (FChange)
            FChange(field);
    };
    // An empty field is accepted without a query, and the text looked up for the previous value
    // goes with it.
    if (field.isNull()) {
        m_lookUpValue.clear();
        runOwnHandlers();
        return;
    }
    // Runs before the statement, columns and alias are read below, so the handler can still set
    // them for this check.
    if (AssignSQL)
        AssignSQL(this);

    // The first variable pairs with the first destination, the field that carries the tag.
    QString column = m_variables.value(0).trimmed();
    if (!m_aliasField.trimmed().isEmpty())
        column = m_aliasField.trimmed() + QLatin1Char('.') + column;
    const bool textual = isTextType(field.dataType());
    QString condition;
    bool found = false;
    // A text that is not a number leaves found false, so it is refused like a value missing from
    // the list, without a query.
    if (CondicionValidacion(column, field.dataType(), field.asString(), condition)) {
        // One query per check rather than one kept for the module: nothing of the module's code may
        // outlive the library, and a kept query would live as long as the application object.
        SClientDataSet query;
        query.setObjectName(QStringLiteral("QryQPField"));
        query.setProviderName(QStringLiteral("DtsPTemporal"));
        query.setRemoteServer(m_servidor);
        query.setCommandText(StringList::joinLines(InsertarCondicion(m_sql.lines(), condition)));
        if (textual) {
            // Dates keep their type; text is compared as the clerk typed it.
            const bool dateType = field.dataType() == FieldType::Date ||
                                  field.dataType() == FieldType::Time ||
                                  field.dataType() == FieldType::DateTime;
            query.paramByName(kParamValor).value = dateType ? field.value() : Variant(field.asString());
        }
        query.open();
        query.first();
        found = !query.isEmpty();
        if (found) {
            if (!m_lookUpField.isEmpty()) {
                // A LookUpField missing from the query is reported as a setup error, but the value
                // itself still counts as found.
                if (Field *lookUp = query.findField(m_lookUpField.trimmed())) {
                    m_lookUpValue = lookUp->asString();
                } else {
                    dialogs().error(QStringLiteral(" Error de parametrización de componente [") +
                                    objectName() + QStringLiteral("] campo LookUpField [") + m_lookUpField +
                                    QStringLiteral("] no encontrado en query de consulta "));
                }
            } else {
                m_lookUpValue.clear();
            }
        }
        query.close();
    }
    if (!found) {
        dialogs().error(QStringLiteral(" Valor para campo [") + field.displayLabel() +
                        QStringLiteral("] no valido "));
        if (!m_abortOnError) {
            // Emptied after the refused assignment has unwound, so the refusal itself keeps the old value
            // and the clerk then sees the field empty.
            QPointer<quorva::DataSet> dataSet = field.dataSet();
            const QString name = field.fieldName();
            QMetaObject::invokeMethod(
                this,
                [dataSet, name] {
                    if (dataSet && dataSet->isEditing())
                        if (Field *f = dataSet->findField(name))
                            f->setAsString(QString());
                },
                Qt::QueuedConnection);
        }
        Abort();
    }
    runOwnHandlers();
}

} // namespace quorva
