// What the level window adds to reading the organisation tree, and how its full load grows.
//
// Two SQLite databases behind the in-process application server, each with one tree of company 1: one
// of 50,000 nodes and one of 100,000, seven levels each (every node has up to eight children, in
// identifier order); apart, so that neither load reads past the other's rows. For each tree:
//   fetch  the seven level queries the window sends, through the same connection and provider, every
//          row walked and its five values read
//   load   "Buscar" in the level window: the same queries, every node made and hung under its parent,
//          the wait window shown and painting, the whole tree handed to the view
// Times are the best of five runs of each side.
//   tree_full_load_time  load(50,000) / fetch(50,000)   target 2
//   tree_load_growth     load(100,000) / load(50,000)   target 2.2 (linear: about 2)

#include "companybuilder.h"
#include "framework/UGnArbol.h"
#include "moduleconnection.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <cstdio>
#include <limits>

using namespace quorva;
using namespace quorva::test;

namespace {

constexpr int fanOut = 8;

void fillTree(TestDatabase &db, int tree, int nodes)
{
    db.batch([&] {
        QList<int> level(nodes + 1);
        for (int i = 1; i <= nodes; ++i) {
            const int parent = i == 1 ? 0 : (i - 2) / fanOut + 1;
            level[i] = parent == 0 ? 1 : level[parent] + 1;
            // Level codes are small integers: the name key tells them apart with IDE_NIVE.
            const int code = i % 30000;
            const int ident = i / 30000 + 1;
            db.insert(QStringLiteral("GN_ANIVE"),
                      {{QStringLiteral("COD_EMPR"), 1},
                       {QStringLiteral("COD_ARBO"), tree},
                       {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                       {QStringLiteral("RMT_ANIV"), tree * 1'000'000 + i},
                       {QStringLiteral("RMT_ANTE"), parent == 0 ? 0 : tree * 1'000'000 + parent},
                       {QStringLiteral("NUM_NIVE"), level[i]},
                       {QStringLiteral("COD_NIVE"), code},
                       {QStringLiteral("IDE_NIVE"), ident},
                       {QStringLiteral("EST_ACTI"), QStringLiteral("N")},
                       {QStringLiteral("PER_MOVI"), QStringLiteral("S")}});
            db.insert(QStringLiteral("GN_NIVEL"),
                      {{QStringLiteral("COD_EMPR"), 1},
                       {QStringLiteral("COD_ARBO"), tree},
                       {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                       {QStringLiteral("NUM_NIVE"), level[i]},
                       {QStringLiteral("COD_NIVE"), code},
                       {QStringLiteral("IDE_NIVE"), ident},
                       {QStringLiteral("NOM_NIVE"),
                        QStringLiteral("UNIDAD %1 DEL NIVEL %2").arg(i).arg(level[i])}});
        }
        db.insert(QStringLiteral("GN_ARBOL"),
                  {{QStringLiteral("COD_EMPR"), 1},
                   {QStringLiteral("COD_ARBO"), tree},
                   {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                   {QStringLiteral("NOM_ARBO"), QStringLiteral("Árbol %1").arg(tree)},
                   {QStringLiteral("CAN_NIVE"), 7},
                   {QStringLiteral("CAP_FIJA"), QStringLiteral("S")}});
    });
}

double fetchMs(SDCOMConnection &connection, int tree, int expected)
{
    SClientDataSet ds;
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setRemoteServer(&connection);
    ds.setCommandText(QStringLiteral(
        "SELECT A.RMT_ANIV, A.RMT_ANTE, A.COD_NIVE, A.NUM_NIVE, N.NOM_NIVE FROM GN_ANIVE A, GN_NIVEL N "
        "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO AND N.IDE_ARBO = A.IDE_ARBO "
        "AND N.NUM_NIVE = A.NUM_NIVE AND N.COD_NIVE = A.COD_NIVE AND N.IDE_NIVE = A.IDE_NIVE "
        "AND A.COD_EMPR = :P_COD_EMPR AND A.COD_ARBO = :P_COD_ARBO AND A.IDE_ARBO = :P_IDE_ARBO "
        "AND (A.EST_ACTI IS NULL OR A.EST_ACTI = 'N' OR A.EST_ACTI = '' OR A.EST_ACTI = ' ') "
        "AND A.PER_MOVI = 'S' AND A.NUM_NIVE = :P_NUM_NIVE ORDER BY A.RMT_ANTE, A.NUM_NIVE, A.RMT_ANIV"));
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    int rows = 0;
    for (int level = 1; level <= 7; ++level) {
        ds.paramByName(QStringLiteral("P_COD_EMPR")).value = Variant(short(1));
        ds.paramByName(QStringLiteral("P_COD_ARBO")).value = tree;
        ds.paramByName(QStringLiteral("P_IDE_ARBO")).value = QStringLiteral("BI");
        ds.paramByName(QStringLiteral("P_NUM_NIVE")).value = level;
        ds.open();
        Field *f[] = {ds.fieldByName(QStringLiteral("RMT_ANIV")), ds.fieldByName(QStringLiteral("RMT_ANTE")),
                      ds.fieldByName(QStringLiteral("COD_NIVE")), ds.fieldByName(QStringLiteral("NUM_NIVE")),
                      ds.fieldByName(QStringLiteral("NOM_NIVE"))};
        for (ds.first(); !ds.eof(); ds.next()) {
            sum += f[0]->asInteger() + f[1]->asInteger() + f[2]->asInteger() + f[3]->asInteger() +
                   f[4]->asString().size();
            ++rows;
        }
        ds.close();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rows != expected || sum == 0)
        std::fprintf(stderr, "fetch read %d rows, expected %d\n", rows, expected);
    return ms;
}

double loadMs(SDCOMConnection &connection, int tree, int expected)
{
    TFrmGnArbol dialog(nullptr, &connection, 1, QStringLiteral("BI"), tree, false);
    dialog.show();
    QApplication::processEvents();
    auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("ChkBuscar"));
    box->setChecked(true);
    QElapsedTimer timer;
    timer.start();
    dialog.ChkBuscarClick();
    QApplication::processEvents(); // the view lays out and paints what it shows
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    int nodes = 0;
    for (QTreeWidgetItemIterator it(dialog.tree()); *it; ++it)
        ++nodes;
    if (nodes != expected || dialog.tree()->topLevelItemCount() != 1)
        std::fprintf(stderr, "load made %d nodes (%d at the top), expected %d under one\n", nodes,
                     dialog.tree()->topLevelItemCount(), expected);
    return ms;
}

template<class F>
double best(F run)
{
    double result = std::numeric_limits<double>::max();
    for (int i = 0; i < 5; ++i)
        result = std::min(result, run());
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedDialogs dialogs;
    ScopedDialogs scope(dialogs);

    TestDatabase small(TestDatabase::freshUrl("sqlite"));
    small.company(1);
    fillTree(small, 1, 50'000);
    ModuleConnection smallModule(small);
    TestDatabase large(TestDatabase::freshUrl("sqlite"));
    large.company(1);
    fillTree(large, 1, 100'000);
    ModuleConnection largeModule(large);

    const double fetch50 = best([&] { return fetchMs(smallModule.connection(), 1, 50'000); });
    const double load50 = best([&] { return loadMs(smallModule.connection(), 1, 50'000); });
    const double load100 = best([&] { return loadMs(largeModule.connection(), 1, 100'000); });
    std::printf("fetch 50,000: %.1f ms; load 50,000: %.1f ms; load 100,000: %.1f ms\n", fetch50, load50,
                load100);
    std::printf("bench: tree_full_load_time ratio=%.2f target=2\n", load50 / fetch50);
    std::printf("bench: tree_load_growth ratio=%.2f target=2.2\n", load100 / load50);
    return 0;
}
