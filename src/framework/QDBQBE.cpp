/*
 * Turns criteria entered in a query-by-example dialog into a new command text for a dataset and
 * reopens it. Click reads the table, alias and select list out of the original SELECT, offers the
 * fields to the dialog, and passes the resulting condition to Qquery, which appends it, or to
 * QqueryJoin, which also joins the contract and employee tables. Both start from the saved
 * original text, so a new search replaces the last one instead of narrowing it. Both close the
 * dataset first and leave the reopening to openRewritten, which puts the former query back when
 * the new one fails.
 */
#include "framework/QDBQBE.h"

#include "framework/UGNDLGForm.h"
#include "platform/core/exception.h"
#include "platform/core/strings.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"

#include <QHash>
#include <QRegularExpression>

namespace quorva {

namespace {

// The characters that end a word of a FROM clause or a select list.
bool isSeparator(QChar c)
{
    return c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ');
}

bool startsWithDigit(const QString &text)
{
    return !text.isEmpty() && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

bool containsName(const QStringList &names, const QString &name)
{
    // Only the list's side is trimmed and put in upper case here; callers must pass name in that
    // form already.
    for (const QString &n : names) {
        if (upperCase(trim(n)) == name)
            return true;
    }
    return false;
}

QString commandTextOf(DataSet *dataSet)
{
    auto *cds = qobject_cast<ClientDataSet *>(dataSet);
    return cds ? cds->commandText() : QString();
}

// Text-coded columns of the extra filters: a filter is a LIKE pattern on them.
bool isTextCoded(const QString &column)
{
    static const QStringList columns = {
        QStringLiteral("COD_CARG"), QStringLiteral("TIP_CONT"), QStringLiteral("TIP_SALA"),
        QStringLiteral("FOR_PAGO"), QStringLiteral("IDE_ARBO"), QStringLiteral("NOM_EMPL"),
        QStringLiteral("APE_EMPL"), QStringLiteral("TIP_DOCU"), QStringLiteral("COD_INTE"),
        QStringLiteral("SEX_EMPL"), QStringLiteral("NAC_IONA"), QStringLiteral("EST_CIVI")};
    return columns.contains(column);
}

QString fieldTypeLetter(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("S");
    case FieldType::Date:
    case FieldType::DateTime:
        return QStringLiteral("D");
    case FieldType::Memo:
        return QStringLiteral("M");
    default:
        return QStringLiteral("I"); // numbers, wide strings and everything else
    }
}

} // namespace

// Builds one condition, beginning with AND, from a filter row. On a text-coded column mar% becomes
// a LIKE that ignores case; elsewhere a text that starts with a digit is compared for equality, so
// 5 gives =5, and any other text must bring its own operator, so >= 5 is placed after the column
// as typed.
QString qbeExtraFilterCondition(const QString &table, const QString &column, const QString &text)
{
    // A blank text filters nothing; embedded as an operator it would only break the statement.
    if (trim(text).isEmpty())
        return {};
    const QString reference = table + QLatin1Char('.') + column;
    if (isTextCoded(column))
        return QLatin1String(" AND (UPPER (") + reference + QLatin1String(") LIKE UPPER (") +
               quotedStr(text) + QLatin1String("))");
    if (!startsWithDigit(text))
        return QLatin1String(" AND (") + reference + QLatin1Char(' ') + text + QLatin1Char(')');
    // Dates are the one digit-first case that needs quotes; numbers go in bare.
    if (column == QLatin1String("FEC_INGR") || column == QLatin1String("FEC_NACI"))
        return QLatin1String(" AND (") + reference + QLatin1Char('=') + quotedStr(text) + QLatin1Char(')');
    return QLatin1String(" AND (") + reference + QLatin1Char('=') + text + QLatin1Char(')');
}

void QbeQueryRewriter::Inicializar(bool Auditor)
{
    gArCampos.clear();
    FAuditor = Auditor;
    FExJoin = false;
    FExAlias = false;
    const QString text = commandTextOf(Dataset);
    // With Refrescar the analysis is left to Click, which repeats it on every call.
    if (!Refrescar)
        analyseSelect(text);
    FSQLOrig = text;
    FInicializo = true;
}

// Derives from the SELECT what the rewriting needs: the name that qualifies columns (GStTabEmpr),
// whether several tables or an alias are present, and the select-list items. The first FROM in the
// text counts, so the select list must not contain those letters.
void QbeQueryRewriter::analyseSelect(const QString &selectText)
{
    const int from = int(selectText.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive));
    QString fromPart = from < 0 ? QString() : selectText.mid(from);
    const int where = int(fromPart.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive));
    if (where >= 0)
        fromPart.truncate(where);
    const QString upper = upperCase(fromPart);
    FBoBiEmple = upper.contains(QLatin1String("BI_EMPLE"));
    FBoNmContr = upper.contains(QLatin1String("NM_CONTR"));
    FExJoin = fromPart.contains(QLatin1Char(','));
    FExAlias = false;
    FCampos.clear();

    // Words of the FROM part up to the first ",": FROM, the table, and any alias after it.
    QStringList words;
    QString word;
    for (QChar c : fromPart) {
        if (c == QLatin1Char(','))
            break;
        if (isSeparator(c)) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.append(word);
    // The last word before the first comma wins: FROM NM_CARGO C gives C and sets FExAlias, FROM
    // NM_CARGO alone gives NM_CARGO. Either result can stand before a dot.
    GStTabEmpr = words.size() > 1 ? words.at(1) : QString();
    for (int i = 2; i < words.size(); ++i) {
        GStTabEmpr = words.at(i);
        FExAlias = true;
    }

    if (!FExJoin)
        return;
    // Select-list items: of an expression followed by an alias the alias is kept (what the dataset's
    // field is called), and DISTINCT is no item.
    const QString select = selectText.left(std::max(from, 0));
    auto addItem = [this](const QString &item) {
        if (!item.isEmpty() && !upperCase(item).contains(QLatin1String("DISTINCT")))
            FCampos.append(item);
    };
    int i = 0;
    while (i < select.size() && !isSeparator(select.at(i)))
        ++i; // the word SELECT
    QString item;
    bool restart = false;
    // A blank after an item only marks it; the next letter then clears it, so the last word before
    // the comma survives. In A.COD_EMPL CODIGO the blank sets restart, the C drops A.COD_EMPL, and
    // CODIGO is kept.
    for (; i < select.size(); ++i) {
        const QChar c = select.at(i);
        if (isSeparator(c)) {
            restart = restart || !item.isEmpty();
        } else if (c == QLatin1Char(',')) {
            addItem(item);
            item.clear();
            restart = false;
        } else {
            if (restart)
                item.clear();
            restart = false;
            item += c;
        }
    }
    addItem(item);
}

