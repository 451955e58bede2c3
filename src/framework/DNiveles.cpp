/*
 * Resolves a node identifier into the codes, names and parents of its levels, so that records
 * carrying only codes can show names. LlenarNiveles asks Niveles for the path of the record's
 * node; Niveles answers from its cache, else from the tree of a level window, else by climbing
 * from parent to parent on the server, and keeps the result. One query object serves each step of
 * that climb, so it is closed and given new parameters before every read.
 */
#include "DNiveles.h"

#include "UGnArbol.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

namespace quorva {

TDtmNiveles::TDtmNiveles(SDCOMConnection *connection, short company)
    : m_connection(connection)
    , m_company(company)
    , m_query(std::make_unique<SClientDataSet>())
{
    m_query->setObjectName(QStringLiteral("QryNiveles"));
    m_query->setProviderName(QStringLiteral("DtsPTemporal"));
    m_query->setRemoteServer(connection);
    m_query->setAutoApply(false);
    m_query->setCommandText(QStringLiteral(
        "SELECT A.RMT_ANIV, A.RMT_ANTE, A.NUM_NIVE, A.COD_NIVE, N.NOM_NIVE FROM GN_ANIVE A, GN_NIVEL N "
        "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO AND N.IDE_ARBO = A.IDE_ARBO "
        "AND N.NUM_NIVE = A.NUM_NIVE AND N.COD_NIVE = A.COD_NIVE AND N.IDE_NIVE = A.IDE_NIVE "
        "AND A.RMT_ANIV = :PIN_RMT_ANIV AND A.COD_EMPR = :PSM_COD_EMPR"));
}

TDtmNiveles::~TDtmNiveles() = default;

const TNiveles &TDtmNiveles::Niveles(int rmtAniv)
{
    auto it = m_cache.find(rmtAniv);
    if (it != m_cache.end())
        return *it;
    bool found = false;
    TNiveles path = fromTree(rmtAniv, found);
    if (!found)
        path = fromServer(rmtAniv);
    // The reference points into the hash, so use it before the next call of Niveles: an insertion
    // can move the entries. A node found nowhere is stored too, with an empty path, and is not
    // asked for again.
    return *m_cache.insert(rmtAniv, path);
}

TNiveles TDtmNiveles::fromTree(int rmtAniv, bool &found) const
{
    TNiveles path;
    path.RMT_ANIV = rmtAniv;
    found = false;
    if (!m_tree)
        return path;
    const TNodoItem *item = m_tree->buscarNodo(rmtAniv);
    if (!item)
        return path;
    found = true;
    path.NUM_NIVE = item->nodo().NUM_NIVE;
    // Climbs from the node towards the root. A level outside 1 to 7 ends the climb, because it
    // would index past the arrays or fill the unused slot 0.
    for (const QTreeWidgetItem *at = item; at; at = at->parent()) {
        const TNodoNivel &node = static_cast<const TNodoItem *>(at)->nodo();
        if (node.NUM_NIVE < 1 || node.NUM_NIVE > 7)
            break;
        path.RMT_ANTE[node.NUM_NIVE] = node.RMT_ANTE;
        path.COD_NIVE[node.NUM_NIVE] = node.COD_NIVE;
        path.NOM_NIVE[node.NUM_NIVE] = node.NOM_NIVE;
    }
    return path;
}

TNiveles TDtmNiveles::fromServer(int rmtAniv)
{
    TNiveles path;
    path.RMT_ANIV = rmtAniv;
    int current = rmtAniv;
    // Each node read names its parent, the next to read; a level that does not go down (a broken tree)
    // ends the walk, so it reads at most seven rows.
    int expected = 8;
    // For a node at level 3 with parents at levels 2 and 1, expected goes 8, 3, 2, 1 and the walk
    // ends at parent 0 after three queries. Identifier 0 sends none.
    while (current != 0) {
        m_query->close();
        m_query->paramByName(QStringLiteral("PIN_RMT_ANIV")).value = current;
        m_query->paramByName(QStringLiteral("PSM_COD_EMPR")).value = Variant(m_company);
        ++m_queries;
        m_query->open();
        if (m_query->isEmpty())
            break;
        const int level = m_query->fieldByName(QStringLiteral("NUM_NIVE"))->asInteger();
        if (level < 1 || level > 7 || level >= expected)
            break;
        if (current == rmtAniv)
            path.NUM_NIVE = level;
        const int parent = m_query->fieldByName(QStringLiteral("RMT_ANTE"))->asInteger();
        path.RMT_ANTE[level] = parent;
        path.COD_NIVE[level] = m_query->fieldByName(QStringLiteral("COD_NIVE"))->asInteger();
        path.NOM_NIVE[level] = trim(m_query->fieldByName(QStringLiteral("NOM_NIVE"))->asString());
        expected = level;
        current = parent;
    }
    m_query->close();
    return path;
}

void TDtmNiveles::LlenarNiveles(DataSet &record)
{
    Field *first = record.findField(QStringLiteral("DtfNmbNiv1"));
    if (!first || !first->asString().isEmpty())
        return;
    const TNiveles &path = Niveles(record.fieldByName(QStringLiteral("RMT_NIVE"))->asInteger());
    std::array<int, 8> codes{};
    for (int k = 1; k <= 7; ++k) {
        const int code = record.fieldByName(QStringLiteral("COD_NIV%1").arg(k))->asInteger();
        codes[k] = code;
        // The record's own code decides: a name is shown only where that code equals the path's
        // code for the level, otherwise the field is emptied.
        if (Field *name = record.findField(QStringLiteral("DtfNmbNiv%1").arg(k)))
            name->setValue(code == path.COD_NIVE[k] ? trim(path.NOM_NIVE[k]) : QString());
    }
    if (Field *all = record.findField(QStringLiteral("DtfCodNiveles")))
        all->setValue(CodNiveles(codes));
}

QString TDtmNiveles::CodNiveles(const std::array<int, 8> &codes)
{
    QString text;
    for (int k = 2; k <= 7; ++k) {
        // Codes 1, 12, 3, 4, 5, 6 for levels 2 to 7 give 010120304005006. A code wider than its
        // place loses its last digits: 1234 in three places reads 123.
        const int width = (k == 3 || k == 6 || k == 7) ? 3 : 2;
        text += QString::number(codes[k]).rightJustified(width, QLatin1Char('0'), true);
    }
    return text;
}

} // namespace quorva
