/*
 * Lets the user pick one row of a query and copies its columns into the fields of a destination
 * dataset. EjecutarCaptura loads the settings of the calling button, opens the query once without
 * rows, lists it through FormShow and then runs the modal loop. The search boxes move the current
 * record, while Aceptar and a double click both go through aceptarGuardado to AceptarValores. One
 * dialog can serve many calls, so the state of a call lives in members that EjecutarCaptura resets
 * at its start. A parameter error closes the dialog but is remembered in m_configurationError,
 * which turns the result into 0.
 */
#include "framework/UCaptura.h"

#include "framework/QDBQBE.h"
#include "framework/QPField.h"
#include "framework/QsCmCod.h"
#include "framework/UQNavegador.h"
#include "framework/UQuorvaDBgrid.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorva {

namespace {

constexpr int kMaxColumnChars = 28;

// The QPointer becomes null by itself when the dialog is destroyed, so instance() cannot return a
// dangling pointer.
QPointer<TCaptura> &currentInstance()
{
    static QPointer<TCaptura> dialog;
    return dialog;
}

// Column and field names from the button pass through here, so " codigo " is looked up as
// "CODIGO".
QString normalised(const QString &name)
{
    return name.trimmed().toUpper();
}

// Raises a field's tag by 1000 while a chosen value is written into it, and restores it even when a rule
// of the field refuses the value.
class RaisedTag
{
public:
    explicit RaisedTag(Field &field)
        : m_field(field)
        , m_tag(field.tag())
    {
        // A field with tag 5 carries 1005 during the write and 5 again afterwards, which lets the
        // field's handlers tell a chosen value from a typed one.
        m_field.setTag(m_tag + 1000);
    }
    ~RaisedTag() { m_field.setTag(m_tag); }
    RaisedTag(const RaisedTag &) = delete;
    RaisedTag &operator=(const RaisedTag &) = delete;

private:
    Field &m_field;
    int m_tag;
};

// The statement with the always-false condition, put before a final ORDER BY of the statement itself:
// after it the condition would become part of the ordering, and the first opening would fetch every row
// (or be refused by an engine that wants an ordering to be a value).
QString withFalseCondition(const QString &statement, bool hasWhere)
{
    const QString condition = hasWhere ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0");
    // Depth and quoted keep the scan to the outer statement: an ORDER BY inside parentheses, as in
    // a subquery, or inside a quoted text is passed over. A doubled quote within a text toggles
    // twice and so changes nothing.
    int depth = 0;
    int orderBy = -1;
    bool quoted = false;
    const QString upper = statement.toUpper();
    for (int i = 0; i < upper.size(); ++i) {
        const QChar c = upper.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && upper.mid(i, 5) == QLatin1String("ORDER") &&
                 (i == 0 || !upper.at(i - 1).isLetterOrNumber())) {
            // ORDER and BY may be separated by several spaces or a line break, but at least one is
            // needed. The scan goes on after a match, so the last ORDER BY at the outer level
            // wins.
            int j = i + 5;
            while (j < upper.size() && upper.at(j).isSpace())
                ++j;
            if (j > i + 5 && upper.mid(j, 2) == QLatin1String("BY"))
                orderBy = i;
        }
    }
    // The caller ends each line with a line break, so the appended condition starts on its own
    // line even after a closing comment.
    if (orderBy < 0)
        return statement + condition;
    // Without a WHERE, "SELECT A FROM T ORDER BY A" becomes "SELECT A FROM T WHERE 1=0 ORDER BY
    // A".
    return statement.left(orderBy).trimmed() + condition + QLatin1Char(' ') + statement.mid(orderBy);
}

} // namespace

