/*
 * Four exported calls keep graph definitions in a table and draw them. Creating and editing run a
 * dialog over a GraphDefinition and write it through save, while deleting removes a chosen row
 * after a confirmation. Opening loads a definition, walks the caller's dataset once into a
 * GraphData of sums and counts, and hands both to a modal window that shows the chart beside a
 * table of the values. The window keeps no link to the dataset: its exports work from the chart
 * and the table it built. Each call first checks usable() and the server, then works inside
 * guarded, where the exceptions thrown below end.
 */
#include "qvergrafica.h"

#include "QVeComun/companioncommon.h"
#include "platform/core/exception.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

using namespace quorva;
using namespace quorva::companions;

namespace {

// Handed to the shared definition helpers, which take the table as an argument.
const QString table = QStringLiteral("GN_DGRAF");

// One graph definition as GN_DGRAF keeps it.
struct GraphDefinition
{
    // 0 means not saved yet: the dialog takes the title of a new graph and save treats the row as
    // an addition.
    int number = 0;
    QString name;
    QChar kind = u'B';      // "B" bars, "L" lines, "P" pie
    QString category;       // field
    QString series;         // field, empty for one series
    QString value;          // field, empty when counting
    QChar aggregate = u'C'; // "C" count, "S" sum, "A" average
    // The fields the dialog offers. They are stored with the row because editing a graph later has
    // no dataset to read them from.
    QList<FieldChoice> fields;
    // The statement and parameters of the dataset the graph was defined on. An empty statement
    // tells save to leave the stored pair alone when the row already exists.
    Selection selection;
};

// Any code other than L and P reads as bars, the same fallback the graph window uses when it
// draws.
QString kindName(QChar kind)
{
    return kind == u'L'   ? QStringLiteral("Líneas")
           : kind == u'P' ? QStringLiteral("Torta")
                          : QStringLiteral("Barras");
}

// Labels the dialog's choices and also names the single series of a graph without a series field.
QString aggregateName(QChar aggregate)
{
    return aggregate == u'S'   ? QStringLiteral("Suma")
           : aggregate == u'A' ? QStringLiteral("Promedio")
                               : QStringLiteral("Cantidad");
}

// The qualification is needed: inside this namespace the plain name finds only this three-argument
// version. Callers test the row for isEmpty(), which means the program has no graph with that
// number.
std::unique_ptr<SClientDataSet> definitionRow(SDCOMConnection &server, const QString &program, int number)
{
    return companions::definitionRow(server, table, program, number);
}

// Reads one row into a definition. A missing row throws, so callers go on only with a graph that
// exists.
GraphDefinition load(SDCOMConnection &server, const QString &program, int number)
{
    auto row = definitionRow(server, program, number);
    if (row->isEmpty())
        throw Exception(QStringLiteral("La gráfica %1 del programa %2 no existe.").arg(number).arg(program));
    const auto s = [&](const char *column) { return row->fieldByName(QLatin1String(column))->asString(); };
    GraphDefinition d;
    d.number = number;
    d.name = s("NOM_DGRA");
    // An empty column falls back to the struct's default, and that test also guards at(0), which
    // needs at least one character. The aggregate below follows the same rule.
    d.kind = s("TIP_DGRA").isEmpty() ? QChar(u'B') : s("TIP_DGRA").at(0);
    d.category = s("CAM_CATE");
    d.series = s("CAM_SERI");
    d.value = s("CAM_VALO");
    d.aggregate = s("AGR_DGRA").isEmpty() ? QChar(u'C') : s("AGR_DGRA").at(0);
    // The reverse of encodeFields in save; the two must keep agreeing on the format of this
    // column.
    d.fields = decodeFields(s("LIS_CAMP"));
    d.selection = {s("SQL_DGRA"), s("PAR_DGRA")};
    return d;
}

// Writes the whole definition into a new or existing row. The columns and the stamp are set first
// and post comes last, so they reach the table together.
void save(SDCOMConnection &server, const QString &program, const QString &user, GraphDefinition &d)
{
    // Taken before definitionForSave is handed d.number, so the test further down rests on the
    // number the caller came with.
    const bool adding = d.number == 0;
    auto row = definitionForSave(server, table, program, user, d.number);
    const auto set = [&](const char *column, const QString &value) {
        row->fieldByName(QLatin1String(column))->setAsString(value);
    };
    set("NOM_DGRA", d.name.left(100));
    set("TIP_DGRA", QString(d.kind));
    set("CAM_CATE", d.category);
    set("CAM_SERI", d.series);
    set("CAM_VALO", d.aggregate == u'C' ? QString() : d.value);
    set("AGR_DGRA", QString(d.aggregate));
    set("LIS_CAMP", encodeFields(d.fields));
    // An edit comes with an empty selection and so keeps the statement and parameters stored at
    // creation. A new row gets both columns even when they are empty.
    if (adding || !d.selection.statement.isEmpty()) {
        set("SQL_DGRA", d.selection.statement);
        set("PAR_DGRA", d.selection.parameters);
    }
    // Without a user code the one already in the row is used again, read before stamp gets to work
    // on the row.
    QString stampUser = user;
    if (stampUser.isEmpty())
        stampUser = row->fieldByName(QStringLiteral("ACT_USUA"))->asString();
    stamp(*row, server, stampUser);
    row->post();
}

// --- the definition window

class DefinitionDialog : public QDialog
{
public:
    // Builds the form and shows d in it. Each combo item carries the stored code or field name as
    // its data and a readable text as its label; fill, select and the checks go by the data alone,
    // so labels can change without touching saved definitions. The field combos are built from
    // m_fields, which must therefore be set first.
    DefinitionDialog(QWidget *owner, const QList<FieldChoice> &fields, const GraphDefinition &d)
        : QDialog(owner)
        , m_fields(fields)
    {
        setObjectName(QStringLiteral("FrmDefGrafica"));
        setWindowTitle(d.number ? QStringLiteral("Editar gráfica %1").arg(d.number)
                                : QStringLiteral("Nueva gráfica"));
        auto *form = new QFormLayout;
        m_name = new QLineEdit(d.name, this);
        m_name->setObjectName(QStringLiteral("EdtNombre"));
        m_name->setMaxLength(100);
        form->addRow(QStringLiteral("Nombre:"), m_name);
        m_kind = combo(QStringLiteral("CmbTipo"));
        // Bars come first on purpose of select: a stored code that matches no entry leaves the
        // first one current.
        for (QChar k : {QChar(u'B'), QChar(u'L'), QChar(u'P')})
            m_kind->addItem(kindName(k), QString(k));
        select(m_kind, QString(d.kind));
        form->addRow(QStringLiteral("Tipo:"), m_kind);
        m_category = fieldCombo(QStringLiteral("CmbCategoria"), false, false);
        select(m_category, d.category);
        form->addRow(QStringLiteral("Categoría:"), m_category);
        m_series = fieldCombo(QStringLiteral("CmbSerie"), true, false);
        select(m_series, d.series);
        form->addRow(QStringLiteral("Serie:"), m_series);
        m_aggregate = combo(QStringLiteral("CmbAgregado"));
        for (QChar a : {QChar(u'C'), QChar(u'S'), QChar(u'A')})
            m_aggregate->addItem(aggregateName(a), QString(a));
        select(m_aggregate, QString(d.aggregate));
        form->addRow(QStringLiteral("Valor:"), m_aggregate);
        m_value = fieldCombo(QStringLiteral("CmbValor"), false, true);
        select(m_value, d.value);
        form->addRow(QStringLiteral("Campo del valor:"), m_value);
        connect(m_aggregate, &QComboBox::currentIndexChanged, this, [this] { follow(); });
        // The combo was set before the signal was connected, so the initial state of the value
        // field has to be worked out by hand.
        follow();

        auto *buttons = new QDialogButtonBox(this);
        QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("BtnAceptar"));
        QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("BtnCancelar"));
        // Goes through tryAccept rather than straight to accept, so that an incomplete form can
        // keep the window open.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
        setMinimumWidth(440);
    }

    // Copies the choices back and is meant to run after the dialog was accepted. Taking at(0)
    // holds because the kind and aggregate combos are filled with fixed entries and have a current
    // one. The value field is dropped when counting, even though the disabled combo may still show
    // one. Number, fields and selection are left as they were.
    void fill(GraphDefinition &d) const
    {
        d.name = m_name->text().trimmed();
        d.kind = m_kind->currentData().toString().at(0);
        d.category = m_category->currentData().toString();
        d.series = m_series->currentData().toString();
        d.aggregate = m_aggregate->currentData().toString().at(0);
        d.value = d.aggregate == u'C' ? QString() : m_value->currentData().toString();
    }

