// The master form's two quick filters beside query by example: a saved query of the query-by-example
// history rerun from the drop-down of "Ejecutar Filtros", and the records whose audit stamp (ACT_HORA)
// falls between two dates. Both rebuild the master statement from the company-level SELECT the form
// keeps (gStSqlMaestro), so a filter always replaces the previous one.
//
// A filter that cannot be run (a saved query naming a column the window lacks, a statement the server
// refuses) leaves the list as it was: the previous statement is put back and, when the list was open,
// opened again before the error is shown.

#include "Ugnnorma.h"
#include "framework/UGNDLG.h"
#include "platform/core/datetime.h"
#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/core/formatsettings.h"
#include "platform/core/inifile.h"
#include "platform/core/strings.h"
#include "platform/ui/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace quorva {

namespace {

bool isDateField(const Field *f)
{
    return f->dataType() == FieldType::Date || f->dataType() == FieldType::DateTime;
}

bool isTextField(const Field *f)
{
    return f->dataType() == FieldType::String || f->dataType() == FieldType::WideString ||
           f->dataType() == FieldType::Memo;
}

bool looksLikeNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// A saved criterion that is still the dialog's date placeholder.
bool isPlaceholder(const QString &value)
{
    return value == QLatin1String("yyyy/mm/dd") ||
           value.contains(QLatin1String("yyyy"), Qt::CaseInsensitive) ||
           value.contains(QLatin1String("/yy"), Qt::CaseInsensitive) ||
           value.contains(QLatin1String("yy/"), Qt::CaseInsensitive);
}

bool isColumnReference(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'.')
            return false;
    return true;
}

} // namespace

QString aliasTablaPrincipal(const QString &sql, const QString &mainTable)
{
    const QString table = mainTable.trimmed().toUpper();
    const int from = sql.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive);
    if (table.isEmpty() || from < 0)
        return {};
    QString tables = sql.mid(from + 4).trimmed().toUpper();
    const int where = tables.indexOf(QLatin1String("WHERE"));
    if (where >= 0)
        tables = tables.left(where);
    tables = tables.trimmed();
    for (const QString &part : tables.split(u',')) {
        const QString p = part.trimmed();
        const int blank = p.indexOf(u' ');
        if (p.contains(table) && blank >= 0)
            return p.mid(blank).trimmed();
    }
    return {};
}

QString sqlFiltroMaestro(const QString &sqlMaestro, const QString &alias, int company, QString condition,
                         const QString &order)
{
    const QString number = QString::number(company);
    QString base;
    const int where = sqlMaestro.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive);
    if (where < 0) {
        base = sqlMaestro;
    } else {
        QString after = sqlMaestro.mid(where + 5);
        after.replace(QStringLiteral("=") + number, QStringLiteral("= ") + number);
        const QString full = sqlMaestro.left(where + 5) + after;
        const QString phrase = (alias.isEmpty() ? QString() : alias.toUpper() + QStringLiteral(".")) +
                               QStringLiteral("COD_EMPR = ") + number;
        if (after.trimmed().toUpper().startsWith(phrase)) {
            base = full.left(full.toUpper().indexOf(phrase));
            condition.remove(QStringLiteral("WHERE"), Qt::CaseInsensitive);
        } else {
            base = sqlMaestro.left(where);
        }
    }
    return base + QStringLiteral(" ") + condition + QStringLiteral(" ") + order;
}

FiltroGuardado filtroConsultaGuardada(const QString &file, DataSet &master, int company, bool upperCase)
{
    IniFile ini(file);
    FiltroGuardado result;
    const QString sql = QStringLiteral("SQL");
    QStringList terms;
    for (const QString &name : ini.readSection(sql)) {
        const QString value = ini.readString(sql, name);
        if (isPlaceholder(value))
            continue;
        // A qualified reference names its column after the point.
        const QString column = name.mid(name.lastIndexOf(u'.') + 1);
        const Field *field = master.fieldByName(column);
        QString term;
        if (value.startsWith(u'<') || value.startsWith(u'>'))
            term = name + value;
        else if (isDateField(field))
            term = value.contains(QLatin1String("BETWEEN"), Qt::CaseInsensitive)
                       ? name + QStringLiteral(" ") + value
                       : name + QStringLiteral("=") + quotedStr(value);
        else if (value.contains(QLatin1String("EXPR"), Qt::CaseInsensitive))
            term = value.mid(4);
        else if (value.contains(QLatin1String("BETWEEN")))
            term = name + QStringLiteral(" ") + value;
        else if (isTextField(field))
            term = value.contains(u'%') ? name + QStringLiteral(" like ") + quotedStr(value)
                                        : name + QStringLiteral("=") + quotedStr(value);
        else
            term = name + QStringLiteral("=") + (looksLikeNumber(value) ? value.trimmed() : quotedStr(value));
        terms << term;
    }
    // The company condition starts the condition even when every criterion was a placeholder: a saved
    // query never shows the records of another company.
    result.condicion =
        (upperCase ? QStringLiteral("Where COD_EMPR = ") : QStringLiteral("Where cod_empr = ")) +
        QString::number(company);
    for (const QString &t : std::as_const(terms))
        result.condicion += QStringLiteral(" and ") + t;

    const QString orderSection = QStringLiteral("ORDER");
    for (const QString &key : ini.readSection(orderSection)) {
        const QString entry = ini.readString(orderSection, key);
        const QString column = entry.left(8).trimmed();
        QString direction = entry.mid(11).trimmed();
        // A column longer than 8 characters moves the direction along: it is then the entry's last word.
        if (direction.compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0 &&
            direction.compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0)
            direction = entry.section(u' ', -1).trimmed();
        // Only a column and a direction: a damaged file cannot add anything else to the statement.
        if (!isColumnReference(column) ||
            (direction.compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0 &&
             direction.compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0))
            continue;
        result.orden += (result.orden.isEmpty() ? QStringLiteral("ORDER BY ") : QStringLiteral(",")) +
                        column + QStringLiteral(" ") + direction;
    }
    return result;
}