void QbeQueryRewriter::buildFieldList()
{
    const QString casCont = QStringLiteral("CAS_CONT");
    Field *cas = Dataset ? Dataset->findField(casCont) : nullptr;
    // CAS_CONT is offered only while the dataset shows it. The exclusion list outlives this call,
    // so the name has to be taken out again once the field becomes visible.
    if (cas && cas->isVisible()) {
        m_excluirCampos.removeIf([&](const QString &n) { return upperCase(trim(n)) == casCont; });
    } else if (!containsName(m_excluirCampos, casCont)) {
        m_excluirCampos.append(casCont);
    }

    // Criteria typed before come back on the field of the same column, however it was qualified.
    QHash<QString, QString> remembered;
    for (const TArCampos &e : std::as_const(gArCampos)) {
        if (trim(e.lStValoCampo).isEmpty())
            continue;
        QString key = e.lStNombCampo;
        const int dot = int(key.indexOf(QLatin1Char('.')));
        // Takes the eight characters after the dot, so A.COD_EMPL is remembered as COD_EMPL and
        // matches the bare field name looked up below.
        if (dot >= 0)
            key = key.mid(dot + 1, 8);
        remembered.insert(upperCase(trim(key)), trim(e.lStValoCampo));
    }
    gArCampos.clear();
    if (!Dataset)
        return;

    static const QStringList audit = {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                      QStringLiteral("ACT_ESTA")};
    int position = -1; // among the data fields, which are what the select list yields
    for (Field *f : Dataset->fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        // Counted before any field is skipped, because FCampos has an item for skipped columns
        // too. With A.COD_EMPR, A.COD_EMPL the company field is left out, yet COD_EMPL still reads
        // item 1.
        ++position;
        const QString name = upperCase(f->fieldName());
        if (name == QLatin1String("COD_EMPR") && !Refrescar)
            continue;
        if (f->dataType() == FieldType::Blob || !f->isVisible() || name == QLatin1String("ADJ_GUID"))
            continue;
        if (containsName(m_excluirCampos, upperCase(trim(f->fieldName()))))
            continue;
        if (!FAuditor && audit.contains(name))
            continue;
        TArCampos e;
        // In a join the column may belong to any of the tables, so the select list's own spelling
        // is used; when the list is shorter than the fields, the plain field name stands in.
        if (FExJoin)
            e.lStNombCampo = position < FCampos.size() ? FCampos.at(position) : f->fieldName();
        else if (FExAlias)
            e.lStNombCampo = GStTabEmpr + QLatin1Char('.') + f->fieldName();
        else
            e.lStNombCampo = f->fieldName();
        e.lStTipoCampo = fieldTypeLetter(f->dataType());
        e.lStValoCampo = remembered.value(name);
        e.lStDescCampo = f->displayLabel();
        gArCampos.append(e);
    }
}