private:
    QComboBox *combo(const QString &name)
    {
        auto *c = new QComboBox(this);
        c->setObjectName(name);
        return c;
    }
    // Offers the fields by label with the name behind it: label Ciudad and name CIU show as
    // "Ciudad (CIU)", while a label equal to the name is shown once. The optional first entry
    // carries an empty name, meaning no field. With numericOnly the list can end up empty; its
    // current data then reads as empty text, which tryAccept refuses for a sum or an average.
    QComboBox *fieldCombo(const QString &name, bool none, bool numericOnly)
    {
        QComboBox *c = combo(name);
        if (none)
            c->addItem(QStringLiteral("(ninguna)"), QString());
        for (const FieldChoice &f : m_fields) {
            if (!numericOnly || f.numeric)
                c->addItem(f.label == f.name ? f.name : QStringLiteral("%1 (%2)").arg(f.label, f.name),
                           f.name);
        }
        return c;
    }
    // MatchFixedString compares without regard to case, so a field name saved in another case is
    // still found. When nothing matches, the current entry stays, which for a freshly filled combo
    // is the first.
    static void select(QComboBox *c, const QString &data)
    {
        const int i = c->findData(data, Qt::UserRole, Qt::MatchFixedString);
        if (i >= 0)
            c->setCurrentIndex(i);
    }
    // A count needs no value field, so the combo is enabled only for a sum or an average.
    void follow() { m_value->setEnabled(m_aggregate->currentData().toString() != QLatin1String("C")); }
    // Reports the first problem found, one at a time. The name is trimmed here as in fill, so a
    // name of blanks counts as missing.
    void tryAccept()
    {
        QString problem;
        if (m_name->text().trimmed().isEmpty())
            problem = QStringLiteral("Escriba el nombre de la gráfica.");
        else if (m_category->currentData().toString().isEmpty())
            problem = QStringLiteral("Seleccione el campo de las categorías.");
        else if (m_aggregate->currentData().toString() != QLatin1String("C") &&
                 m_value->currentData().toString().isEmpty())
            problem = QStringLiteral("Seleccione un campo numérico para sumar o promediar.");
        if (!problem.isEmpty()) {
            showError(problem); // the window stays open with what the user chose
            return;
        }
        accept();
    }

    QList<FieldChoice> m_fields;
    QLineEdit *m_name;
    QComboBox *m_kind, *m_category, *m_series, *m_aggregate, *m_value;
};