// ---- the window's side -------------------------------------------------------------------------------

QString TfrmFormaMaestro::carpetaConsultas() const
{
    // The query-by-example dialog keeps the window's queries under the window's class name.
    QString name = QString::fromLatin1(metaObject()->className());
    const int colons = int(name.lastIndexOf(QLatin1String("::")));
    if (colons >= 0)
        name = name.mid(colons + 2);
    return qbeQueriesFolder(name);
}

QString TfrmFormaMaestro::aliasMaestro() const
{
    auto *sds = qobject_cast<SClientDataSet *>(masterDataSet());
    return sds ? aliasTablaPrincipal(sds->commandText(), sds->sMainTable()) : QString();
}

void TfrmFormaMaestro::TBtnFiltroClick()
{
    const QString folder = carpetaConsultas();
    frameworkContext().gStCarpetaConsultas = folder;
    PpFiltro->clear();
    for (const QString &name : SetupConsultas(folder)) {
        QAction *item = PpFiltro->addAction(name);
        item->setObjectName(QStringLiteral("PpFiltro_") + name);
    }
    if (PpFiltro->isEmpty()) {
        // Said in the list rather than by an empty drop-down that looks broken.
        QAction *none = PpFiltro->addAction(QStringLiteral("(No hay consultas guardadas)"));
        none->setEnabled(false);
    }
}

void TfrmFormaMaestro::PpFiltroPopup()
{
    for (QAction *item : PpFiltro->actions()) {
        if (!item->isEnabled() || item->property("quorvaFiltro").toBool())
            continue;
        item->setProperty("quorvaFiltro", true);
        connect(item, &QAction::triggered, this,
                [this, item] { guarded([this, item] { MyPopupHandler(item->text()); }); });
    }
}

void TfrmFormaMaestro::reopenFiltered(SClientDataSet &ds, const QString &text,
                                      const std::function<void()> &setParams, const QString &before)
{
    const ParamList params = ds.params();
    try {
        ds.close();
        ds.setCommandText(text);
        if (setParams)
            setParams();
        ds.open();
    } catch (...) {
        ds.close();
        ds.setCommandText(before);
        for (Param &p : ds.params())
            for (const Param &old : params)
                if (old.name.compare(p.name, Qt::CaseInsensitive) == 0)
                    p.value = old.value;
        try {
            ds.open();
        } catch (...) {
            // The old statement opened before; if it no longer does, the first error is the one to tell.
        }
        throw;
    }
    if (const DataSetNotifyEvent &afterScroll = ds.handler(DataSetEvent::AfterScroll))
        afterScroll(ds);
    DBGFrm->setFocus();
}

void TfrmFormaMaestro::MyPopupHandler(const QString &caption)
{
    auto *ds = qobject_cast<SClientDataSet *>(masterDataSet());
    if (!ds)
        return;
    const QString alias = aliasMaestro();
    const QString before = ds->commandText();
    const bool wasActive = ds->isActive();
    QString name = caption;
    if (const int amp = name.indexOf(u'&'); amp >= 0)
        name.remove(amp, 1);
    const QString file = QDir(carpetaConsultas()).filePath(name + QStringLiteral(".qqb"));
    ds->close();
    FiltroGuardado filtro;
    try {
        filtro = filtroConsultaGuardada(file, *ds, applicationTag(), DBQbe1->SQLUpperCase);
    } catch (...) {
        if (wasActive)
            ds->open();
        throw;
    }
    reopenFiltered(*ds,
                   sqlFiltroMaestro(frameworkContext().gStSqlMaestro, alias, applicationTag(),
                                    filtro.condicion, filtro.orden),
                   {}, before);
}