bool QbeQueryRewriter::Click(const QbeDialog &dialog)
{
    // The original text is captured once. Later calls find the dataset holding a rewritten
    // statement, which must not become the new base.
    if (!FInicializo) {
        const QString text = commandTextOf(Dataset);
        if (!Refrescar)
            analyseSelect(text);
        FSQLOrig = text;
        FInicializo = true;
    }
    // With Refrescar the table and its alias are read before the fields are offered too, so the first
    // query qualifies its columns as every later one does.
    if (Refrescar)
        analyseSelect(FSQLOrig);
    // Tells the dialog whether its criteria must open the WHERE themselves. They must when Tag is
    // 0 and no company filter will have opened one before them.
    const bool clauswhere = !hasCompany() && Tag == 0;
    FStTabla = GStTabEmpr;
    buildFieldList();

    QbeDialogCall call;
    call.nmContr = FBoNmContr;
    call.biEmple = FBoBiEmple;
    call.permiteFiltros = PermiteFiltro;
    call.tabla = FStTabla;
    call.filtros = filtros;
    call.campos = gArCampos;
    call.clauswhere = clauswhere;
    call.restringir = Restingir;
    call.pregTodo = PregTodo;
    call.formatoFecha = FormatoFecha;
    const bool accepted = dialog && dialog(call);
    // Taken over before the answer is checked, so what the dialog left in the call is offered
    // again next time, even after a cancel.
    filtros = call.filtros;
    filtros.gStValorIndicador.truncate(kQbeIndicatorMaxLength);
    gArCampos = call.campos;
    if (!accepted)
        return false;
    // The flags only choose the route; QqueryJoin returns to the plain query when their texts turn
    // out to be blank.
    if (filtros.gBoFiltroAdicionalContr || filtros.gBoFiltroAdicionalEmple ||
        !filtros.gStValorIndicador.isEmpty())
        QqueryJoin(call.sql);
    else
        Qquery(call.sql);
    return true;
}

bool QbeQueryRewriter::hasCompany() const
{
    const QString code = codEmpr();
    return !code.isEmpty() && code != QLatin1String("0");
}

QString QbeQueryRewriter::codEmpr() const
{
    return trim(FCodEmpr);
}

bool QbeQueryRewriter::entriesMention(const QString &column) const
{
    // Looks at the fields offered, not at their values: a field counts even when no criterion was
    // typed for it. The column must be given in upper case.
    for (const TArCampos &e : gArCampos) {
        if (upperCase(e.lStNombCampo).contains(column))
            return true;
    }
    return false;
}

QbeQueryRewriter::Before QbeQueryRewriter::closeDataset()
{
    // Text and open state are read before the close, since openRewritten needs both to bring the
    // former records back.
    Before before{commandTextOf(Dataset), Dataset->isActive()};
    Dataset->close();
    return before;
}

void QbeQueryRewriter::openRewritten(ClientDataSet &cds, const Before &before)
{
    try {
        // An EAbort passes on unchanged, with no message built and the former query not restored.
        cds.open();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // Composed while the dataset still holds the rejected statement, because the message
        // quotes it and the restore below overwrites it.
        FMensajeError = e.message() + QLatin1Char('\r') + QLatin1String("Criterio de Busqueda :") +
                        QLatin1Char('\r') + trim(cds.commandText());
        // The records shown before stay shown: a rejected criterion is the user's to correct, not a
        // reason to empty the window.
        try {
            cds.close();
            cds.setCommandText(before.commandText);
            if (before.active)
                cds.open();
        } catch (const Exception &) {
            // If the former query fails as well, the dataset stays closed and the first error is
            // still the one reported.
            cds.close();
        }
        throw Exception(FMensajeError);
    }
}