// Changes d only when the user accepts; a cancelled dialog returns false and leaves it untouched.
// Without fields there would be no category to choose, hence the exception before the window
// opens.
bool edit(QWidget *owner, const QList<FieldChoice> &fields, GraphDefinition &d)
{
    if (fields.isEmpty())
        throw Exception(QStringLiteral("La consulta no tiene campos para graficar."));
    DefinitionDialog dialog(owner, fields, d);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.fill(d);
    return true;
}

// --- the values of a graph over a dataset

struct GraphData
{
    QStringList categories; // in order of first appearance
    QStringList series;     // one unnamed series when the graph has no series field
    // per category and series: the count, the sum and how many values made the sum
    QList<QList<double>> sums;
    // Null values are not counted here, so this is the divisor of an average. When counting
    // records it equals the sums.
    QList<QList<int>> counts;
    // Makes value and the totals divide by the counts; otherwise they answer the plain sums.
    bool averaging = false;

    // An average over no values is no value (NaN), where a count or a sum over nothing is 0.
    double value(int c, int s) const
    {
        if (!averaging)
            return sums[c][s];
        return counts[c][s] ? sums[c][s] / counts[c][s] : std::nan("");
    }
    // For averages this divides the whole sum by the whole count instead of averaging the cells.
    // With sums 10 and 20 over 1 and 4 values the cells show 10 and 5, and the total is 30 / 5 =
    // 6, not 7.5.
    double categoryTotal(int c) const
    {
        double sum = 0;
        int count = 0;
        for (int s = 0; s < series.size(); ++s) {
            sum += sums[c][s];
            count += counts[c][s];
        }
        return averaging ? (count ? sum / count : std::nan("")) : sum;
    }
    // The same rule down a column: the sums and counts of one series over the categories, divided
    // only at the end.
    double seriesTotal(int s) const
    {
        double sum = 0;
        int count = 0;
        for (int c = 0; c < categories.size(); ++c) {
            sum += sums[c][s];
            count += counts[c][s];
        }
        return averaging ? (count ? sum / count : std::nan("")) : sum;
    }
    // Worked out from the cells' raw sums and counts, not from the other totals, since averages
    // cannot be added up.
    double total() const
    {
        double sum = 0;
        int count = 0;
        for (int c = 0; c < categories.size(); ++c) {
            for (int s = 0; s < series.size(); ++s) {
                sum += sums[c][s];
                count += counts[c][s];
            }
        }
        return averaging ? (count ? sum / count : std::nan("")) : sum;
    }
};