TCaptura::TCaptura(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Captura"));
    setWindowTitle(QStringLiteral(";"));
    setModal(true);

    CdsTmp = new SClientDataSet(this);
    CdsTmp->setObjectName(QStringLiteral("CdsTmp"));
    CdsTmp->setProviderName(QStringLiteral("DtsPTemporal"));
    CdsTmp->setSAuditFields(false);
    // Titles and widths belong to the fields, so they are applied again after each opening, both
    // the empty one and the listing.
    CdsTmp->setHandler(DataSetEvent::AfterOpen, [this](DataSet &) { CdsTmpAfterOpen(); });
    Datos1 = new DataSource(this);
    Datos1->setObjectName(QStringLiteral("Datos1"));
    Datos1->setDataSet(CdsTmp);

    DBGrid1 = new TQuorvaDBgrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(Datos1);
    DBGrid1->setReadOnly(true);
    DBGrid1->setMinimumSize(720, 280);

    QNavegador1 = new TQNavegador(this);
    QNavegador1->setObjectName(QStringLiteral("QNavegador1"));
    QNavegador1->setVisibleButtons(
        {TQNavegador::nbFirst, TQNavegador::nbPrior, TQNavegador::nbNext, TQNavegador::nbLast});
    QNavegador1->setDataSource(Datos1);

    QSDBQbe1 = new TQSDBQbe(this);
    QSDBQbe1->setObjectName(QStringLiteral("QSDBQbe1"));
    QSDBQbe1->setText(QStringLiteral("Query     "));
    QSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QSDBQbe1->setFixedSize(96, 28);
    QSDBQbe1->setToolTip(QStringLiteral("Query By Example"));
    QSDBQbe1->SQLUpperCase = true;
    QSDBQbe1->Refrescar = true;

    CmbCampos = new TQsCmbCodigo(this);
    CmbCampos->setObjectName(QStringLiteral("CmbCampos"));
    CmbCampos->setMaxVisibleItems(15);
    CmbCampos->setMinimumWidth(200);

    edtBusqueda = new QLineEdit(this);
    edtBusqueda->setObjectName(QStringLiteral("edtBusqueda"));
    edtValor = new QLineEdit(this);
    edtValor->setObjectName(QStringLiteral("edtValor"));
    auto *lblBusqueda = new QLabel(QStringLiteral("Busqueda Incremental"), this);
    lblBusqueda->setObjectName(QStringLiteral("Label1"));
    lblBusqueda->setBuddy(edtBusqueda);
    auto *lblValor = new QLabel(QStringLiteral("Busqueda por Valor"), this);
    lblValor->setObjectName(QStringLiteral("Label2"));
    lblValor->setBuddy(edtValor);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(icons::icon(QStringLiteral("QPFIELD")));
    SpeedButton1->setFixedSize(24, 24);
    SpeedButton1->setToolTip(QStringLiteral("Busqueda por Valor"));

    BitBtnAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    // Enter presses Aceptar, but does nothing until updateAceptar finds a row to accept.
    BitBtnAceptar->setDefault(true);
    BitBtnAceptar->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("Ayuda"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(false);
    // With auto-default off, Cancelar and Ayuda do not take over the default role when they get
    // the focus, so Enter stays with Aceptar.
    BitBtn2->setAutoDefault(false);
    LblVersion = new QLabel(this);
    LblVersion->setObjectName(QStringLiteral("LblVersion"));

    auto *top = new QHBoxLayout;
    top->addWidget(QNavegador1);
    top->addStretch();
    top->addWidget(QSDBQbe1);

    auto *search = new QGridLayout;
    search->addWidget(new QLabel(QStringLiteral("Campo"), this), 0, 0);
    search->addWidget(CmbCampos, 1, 0);
    search->addWidget(lblBusqueda, 0, 1);
    search->addWidget(edtBusqueda, 1, 1);
    search->addWidget(lblValor, 0, 2);
    auto *valor = new QHBoxLayout;
    valor->addWidget(edtValor);
    valor->addWidget(SpeedButton1);
    search->addLayout(valor, 1, 2);
    search->setColumnStretch(1, 1);
    search->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LblVersion);
    buttons->addStretch();
    buttons->addWidget(BitBtnAceptar);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(search);
    layout->addLayout(buttons);

    connect(Datos1, &DataSource::dataChanged, this, &TCaptura::updateAceptar);
    connect(Datos1, &DataSource::stateChanged, this, &TCaptura::updateAceptar);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TCaptura::DBGrid1DblClick);
    // activated is sent only for a choice by the user, so filling the combo box in FormShow does
    // not run CmbCamposChange.
    connect(CmbCampos, &QComboBox::activated, this, &TCaptura::CmbCamposChange);
    // textChanged is sent for changes made by code too. SpeedButton1Click relies on this, and
    // edtBusquedaChange has to block it when it restores a text.
    connect(edtBusqueda, &QLineEdit::textChanged, this, &TCaptura::edtBusquedaChange);
    connect(SpeedButton1, &QToolButton::clicked, this, &TCaptura::SpeedButton1Click);
    connect(BitBtnAceptar, &QPushButton::clicked, this, &TCaptura::BitBtnAceptarClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    currentInstance() = this;
}

