/*
 * Lets users compose reports from the fields of a query, keeps each definition as a row on the
 * application server, and prints it with groups, subtotals and a grand total. The exported
 * functions at the end are the entry points, and each refuses to work outside the QApplication's
 * thread or without a connection. Creating and editing pass a ReportDefinition through
 * DefinitionDialog and then to save(). Opening goes from load() to records(), which runs the
 * statement again, then to ReportBuilder and the preview. The builder has a fixed order: construct
 * it, call read(), then prepare(), because prepare() lays out the lines and column weights that
 * read() worked out.
 */
#include "qvedreport.h"

#include "QVeComun/companioncommon.h"
#include "framework/scExcelExport.h"
#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"
#include "platform/data/params.h"
#include "platform/report/reportengine.h"
#include "platform/report/reportoutput.h"
#include "platform/report/reportpreview.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace quorva;
using namespace quorva::companions;

namespace {

const QString table = QStringLiteral("GN_DREPO");

// One dynamic report as GN_DREPO keeps it.
struct ReportDefinition
{
    // 0 marks a definition that is not stored yet: save() treats it as a new row and the dialog
    // titles itself as new.
    int number = 0;
    QString name;
    QString title;            // printed on every page
    QStringList columns;      // field names, in the order they print
    QString group;            // field, empty for a plain list
    QChar orientation = u'V'; // "V" vertical, "H" horizontal
    // What the dialog offers to choose from, with the labels of the screen. It is stored with the
    // definition, so editing needs no open query and the printed headings can take their labels
    // from it.
    QList<FieldChoice> fields;
    // The statement and its parameter values at the time of definition. On an edit an empty
    // statement tells save() to leave the stored pair alone.
    Selection selection;
};

// The audit columns are offered to auditors only, as the program shows them.
bool isAudit(const QString &name)
{
    return name.compare(QLatin1String("ACT_USUA"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("ACT_HORA"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("ACT_ESTA"), Qt::CaseInsensitive) == 0;
}

// Fixes the table for the shared function of the same name. The companions:: qualifier is needed:
// inside this namespace the plain name finds this three-parameter function and hides the shared
// one.
std::unique_ptr<SClientDataSet> definitionRow(SDCOMConnection &server, const QString &program, int number)
{
    return companions::definitionRow(server, table, program, number);
}

// Undoes what save() packed into the row. It throws when the number is not there, so callers can
// count on a definition that was really read.
ReportDefinition load(SDCOMConnection &server, const QString &program, int number)
{
    auto row = definitionRow(server, program, number);
    if (row->isEmpty())
        throw Exception(
            QStringLiteral("El reporte dinámico %1 del programa %2 no existe.").arg(number).arg(program));
    const auto s = [&](const char *column) { return row->fieldByName(QLatin1String(column))->asString(); };
    ReportDefinition d;
    d.number = number;
    d.name = s("NOM_DREP");
    d.title = s("TIT_DREP");
    // Columns are stored one name to a line. Blank lines are dropped and the trim below also
    // removes a carriage return, so "A\r\n\nB" gives A and B.
    d.columns = s("COL_DREP").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &c : d.columns)
        c = c.trimmed();
    d.group = s("GRU_DREP").trimmed();
    // Whatever is not exactly "H" reads as vertical, so the rest of the code meets only V or H.
    d.orientation = s("ORI_DREP") == QLatin1String("H") ? QChar(u'H') : QChar(u'V');
    d.fields = decodeFields(s("LIS_CAMP"));
    d.selection = {s("SQL_DREP"), s("PAR_DREP")};
    return d;
}

void save(SDCOMConnection &server, const QString &program, const QString &user, ReportDefinition &d)
{
    // Taken before definitionForSave() is handed d.number, so the test further down rests on the
    // number the caller came with.
    const bool adding = d.number == 0;
    auto row = definitionForSave(server, table, program, user, d.number);
    const auto set = [&](const char *column, const QString &value) {
        row->fieldByName(QLatin1String(column))->setAsString(value);
    };
    set("NOM_DREP", d.name.left(100));
    set("TIT_DREP", d.title.left(200));
    set("COL_DREP", d.columns.join(QLatin1Char('\n')));
    set("GRU_DREP", d.group);
    set("ORI_DREP", QString(d.orientation));
    set("LIS_CAMP", encodeFields(d.fields));
    // Statement and parameters are written together or not at all, since the values belong to that
    // statement. A new row gets both even when empty; an edit that brings no statement keeps what
    // the row holds.
    if (adding || !d.selection.statement.isEmpty()) {
        set("SQL_DREP", d.selection.statement);
        set("PAR_DREP", d.selection.parameters);
    }
    // When neither the caller nor the session names a user, the name already in the row goes to
    // stamp() instead of an empty one.
    QString stampUser = user;
    if (stampUser.isEmpty())
        stampUser = row->fieldByName(QStringLiteral("ACT_USUA"))->asString();
    stamp(*row, server, stampUser);
    row->post();
}

QString caption(const FieldChoice &f)
{
    // The field name follows the label so that two fields with the same label can be told apart. A
    // label that is empty or equal to the name would add nothing, so the name stands alone.
    return f.label == f.name || f.label.isEmpty() ? f.name : QStringLiteral("%1 (%2)").arg(f.label, f.name);
}

// --- the definition window

class DefinitionDialog : public QDialog
{
public:
    // Works on a copy of the fields and only reads d. Nothing goes back to the definition until
    // fill(), so a cancelled dialog leaves it as it was.
    DefinitionDialog(QWidget *owner, const QList<FieldChoice> &fields, const ReportDefinition &d)
        : QDialog(owner)
        , m_fields(fields)
    {
        setObjectName(QStringLiteral("FrmDefReporte"));
        setWindowTitle(d.number ? QStringLiteral("Editar reporte dinámico %1").arg(d.number)
                                : QStringLiteral("Nuevo reporte dinámico"));
        auto *form = new QFormLayout;
        m_name = new QLineEdit(d.name, this);
        m_name->setObjectName(QStringLiteral("EdtNombre"));
        // The limits here and on the title are the lengths save() cuts to, so the user cannot type
        // text that would be shortened when stored.
        m_name->setMaxLength(100);
        form->addRow(QStringLiteral("Nombre:"), m_name);
        m_title = new QLineEdit(d.title, this);
        m_title->setObjectName(QStringLiteral("EdtTitulo"));
        m_title->setMaxLength(200);
        form->addRow(QStringLiteral("Título:"), m_title);

        // The fields left to choose and the columns chosen, in the order they print.
        m_available = list(QStringLiteral("LstDisponibles"));
        m_chosen = list(QStringLiteral("LstColumnas"));
        for (const FieldChoice &f : m_fields) {
            if (!d.columns.contains(f.name))
                addItem(m_available, f);
        }
        // Walks the definition's columns, not m_fields, to keep the print order. A name without a
        // match in m_fields gets no item, and so it drops out of the report once the dialog is
        // accepted.
        for (const QString &name : d.columns) {
            if (const FieldChoice *f = find(name))
                addItem(m_chosen, *f);
        }
        auto *add =
            button(QStringLiteral("BtnAgregar"), QStringLiteral("Agregar"), QStringLiteral("QBESiguiente"));
        auto *remove =
            button(QStringLiteral("BtnQuitar"), QStringLiteral("Quitar"), QStringLiteral("QBEAnterior"));
        auto *up = button(QStringLiteral("BtnSubir"), QStringLiteral("Subir"), QStringLiteral("QBEArriba"));
        auto *down = button(QStringLiteral("BtnBajar"), QStringLiteral("Bajar"), QStringLiteral("QBEAbajo"));
        connect(add, &QPushButton::clicked, this, [this] { move(m_available, m_chosen); });
        connect(remove, &QPushButton::clicked, this, [this] { move(m_chosen, m_available); });
        connect(m_available, &QListWidget::itemDoubleClicked, this, [this] { move(m_available, m_chosen); });
        connect(m_chosen, &QListWidget::itemDoubleClicked, this, [this] { move(m_chosen, m_available); });
        connect(up, &QPushButton::clicked, this, [this] { shift(-1); });
        connect(down, &QPushButton::clicked, this, [this] { shift(1); });
        auto *middle = new QVBoxLayout;
        middle->addStretch();
        middle->addWidget(add);
        middle->addWidget(remove);
        middle->addStretch();
        auto *order = new QVBoxLayout;
        order->addStretch();
        order->addWidget(up);
        order->addWidget(down);
        order->addStretch();
        auto *columns = new QGridLayout;
        columns->addWidget(new QLabel(QStringLiteral("Campos de la consulta:"), this), 0, 0);
        columns->addWidget(new QLabel(QStringLiteral("Columnas del reporte:"), this), 0, 2);
        columns->addWidget(m_available, 1, 0);
        columns->addLayout(middle, 1, 1);
        columns->addWidget(m_chosen, 1, 2);
        columns->addLayout(order, 1, 3);

        auto *options = new QFormLayout;
        m_group = new QComboBox(this);
        m_group->setObjectName(QStringLiteral("CmbAgrupar"));
        // This entry carries empty data and stands for the plain list. Being the first one added,
        // it stays current when select() finds no match, and fill() then hands back an empty
        // group.
        m_group->addItem(QStringLiteral("(ninguno)"), QString());
        for (const FieldChoice &f : m_fields)
            m_group->addItem(caption(f), f.name);
        select(m_group, d.group);
        options->addRow(QStringLiteral("Agrupar por:"), m_group);
        m_orientation = new QComboBox(this);
        m_orientation->setObjectName(QStringLiteral("CmbOrientacion"));
        m_orientation->addItem(QStringLiteral("Vertical"), QStringLiteral("V"));
        m_orientation->addItem(QStringLiteral("Horizontal"), QStringLiteral("H"));
        select(m_orientation, QString(d.orientation));
        options->addRow(QStringLiteral("Orientación:"), m_orientation);
        auto *note = new QLabel(
            QStringLiteral("Las columnas numéricas llevan subtotales por grupo y el total del reporte."),
            this);
        note->setWordWrap(true);

        auto *buttons = new QDialogButtonBox(this);
        QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("BtnAceptar"));
        QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("BtnCancelar"));
        // Goes through tryAccept() and not straight to accept(), so an incomplete definition does
        // not close the window.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addLayout(columns, 1);
        layout->addLayout(options);
        layout->addWidget(note);
        layout->addWidget(buttons);
        resize(860, 540);
    }