// Groups by the displayed text, so values that look alike on screen share a bucket. Null, empty
// and blank values all fall under one visible label.
QString bucket(const Field *field)
{
    const QString text = field->isNull() ? QString() : field->displayText().trimmed();
    return text.isEmpty() ? QStringLiteral("(vacío)") : text;
}

// Fills the grid in one pass, adding rows and columns as new texts appear. Counting the records
// (Norte, A), (Sur, B), (Norte, A) gives categories Norte and Sur, series A and B, and sums [[2,
// 0], [0, 1]]. The fields are looked up once and read the current record at each step, so the
// cursor has to move through the dataset itself.
GraphData compute(QWidget *owner, DataSet &dataSet, const GraphDefinition &d)
{
    if (!dataSet.isActive() || dataSet.isEmpty())
        throw Exception(QStringLiteral("No hay registros para graficar: consulte antes los registros."));
    const Field *category = dataSet.fieldByName(d.category);
    const Field *series = d.series.isEmpty() ? nullptr : dataSet.fieldByName(d.series);
    const Field *value = d.aggregate == u'C' ? nullptr : dataSet.fieldByName(d.value);
    GraphData data;
    data.averaging = d.aggregate == u'A';
    // The only series exists before the walk starts, so each new row is created with one column
    // and si stays 0.
    if (!series)
        data.series.append(aggregateName(d.aggregate));

    // The walk moves the caller's cursor; its controls stay still and it ends where it was.
    if (dataSet.isEditing())
        throw Exception(QStringLiteral("Guarde o cancele el registro en edición antes de graficar."));
    // Taken after the editing check and before first() moves the cursor.
    const Bookmark where = dataSet.bookmark();
    WaitWindow wait(owner, dataSet.recordCount(),
                    QStringLiteral("Calculando la gráfica, espere un momento por favor."));
    // Every way out from here must enable the controls again: the catch does it for exceptions and
    // the line before the return for the normal end.
    dataSet.disableControls();
    try {
        for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
            wait.step();
            const QString c = bucket(category);
            int ci = int(data.categories.indexOf(c));
            if (ci < 0) {
                ci = int(data.categories.size());
                data.categories.append(c);
                // A new category starts with a zero for each series seen so far, so its row is as
                // long as the others.
                data.sums.append(QList<double>(data.series.size(), 0.0));
                data.counts.append(QList<int>(data.series.size(), 0));
            }
            int si = 0;
            if (series) {
                const QString s = bucket(series);
                si = int(data.series.indexOf(s));
                if (si < 0) {
                    si = int(data.series.size());
                    data.series.append(s);
                    // A new series adds a zero column to all categories, including one appended
                    // for this same record. Without it sums[ci][si] would run past the end of the
                    // row.
                    for (int k = 0; k < data.categories.size(); ++k) {
                        data.sums[k].append(0.0);
                        data.counts[k].append(0);
                    }
                }
            }
            // Without a value field each record adds 1, whatever it holds.
            if (!value) {
                data.sums[ci][si] += 1;
                data.counts[ci][si] += 1;
            } else if (!value->isNull()) {
                // Nulls are skipped in both sum and count: 10, null and 20 average 30 / 2 = 15.
                // The category was added above all the same, so one with only nulls still shows,
                // with a sum of 0 or an average of no value.
                data.sums[ci][si] += value->asFloat();
                data.counts[ci][si] += 1;
            }
        }
        // Done while the controls are still disabled, so they see the final position and not the
        // jump. The bookmark is checked first because it may not point to a record any more.
        if (where.isValid() && dataSet.bookmarkValid(where))
            dataSet.gotoBookmark(where);
    } catch (...) {
        dataSet.enableControls();
        throw;
    }
    dataSet.enableControls();
    return data;
}

