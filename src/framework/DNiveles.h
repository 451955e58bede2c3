#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

namespace quorva {

class DataSet;
class SClientDataSet;
class SDCOMConnection;
class TFrmGnArbol;

// The level path of one node: for each level 1 to 7 (index 1..7; index 0 unused) the parent of that
// level's node, its level code and its name.
struct TNiveles
{
    int RMT_ANIV = 0;
    int NUM_NIVE = 0;
    std::array<int, 8> RMT_ANTE{};
    std::array<int, 8> COD_NIVE{};
    std::array<QString, 8> NOM_NIVE{};
};

// Turns node identifiers back into level names, for records that carry RMT_NIVE and COD_NIV1..7.
// Paths are cached per node for the life of the service: a report or an export asks for the same few
// nodes again on every record.
class TDtmNiveles
{
public:
    TDtmNiveles(SDCOMConnection *connection, short company);
    ~TDtmNiveles();

    // A level window whose tree is read from instead of the server while it exists.
    void setArbol(TFrmGnArbol *tree) { m_tree = tree; }

    const TNiveles &Niveles(int rmtAniv);
    // The calculated names DtfNmbNiv1..7 and DtfCodNiveles of the record being calculated, when
    // DtfNmbNiv1 is still empty.
    void LlenarNiveles(DataSet &record);
    // The level codes of levels 2 to 7 as one text: widths 2,3,2,2,3,3, padded with "0" on the left.
    static QString CodNiveles(const std::array<int, 8> &codes);

    int consultas() const { return m_queries; }

private:
    TNiveles fromTree(int rmtAniv, bool &found) const;
    TNiveles fromServer(int rmtAniv);

    SDCOMConnection *m_connection;
    short m_company;
    QPointer<TFrmGnArbol> m_tree;
    QHash<int, TNiveles> m_cache;
    std::unique_ptr<SClientDataSet> m_query;
    int m_queries = 0;
};

} // namespace quorva