void QbeQueryRewriter::Qquery(const QString &pStConsulta)
{
    if (!Dataset)
        return;
    auto *cds = qobject_cast<ClientDataSet *>(Dataset);
    const Before before = closeDataset();
    if (!cds)
        return;
    cds->setCommandText(QString());
    cds->setCommandText(FSQLOrig);
    if (Refrescar)
        analyseSelect(FSQLOrig);
    if (hasCompany()) {
        // For company 3 and alias C the text gains WHERE C.COD_EMPR = 3, or AND in place of WHERE
        // when Tag is not 0. Only this piece is put in upper case, so literals in the original
        // keep their spelling.
        const QString filter = QLatin1String(Tag == 0 ? " WHERE " : " AND ") +
                               (FExJoin || FExAlias ? GStTabEmpr + QLatin1String(".COD_EMPR = ")
                                                    : QStringLiteral("COD_EMPR = ")) +
                               codEmpr();
        cds->setCommandText(trim(cds->commandText()) + upperCase(filter));
    }
    // The handler runs after the company filter and before the criteria. The text is read again
    // afterwards, so a change it makes to the statement is kept.
    if (OnSetupParametros)
        OnSetupParametros();
    // Nothing is put between the two parts, so pStConsulta must begin with its own blank.
    cds->setCommandText(trim(cds->commandText()) + pStConsulta);
    openRewritten(*cds, before);
}