// No value becomes an empty text, which leaves its table cell blank instead of showing a false 0.
QString number(double value)
{
    if (std::isnan(value))
        return {};
    return amountText(value);
}

// --- the graph window

class GraphWindow : public QDialog
{
public:
    // Builds the chart and the table completely from data, which is not kept: the exports later
    // read the widgets. The definition is copied because its name serves for the file names and
    // the PDF title.
    GraphWindow(QWidget *owner, const GraphDefinition &d, const GraphData &data)
        : QDialog(owner)
        , m_definition(d)
    {
        setObjectName(QStringLiteral("FrmGrafica"));
        setWindowTitle(QStringLiteral("Gráfica %1 - %2").arg(d.number).arg(d.name));
        auto *chart = new QChart;
        chart->setTitle(d.name);
        // An animated chart could be caught half grown by an export.
        chart->setAnimationOptions(QChart::NoAnimation);
        // A pie has one dimension, so each slice is the category's total over all series.
        // Categories without a value get no slice, and the label carries the figure because there
        // is no axis to read it from.
        if (d.kind == u'P') {
            auto *pie = new QPieSeries;
            for (int c = 0; c < data.categories.size(); ++c) {
                if (!std::isnan(data.categoryTotal(c)))
                    pie->append(
                        QStringLiteral("%1: %2").arg(data.categories[c], number(data.categoryTotal(c))),
                        data.categoryTotal(c));
            }
            pie->setLabelsVisible(true);
            chart->addSeries(pie);
            chart->legend()->setAlignment(Qt::AlignRight);
        } else {
            auto *axisX = new QBarCategoryAxis;
            axisX->append(data.categories);
            auto *axisY = new QValueAxis;
            // The axes must belong to the chart before a series can be attached to them, and so
            // must the series, which is why addSeries comes before attachAxis below.
            chart->addAxis(axisX, Qt::AlignBottom);
            chart->addAxis(axisY, Qt::AlignLeft);
            double top = 0;
            for (int c = 0; c < data.categories.size(); ++c)
                for (int s = 0; s < data.series.size(); ++s)
                    if (!std::isnan(data.value(c, s)))
                        top = std::max(top, data.value(c, s));
            // Leaves a tenth of free space above the highest value: a top of 50 gives an axis up
            // to 55. With nothing above 0 the axis ends at 1, since a range from 0 to 0 would have
            // no height.
            axisY->setRange(0, top > 0 ? top * 1.1 : 1);
            axisY->setLabelFormat(QStringLiteral("%.0f"));
            if (d.kind == u'L') {
                for (int s = 0; s < data.series.size(); ++s) {
                    auto *line = new QLineSeries;
                    line->setName(data.series[s]);
                    // The category's index is the x position, which is where the category axis
                    // centres it. A missing value adds no point, so the line runs straight from
                    // the previous category to the next.
                    for (int c = 0; c < data.categories.size(); ++c) {
                        if (!std::isnan(data.value(c, s)))
                            line->append(c, data.value(c, s));
                    }
                    // With a single category there is no segment to draw, and only the point shows
                    // the value.
                    line->setPointsVisible(true);
                    chart->addSeries(line);
                    line->attachAxis(axisX);
                    line->attachAxis(axisY);
                }
            } else {
                auto *bars = new QBarSeries;
                for (int s = 0; s < data.series.size(); ++s) {
                    auto *set = new QBarSet(data.series[s]);
                    // Bars go by position in the set, so a missing value still has to take its
                    // place as 0. Leaving out the second of three would draw the third value under
                    // the second category.
                    for (int c = 0; c < data.categories.size(); ++c)
                        set->append(std::isnan(data.value(c, s)) ? 0.0 : data.value(c, s));
                    bars->append(set);
                }
                bars->setLabelsVisible(true);
                chart->addSeries(bars);
                bars->attachAxis(axisX);
                bars->attachAxis(axisY);
            }
            // A graph without a series field has one series that needs no legend. With a series
            // field the legend stays even for a single series, as it tells which one it is.
            chart->legend()->setVisible(data.series.size() > 1 || !d.series.isEmpty());
            chart->legend()->setAlignment(Qt::AlignBottom);
        }
        // The view takes ownership of the chart, and through it of the series and axes.
        m_view = new QChartView(chart, this);
        m_view->setObjectName(QStringLiteral("ChvGrafica"));
        m_view->setRenderHint(QPainter::Antialiasing);
        m_view->setMinimumSize(520, 380);

        m_table = new QTableWidget(this);
        m_table->setObjectName(QStringLiteral("GrdResumen"));
        // One extra row for the totals, and an extra column only when there are several series, as
        // with one it would repeat the values. Three categories and two series give 4 rows and 3
        // columns.
        const int rows = int(data.categories.size()) + 1;
        const int columns = int(data.series.size()) + (data.series.size() > 1 ? 1 : 0);
        m_table->setRowCount(rows);
        m_table->setColumnCount(columns);
        QStringList headers = data.series;
        if (data.series.size() > 1)
            headers.append(QStringLiteral("Total"));
        m_table->setHorizontalHeaderLabels(headers);
        QStringList rowHeaders = data.categories;
        rowHeaders.append(QStringLiteral("Total"));
        m_table->setVerticalHeaderLabels(rowHeaders);
        // The table takes ownership of each item. The flags leave out editing but allow selection.
        const auto put = [&](int r, int c, double v) {
            auto *item = new QTableWidgetItem(number(v));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_table->setItem(r, c, item);
        };
        for (int c = 0; c < data.categories.size(); ++c) {
            for (int s = 0; s < data.series.size(); ++s)
                put(c, s, data.value(c, s));
            if (data.series.size() > 1)
                put(c, int(data.series.size()), data.categoryTotal(c));
        }
        // The last row holds the series totals, and its corner cell the grand total.
        for (int s = 0; s < data.series.size(); ++s)
            put(rows - 1, s, data.seriesTotal(s));
        if (data.series.size() > 1)
            put(rows - 1, int(data.series.size()), data.total());
        m_table->resizeColumnsToContents();
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->setMinimumWidth(260);

        auto *splitter = new QSplitter(this);
        splitter->addWidget(m_view);
        splitter->addWidget(m_table);
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 1);

