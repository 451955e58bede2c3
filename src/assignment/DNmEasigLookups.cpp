// The calculated names of the record (Dtf… fields): which lookup answers each field, the statements of
// the lookups, and the keys an opening announces so that its rows are looked up together.
#include "DNmEasig.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "workflow/UWfInterface.h"

#include <QHash>
#include <QSet>

namespace quorva {

namespace {

// An IN list of literals for a composed statement: numbers as numbers, texts quoted with their quotes
// doubled. Key values come from the database or the record, but they are still outside input.
QString literalList(const QList<VariantList> &keys, int column)
{
    QStringList items;
    QSet<QString> seen;
    for (const VariantList &key : keys) {
        const Variant &v = key.at(column);
        const QString item = v.isNumeric() ? QString::number(v.toDouble(), 'g', 17) : quotedStr(v.toString());
        if (!seen.contains(item)) {
            seen.insert(item);
            items.append(item);
        }
    }
    return items.join(QLatin1Char(','));
}

} // namespace

void TDtmNmEasig::defineLookups()
{
    // Every lookup answers by the keyText of (company, keys…) with its result columns. A batch is one
    // composed statement of the table below whose keys are literals (numbers as numbers, texts quoted):
    // %1 is the company, %2 the IN list of the key's last part. Its leading `keyColumns` columns are
    // the key after the company, the others the result.
    struct BatchLookup
    {
        Lookup id;
        int keyColumns;
        const char *statement;
    };
    static const BatchLookup batches[] = {
        {Employee, 1,
         "SELECT COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE FROM BI_EMPLE WHERE COD_EMPR = %1 "
         "AND COD_EMPL IN (%2)"},
        {Post, 1, "SELECT COD_CARG, NOM_CARG FROM BI_CARGO WHERE COD_EMPR = %1 AND COD_CARG IN (%2)"},
        {Level, 1, "SELECT COD_NIVE, NOM_NIVE FROM AC_NIVEL WHERE COD_EMPR = %1 AND COD_NIVE IN (%2)"},
        {HeadPost, 1, "SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = %1 AND COD_JEDE IN (%2)"},
        // The node numbers select the rows; tree and identifier are part of the answer's key, so a node
        // of another tree never answers for this one.
        {Dependency, 3,
         "SELECT A.COD_ARBO, A.IDE_ARBO, A.RMT_ANIV, N.NOM_NIVE FROM GN_NIVEL N, GN_ANIVE A "
         "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO AND N.IDE_ARBO = A.IDE_ARBO "
         "AND N.COD_NIVE = A.COD_NIVE AND N.NUM_NIVE = A.NUM_NIVE AND A.COD_EMPR = %1 "
         "AND A.RMT_ANIV IN (%2)"},
        {Reason, 1,
         "SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = %1 AND TIP_MDEJ = 'I' "
         "AND COD_MDEJ IN (%2)"},
    };
    // A single key of the level and post lookups goes through their fixed datasets with parameters.
    struct SingleLookup
    {
        Lookup id;
        SClientDataSet *TDtmNmEasig::*dataSet;
        const char *resultColumn;
    };
    static const SingleLookup singles[] = {
        {Post, &TDtmNmEasig::QryBiCargoRol, "NOM_CARG"},
        {Level, &TDtmNmEasig::QryAcNivel, "NOM_NIVE"},
    };

    for (const BatchLookup &lookup : batches) {
        LookupCache::Loader batch = [this, lookup](const QList<LookupCache::KeyTuple> &keys) {
            const Variant company = keys.first().at(0);
            const QString statement =
                QString::fromLatin1(lookup.statement)
                    .arg(QString::number(company.toInt()), literalList(keys, lookup.keyColumns));
            openScratch(*QryTemporal, statement, {});
            QHash<QString, LookupCache::Result> out;
            for (QryTemporal->first(); !QryTemporal->eof(); QryTemporal->next()) {
                LookupCache::KeyTuple key{company};
                LookupCache::Result result;
                const QList<Field *> &fs = QryTemporal->fields();
                for (int i = 0; i < fs.size(); ++i)
                    (i < lookup.keyColumns ? key : result).append(fs.at(i)->value());
                const QString text = LookupCache::keyText(key);
                // Several rows for one key: the first in the server's order wins, as a single lookup
                // reads it.
                if (!out.contains(text))
                    out.insert(text, result);
            }
            QryTemporal->close();
            return out;
        };
        LookupCache::Loader single;
        for (const SingleLookup &fixed : singles) {
            if (fixed.id != lookup.id)
                continue;
            single = [this, fixed](const QList<LookupCache::KeyTuple> &keys) {
                SClientDataSet &dataSet = *(this->*fixed.dataSet);
                QHash<QString, LookupCache::Result> out;
                for (const LookupCache::KeyTuple &key : keys) {
                    ReabrirConParametros(dataSet, {key.at(0), key.at(1)});
                    LookupCache::Result r;
                    if (!dataSet.isEmpty())
                        r = {dataSet.fieldByName(QString::fromLatin1(fixed.resultColumn))->value()};
                    out.insert(LookupCache::keyText(key), r);
                }
                return out;
            };
        }
        m_lookups.define(lookup.id, batch, single);
    }
}

void TDtmNmEasig::expectLookups(const QList<FieldDef> &defs, const QList<VariantList> &rows)
{
    m_lookups.reset();
    QHash<QString, int> column;
    for (int i = 0; i < defs.size(); ++i)
        column.insert(defs.at(i).name.toUpper(), i);
    auto at = [&column](const VariantList &row, const char *name) {
        const int c = column.value(QString::fromLatin1(name), -1);
        return c >= 0 && c < row.size() ? row.at(c) : Variant::null();
    };
    // Texts are keyed as the fields will hold them: an empty text is no key at all.
    auto text = [&](const VariantList &row, const char *name) {
        const Variant v = at(row, name);
        return v.isNullOrEmpty() || varToStr(v).isEmpty() ? Variant::null() : Variant(varToStr(v));
    };
    const Variant companyCode = company();
    for (const VariantList &row : rows) {
        m_lookups.expect(Employee, {companyCode, at(row, "COD_EMPL")});
        m_lookups.expect(Employee, {companyCode, at(row, "COD_EDES")});
        for (const char *post : {"COD_CARG", "COD_CDES", "CAR_JEFA", "CAR_PRIM", "NUM_ROLE"})
            m_lookups.expect(Post, {companyCode, text(row, post)});
        m_lookups.expect(Level, {companyCode, text(row, "COD_NIVE")});
        m_lookups.expect(Level, {companyCode, text(row, "CAR_NIVE")});
        m_lookups.expect(HeadPost, {companyCode, at(row, "COD_JEDE")});
        m_lookups.expect(Dependency,
                         {companyCode, at(row, "COD_ADES"), text(row, "IDE_ADES"), at(row, "RMT_NDES")});
        m_lookups.expect(Reason, {companyCode, text(row, "COD_MDEJ")});
    }
}

void TDtmNmEasig::QryNmEasigCalcFields(DataSet &)
{
    const Variant companyCode = company();
    // A text key as the field reads it (asString), from one read of the value: a text field holds text
    // or null, so its value is its text.
    auto text = [](Field *f) {
        const Variant v = f->value();
        if (v.isNullOrEmpty())
            return Variant::null();
        return v.isText() ? v : Variant(f->asString());
    };
    // This runs after every change of the record being edited, with mostly the same keys each time: each
    // name asks at a place of its own, which answers a key it asked last without working out its text.
    LookupCache::Recent *recent = m_recentNames.data();
    const LookupCache::Result employee =
        m_lookups.get(Employee, {companyCode, QryNmEasigCOD_EMPL->value()}, recent[0]);
    const LookupCache::Result designatedHead =
        m_lookups.get(Employee, {companyCode, QryNmEasigCOD_EDES->value()}, recent[1]);
    auto put = [](Field *f, const LookupCache::Result &r, int column) {
        f->setValue(column < r.size() ? r.at(column) : Variant::null());
    };
    put(DtfNmbEmple, employee, 0);
    put(DtfApeEmple, employee, 1);
    put(DtfCodInte, employee, 2);
    put(DtfNmbEmdes, designatedHead, 0);
    put(DtfApeEmdes, designatedHead, 1);
    put(DtfCodInteEmdes, designatedHead, 2);

    put(DtfNmbCargo, m_lookups.get(Post, {companyCode, text(QryNmEasigCOD_CARG)}, recent[2]), 0);
    put(DtfNmbCargoDes, m_lookups.get(Post, {companyCode, text(QryNmEasigCOD_CDES)}, recent[3]), 0);
    put(DtfNmbCarDesig, m_lookups.get(Post, {companyCode, text(QryNmEasigCAR_JEFA)}, recent[4]), 0);
    put(DtfNmbCarPrima, m_lookups.get(Post, {companyCode, text(QryNmEasigCAR_PRIM)}, recent[5]), 0);
    put(DtfNmbRole, m_lookups.get(Post, {companyCode, text(QryNmEasigNUM_ROLE)}, recent[6]), 0);
    put(DtfNmbNivDesg, m_lookups.get(Level, {companyCode, text(QryNmEasigCAR_NIVE)}, recent[7]), 0);
    put(DtfNmbNivel, m_lookups.get(Level, {companyCode, text(QryNmEasigCOD_NIVE)}, recent[8]), 0);
    put(DtfNmbDesig, m_lookups.get(HeadPost, {companyCode, QryNmEasigCOD_JEDE->value()}, recent[9]), 0);
    put(DtfNmbDepenDesig,
        m_lookups.get(
            Dependency,
            {companyCode, QryNmEasigCOD_ADES->value(), text(QryNmEasigIDE_ADES), QryNmEasigRMT_NDES->value()},
            recent[10]),
        0);
    put(dtfDesMovdej, m_lookups.get(Reason, {companyCode, text(QryNmEasigCOD_MDEJ)}, recent[11]), 0);
}

} // namespace quorva