    // Meant for after the dialog was accepted, when tryAccept() has made sure of a name and at
    // least one column. The number, the fields and the selection of d are left alone.
    void fill(ReportDefinition &d) const
    {
        d.name = m_name->text().trimmed();
        d.title = m_title->text().trimmed();
        d.columns.clear();
        for (int i = 0; i < m_chosen->count(); ++i)
            d.columns.append(m_chosen->item(i)->data(Qt::UserRole).toString());
        d.group = m_group->currentData().toString();
        // at(0) needs a non-empty text. Both entries carry one letter, and a combo box makes its
        // first added item current, so there is one to read.
        d.orientation = m_orientation->currentData().toString().at(0);
    }

private:
    QListWidget *list(const QString &name)
    {
        auto *l = new QListWidget(this);
        l->setObjectName(name);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setMinimumWidth(330);
        return l;
    }
    QPushButton *button(const QString &name, const QString &text, const QString &icon)
    {
        auto *b = new QPushButton(icons::icon(icon), text, this);
        b->setObjectName(name);
        return b;
    }
    static void addItem(QListWidget *l, const FieldChoice &f)
    {
        // Building the item with the list as parent appends it and gives the list ownership. The
        // caption is for the reader only: fill() reads the name kept under UserRole, which travels
        // with the item when it changes lists.
        auto *item = new QListWidgetItem(caption(f), l);
        item->setData(Qt::UserRole, f.name);
    }
    // Ignores case. The pointer leads into m_fields, so it holds only while that list is not
    // changed; null means no such field.
    const FieldChoice *find(const QString &name) const
    {
        for (const FieldChoice &f : m_fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return &f;
        return nullptr;
    }
    // The selected items go to the end of the other list; nothing selected takes the current one.
    void move(QListWidget *from, QListWidget *to)
    {
        QList<QListWidgetItem *> items = from->selectedItems();
        if (items.isEmpty() && from->currentItem())
            items.append(from->currentItem());
        // Qt promises no order for selectedItems(), so the items are put in row order first: with
        // rows 5 and 2 selected, row 2 is added before row 5. The sort has to finish before the
        // first item is taken, as taking one renumbers the rows it compares.
        std::sort(items.begin(), items.end(),
                  [from](QListWidgetItem *a, QListWidgetItem *b) { return from->row(a) < from->row(b); });
        // takeItem() releases the item and addItem() gives it to the other list, so it always has
        // an owner afterwards. The row is asked again for each item because every removal moves up
        // the ones below.
        for (QListWidgetItem *item : items)
            to->addItem(from->takeItem(from->row(item)));
        if (!items.isEmpty())
            to->setCurrentItem(items.last());
    }
    // Moves the current column by one place, -1 up or 1 down. Without a current row, or at either
    // end, nothing happens: with 3 columns, row 2 and by 1, the target 3 equals the count.
    void shift(int by)
    {
        const int row = m_chosen->currentRow();
        const int target = row + by;
        if (row < 0 || target < 0 || target >= m_chosen->count())
            return;
        // The target needs no correction after the removal. Moving A in A, B, C by 1 leaves B, C,
        // and inserting at 1 gives B, A, C. Making the item current again lets the next click move
        // the same column further.
        QListWidgetItem *item = m_chosen->takeItem(row);
        m_chosen->insertItem(target, item);
        m_chosen->setCurrentItem(item);
    }
    // The match ignores case. When the value is not among the entries, the box keeps the one it
    // has.
    static void select(QComboBox *c, const QString &data)
    {
        const int i = c->findData(data, Qt::UserRole, Qt::MatchFixedString);
        if (i >= 0)
            c->setCurrentIndex(i);
    }
    // Shows only the first problem, the name before the columns. A name made of spaces counts as
    // missing, because fill() trims it.
    void tryAccept()
    {
        QString problem;
        if (m_name->text().trimmed().isEmpty())
            problem = QStringLiteral("Escriba el nombre del reporte.");
        else if (m_chosen->count() == 0)
            problem = QStringLiteral("Seleccione al menos una columna para el reporte.");
        if (!problem.isEmpty()) {
            showError(problem); // the window stays open with what the user chose
            return;
        }
        accept();
    }

    QList<FieldChoice> m_fields;
    // This and the other widgets are children of the dialog, so Qt deletes them with it.
    QLineEdit *m_name, *m_title;
    QListWidget *m_available, *m_chosen;
    QComboBox *m_group, *m_orientation;
};

// Changes d only when the user accepts; false means cancelled, with d untouched. Callers pass
// d.fields as the first list and d as the target, which works because the dialog keeps its own
// copy and fill() does not write the fields.
bool edit(QWidget *owner, const QList<FieldChoice> &fields, ReportDefinition &d)
{
    if (fields.isEmpty())
        throw Exception(QStringLiteral("La consulta no tiene campos para el reporte."));
    DefinitionDialog dialog(owner, fields, d);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.fill(d);
    return true;
}

// --- the report over the records

QString number(double value)
{
    // Cells and sums both take their format from here, so a column reads the same as its totals.
    return amountText(value);
}

// The records the report prints, read again through the server: the statement the caller shows, with its
// parameter values, or the selection kept with the definition when the caller hands none.
std::unique_ptr<SClientDataSet> records(SDCOMConnection &server, const QString &sql, DataSet *dataSet,
                                        const ReportDefinition &d)
{
    // The statement comes from the first source that has one: the caller's text, the command of
    // its data set, the stored selection. The values follow the source: with either of the first
    // two they are the data set's current ones, if there is such a data set.
    const ClientDataSet *shown = asClientDataSet(dataSet);
    QString statement = sql.trimmed();
    if (statement.isEmpty() && shown)
        statement = shown->commandText().trimmed();
    ParamList values;
    if (!statement.isEmpty()) {
        if (shown)
            values = shown->params();
    } else {
        // Reached only when neither the caller nor its data set gave a statement. The stored
        // values are taken together with the stored statement they were saved for.
        statement = d.selection.statement.trimmed();
        values = decodeParameters(d.selection.parameters);
    }
    if (statement.isEmpty())
        throw Exception(QStringLiteral("No hay una consulta para el reporte: consulte antes los registros."));
    auto ds = query(server, QStringLiteral("QryDReporte"), statement);
    // The values have to be in place before open(), which runs the statement. They are matched by
    // name, with type and value copied together; a parameter without a match keeps what query()
    // gave it.
    for (Param &p : ds->params()) {
        if (const Param *value = params::find(values, p.name)) {
            p.dataType = value->dataType;
            p.value = value->value;
        }
    }
    ds->open();
    return ds;
}

// A column as printed, resolved against the data set. Its index in m_columns also numbers its
// heading, data and total objects and the fields behind them.
struct Column
{
    QString name;
    QString label;
    // Decides three things at once: the number format, the right alignment and whether the column
    // is summed. Codes are false here even when their field holds a number.
    bool numeric = false;
    // Counted in characters, from 4 to 40. It is 0 until read() sets it.
    double weight = 0; // its share of the width
};

// One printed line: a group's heading, a record, a subtotal or the total.
struct Line
{
    // A line fills one of these three and leaves the other two empty. prepare() relies on that, as
    // it places their objects over one another.
    QString heading;    // bold, across the page
    QStringList texts;  // per column, plain
    QStringList totals; // per column, bold
};

// A record held in memory, because it has to be sorted before its line can be written. The texts
// and values run parallel to m_columns; groupValue gives the order and groupText tells where a
// group ends.
struct Row
{
    QString groupText;
    Variant groupValue;
    QStringList texts;
    QList<double> values;
};

// A null prints as a blank cell, so it can be told from a real zero.
QString cellText(const Field *f, bool numeric)
{
    if (f->isNull())
        return {};
    return numeric ? number(f->asFloat()) : f->displayText().trimmed();
}

bool lessValue(const Row &a, const Row &b, bool numeric)
{
    // Two empty values give false both ways and an empty one comes after any filled one. This
    // keeps the comparison a strict ordering, which std::stable_sort requires.
    if (a.groupValue.isNullOrEmpty() || b.groupValue.isNullOrEmpty())
        return !a.groupValue.isNullOrEmpty() && b.groupValue.isNullOrEmpty(); // empty groups last
    // Compared as numbers, 9 comes before 10; as texts "10" would come first.
    if (numeric)
        return a.groupValue.toDouble() < b.groupValue.toDouble();
    return QString::localeAwareCompare(a.groupText, b.groupText) < 0;
}

// Turns the records into a prepared report. One builder serves one report: read() appends to
// m_lines without clearing it, so a second call would print the lines twice.
class ReportBuilder
{
public:
    ReportBuilder(const ReportDefinition &d, DataSet &data)
        : m_definition(d)
    {
        if (d.columns.isEmpty())
            throw Exception(QStringLiteral("El reporte dinámico %1 no tiene columnas: edítelo y elija las "
                                           "columnas que imprime.")
                                .arg(d.number));
        for (const QString &name : d.columns) {
            const Field *f = data.findField(name);
            if (!f)
                m_missing.append(name);
            else
                m_columns.append({f->fieldName(), labelOf(f), isNumeric(f) && !isCode(f), 0});
        }
        // Thrown after the loop and not inside it, so that one message names all the missing
        // columns.
        if (!m_missing.isEmpty())
            throw Exception(QStringLiteral("El reporte nombra campos que la consulta no tiene: %1.")
                                .arg(m_missing.join(QStringLiteral(", "))));
        // The group field need not be one of the printed columns, so the loop above does not cover
        // it.
        if (!d.group.isEmpty() && !data.findField(d.group))
            throw Exception(
                QStringLiteral("El reporte nombra campos que la consulta no tiene: %1.").arg(d.group));
    }