        auto *buttons = new QHBoxLayout;
        auto *png = new QPushButton(QStringLiteral("Exportar PNG"), this);
        png->setObjectName(QStringLiteral("BtnExportarPng"));
        auto *pdf = new QPushButton(QStringLiteral("Exportar PDF"), this);
        pdf->setObjectName(QStringLiteral("BtnExportarPdf"));
        auto *close = new QPushButton(QStringLiteral("Cerrar"), this);
        close->setObjectName(QStringLiteral("BtnCerrar"));
        buttons->addWidget(png);
        buttons->addWidget(pdf);
        buttons->addStretch();
        buttons->addWidget(close);
        connect(png, &QPushButton::clicked, this, [this] { exportPng(); });
        connect(pdf, &QPushButton::clicked, this, [this] { exportPdf(); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);

        auto *layout = new QVBoxLayout(this);
        layout->addWidget(splitter, 1);
        layout->addLayout(buttons);
        resize(900, 520);
    }

private:
    // Asks for the file to export to, proposing the graph's name in the documents folder. An empty
    // result means the user cancelled, and both exports stop on it. Characters unfit for a file
    // name become underscores, so "Ventas 1/2" is proposed as "Ventas 1_2"; \w covers only ASCII
    // here, so accented letters are replaced too.
    QString target(const QString &extension, const QString &filter)
    {
        QString name = m_definition.name;
        name.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]")), QStringLiteral("_"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString file = dialogs().saveFileName(QStringLiteral("Exportar gráfica"),
                                              folder + QLatin1Char('/') + name + extension, filter);
        // Adds the extension when the user typed a name without it, whatever its case. The empty
        // answer must stay empty, or a cancelled dialog would turn into a file called ".png".
        if (!file.isEmpty() && !file.endsWith(extension, Qt::CaseInsensitive))
            file += extension;
        return file;
    }
    // Takes the chart view as it stands on screen, at its present size and without the table.
    void exportPng()
    {
        const QString file = target(QStringLiteral(".png"), QStringLiteral("Imagen PNG (*.png)"));
        if (file.isEmpty())
            return;
        if (!m_view->grab().save(file, "PNG"))
            showError(QStringLiteral("No fue posible escribir la imagen %1.").arg(file));
    }
    void exportPdf()
    {
        const QString file = target(QStringLiteral(".pdf"), QStringLiteral("Documento PDF (*.pdf)"));
        if (file.isEmpty())
            return;
        // Title, orientation and resolution are set before the painter begins, so that the
        // viewport read below already measures the landscape page at 150 dots per inch.
        QPdfWriter writer(file);
        writer.setTitle(m_definition.name);
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setResolution(150);
        QPainter painter;
        if (!painter.begin(&writer)) {
            showError(QStringLiteral("No fue posible escribir el documento %1.").arg(file));
            return;
        }
        // The chart drawn anew beside the table, both as text and lines rather than a picture of the screen.
        const QRect page = painter.viewport();
        // The chart takes 62% of the width, a gap 2% and the table the rest: a page 1500 wide
        // gives 930, 30 and 540. The scene is scaled into its area with its proportions kept.
        const QRect chartArea(page.left(), page.top(), page.width() * 62 / 100, page.height());
        m_view->chart()->scene()->render(&painter, chartArea, m_view->chart()->sceneBoundingRect());
        drawTable(painter, QRect(chartArea.right() + page.width() / 50, page.top(),
                                 page.right() - chartArea.right() - page.width() / 50, page.height()));
        painter.end();
    }

    // Draws the summary from m_table, so the PDF shows the same texts as the window. The first
    // pass finds the width of each column over all its cells, and the second draws column by
    // column, moving x by that width.
    void drawTable(QPainter &painter, const QRect &area) const
    {
        QFont font = painter.font();
        font.setPointSizeF(9);
        painter.setFont(font);
        QFont bold = font;
        bold.setBold(true);
        // Measured in bold, the widest the cells are drawn.
        const QFontMetrics metrics(bold, painter.device());
        // One and a half times the text height. Multiplying first matters in whole numbers: 19 * 3
        // / 2 is 28, while 3 / 2 alone would be 1.
        const int rowHeight = metrics.height() * 3 / 2;
        const int pad = metrics.averageCharWidth();
        const int columns = m_table->columnCount() + 1;
        QList<int> widths(columns, 0);
        // Treats headers and cells as one grid with row 0 and column 0 as headings, so everything
        // else shifts by one: cell(2, 3) is the table's item(1, 2). The top left corner is empty.
        const auto cell = [&](int r, int c) -> QString {
            if (r == 0)
                return c == 0 ? QString() : m_table->horizontalHeaderItem(c - 1)->text();
            if (c == 0)
                return m_table->verticalHeaderItem(r - 1)->text();
            const QTableWidgetItem *item = m_table->item(r - 1, c - 1);
            return item ? item->text() : QString();
        };
        // Runs up to and including rowCount() because the heading row comes on top of the table's
        // own rows.
        for (int r = 0; r <= m_table->rowCount(); ++r)
            for (int c = 0; c < columns; ++c)
                widths[c] = std::max(widths[c], metrics.horizontalAdvance(cell(r, c)) + 2 * pad);
        int x = area.left();
        for (int c = 0; c < columns; ++c) {
            int y = area.top();
            for (int r = 0; r <= m_table->rowCount() && y + rowHeight <= area.bottom(); ++r) {
                const QRect box(x, y, widths[c], rowHeight);
                painter.setPen(QColor(200, 200, 200));
                painter.drawRect(box);
                painter.setPen(Qt::black);
                // The last row is bold along with the headings because it holds the totals.
                const bool heading = r == 0 || c == 0 || r == m_table->rowCount();
                painter.setFont(heading ? bold : font);
                painter.drawText(box.adjusted(pad, 0, -pad, 0),
                                 (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cell(r, c));
                y += rowHeight;
            }
            x += widths[c];
        }
        painter.setFont(font);
    }

    GraphDefinition m_definition;
    QChartView *m_view;
    QTableWidget *m_table;
};

