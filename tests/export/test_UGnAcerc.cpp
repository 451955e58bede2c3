// The about window on the offscreen platform: the title rule, the stored texts, memory and free space.

#include "export/UGnAcerc.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quorva;

namespace {

// Checks the about window in two ways: through its static helpers, fed with known paths and
// numbers, and through the labels of a shown window. Texts are handed over with PGn_Acercade
// before the window is shown, while the memory and disk figures come from paths that a test may
// replace before that point. Real machine figures vary, so they are checked by range or by their
// ending. One temporary directory serves the tests that need a prepared file or a path that does
// not exist.
QString screenshotDir()
{
    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first and then runs titleRule once for each row it adds.
    void titleRule_data();
    void titleRule();
    void memoryFromTheKernelsFile();
    void showsTheStoredTextsAndTheWorkstation();
    void withoutAFileNameShowsTheProgramAndKeepsTheTitle();
    void unreadableDriveShowsANegativeValue();

private:
    // Removed with the test object. The names "falta" and "no/existe" are not created in it, so
    // they stand for unreadable paths.
    QTemporaryDir m_dir;
};

// The expected title is the text after the last dash, trimmed; a name without a dash is just
// trimmed.
void TestAboutWindow::titleRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("product - module") << "Quorva - Asignación de Jefaturas"
                                      << "Asignación de Jefaturas";
    QTest::newRow("several dashes: the last part") << "Quorva - Nómina - Jefaturas "
                                                   << "Jefaturas";
    QTest::newRow("no dash") << "  Asignación de Jefaturas "
                             << "Asignación de Jefaturas";
}

void TestAboutWindow::titleRule()
{
    QFETCH(QString, name);
    QTEST(TFrmGnAcerc::tituloDe(name), "title");
}

void TestAboutWindow::memoryFromTheKernelsFile()
{
    const QString path = m_dir.filePath(QStringLiteral("meminfo"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The load follows from MemAvailable, not MemFree: 4075989 is a quarter of 16303956, so 75 %
    // is in use, whereas MemFree would give about 94 %.
    file.write("MemTotal:       16303956 kB\nMemFree:         1000000 kB\nMemAvailable:    4075989 kB\n");
    // Closing flushes the buffered bytes, so that leerMemoria finds them when it opens the path.
    file.close();
    const TFrmGnAcerc::Memoria m = TFrmGnAcerc::leerMemoria(path);
    QCOMPARE(m.totalKb, 16303956);
    QCOMPARE(m.carga, 75);
    QCOMPARE(TFrmGnAcerc::textoMemoria(m.totalKb), QStringLiteral("16.303.956 KB"));
    QCOMPARE(TFrmGnAcerc::textoCarga(m.carga), QStringLiteral("75 %"));
    // 5 GB are 5120 MB; the extra 256 KB are a quarter of a MB and do not show.
    QCOMPARE(TFrmGnAcerc::textoLibre(5LL * 1024 * 1024 * 1024 + 256 * 1024),
             QStringLiteral("5.120 MB libres"));
    const TFrmGnAcerc::Memoria none = TFrmGnAcerc::leerMemoria(m_dir.filePath(QStringLiteral("falta")));
    // A missing file gives zeros for both figures and raises nothing.
    QCOMPARE(none.totalKb, 0);
    QCOMPARE(none.carga, 0);
    // The real workstation answers with figures.
    const TFrmGnAcerc::Memoria real = TFrmGnAcerc::leerMemoria(QStringLiteral("/proc/meminfo"));
    QVERIFY(real.totalKb > 0);
    QVERIFY(real.carga >= 0 && real.carga <= 100);
    QVERIFY(TFrmGnAcerc::espacioLibre(QDir::tempPath()) > 0);
}

void TestAboutWindow::showsTheStoredTextsAndTheWorkstation()
{
    TFrmGnAcerc w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Acerca de QUORVA HCM"));
    // The version and date pairs come server first, then client; the label checks below would
    // catch a swap.
    w.PGn_Acercade(QStringLiteral("Quorva - Asignación de Jefaturas"), QStringLiteral("QNmEasig"),
                   QStringLiteral("7.4.2"), QStringLiteral("2026-03-01"), QStringLiteral("7.4.1"),
                   QStringLiteral("2026-02-15"));
    w.show();
    // The label widths measured further down are meaningful once the window is laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.LblTitulo->text(), QStringLiteral("Asignación de Jefaturas"));
    QCOMPARE(w.LblNombreArchivo->text(), QStringLiteral("QNmEasig"));
    QCOMPARE(w.LblVersionServidor->text(), QStringLiteral("7.4.2"));
    QCOMPARE(w.LblFechaServidor->text(), QStringLiteral("2026-03-01"));
    QCOMPARE(w.LblVersionCliente->text(), QStringLiteral("7.4.1"));
    QCOMPARE(w.LblFechaCliente->text(), QStringLiteral("2026-02-15"));
    QVERIFY(w.LblMemoria->text().endsWith(QStringLiteral(" KB")));
    QVERIFY(w.LblCarga->text().endsWith(QStringLiteral(" %")));
    QVERIFY(w.LblLibre->text().endsWith(QStringLiteral(" MB libres")));
    // A minus sign would be the failure value -1, not a free space.
    QVERIFY(!w.LblLibre->text().startsWith(u'-'));
    // The current year must follow a hyphen and precede a blank, as the end of a range of years
    // does.
    QVERIFY(w.LblAviso->text().contains(QStringLiteral("-%1 ").arg(QDate::currentDate().year())));
    QVERIFY(!w.LblAdvertencia->text().isEmpty());

    const QString path = screenshotDir() + QStringLiteral("/TFrmGnAcerc.png");
    QVERIFY(w.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // A label narrower than its size hint cuts its text off. Labels that wrap are left out,
    // because they break into lines instead.
    for (QLabel *label : w.findChildren<QLabel *>())
        if (!label->wordWrap() && !label->text().isEmpty())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));

    QTest::mouseClick(w.BtnCerrar, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    // The close button ends the dialog as accepted, not as rejected.
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestAboutWindow::withoutAFileNameShowsTheProgramAndKeepsTheTitle()
{
    TFrmGnAcerc w;
    // With the file name empty, the module name in the first argument is ignored too: the product
    // title stays, and the program's own path appears in lower case.
    w.PGn_Acercade(QStringLiteral("Quorva - Asignación de Jefaturas"), QString(), {}, {}, {}, {});
    w.show();
    QCOMPARE(w.LblTitulo->text(), QStringLiteral("QUORVA HCM"));
    QCOMPARE(w.LblNombreArchivo->text(), QCoreApplication::applicationFilePath().toLower());
}

void TestAboutWindow::unreadableDriveShowsANegativeValue()
{
    TFrmGnAcerc w;
    // Both paths are set before show(), since the figures are read by the time it returns.
    w.drivePath = m_dir.filePath(QStringLiteral("no/existe"));
    w.memInfoPath = m_dir.filePath(QStringLiteral("falta"));
    w.show();
    // The failure value reaches the label as -1 and is not rounded to 0 MB, which would look like
    // a full disk.
    QCOMPARE(w.LblLibre->text(), QStringLiteral("-1 MB libres"));
    QCOMPARE(w.LblMemoria->text(), QStringLiteral("0 KB"));
    QCOMPARE(TFrmGnAcerc::espacioLibre(w.drivePath), -1);
}

QTEST_MAIN(TestAboutWindow)
#include "test_UGnAcerc.moc"