    // The label the field had on the screen the report was defined on: the statement run again here
    // brings the names only.
    QString labelOf(const Field *f) const
    {
        // A stored label that is empty counts as none, and the data set's own label is used.
        for (const FieldChoice &c : m_definition.fields)
            if (c.name.compare(f->fieldName(), Qt::CaseInsensitive) == 0 && !c.label.isEmpty())
                return c.label;
        return f->displayLabel();
    }

    // Goes by the data type alone. read() uses it without isCode() for the group, so a numeric
    // code is sorted by value although its column prints as text.
    static bool isNumeric(const Field *f)
    {
        switch (f->dataType()) {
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

    // Codes, sequences and identifications are numbers nobody adds up: they print as they show, without
    // a sum.
    bool isCode(const Field *f) const
    {
        // The label counts as well as the name, so the wording on the defining screen can take a
        // column out of the sums. An integer field named COD_X with the value 1500 prints its
        // display text, aligned left and without a total.
        const QString name = f->fieldName().toUpper();
        return name.startsWith(QLatin1String("COD_")) || name.startsWith(QLatin1String("RMT_")) ||
               labelOf(f).contains(QStringLiteral("IDENTIFICACIÓN"), Qt::CaseInsensitive);
    }

    // Reads the records and lays the lines out: grouped records in the order of their group, each group
    // followed by its subtotals, then the totals of every record.
    void read(QWidget *owner, DataSet &data)
    {
        // Null means a plain list from here on: no sorting, no headings and no subtotals. A named
        // group was already found by the constructor.
        const Field *group = m_definition.group.isEmpty() ? nullptr : data.findField(m_definition.group);
        // Looked up once before the loop. A field gives the value of the record the data set
        // stands on, so the same pointers serve for each record.
        QList<const Field *> fields;
        for (const Column &c : m_columns)
            fields.append(data.findField(c.name));
        QList<Row> rows;
        WaitWindow wait(owner, data.recordCount(),
                        QStringLiteral("Preparando el reporte, espere un momento por favor."));
        for (data.first(); !data.eof(); data.next()) {
            wait.step();
            Row row;
            if (group) {
                row.groupValue = group->value();
                row.groupText = group->isNull() ? QStringLiteral("(vacío)") : group->displayText().trimmed();
            }
            for (int i = 0; i < fields.size(); ++i) {
                row.texts.append(cellText(fields[i], m_columns[i].numeric));
                // Nulls and columns that are not summed put in 0.0, which keeps the list parallel
                // to the columns and adds nothing to the totals.
                row.values.append(m_columns[i].numeric && !fields[i]->isNull() ? fields[i]->asFloat() : 0.0);
            }
            rows.append(row);
        }
        if (group) {
            const bool numeric = isNumeric(group);
            // The loop below tells groups apart by comparing neighbours, so the records of a group
            // must stand together. The sort is stable to keep the query's order within each group.
            std::stable_sort(rows.begin(), rows.end(),
                             [numeric](const Row &a, const Row &b) { return lessValue(a, b, numeric); });
        }
        for (int i = 0; i < m_columns.size(); ++i) {
            qsizetype widest = m_columns[i].label.size();
            for (const Row &r : rows)
                widest = std::max(widest, r.texts[i].size());
            // The longest text, heading included, sets the weight. The limits keep a narrow column
            // readable and stop one long text from squeezing the others: lengths of 2, 12 and 60
            // weigh 4, 12 and 40.
            m_columns[i].weight = std::clamp(double(widest), 4.0, 40.0);
        }

        // The sums of the whole report; the next list holds those of the current group and is
        // cleared after each subtotal.
        QList<double> all(m_columns.size(), 0.0);
        QList<double> part(m_columns.size(), 0.0);
        int allCount = 0, partCount = 0;
        QString current;
        const QString groupLabel = group ? labelOf(group) : QString();
        for (int r = 0; r < rows.size(); ++r) {
            const Row &row = rows[r];
            // The first record is tested apart because current starts empty: a first group whose
            // text is empty would otherwise get no heading.
            if (group && (r == 0 || row.groupText != current)) {
                current = row.groupText;
                m_lines.append({QStringLiteral("%1: %2").arg(groupLabel, current), {}, {}});
            }
            m_lines.append({{}, row.texts, {}});
            for (int i = 0; i < m_columns.size(); ++i) {
                part[i] += row.values[i];
                all[i] += row.values[i];
            }
            ++partCount;
            ++allCount;
            // Looks one record ahead, as the subtotal belongs after the last record of its group.
            // With the groups A, A, B it is written after r = 1, where the next text differs, and
            // after r = 2, the end of the list.
            if (group && (r + 1 == rows.size() || rows[r + 1].groupText != current)) {
                totalLine(QStringLiteral("Subtotal %1 (%2)").arg(current, records(partCount)), part);
                part.fill(0.0);
                partCount = 0;
            }
        }
        // Outside the loop, so a query without records still prints this line, with "0 registros"
        // and zero sums.
        totalLine(QStringLiteral("Total general (%1)").arg(records(allCount)), all);
    }

    const QList<Line> &lines() const { return m_lines; }
    const QList<Column> &columns() const { return m_columns; }

    // Writes the lines into the caller's data set, describes the page in code and has the report
    // engine run one over the other. It needs read() first: until then there are no lines, and the
    // weights that divide the width are 0.
    report::PreparedReport prepare(MemoryDataSet &lines)
    {
        const int n = int(m_columns.size());
        lines.close();
        // One field for the heading, then a pair for each column, plain and bold. Two columns give
        // G, D0, S0, D1 and S1, the names the detail band's expressions use.
        lines.addField(QStringLiteral("G"), FieldType::String, 1000);
        for (int i = 0; i < n; ++i) {
            lines.addField(QStringLiteral("D%1").arg(i), FieldType::String, 1000);
            lines.addField(QStringLiteral("S%1").arg(i), FieldType::String, 1000);
        }
        lines.createDataSet();
        for (const Line &l : m_lines) {
            lines.append();
            lines.fieldByName(QStringLiteral("G"))->setAsString(l.heading);
            for (int i = 0; i < n; ++i) {
                // value(i) gives an empty text beyond the end of the list. Headings have no texts
                // and records have no totals, so indexing with [] would run out of range here.
                lines.fieldByName(QStringLiteral("D%1").arg(i))->setAsString(l.texts.value(i));
                lines.fieldByName(QStringLiteral("S%1").arg(i))->setAsString(l.totals.value(i));
            }
            lines.post();
        }

        report::ReportLayout layout;
        layout.title = m_definition.name;
        // Has to come before printableWidth() is asked, so that the columns share the width of the
        // turned page.
        if (m_definition.orientation == u'H')
            std::swap(layout.paperWidth, layout.paperHeight);
        const double width = layout.printableWidth();
        double weights = 0;
        for (const Column &c : m_columns)
            weights += c.weight;
        QList<double> lefts, widths;
        double x = 0;
        for (const Column &c : m_columns) {
            lefts.append(x);
            // Each column takes its part of the printable width. Weights of 10 and 30 on a width
            // of 800 give 200 and 600, with left edges at 0 and 200.
            widths.append(width * c.weight / weights);
            x += widths.last();
        }
        const auto text = [](const QString &name, double left, double top, double w, double h,
                             const QString &content, double size, bool bold, report::TextAlign align) {
            report::ReportObject o;
            o.kind = report::ObjectKind::Text;
            o.name = name;
            o.left = left;
            o.top = top;
            o.width = w;
            o.height = h;
            o.text = content;
            o.fontSize = size;
            o.bold = bold;
            o.align = align;
            return o;
        };
        const auto line = [](const QString &name, double top, double w) {
            report::ReportObject o;
            o.kind = report::ObjectKind::Line;
            o.name = name;
            o.top = top;
            o.width = w;
            return o;
        };
        const auto alignOf = [&](int i) {
            return m_columns[i].numeric ? report::TextAlign::Right : report::TextAlign::Left;
        };
        // The user's texts go in through the value handler, never as the layout's own text: a bracket in
        // a title is printed, not read as an expression.
        report::ReportBand header;
        header.kind = report::BandKind::PageHeader;
        header.name = QStringLiteral("Encabezado");
        header.height = 74;
        header.objects.append(text(QStringLiteral("Titulo"), 0, 0, width, 24, QStringLiteral("[TITULO]"), 17,
                                   true, report::TextAlign::Center));
        // Shares its row with the report's name below: the date is aligned right, while the name
        // is aligned left and stops at 70 % of the width.
        header.objects.append(text(QStringLiteral("Fecha"), 0, 26, width, 16, QStringLiteral("[DATE] [TIME]"),
                                   10, false, report::TextAlign::Right));
        header.objects.append(text(QStringLiteral("Nombre"), 0, 26, width * 0.7, 16,
                                   QStringLiteral("[NOMBRE]"), 10, false, report::TextAlign::Left));
        // The inset of 2 on each side separates neighbouring columns. The detail objects use the
        // same lefts and widths, so the headings stand over their values.
        for (int i = 0; i < n; ++i)
            header.objects.append(text(QStringLiteral("Enc%1").arg(i), lefts[i] + 2, 50, widths[i] - 4, 18,
                                       QStringLiteral("[ENC%1]").arg(i), 11, true, alignOf(i)));
        header.objects.append(line(QStringLiteral("Linea"), 70, width));

        report::ReportBand detail;
        detail.kind = report::BandKind::MasterData;
        detail.name = QStringLiteral("Lineas");
        detail.dataSet = QStringLiteral("Lineas");
        detail.height = 18;
        detail.objects.append(text(QStringLiteral("Grupo"), 2, 1, width - 4, 16,
                                   QStringLiteral("[Lineas.\"G\"]"), 11, true, report::TextAlign::Left));
        // Data and total are two objects in one place because bold belongs to the object and
        // cannot change from line to line. The one whose field is empty prints nothing.
        for (int i = 0; i < n; ++i) {
            detail.objects.append(text(QStringLiteral("Dato%1").arg(i), lefts[i] + 2, 1, widths[i] - 4, 16,
                                       QStringLiteral("[Lineas.\"D%1\"]").arg(i), 11, false, alignOf(i)));
            detail.objects.append(text(QStringLiteral("Total%1").arg(i), lefts[i] + 2, 1, widths[i] - 4, 16,
                                       QStringLiteral("[Lineas.\"S%1\"]").arg(i), 11, true, alignOf(i)));
        }

        report::ReportBand footer;
        footer.kind = report::BandKind::PageFooter;
        footer.name = QStringLiteral("Pie");
        footer.height = 22;
        footer.objects.append(line(QStringLiteral("LineaPie"), 0, width));
        footer.objects.append(text(QStringLiteral("Pagina"), 0, 4, width, 16,
                                   QStringLiteral("Página [PAGE#] de [TOTALPAGES#]"), 10, false,
                                   report::TextAlign::Center));
        layout.bands = {header, detail, footer};

        report::Report engine(layout);
        // The name must be the same as in detail.dataSet and in the bracketed expressions, which
        // is how the engine finds the records. They are already filled in at this point.
        engine.addDataSet(QStringLiteral("Lineas"), &lines);
        // A report without a title prints its name instead.
        const QString title = m_definition.title.isEmpty() ? m_definition.name : m_definition.title;
        const QString name =
            QStringLiteral("Reporte %1 - %2").arg(m_definition.number).arg(m_definition.name);
        // The handler captures copies, so it holds no reference to the builder.
        const QList<Column> columns = m_columns;
        engine.setGetValue([title, name, columns](const QString &key, Variant &value) {
            // The keys are the layout's expressions without their brackets. "ENC2" leaves "2"
            // after the first three characters and gives the label of the third column. For a key
            // not listed here the value is left as it came.
            if (key == QLatin1String("TITULO"))
                value = title;
            else if (key == QLatin1String("NOMBRE"))
                value = name;
            else if (key.startsWith(QLatin1String("ENC")))
                value = columns.value(key.mid(3).toInt()).label;
        });
        return engine.prepare();
    }

private:
    // Within the class this name hides the free records() that runs the query. Only a count of 1
    // takes the singular.
    static QString records(int count)
    {
        return count == 1 ? QStringLiteral("1 registro") : QStringLiteral("%1 registros").arg(count);
    }
    // The label goes in the columns before the first numeric one; when the first column is numeric it
    // takes a line of its own above the sums.
    void totalLine(const QString &label, const QList<double> &sums)
    {
        // The label takes the first column that is not summed, and later ones stay blank. With the
        // columns code, name and amount the line reads label, blank, sum.
        Line l;
        bool placed = false;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].numeric) {
                l.totals.append(number(sums[i]));
            } else if (!placed) {
                l.totals.append(label);
                placed = true;
            } else {
                l.totals.append(QString());
            }
        }
        const bool labelFirst = !m_columns.isEmpty() && !m_columns.first().numeric;
        // The pass above may have put the label in a later text column, so the totals are built
        // again with the sums alone. The label then goes in as a heading line, appended first so
        // that it prints above them.
        if (!labelFirst) {
            l.totals.clear();
            for (int i = 0; i < m_columns.size(); ++i)
                l.totals.append(m_columns[i].numeric ? number(sums[i]) : QString());
            m_lines.append({label, {}, {}});
        }
        m_lines.append(l);
    }