void QbeQueryRewriter::QqueryJoin(const QString &pStConsulta)
{
    if (!Dataset)
        return;
    auto *cds = qobject_cast<ClientDataSet *>(Dataset);
    // A dataset of another kind has no command text to rewrite and is merely reopened.
    if (!cds) {
        Dataset->close();
        Dataset->open();
        return;
    }
    // The indicator letters alone are enough to need the contract table, even without the contract
    // flag.
    const bool contractPart = (filtros.gBoFiltroAdicionalContr && filtros.hasContractText()) ||
                              !filtros.gStValorIndicador.isEmpty();
    const bool employeePart = filtros.gBoFiltroAdicionalEmple && filtros.hasEmployeeText();
    // Flags whose texts are all blank add no join: the query is the plain one, and written as a join
    // without a condition it would be no valid statement.
    if (!contractPart && !employeePart) {
        Qquery(pStConsulta);
        return;
    }

    // Asked before closing: the fields of a dataset without declared ones go with its rows.
    const bool hasCompanyField = Dataset->findField(QStringLiteral("COD_EMPR")) != nullptr;
    const Before before = closeDataset();
    cds->setCommandText(QString());
    const QString orig = trim(FSQLOrig);
    const int from = int(orig.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive));
    QString fromText = from < 0 ? orig : orig.mid(from);
    QString extra;
    if (Refrescar)
        analyseSelect(FSQLOrig);
    const QString &t = GStTabEmpr;
    const bool company = hasCompany();
    // Without a company this is a bare WHERE that the first join condition completes, which is why
    // the blocks below add a leading AND only when a condition already stands before them.
    QString companyCondition;
    if (company)
        companyCondition =
            upperCase(Tag != 0 ? QLatin1String(" AND ") + t + QLatin1String(".COD_EMPR = ") + codEmpr()
                               : QLatin1String(" WHERE ") + t + QLatin1String(".COD_EMPR =") + codEmpr());
    else
        companyCondition = QLatin1String(Tag != 0 ? " AND " : " WHERE ");
    // Decides the shape of the statement. When NRO_CONT is among the fields, rows are joined
    // contract by contract and selected directly; otherwise the join yields only distinct employee
    // codes, so that an employee with several contracts does not repeat the table's rows.
    const bool perContract = entriesMention(QStringLiteral("NRO_CONT"));

    if (contractPart) {
        if (!upperCase(fromText).contains(QLatin1String("NM_CONTR")))
            fromText += QLatin1String(", NM_CONTR");
        if (company)
            extra += QLatin1String(" AND ");
        extra += QLatin1Char(' ') + t + QLatin1String(".COD_EMPR = NM_CONTR.COD_EMPR AND");
        if (perContract)
            extra += QLatin1Char(' ') + t + QLatin1String(".COD_EMPL = NM_CONTR.COD_EMPL AND") +
                     QLatin1Char(' ') + t + QLatin1String(".NRO_CONT = NM_CONTR.NRO_CONT");
        else
            extra += QLatin1Char(' ') + t + QLatin1String(".COD_EMPL = NM_CONTR.COD_EMPL");
        // Checked again because the indicator may be the only reason for being here; the contract
        // texts then stay out.
        if (filtros.gBoFiltroAdicionalContr) {
            for (int i = 0; i < kQbeContractRows; ++i)
                extra += qbeExtraFilterCondition(QStringLiteral("NM_CONTR"),
                                                 QLatin1String(kQbeContractFilterRows[i].column),
                                                 filtros.contr[i]);
        }
        // Walks the known letters rather than the stored text, so unknown characters are dropped
        // and a repeated letter is listed once.
        QStringList letters;
        for (const char *l = kQbeIndicatorLetters; *l; ++l) {
            if (filtros.gStValorIndicador.contains(QLatin1Char(*l)))
                letters.append(quotedStr(QString(QLatin1Char(*l))));
        }
        if (!letters.isEmpty())
            extra += QLatin1String(" AND NM_CONTR.IND_ACTI in (") + letters.join(QLatin1Char(',')) +
                     QLatin1Char(')');
    }
    if (employeePart) {
        if (!upperCase(fromText).contains(QLatin1String("BI_EMPLE")))
            fromText += QLatin1String(", BI_EMPLE");
        // Without a company filter the contract conditions may come first; they are joined with AND too.
        if (company || !extra.isEmpty())
            extra += QLatin1String(" AND ");
        // Employees are per company: matched on the code alone, an employee of another company with the
        // same code would bring in rows the filter does not describe.
        if (hasCompanyField)
            extra += QLatin1Char(' ') + t + QLatin1String(".COD_EMPR = BI_EMPLE.COD_EMPR AND");
        extra += QLatin1Char(' ') + t + QLatin1String(".COD_EMPL = BI_EMPLE.COD_EMPL");
        for (int i = 0; i < kQbeEmployeeRows; ++i)
            extra +=
                qbeExtraFilterCondition(QStringLiteral("BI_EMPLE"),
                                        QLatin1String(kQbeEmployeeFilterRows[i].column), filtros.emple[i]);
    }

    const QString select = perContract ? QLatin1String("SELECT ") + t + QLatin1String(".*")
                                       : QLatin1String("SELECT DISTINCT ") + t + QLatin1String(".COD_EMPL");
    cds->setCommandText(select + QLatin1Char(' ') + fromText + QLatin1Char(' ') + companyCondition +
                        QLatin1Char(' ') + extra);
    if (OnSetupParametros)
        OnSetupParametros();

    // Without a company filter the join conditions already opened the WHERE that the dialog's criteria
    // were written to open; they continue it instead.
    QString consulta = pStConsulta;
    if (!company && Tag == 0) {
        static const QRegularExpression openingWhere(QStringLiteral(R"(^\s*where\b)"),
                                                     QRegularExpression::CaseInsensitiveOption);
        // Only a WHERE at the very start is replaced: where C.COD_EMPL = 5 becomes and C.COD_EMPL
        // = 5, while the rest of the criteria is left as it was.
        consulta.replace(openingWhere, QStringLiteral(" and"));
    }
    if (perContract) {
        cds->setCommandText(trim(cds->commandText()) + QLatin1Char(' ') + consulta);
    } else {
        // One row per employee: the join selects the employees, the outer query their rows.
        const QString subquery = trim(cds->commandText());
        int i = 0;
        while (i < fromText.size() && !isSeparator(fromText.at(i)))
            ++i;
        while (i < fromText.size() && isSeparator(fromText.at(i)))
            ++i;
        // Relies on table names of eight characters: from FROM NM_CARGO C, BI_EMPLE it takes
        // NM_CARGO, without the alias or the added table.
        const QString firstTable = trim(fromText.mid(i, 8));
        cds->setCommandText(QString());
        // For alias C and company 3 this reads SELECT C.* FROM NM_CARGO C WHERE C.COD_EMPR =3 AND
        // C.COD_EMPL IN ( subquery ), followed by the criteria. The company condition stands in
        // both queries because employee codes repeat between companies; without a company, the
        // bare WHERE is completed by the IN condition.
        cds->setCommandText(
            QLatin1String("SELECT ") + t + QLatin1String(".* ") + QLatin1Char(' ') + QLatin1String("FROM ") +
            firstTable + QLatin1Char(' ') + t + QLatin1Char(' ') + companyCondition + QLatin1Char(' ') +
            (company ? QLatin1String(" AND ") : QString()) + t + QLatin1String(".COD_EMPL IN ") +
            QLatin1String("( ") + subquery + QLatin1Char(')') + QLatin1Char(' ') + consulta);
    }
    openRewritten(*cds, before);
}

TQSDBQbe::TQSDBQbe(QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(icons::icon(QStringLiteral("QBE")));
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("Query By Example"));
    connect(this, &QToolButton::clicked, this, &TQSDBQbe::runQuery);
}

void TQSDBQbe::runQuery()
{
    // Emitted before the search, so a connected form can still set the properties that Click
    // reads.
    emit OnClick();
    // An abort ends silently and other errors are shown here, because Qt does not support
    // exceptions that leave a slot and pass through its event loop.
    try {
        Click([this](QbeDialogCall &call) {
            TQQBE dialog(window());
            return dialog.FboGn_LlamarQBE(call);
        });
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
}

} // namespace quorva
