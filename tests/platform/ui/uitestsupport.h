#pragma once

#include "companybuilder.h"
#include "moduleconnection.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"

#include <QObject>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace quorva::test {

// A fresh database of one engine behind a real application server, the module's connection to it, and
// notes of the screen "FrmPrueba" (GN_NOTAS) to show in widgets:
//
//   RMT_NOTA  TEM_NOTA        DES_NOT1    ALE_NOTA TIP_ALER PRI_ALER FEC_ALER    LIT_NOTA
//   1         "Vacaciones"    "Revisar"   "S"      "G"      "0"      2026-03-15  "Primera línea…"
//   2         "Capacitación"  null        "N"      "U"      "9"      null        null
//   3         "Auditoría"     "Pendiente" "S"      "X"      "2"      2026-12-01  "Texto"
//
// Dialogs are scripted for the life of the fixture.
class NotesFixture
{
public:
    NotesFixture(const std::string &engine, const QString &testName);
    ~NotesFixture();

    TestDatabase &db() { return *m_db; }
    SDCOMConnection &connection() { return m_module->connection(); }
    ScriptedDialogs &dialogs() { return m_dialogs; }
    // The notes dataset (QryGnNotas, provider DtsPGnNotas), opened in number order, applying every post.
    SClientDataSet &notes() { return *m_notes; }
    // A server-backed dataset on `provider` running `statement`, opened.
    std::unique_ptr<SClientDataSet> open(const QString &name, const QString &provider,
                                         const QString &statement);
    // Puts the three notes back as the table above says and reopens notes().
    void reset();
    // The value of `column` of note `number` as the database holds it now.
    Variant stored(int number, const QString &column);

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ModuleConnection> m_module;
    std::unique_ptr<SClientDataSet> m_notes;
    ScriptedDialogs m_dialogs;
    ScopedDialogs m_scope{m_dialogs};
};

std::vector<std::string> engineList();

// Runs every Qt Test object `make(engine)` gives, once per engine of the project's list.
template<class Test>
int runOnEveryEngine(int argc, char **argv)
{
    int status = 0;
    for (const std::string &engine : engineList()) {
        Test test(engine);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

// The colour painted at the top-left inside corner of rect in a grab of widget (away from the text and
// the grid lines).
QColor paintedAt(QWidget *widget, const QRect &rect);

// Focuses w the way a click or Tab does, and waits until the application agrees.
void focus(QWidget *w);

} // namespace quorva::test