// Widgets need a QApplication, not merely a core or GUI one, and have to be used on its thread.
// The cast gives null both for another kind of application and for none at all.
bool usable()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

QString userOrSession(const QString &user)
{
    return user.isEmpty() ? applicationSession().user : user;
}

// Lets the user pick one of the program's graphs. Callers take 0 as nothing chosen and stop
// without a change.
int choose(QWidget *owner, SDCOMConnection &server, const QString &program, const QString &title)
{
    return chooseDefinition(owner, title,
                            definitions(server, table, QStringLiteral("FOR_DGRA"), QStringLiteral("RMT_DGRA"),
                                        QStringLiteral("NOM_DGRA"), program),
                            QStringLiteral("El programa %1 no tiene gráficas definidas.").arg(program));
}

} // namespace

// A null server ends quietly before guarded, while a missing or closed dataset is reported to the
// user from inside it. The fields and the selection are captured here because later edits do not
// get the dataset. The number stays 0, which makes save add a row.
extern "C" bool FGenerarGrafica(std::uint64_t window, SDCOMConnection *server, DataSet *dataSet,
                                const char16_t *user, const char16_t *program)
{
    if (!usable() || !server)
        return false;
    return guarded(
        [&] {
            if (!dataSet || !dataSet->isActive())
                throw Exception(QStringLiteral("Consulte los registros antes de definir una gráfica."));
            GraphDefinition d;
            d.fields = fieldChoices(*dataSet);
            d.selection = selectionOf(dataSet);
            if (!edit(windowOf(window), d.fields, d))
                return false;
            save(*server, text(program), userOrSession(text(user)), d);
            return true;
        },
        false);
}