TCaptura::~TCaptura()
{
    // The grid and navigator let go of the dataset before it goes.
    Datos1->setDataSet(nullptr);
}

TCaptura *TCaptura::instance()
{
    return currentInstance();
}

QString TCaptura::TextoVersion()
{
    const QDate today = QDate::currentDate();
    return QStringLiteral("Versión ") + today.toString(QStringLiteral("yy")) + QStringLiteral(".0 ") +
           today.toString(QStringLiteral("yyyy"));
}

// Answers 1 only when a row was accepted without a parameter error. The button's lists are copied
// at the start, so the dialog works on its own copies while it is open.
int TCaptura::EjecutarCaptura(TQPField *pQPField)
{
    if (!pQPField)
        return 0;
    gBoDobleClick = false;
    m_configurationError = false;
    m_titlesReported = false;
    gLsVariables = pQPField->Variables();
    gLsValores.clear();
    gLsDestino = pQPField->Destino();
    gDsDestino = pQPField->DataSet();
    gQPField = pQPField;
    gBoAbrir = pQPField->Tag() == 0;
    setWindowTitle(pQPField->Titulo());

    CdsTmp->close();
    CdsTmp->setRemoteServer(pQPField->Servidor());
    // Every line ends with a line break, so a line that ends in a comment cannot swallow the next one.
    QString statement;
    for (const QString &line : pQPField->SQL().lines())
        statement += line + QStringLiteral("\r\n");
    CdsTmp->setCommandText(statement);
    // The query button is initialised while the dataset still holds the full statement; the
    // always-false condition is put in only afterwards.
    QSDBQbe1->Dataset = CdsTmp;
    gLsTitulos = pQPField->Titulos();

    // A WHERE in any line, whatever its case, decides whether the added condition starts with AND
    // or with WHERE.
    bool hasWhere = false;
    for (const QString &line : pQPField->SQL().lines())
        if (line.toUpper().contains(QLatin1String("WHERE")))
            hasWhere = true;
    QSDBQbe1->Tag = hasWhere ? 1 : 0;
    QSDBQbe1->FormatoFecha = frameworkContext().gStFormatoFecha;
    QSDBQbe1->Refrescar = true;
    QSDBQbe1->Inicializar(false);

    // Closes the dataset on every way out, including an exception from open(), so no rows stay
    // loaded between uses.
    struct CloseAtEnd
    {
        SClientDataSet *cds;
        ~CloseAtEnd() { cds->close(); }
    } closeAtEnd{CdsTmp};

    // The first opening only learns the columns: no rows travel before the clerk asked for them.
    CdsTmp->setCommandText(withFalseCondition(statement, hasWhere));
    CdsTmp->open();

    DBGrid1->setEnabled(true);
    // Called directly before exec(), so the columns, search boxes and listing are ready when the
    // dialog appears.
    FormShow();
    const int outcome = exec();
    // A parameter error also ends in accept(), so the dialog's own outcome is not enough to tell
    // success.
    const bool accepted = !m_configurationError && (outcome == QDialog::Accepted || gBoDobleClick);
    // An empty list leaves the button's earlier Valores alone, as when the user cancels without
    // trying a row. Values collected before a parameter error are still handed over, although the
    // answer is 0.
    if (!gLsValores.isEmpty())
        pQPField->setValores(gLsValores);
    return accepted ? 1 : 0;
}