void TfrmFormaMaestro::createDateFilter()
{
    if (EdtFecIfil)
        return;
    auto *layout = new QHBoxLayout(PnlFecFilt);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(3);
    auto edit = [this, layout](const char *name) {
        auto *e = new QLineEdit(PnlFecFilt);
        e->setObjectName(QLatin1String(name));
        e->setFixedSize(87, 22);
        e->setMaxLength(10);
        e->setEnabled(false); // keys and leaving go through the form's application-wide event filter
        layout->addWidget(e);
        return e;
    };
    EdtFecIfil = edit("EdtFecIfil");
    EdtFecIfil->setToolTip(QStringLiteral("Fecha inicial de auditoría"));
    EdtFecFfil = edit("EdtFecFfil");
    EdtFecFfil->setToolTip(QStringLiteral("Fecha final de auditoría"));
    SpFecFiltr = new QToolButton(PnlFecFilt);
    SpFecFiltr->setObjectName(QStringLiteral("SpFecFiltr"));
    SpFecFiltr->setFixedSize(23, 22);
    SpFecFiltr->setAutoRaise(true);
    SpFecFiltr->setToolTip(QStringLiteral("Filtrar por fecha de auditoría"));
    // Pressing it must not take the focus from a date edit: leaving an edit checks its date first.
    SpFecFiltr->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(SpFecFiltr);
    layout->addStretch(1);
    connect(SpFecFiltr, &QToolButton::clicked, this, [this] { guarded([this] { SpFecFiltrClick(); }); });
}

void TfrmFormaMaestro::SpFiltroFechaClick()
{
    createDateFilter();
    const QString today = dateToStr(DateTime::currentDateTime().datePart());
    for (QLineEdit *e : {EdtFecIfil, EdtFecFfil}) {
        e->setEnabled(true);
        e->setText(today);
    }
    SpFecFiltr->setIcon(icons::icon(QStringLiteral("FECHA1")));
    // The panel opens beside its button in the toolbar's second row, where it covers nothing of the list.
    PnlFecFilt->show();
    EdtFecIfil->setFocus();
    EdtFecIfil->selectAll();
}

void TfrmFormaMaestro::showFilterError(QLineEdit *edit, const QString &message)
{
    if (edit)
        edit->setFocus();
    throw Exception(message);
}

void TfrmFormaMaestro::SpFecFiltrClick()
{
    auto *ds = qobject_cast<SClientDataSet *>(masterDataSet());
    if (!ds || !EdtFecIfil)
        return;
    const QString alias = aliasMaestro();
    DateTime start, end;
    if (!tryStrToDate(EdtFecIfil->text().trimmed(), start))
        showFilterError(EdtFecIfil, QStringLiteral("Formato de Fecha no válido"));
    if (!tryStrToDate(EdtFecFfil->text().trimmed(), end))
        showFilterError(EdtFecFfil, QStringLiteral("Formato de Fecha no válido"));
    if (end < start)
        throw Exception(QStringLiteral(
            "Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    const DateTime upper = end.datePart().addDays(1);
    QString condition, order;
    if (!alias.isEmpty()) {
        condition = QStringLiteral("WHERE ") + alias + QStringLiteral(".COD_EMPR = :P_COD_EMPR AND ") +
                    alias + QStringLiteral(".ACT_HORA >= :P_FEC_INIC AND ") + alias +
                    QStringLiteral(".ACT_HORA < :P_FEC_FINA");
        order = QStringLiteral("ORDER BY ") + alias + QStringLiteral(".ACT_HORA");
    } else {
        condition = QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR AND ") +
                    QStringLiteral("ACT_HORA >= :P_FEC_INIC AND ACT_HORA < :P_FEC_FINA");
        order = QStringLiteral("ORDER BY ACT_HORA");
    }
    const int company = applicationTag();
    reopenFiltered(
        *ds, sqlFiltroMaestro(frameworkContext().gStSqlMaestro, alias, company, condition, order),
        [&] {
            ds->paramByName(QStringLiteral("P_FEC_INIC")).value = Variant(start.datePart());
            ds->paramByName(QStringLiteral("P_FEC_FINA")).value = Variant(upper);
            ds->paramByName(QStringLiteral("P_COD_EMPR")).value = Variant(company);
        },
        ds->commandText());
    PnlFecFilt->hide();
}

bool TfrmFormaMaestro::dateFilterKey(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    const ushort code = c.unicode();
    if (code == 7 || code == 8 || code == 9 || code == 13 || c.category() == QChar::Other_Control)
        return false;
    if ((c >= u'0' && c <= u'9') || c == FormatSettings::global().dateSeparator)
        return false;
    return true; // discarded without a word
}

void TfrmFormaMaestro::dateFilterExit(QLineEdit *edit)
{
    if (m_checkingDate || !edit->isEnabled() || !PnlFecFilt->isVisible())
        return;
    DateTime value;
    if (tryStrToDate(edit->text().trimmed(), value))
        return;
    m_checkingDate = true;
    // The focus goes back once the change of focus under way has ended: taken back in the middle of it,
    // Qt would still finish the change and the edit would be left a second time.
    QMetaObject::invokeMethod(
        this,
        [edit = QPointer<QLineEdit>(edit)] {
            if (edit)
                edit->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    guarded([] { throw Exception(QStringLiteral("Formato de Fecha no Válido")); });
    m_checkingDate = false;
}

} // namespace quorva