    // A copy, so the builder does not depend on how long the caller keeps its definition.
    ReportDefinition m_definition;
    QList<Column> m_columns;
    QStringList m_missing;
    QList<Line> m_lines;
};

// The report's preview, with the records also to a spreadsheet.
void preview(QWidget *owner, const ReportDefinition &d, const report::PreparedReport &prepared, DataSet &data,
             const QStringList &columns)
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the window is built, since the window is given this printer.
    report::setReportPaper(printer, prepared);
    report::ReportPreview window(prepared, printer, owner);
    window.setWindowTitle(QStringLiteral("Reporte %1 - %2").arg(d.number).arg(d.name));
    QAction *excel =
        window.toolBar()->addAction(icons::icon(QStringLiteral("excel")), QStringLiteral("Exportar a Excel"));
    excel->setObjectName(QStringLiteral("ActExcel"));
    excel->setToolTip(QStringLiteral("Exportar a Excel"));
    // Capturing by reference holds because exec() at the end keeps this function, and with it data
    // and columns, alive while the window is open. With the window as context, the connection ends
    // when it is destroyed.
    QObject::connect(excel, &QAction::triggered, &window, [&] {
        guarded(
            [&] {
                // The exporter gets the data set of the records and not the prepared lines, so the
                // workbook has no group headings or subtotals from the report.
                TscExcelExport exporter;
                exporter.setDataset(&data);
                exporter.setCampos(columns);
                exporter.setWorkSheetTitle(d.name);
                exporter.ExportDataSet();
                return true;
            },
            false);
    });
    // The toolbar's actions before it, in the order they were added.
    if (QAction *docx = window.findChild<QAction *>(QStringLiteral("ActWord"))) {
        // Taken out first so that it does not count among the positions. When ActWord is the last
        // action, value(at + 1) is null, and insertAction() then appends at the end.
        window.toolBar()->removeAction(excel);
        const QList<QAction *> actions = window.toolBar()->actions();
        const int at = int(actions.indexOf(docx));
        window.toolBar()->insertAction(actions.value(at + 1), excel);
    }
    // Wide enough for the whole width of the page at 100 %, as far as the screen allows.
    const QRect screen = window.screen() ? window.screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // A page of 800 units asks for a width of 890. A screen 1280 wide grants it; one 800 wide
    // gives 800, and the test below then switches to the page's width. The height is at least 760
    // unless the screen is lower.
    window.resize(std::min(int(prepared.pageWidthUnits()) + 90, screen.width()),
                  std::min(std::max(window.height(), 760), screen.height()));
    // A screen narrower than the page shows it at its width, rather than cut at the right.
    if (window.width() < int(prepared.pageWidthUnits()) + 90) {
        if (QAction *fit = window.findChild<QAction *>(QStringLiteral("ActAnchoPagina")))
            fit->trigger();
    }
    window.exec();
}