void TCaptura::FormShow()
{
    LblVersion->setText(TextoVersion());
    if (gBoAbrir)
        QSDBQbe1->Qquery(QString());
    else
        QSDBQbe1->click();
    QStringList codes;
    CmbCampos->clear();
    for (Field *field : CdsTmp->fields()) {
        codes << field->fieldName();
        const int index = int(codes.size()) - 1;
        // The combo box takes titles one by one: with 2 titles for 3 columns, the third entry
        // shows its field name. The codes keep the field order, so the selected entry leads back
        // to its field.
        CmbCampos->addItem(!gLsTitulos.isEmpty() && index < gLsTitulos.size() ? gLsTitulos.at(index)
                                                                              : field->fieldName());
    }
    CmbCampos->setCodigos(codes);
    if (CmbCampos->count() > 0)
        CmbCampos->setCurrentIndex(0);
    edtBusqueda->clear();
    edtValor->clear();
    m_lastSearch.clear();
    updateAceptar();
}

void TCaptura::CdsTmpAfterOpen()
{
    // The fields outlive a use when the next statement has the same columns: their titles go first.
    for (Field *field : CdsTmp->fields()) {
        field->setDisplayLabel(QString());
        // A name column of a hundred characters would push every other column out of sight.
        if (field->displayWidth() > kMaxColumnChars)
            field->setDisplayWidth(kMaxColumnChars);
    }
    if (gLsTitulos.isEmpty())
        return;
    // Titles are matched by position, so with 2 titles for 3 columns none is applied and the
    // labels stay cleared.
    if (gLsTitulos.size() != CdsTmp->fieldCount()) {
        // Once per use: the first opening and the listing both open the query.
        if (!m_titlesReported)
            dialogs().information(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        m_titlesReported = true;
        return;
    }
    for (int i = 0; i < CdsTmp->fieldCount(); ++i)
        CdsTmp->field(i)->setDisplayLabel(gLsTitulos.at(i));
}

// Runs on each data or state change of the source, and once from FormShow for the state at the
// start.
void TCaptura::updateAceptar()
{
    BitBtnAceptar->setEnabled(CdsTmp->isActive() && !CdsTmp->isEmpty());
}

void TCaptura::DBGrid1DblClick()
{
    // A double click does not pass through the Aceptar button, so the check for a row is made here
    // again.
    if (!CdsTmp->isActive() || CdsTmp->isEmpty())
        return;
    if (!aceptarGuardado())
        return;
    gBoDobleClick = true;
    accept();
}

// A search text belongs to one column. Forgetting m_lastSearch keeps a refused key from bringing
// back the text of the previous column.
void TCaptura::CmbCamposChange()
{
    edtBusqueda->clear();
    edtValor->clear();
    m_lastSearch.clear();
}

// Moves to the first row, in dataset order, whose text in the chosen column begins with the typed
// text, ignoring case: "ab" finds "Abono". When no row matches, the current record stays where it
// is.
void TCaptura::edtBusquedaChange(const QString &text)
{
    if (text.isEmpty()) {
        m_lastSearch.clear();
        return;
    }
    Field *field = CdsTmp->isActive() ? CdsTmp->findField(CmbCampos->codigo()) : nullptr;
    if (!field)
        return;
    try {
        // Only tests the text; the converted value is dropped, because the search compares texts.
        Field::convertValue(field->dataType(), field->size(), Variant(text));
    } catch (const Exception &) {
        // Not a value of the column: the key press is taken back.
        const QSignalBlocker blocker(edtBusqueda);
        // If a key after "12" makes a text the column cannot take, "12" comes back. The blocker
        // keeps this setText from starting the search again.
        edtBusqueda->setText(m_lastSearch);
        edtValor->clear();
        return;
    }
    m_lastSearch = text;
    const int rows = CdsTmp->recordCount();
    for (int row = 0; row < rows; ++row) {
        bool match = false;
        CdsTmp->readRecord(row, [&] { match = field->asString().startsWith(text, Qt::CaseInsensitive); });
        if (match) {
            // Rows are counted from 0 here and records from 1, so a match at row 4 makes record 5
            // current.
            CdsTmp->setRecNo(row + 1);
            return;
        }
    }
}

// setText sends textChanged, and so starts the search, only when the text differs; for equal texts
// the search has to be called directly.
void TCaptura::SpeedButton1Click()
{
    // The same text again searches again from the start.
    if (edtBusqueda->text() == edtValor->text())
        edtBusquedaChange(edtValor->text());
    else
        edtBusqueda->setText(edtValor->text());
}

void TCaptura::BitBtnAceptarClick()
{
    if (aceptarGuardado())
        accept();
}

bool TCaptura::aceptarGuardado()
{
    // A rule of a destination field may refuse the chosen value: the clerk reads why and may choose
    // another row or cancel; the dialog stays open.
    try {
        // The result is not examined: after a parameter error this method still answers true, the
        // dialog closes, and m_configurationError makes EjecutarCaptura answer 0. Only an
        // exception keeps the dialog open.
        AceptarValores();
    } catch (const EAbort &) {
        // An EAbort ends the attempt without a message; any other Exception shows its own.
        return false;
    } catch (const Exception &e) {
        dialogs().error(e.message());
        return false;
    }
    return true;
}

bool TCaptura::AceptarValores()
{
    // Starting empty matters after a refusal: the next attempt would otherwise append to the
    // values of the refused row. Fields written before the refusal keep their new values until
    // they are written again.
    gLsValores.clear();
    DataSet *destino = gDsDestino;
    for (int i = 0; i < gLsVariables.size(); ++i) {
        const QString variable = normalised(gLsVariables.at(i));
        const QString line = QString::number(i + 1);
        if (variable.isEmpty()) {
            dialogs().information(QStringLiteral("[Error en VARIABLES][Linea (") + line +
                                  QStringLiteral(") vacia ]"));
            m_configurationError = true;
            return false;
        }
        Field *source = CdsTmp->findField(variable);
        // Without a destination dataset an unknown column is no error. It adds an empty value, so
        // that Valores stays in step with Variables.
        if (destino && !source) {
            dialogs().information(QStringLiteral("[Error en VARIABLES][no existe variable <") + variable +
                                  QStringLiteral("> en Query ]"));
            m_configurationError = true;
            return false;
        }
        const QString value = source ? source->asString() : QString();
        gLsValores << value;
        if (!destino)
            continue;
        // value(i) gives an empty text past the end, so a Destino shorter than Variables is
        // reported like an empty line instead of being read out of range.
        const QString target = normalised(gLsDestino.value(i));
        if (target.isEmpty()) {
            dialogs().information(QStringLiteral("[Error en DESTINO][Linea (") + line +
                                  QStringLiteral(") vacia ]"));
            m_configurationError = true;
            return false;
        }
        // A destination that is not being edited gets nothing written, but the loop goes on
        // collecting values for the button.
        if (!destino->isEditing())
            continue;
        if (gQPField && !gQPField->LookUpField().isEmpty()) {
            if (Field *lookUp = CdsTmp->findField(gQPField->LookUpField().trimmed())) {
                // Set before the destination field is written, so handlers that run on that write
                // already find the LookUpValue of the chosen row.
                gQPField->setLookUpValue(lookUp->asString());
            } else {
                dialogs().error(QStringLiteral(" Error de parametrización de componente [") +
                                gQPField->objectName() + QStringLiteral("] campo LookUpField [") +
                                gQPField->LookUpField() +
                                QStringLiteral("] no encontrado en query de consulta "));
                m_configurationError = true;
                return false;
            }
        }
        Field &field = *destino->fieldByName(target);
        // Lives until the end of this pass, so each field has its tag back before the next one is
        // written.
        const RaisedTag raised(field);
        field.setAsString(value);
    }
    return true;
}

} // namespace quorva
