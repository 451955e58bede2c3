/*
 * Gives widget tests a real database behind a module connection, with a few notes in it, plus
 * helpers that sample a painted colour and move the focus. The constructor builds database,
 * connection and dataset in that order, then lets reset() fill the table and open the dataset; the
 * destructor unwinds the chain. Tests drive widgets through the dataset and check the outcome with
 * stored(), which asks the database directly. Calling reset() between tests lets one fixture serve
 * many.
 */
#include "uitestsupport.h"

#include "appservertestsupport.h"
#include "platform/data/field.h"

#include <QApplication>
#include <QWidget>

namespace quorva::test {

std::vector<std::string> engineList()
{
    return testEngines();
}

NotesFixture::NotesFixture(const std::string &engine, const QString &testName)
{
    m_db = std::make_unique<TestDatabase>(freshDatabaseUrl(
        engine, testName + QLatin1Char('_') + QString::fromStdString(engine), Schema::Migrated));
    m_db->company(1);
    m_module = std::make_unique<ModuleConnection>(*m_db);
    m_notes = std::make_unique<SClientDataSet>();
    m_notes->setObjectName(QStringLiteral("QryGnNotas"));
    m_notes->setProviderName(QStringLiteral("DtsPGnNotas"));
    m_notes->setRemoteServer(&m_module->connection());
    m_notes->setCommandText(
        QStringLiteral("SELECT * FROM GN_NOTAS WHERE FOR_NOTA = 'FrmPrueba' ORDER BY RMT_NOTA"));
    // The dataset has only its settings so far; this first reset() inserts the rows and opens it.
    reset();
}

NotesFixture::~NotesFixture()
{
    // The dataset holds a pointer to the connection, and the connection was built on the database,
    // so they go in that order. Doing it by hand lets the URL be released after the database
    // object is gone.
    m_notes.reset();
    m_module.reset();
    const QString url = m_db->url();
    m_db.reset();
    releaseDatabaseUrl(url);
}

void NotesFixture::reset()
{
    // Closed before the rows change, so that open() below fetches the new ones.
    m_notes->close();
    m_db->exec(QStringLiteral("DELETE FROM GN_NOTAS"));
    struct Note
    {
        int number;
        const char *subject;
        Variant line1;
        const char *alert;
        const char *kind;
        const char *priority;
        Variant date;
        Variant text;
    };
    const Note notes[] = {
        {1, "Vacaciones", QStringLiteral("Revisar"), "S", "G", "0", DateTime::encodeDate(2026, 3, 15),
         QStringLiteral("Primera línea\nSegunda línea")},
        {2, "Capacitación", Variant::null(), "N", "U", "9", Variant::null(), Variant::null()},
        {3, "Auditoría", QStringLiteral("Pendiente"), "S", "X", "2", DateTime::encodeDate(2026, 12, 1),
         QStringLiteral("Texto")},
    };
    for (const Note &n : notes) {
        m_db->insert(QStringLiteral("GN_NOTAS"),
                     {{QStringLiteral("FOR_NOTA"), QStringLiteral("FrmPrueba")},
                      {QStringLiteral("RMT_NOTA"), n.number},
                      {QStringLiteral("TEM_NOTA"), QString::fromUtf8(n.subject)},
                      {QStringLiteral("DES_NOT1"), n.line1},
                      {QStringLiteral("ALE_NOTA"), QString::fromLatin1(n.alert)},
                      {QStringLiteral("TIP_ALER"), QString::fromLatin1(n.kind)},
                      {QStringLiteral("PRI_ALER"), QString::fromLatin1(n.priority)},
                      {QStringLiteral("FEC_ALER"), n.date},
                      {QStringLiteral("LIT_NOTA"), n.text},
                      {QStringLiteral("USU_NOTA"), QStringLiteral("ANA")}});
    }
    m_notes->open();
    // Fields survive a reopen with what a test gave them; every test starts from plain fields.
    for (Field *f : m_notes->fields()) {
        f->setOnValidate({});
        f->setReadOnly(false);
        f->setDisplayFormat(QString());
        f->setEditMask(QString());
    }
    m_notes->setReadOnly(false);
    m_dialogs.clear();
}

// The result works over the fixture's connection, so it must be destroyed before the fixture.
std::unique_ptr<SClientDataSet> NotesFixture::open(const QString &name, const QString &provider,
                                                   const QString &statement)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->setObjectName(name);
    ds->setProviderName(provider);
    ds->setRemoteServer(&m_module->connection());
    ds->setCommandText(statement);
    ds->open();
    return ds;
}

Variant NotesFixture::stored(int number, const QString &column)
{
    // A column name cannot be a bound parameter, so it is pasted into the text; pass fixed names.
    return m_db->scalar(
        QStringLiteral("SELECT %1 FROM GN_NOTAS WHERE FOR_NOTA = 'FrmPrueba' AND RMT_NOTA = :N").arg(column),
        {number});
}

QColor paintedAt(QWidget *widget, const QRect &rect)
{
    const QImage image = widget->grab().toImage();
    // The rectangle is in the widget's own coordinates: one starting at (10, 20) is sampled at
    // (13, 23), so it must be wider and higher than 3 pixels.
    return image.pixelColor(rect.left() + 3, rect.top() + 3);
}

void focus(QWidget *w)
{
    w->activateWindow();
    w->setFocus(Qt::TabFocusReason);
    // Keeps the event loop running while it waits, because activation arrives as events.
    QTRY_VERIFY(w->hasFocus());
}

} // namespace quorva::test