// Runs one definition from query to preview. The data set stays alive until the preview closes
// because the export reads it from there.
void open(QWidget *owner, SDCOMConnection &server, const QString &sql, DataSet *dataSet,
          const ReportDefinition &d)
{
    auto data = records(server, sql, dataSet, d);
    ReportBuilder builder(d, *data);
    builder.read(owner, *data);
    MemoryDataSet lines;
    lines.setObjectName(QStringLiteral("Lineas"));
    const report::PreparedReport prepared = builder.prepare(lines);
    QStringList columns;
    for (const Column &c : builder.columns()) {
        columns.append(c.name);
        // The workbook's headings as the report's.
        if (Field *f = data->findField(c.name))
            f->setDisplayLabel(c.label);
    }
    preview(owner, d, prepared, *data, columns);
}

// Qt allows widgets only in the thread of the QApplication. The cast also turns down a process
// whose application object is a plain QCoreApplication, which has no widgets.
bool usable()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// The window id comes first, then the top-level window of the form. With neither the result is
// null and the dialogs open without an owner.
QWidget *ownerOf(std::uint64_t window, QWidget *form)
{
    if (QWidget *w = windowOf(window))
        return w;
    return form ? form->window() : nullptr;
}

// The session's user stands in when the caller gives none. The result may still be empty, a case
// save() provides for.
QString userOrSession(const QString &user)
{
    return user.isEmpty() ? applicationSession().user : user;
}

