// The reporting lines of an acting head (NM_HJEFE): the line of each person who reports to the record's
// employee for the period of the assignment, and the people found under the designated dependency.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "rulesupport.h"

namespace quorva {

using assignmentrules::plainNumber;
using assignmentrules::u8;

// Writes the reporting line that places one person under the record's employee, and separately
// gathers candidates from the dependency tree. Registration deletes the row with the same key and
// then inserts it anew, and a failure of either statement is raised as an exception. The search
// fills CdsEmpCarg with one row per employee, first from the contracts of the designated node and
// then from each node directly below it, working through shared scratch datasets.
void TDtmNmEasig::RegistrarJefeInmediato(const Variant &pCodEmpl, const QString &pNroCont)
{
    QString error;
    // Deleting by the same key first lets a line be registered again without leaving two copies.
    // FEC_INIC is part of that key, so a line between the same two people with another start date
    // stays. A result of 1 signals failure, with its text in error.
    if (executeStatement(
            QStringLiteral("DELETE NM_HJEFE WHERE COD_EMPR = :P_COD_EMPR   AND COD_EMPL = :P_COD_EMPL "
                           "  AND NRO_CONT = :P_NRO_CONT   AND REP_EMPL = :P_REP_EMPL   AND REP_CONT = "
                           ":P_REP_CONT   AND FEC_INIC = :P_FEC_INIC "),
            {fieldOrNull(QryNmEasigCOD_EMPR), pCodEmpl, pNroCont, fieldOrNull(QryNmEasigCOD_EMPL),
             fieldOrNull(QryNmEasigNRO_CONT), fieldOrNull(QryNmEasigFEC_DESD)},
            error) == 1)
        throw Exception(u8("Error Borrando de NM_HJEFE: ") + error);

    // The statement is composed with the texts as quoted literals (quotes doubled) and the numbers as
    // numbers; only the time stamp, the employee and the dates travel as parameters.
    const QString companyLiteral = plainNumber(QryNmEasigCOD_EMPR->value());
    // The record's company fills both COD_EMPR and REP_EMPR. With company 1, pNroCont 7, and
    // record employee 120 on contract 3, the middle of the list reads
    // 1,:COD_EMPL,'7',1,120,'3',:FEC_DESD.
    const QString statement =
        QStringLiteral(
            "INSERT INTO NM_HJEFE(ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, COD_EMPR, COD_EMPL, "
            "NRO_CONT, REP_EMPR, REP_EMPL, REP_CONT, FEC_INIC, IND_INIC, FEC_FINA, IND_FINA,COD_PROG) "
            "VALUES(") +
        quotedStr(currentUser()) + QStringLiteral(",:ACTHORA,") + quotedStr(QStringLiteral("A")) +
        QStringLiteral(",0,") + companyLiteral + QStringLiteral(",:COD_EMPL,") + quotedStr(pNroCont) +
        QLatin1Char(',') + companyLiteral + QLatin1Char(',') + plainNumber(QryNmEasigCOD_EMPL->value()) +
        QLatin1Char(',') + quotedStr(QryNmEasigNRO_CONT->asString()) + QStringLiteral(",:FEC_DESD,") +
        quotedStr(QStringLiteral("N")) + QStringLiteral(",:FEC_HAST,") + quotedStr(QStringLiteral("N")) +
        QLatin1Char(',') + quotedStr(QStringLiteral("QNmEasig")) + QLatin1Char(')');
    // The values follow the order of the markers in the text: ACTHORA, COD_EMPL, FEC_DESD,
    // FEC_HAST. Moving a column that has a marker means moving its value here too.
    if (executeStatement(
            statement,
            {serverNow(), pCodEmpl, fieldOrNull(QryNmEasigFEC_DESD), fieldOrNull(QryNmEasigFEC_HAST)},
            error) == 1)
        throw Exception(u8("Error Insertando de NM_HJEFE: ") + error);
}

// Rebuilds CdsEmpCarg from scratch on each call. Only the designated node and its direct children
// are searched; deeper nodes are not visited.
void TDtmNmEasig::BuscarSubordinados()
{
    if (!CdsEmpCarg->isActive())
        CdsEmpCarg->createDataSet();
    CdsEmpCarg->emptyDataSet();
    const Variant recordCompany = fieldOrNull(QryNmEasigCOD_EMPR);
    const Variant tree = fieldOrNull(QryNmEasigCOD_ADES);
    const Variant ident = fieldOrNull(QryNmEasigIDE_ADES);

    // Appends the rows whose employee is not listed yet, so the first source to name an employee
    // decides the contract kept. If employee 120 comes with contract 1 from the node and contract
    // 2 from a child, only contract 1 stays.
    auto add = [this](const QList<QHash<QString, Variant>> &rows) {
        for (const auto &row : rows) {
            const Variant employee = row.value(QStringLiteral("COD_EMPL"));
            CdsEmpCarg->setFilter(QStringLiteral("COD_EMPL = ") + plainNumber(employee));
            CdsEmpCarg->setFiltered(true);
            const bool listed = !CdsEmpCarg->isEmpty();
            // The filter serves only the duplicate test and is switched off before the append, so
            // the new row is not added under a condition meant for the search.
            CdsEmpCarg->setFiltered(false);
            if (listed)
                continue;
            CdsEmpCarg->append();
            CdsEmpCarg->fieldByName(QStringLiteral("COD_EMPL"))->setValue(employee);
            CdsEmpCarg->fieldByName(QStringLiteral("NRO_CONT"))
                ->setValue(row.value(QStringLiteral("NRO_CONT")));
            CdsEmpCarg->post();
        }
        CdsEmpCarg->setFilter(QString());
    };
    auto read = [this](SClientDataSet &ds, const QString &statement, const VariantList &values) {
        openScratch(ds, statement, values);
        return rowsOf(ds);
    };

    // The designated node's own contracts go in first and so win over the children's rows. Under
    // SQL rules the test on IND_ACTI drops rows where it is null as well as those marked I.
    add(read(*QryTemporal5,
             QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR "
                            "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO AND RMT_NIVE = :RMT_NIVE "
                            "AND IND_ACTI <> 'I'"),
             {recordCompany, tree, ident, fieldOrNull(QryNmEasigRMT_NDES)}));
    const auto children =
        read(*QryTemporal,
             QStringLiteral("SELECT NUM_NIVE, COD_NIVE, RMT_ANIV FROM GN_ANIVE WHERE COD_EMPR = :COD_EMPR "
                            "AND RMT_ANTE = :RMT_ANTE AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO"),
             {recordCompany, fieldOrNull(QryNmEasigRMT_NDES), tree, ident});
    // The children were copied into a list, so the loop does not depend on QryTemporal staying
    // open.
    for (const auto &child : children) {
        const Variant node = child.value(QStringLiteral("RMT_ANIV"));
        auto rows = read(*QryTemporal2,
                         QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR "
                                        "AND COD_ADES = :COD_ADES AND IDE_ADES = :IDE_ADES "
                                        "AND RMT_NDES = :RMT_NDES AND EST_REGI = 'A'"),
                         {recordCompany, tree, ident, node});
        // The sources for a child node are tried in order, each only when the one before gave no
        // rows: active assignments, then NM_PDJEF rows in state P, then contracts. One active
        // assignment is enough to keep the other two from being read.
        if (rows.isEmpty())
            rows = read(*QryTemporal2,
                        QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_PDJEF WHERE COD_EMPR = :COD_EMPR "
                                       "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO "
                                       "AND RMT_NIVE = :RMT_NIVE AND EST_DESI = 'P'"),
                        {recordCompany, tree, ident, node});
        if (rows.isEmpty()) {
            // This query is prepared by hand instead of through read, because the type of one
            // parameter has to be set between assigning the text and opening.
            QryTemporal2->close();
            QryTemporal2->setCommandText(
                QStringLiteral("SELECT COD_EMPL, NRO_CONT FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR "
                               "AND COD_ARBO = :COD_ARBO AND IDE_ARBO = :IDE_ARBO AND RMT_NIVE = :RMT_NIVE "
                               "AND COD_CARG > :COD_CARG AND IND_ACTI <> 'I'"));
            ParamList &params = QryTemporal2->params();
            const VariantList values{recordCompany, tree, ident, node, 50000};
            for (int i = 0; i < params.size() && i < values.size(); ++i)
                params[i].value = values.at(i);
            // The bound goes out as an integer, although the record's own COD_CARG is handled as
            // text elsewhere.
            QryTemporal2->paramByName(QStringLiteral("COD_CARG")).dataType = FieldType::Integer;
            QryTemporal2->open();
            rows = rowsOf(*QryTemporal2);
        }
        add(rows);
    }
    CdsEmpCarg->first();
}

} // namespace quorva