extern "C" bool FEditarGraficaDinamica(std::uint64_t window, SDCOMConnection *server, const char16_t *program)
{
    if (!usable() || !server)
        return false;
    return guarded(
        [&] {
            QWidget *owner = windowOf(window);
            const int number = choose(owner, *server, text(program), QStringLiteral("Editar gráfica"));
            if (!number)
                return false;
            GraphDefinition d = load(*server, text(program), number);
            d.selection = {}; // the selection it was defined on stays
            // d.fields is passed beside d itself, which holds because the dialog copies the list
            // and fill does not write to it.
            if (!edit(owner, d.fields, d))
                return false;
            save(*server, text(program), applicationSession().user, d);
            return true;
        },
        false);
}

extern "C" bool FEliminarGraficaDinamica(std::uint64_t window, SDCOMConnection *server,
                                         const char16_t *program)
{
    if (!usable() || !server)
        return false;
    return guarded(
        [&] {
            const int number =
                choose(windowOf(window), *server, text(program), QStringLiteral("Eliminar gráfica"));
            if (!number)
                return false;
            // Read again after the choice, both for the name in the question and because the row
            // may be gone by then. In that case nothing is deleted and the answer is false.
            auto row = definitionRow(*server, text(program), number);
            if (row->isEmpty())
                return false;
            if (!confirm(QStringLiteral("¿Desea eliminar la gráfica %1 - %2?")
                             .arg(number)
                             .arg(row->fieldByName(QStringLiteral("NOM_DGRA"))->asString())))
                return false;
            row->deleteRecord();
            return true;
        },
        false);
}

// Opening changes no definition, so the answer is false even after the graph was shown. The
// definition is loaded before the dataset is checked, so a graph that does not exist is reported
// first.
extern "C" bool FAbrirGraficaDinamica(std::uint64_t window, SDCOMConnection *server, int number,
                                      DataSet *dataSet, const char16_t *program)
{
    if (!usable() || !server)
        return false;
    return guarded(
        [&] {
            const GraphDefinition d = load(*server, text(program), number);
            if (!dataSet)
                throw Exception(
                    QStringLiteral("No hay registros para graficar: consulte antes los registros."));
            // The wait window lives inside compute and is gone before the graph window opens. From
            // here on the dataset is not used any more.
            const GraphData data = compute(windowOf(window), *dataSet, d);
            GraphWindow graph(windowOf(window), d, data);
            graph.exec();
            return false;
        },
        false);
}