// The callers take 0 as nothing chosen and stop there.
int choose(QWidget *owner, SDCOMConnection &server, const QString &program, const QString &title)
{
    return chooseDefinition(
        owner, title,
        definitions(server, table, QStringLiteral("FOR_DREP"), QStringLiteral("RMT_DREP"),
                    QStringLiteral("NOM_DREP"), program),
        QStringLiteral("El programa %1 no tiene reportes dinámicos definidos.").arg(program));
}

// Callers may pass null when they do not need to know.
void tell(bool *changed, bool value)
{
    if (changed)
        *changed = value;
}

} // namespace

extern "C" void CrearReporteDinamico(std::uint64_t window, QWidget *form, SDCOMConnection *server,
                                     bool *changed, const char16_t *sql, DataSet *dataSet, bool auditor,
                                     const char16_t *title, const char16_t *, const char16_t *,
                                     const char16_t *user, const char16_t *program, std::int16_t)
{
    // Set before any check, so the caller finds a definite answer on every way out. It turns true
    // only after save() has returned.
    tell(changed, false);
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            // The fields to choose from are read off this data set, so it must be open.
            if (!dataSet || !dataSet->isActive())
                throw Exception(QStringLiteral("Consulte los registros antes de definir un reporte."));
            ReportDefinition d;
            // The list is filtered before the dialog opens and is stored as filtered. Later edits
            // offer this same list, whoever makes them.
            for (const FieldChoice &f : fieldChoices(*dataSet))
                if (auditor || !isAudit(f.name))
                    d.fields.append(f);
            // Gives the statement and the parameter values of the data set. A statement passed by
            // the caller then replaces the text only, and the values stay.
            d.selection = selectionOf(dataSet);
            if (!text(sql).trimmed().isEmpty())
                d.selection.statement = text(sql).trimmed();
            d.title = text(title);
            if (!edit(ownerOf(window, form), d.fields, d))
                return false;
            save(*server, text(program), userOrSession(text(user)), d);
            tell(changed, true);
            return true;
        },
        false);
}

extern "C" void EditarReporteDinamico(std::uint64_t window, QWidget *form, SDCOMConnection *server,
                                      const char16_t *, const char16_t *, const char16_t *,
                                      const char16_t *user, const char16_t *program, std::int16_t)
{
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            QWidget *owner = ownerOf(window, form);
            // No data set is needed to edit: the fields offered are the ones stored with the
            // definition.
            const int number =
                choose(owner, *server, text(program), QStringLiteral("Editar reporte dinámico"));
            if (!number)
                return false;
            ReportDefinition d = load(*server, text(program), number);
            d.selection = {}; // the selection it was defined on stays
            if (!edit(owner, d.fields, d))
                return false;
            save(*server, text(program), userOrSession(text(user)), d);
            return true;
        },
        false);
}

extern "C" void EliminarReporteDinamico(std::uint64_t window, QWidget *form, SDCOMConnection *server,
                                        bool *changed, const char16_t *, const char16_t *, const char16_t *,
                                        const char16_t *, const char16_t *program, std::int16_t)
{
    tell(changed, false);
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            const int number = choose(ownerOf(window, form), *server, text(program),
                                      QStringLiteral("Eliminar reporte dinámico"));
            if (!number)
                return false;
            // Read again after the choice, as the row may have gone while the list was open. In
            // that case there is nothing to delete, no question is asked and changed stays false.
            auto row = definitionRow(*server, text(program), number);
            if (row->isEmpty())
                return false;
            if (!confirm(QStringLiteral("¿Desea eliminar el reporte dinámico %1 - %2?")
                             .arg(number)
                             .arg(row->fieldByName(QStringLiteral("NOM_DREP"))->asString())))
                return false;
            row->deleteRecord();
            // Reached only when the user confirmed and deleteRecord() came back without throwing.
            tell(changed, true);
            return true;
        },
        false);
}

extern "C" void AbrirReporteDinamico(std::uint64_t window, QWidget *form, SDCOMConnection *server,
                                     const char16_t *sql, DataSet *dataSet, int number, const char16_t *,
                                     const char16_t *, const char16_t *, const char16_t *program,
                                     std::int16_t)
{
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            // The number comes from the caller and not from a list, so it may name a report that
            // no longer exists; load() then throws before anything is queried.
            const ReportDefinition d = load(*server, text(program), number);
            // An empty sql is allowed: records() then turns to the data set and after that to the
            // stored selection.
            open(ownerOf(window, form), *server, text(sql), dataSet, d);
            return true;
        },
        false);
}
