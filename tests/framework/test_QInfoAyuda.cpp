// The field information links: activating captions, the filter condition of a record, the scrambled
// parameters of web entries, a program started from a caption and the program-update library.

#include "framework/QInfoAyuda.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/core/paths.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "qvesrlocal/qvesrlocal.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QUrl>

using namespace quorva;

namespace {

// Drives TQInfoAyuda from a small on-screen record and checks what each stage yields: the list of
// activated labels, the filter text for a label, the digit text of web parameters, and the process
// or address a click ends in. Screen ties a label to a field through its buddy edit, which is
// where the filter text comes from when a label has no keys. The tests share one home folder,
// which initTestCase empties and names in QUORVA_HOME; libraries linked into its lib folder stay
// there for later tests. The web entry test therefore needs to run while the parameters library is
// still absent.
QString testHome()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/infoayuda");
}

// The record on screen: an employee (number), a contract (text) and a small-integer kind.
struct Screen
{
    // The order of these members matters on destruction: the window goes first with its edits,
    // then the source they point to, then the record the source points to.
    MemoryDataSet record;
    DataSource source;
    QWidget window;
    QLabel *lblEmpleado = nullptr;
    QLabel *lblContrato = nullptr;
    QLabel *lblTipo = nullptr;

    // The three labelled field types each take their own path in the filter: text is quoted, a
    // float is written as a plain number, and an empty small integer can cancel the filter.
    // COD_EMPR has no label, since it is read as the record's company.
    Screen()
    {
        record.setObjectName(QStringLiteral("QryNmEasig"));
        record.addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        record.addField(QStringLiteral("COD_EMPL"), FieldType::Float);
        record.addField(QStringLiteral("NRO_CONT"), FieldType::String, 200);
        record.addField(QStringLiteral("TIP_CONT"), FieldType::SmallInt);
        record.createDataSet();
        source.setDataSet(&record);
        lblEmpleado = label("Label3", "Identificación", "COD_EMPL");
        lblContrato = label("Label2", "Nro. Contrato", "NRO_CONT");
        lblTipo = label("LblTipo", "Tipo", "TIP_CONT");
    }
    // The chain from caption to value is label, buddy, edit, data source and field name. The
    // window is parent of both widgets and deletes them. The caption goes through fromUtf8 because
    // it may hold accents, while the names are plain ASCII.
    QLabel *label(const char *name, const char *caption, const char *field)
    {
        auto *edit = new DbEdit(&window);
        edit->setDataSource(&source);
        edit->setDataField(QLatin1String(field));
        auto *l = new QLabel(QString::fromUtf8(caption), &window);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(edit);
        return l;
    }
    // Emptying the dataset first leaves exactly one record, so the posted one is also the current
    // one. A null Variant leaves its field null, which the condition rows rely on.
    void show(const Variant &company, const Variant &employee, const Variant &contract, const Variant &kind)
    {
        record.emptyDataSet();
        record.append();
        record.fieldByName(QStringLiteral("COD_EMPR"))->setValue(company);
        record.fieldByName(QStringLiteral("COD_EMPL"))->setValue(employee);
        record.fieldByName(QStringLiteral("NRO_CONT"))->setValue(contract);
        record.fieldByName(QStringLiteral("TIP_CONT"))->setValue(kind);
        record.post();
    }
};

// A program of the suite as a test sees it: writes its arguments, one a line, to a file.
QString writeProgram(const QString &folder, const QString &output)
{
    const QString path = folder + QStringLiteral("/qbiemple");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The script writes to a .tmp name and renames it when done. A test that waits for the output
    // to exist can then read it at once without finding half of the arguments.
    file.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' "
                       "'%1'\n")
            .arg(output)
            .toUtf8());
    file.close();
    // The execute permission is needed to start the script, and it is also what sets the "@exe"
    // program apart from the "@plain" one in the update library test.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// Receives what the desktop would open in its browser.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The desktop service calls this by its name, "open", so it must remain a slot of a Q_OBJECT
    // class with a single QUrl argument.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the rows
// for the slot of the same name, and init and cleanup run around each row.
class TestInfoAyuda : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void activatingLabels();
    void condition_data();
    void condition();
    void scramblingRoundTrips_data();
    void scramblingRoundTrips();
    void scramblingOffsetIsASetting();
    void updateLibraryChecksTheProgram_data();
    void updateLibraryChecksTheProgram();
    void commandLineStartsTheProgramWithTheConditionAsOneArgument();
    void webEntryTakesTheRecordsCompanyAndTheCondition();

private:
    // Declared before m_scope because the scope holds on to these dialogs: it must be gone before
    // they are.
    ScriptedDialogs m_dialogs;
    std::unique_ptr<ScopedDialogs> m_scope;
};

void TestInfoAyuda::initTestCase()
{
    // A folder left by an earlier run could still hold library links or a settings file, which
    // would change the missing-library and default-offset results. The lib folder must exist
    // before a link can be made in it.
    QDir(testHome()).removeRecursively();
    QDir().mkpath(testHome() + QStringLiteral("/lib"));
    qputenv("QUORVA_HOME", testHome().toLocal8Bit());
}

void TestInfoAyuda::init()
{
    // This runs before each data row too, so the messages a test compares are those of its own
    // row.
    m_dialogs.clear();
    m_scope = std::make_unique<ScopedDialogs>(m_dialogs);
}

void TestInfoAyuda::cleanup()
{
    m_scope.reset();
}

void TestInfoAyuda::activatingLabels()
{
    Screen s;
    TQInfoAyuda info;
    QObject notALabel;
    // As many paths as labels: every label is activated, other objects are skipped.
    Variant paths = Variant(
        VariantList{QStringLiteral("/p/qnmcontr"), QStringLiteral("/p/qbiemple"), QStringLiteral("x")});
    info.AsignarEventosMouseDown({s.lblContrato, s.lblEmpleado, &notALabel}, paths);
    // Three objects went in and two entries came out. The second entry keeps the second path, so
    // paths go with objects by position.
    QCOMPARE(info.FListaObjetosControls().size(), 2);
    QCOMPARE(info.FListaObjetosControls().at(1).Path, QStringLiteral("/p/qbiemple"));
    QCOMPARE(s.lblEmpleado->cursor().shape(), Qt::PointingHandCursor);
    // Enter and leave are sent straight to the label, so the colour change can be checked without
    // showing the window or moving the pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(s.lblEmpleado, &enter);
    QCOMPARE(s.lblEmpleado->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s.lblEmpleado, &leave);
    QCOMPARE(s.lblEmpleado->palette().color(QPalette::WindowText), QPalette().color(QPalette::WindowText));

    // A count that differs activates nothing, and the earlier entries are gone.
    info.AsignarEventosMouseDown({s.lblContrato, s.lblEmpleado},
                                 Variant(VariantList{QStringLiteral("/p/a")}));
    QVERIFY(info.FListaObjetosControls().isEmpty());
    QCOMPARE(s.lblEmpleado->cursor().shape(), Qt::ArrowCursor);

    // The library variant: pairs of path and parameters; a null path is skipped.
    info.AsignarEventosMouseDownDLL(
        {s.lblContrato, s.lblEmpleado}, 77,
        Variant(VariantList{Variant(VariantList{Variant::null(), QStringLiteral("x")}),
                            Variant(VariantList{QStringLiteral("QBiEmple"), QStringLiteral("P=1")})}));
    // The first pair has the null path, so the one entry left, at index 0, belongs to lblEmpleado.
    // The number 77 passed for the whole call is kept in the entry.
    QCOMPARE(info.FListaObjetosControls().size(), 1);
    QCOMPARE(info.FListaObjetosControls().at(0).Parametros, QStringLiteral("P=1"));
    QCOMPARE(info.FListaObjetosControls().at(0).HandleTareas, 77);

    // Fields and keys are joined by position, with a comma inside a pair and a semicolon between
    // pairs: cod_empl goes with COD_EMPL and nro_cont with NRO_CONT.
    info.CrearLlavesInformacion(QStringLiteral("cod_empl;nro_cont"), QStringLiteral("COD_EMPL;NRO_CONT;"),
                                s.lblEmpleado);
    // An empty field list adds no entry, so the lists still hold just the one for lblEmpleado.
    info.CrearLlavesInformacion(QString(), QStringLiteral("COD_EMPL"), s.lblContrato);
    QCOMPARE(info.ListaObjetosLLaves(), QStringList{QStringLiteral("cod_empl,COD_EMPL;nro_cont,NRO_CONT;")});
    QCOMPARE(info.LlaveLabel(0), s.lblEmpleado);
}

void TestInfoAyuda::condition_data()
{
    QTest::addColumn<QString>("campos"); // empty: the label has no keys
    QTest::addColumn<QString>("llaves");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<Variant>("employee");
    QTest::addColumn<Variant>("contract");
    QTest::addColumn<Variant>("kind");
    QTest::addColumn<QString>("condition");
    const Variant null = Variant::null();
    QTest::newRow("employee 1234 with a key pair")
        << QStringLiteral("cod_empl") << QStringLiteral("COD_EMPL") << QStringLiteral("Label3")
        << Variant(1234.0) << null << null << QStringLiteral(" AND cod_empl =  1234");
    // The label is Label3, whose edit shows COD_EMPL, yet the filter is on nro_cont: a key pair
    // takes precedence over the label's own field. The value is trimmed and its quote doubled, so
    // " C-1'2 " becomes 'C-1''2'.
    QTest::newRow("text key with a quote")
        << QStringLiteral("nro_cont") << QStringLiteral("NRO_CONT") << QStringLiteral("Label3") << null
        << Variant(QStringLiteral(" C-1'2 ")) << null
        << QStringLiteral(" AND  UPPER(nro_cont) = UPPER ('C-1''2')");
    // With keys, an empty value still gives a comparison: '0' without UPPER for text and 0 for a
    // number.
    QTest::newRow("two keys, empty text and number")
        << QStringLiteral("nro_cont;cod_empl") << QStringLiteral("NRO_CONT;COD_EMPL")
        << QStringLiteral("Label3") << null << null << null
        << QStringLiteral(" AND nro_cont = '0' AND cod_empl = 0");
    // One empty small-integer key drops the whole condition, even though cod_empl holds 1234 and
    // would give a filter by itself.
    QTest::newRow("empty small-integer key: no filter")
        << QStringLiteral("cod_empl;tip_cont") << QStringLiteral("COD_EMPL;TIP_CONT")
        << QStringLiteral("Label3") << Variant(1234.0) << null << null << QString();
    // Without keys the field comes from the label's buddy, and the text begins with AND directly,
    // without the leading space of the keyed form.
    QTest::newRow("no keys, text") << QString() << QString() << QStringLiteral("Label2") << null
                                   << Variant(QStringLiteral("o'neil ")) << null
                                   << QStringLiteral("AND UPPER(NRO_CONT) = UPPER('o''neil')");
    QTest::newRow("no keys, number") << QString() << QString() << QStringLiteral("Label3") << Variant(1234.0)
                                     << null << null << QStringLiteral("AND COD_EMPL = 1234");
    // An empty value without keys gives no filter at all, unlike the keyed rows above, which
    // compare with zero.
    QTest::newRow("no keys, empty") << QString() << QString() << QStringLiteral("Label3") << null << null
                                    << null << QString();
}

void TestInfoAyuda::condition()
{
    QFETCH(QString, campos);
    QFETCH(QString, llaves);
    QFETCH(QString, labelName);
    QFETCH(Variant, employee);
    QFETCH(Variant, contract);
    QFETCH(Variant, kind);
    QFETCH(QString, condition);
    Screen s;
    s.show(Variant(5), employee, contract, kind);
    auto *label = s.window.findChild<QLabel *>(labelName);
    TQInfoAyuda info;
    // Rows with an empty campos leave the label without keys, which sends CondicionFiltro down its
    // other path.
    if (!campos.isEmpty())
        info.CrearLlavesInformacion(campos, llaves, label);
    QCOMPARE(info.CondicionFiltro(label), condition);
}

void TestInfoAyuda::scramblingRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    // Every character of Latin-1, the set the suite's programs send, in one text.
    QString latin1;
    // Code 0 is left out. The top code, 255, gives 355 with the default offset of 100, so it still
    // fits in three digits.
    for (int c = 1; c <= 255; ++c)
        latin1 += QChar(c);
    QTest::newRow("every Latin-1 character") << latin1;
    // Odd and even lengths both matter because the text is split into odd and even places, and the
    // last character falls in a different half in each case.
    QTest::newRow("odd length") << QStringLiteral("USR&ANA&12AB");
    QTest::newRow("even length") << QStringLiteral("1&2&3AB&\"x\"");
    QTest::newRow("one") << QStringLiteral("Q");
    QTest::newRow("empty") << QString();
}

void TestInfoAyuda::scramblingRoundTrips()
{
    QFETCH(QString, text);
    const QString scrambled = TQInfoAyuda::Encriptar(text);
    // Each character takes exactly three digits. Decoding relies on that width, as there is no
    // separator between codes.
    QCOMPARE(scrambled.size(), text.size() * 3);
    for (QChar c : scrambled)
        QVERIFY(c.isDigit());
    QCOMPARE(TQInfoAyuda::Desencriptar(scrambled), text);
}

void TestInfoAyuda::scramblingOffsetIsASetting()
{
    // Odd places first, even ones from the end backwards, each code raised by the offset.
    QCOMPARE(TQInfoAyuda::DesplazamientoCifrado(), 100);
    // The odd places A and C give 65 + 100 = 165 and 67 + 100 = 167. The even places, read from
    // the end, are D and B, which give 168 and 166.
    QCOMPARE(TQInfoAyuda::Encriptar(QStringLiteral("ABCD")), QStringLiteral("165167168166"));
    const QString ini = Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\textos.ini"));
    {
        // The block ends the life of the settings object before the offset is read again.
        IniFile settings(ini);
        settings.writeInteger(QStringLiteral("InfoAyuda"), QStringLiteral("Desplazamiento"), 300);
    }
    // The same order as before with the offset from the file: 65 + 300 = 365 for A, and so on. The
    // offset is read anew, not kept from the earlier calls.
    QCOMPARE(TQInfoAyuda::Encriptar(QStringLiteral("ABCD")), QStringLiteral("365367368366"));
    QCOMPARE(TQInfoAyuda::Desencriptar(QStringLiteral("365367368366")), QStringLiteral("ABCD"));
    {
        // An offset that would give a code of four digits is not taken.
        IniFile settings(ini);
        settings.writeInteger(QStringLiteral("InfoAyuda"), QStringLiteral("Desplazamiento"), 900);
    }
    // With 900, the letter A would still give 965, but code 255 would give 1155. The offset is
    // judged for the whole character set, and the default of 100 is used instead.
    QCOMPARE(TQInfoAyuda::DesplazamientoCifrado(), 100);
    // While the file exists it decides the offset for any later call in this home folder.
    QFile::remove(ini);
}

void TestInfoAyuda::updateLibraryChecksTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("result");
    // Names with "@" stand for paths known only at run time, which the test fills in. The results
    // are 0 for a program that can be run, 1 for one not found and 2 for something found that is
    // not an executable file.
    QTest::newRow("executable") << QStringLiteral("@exe") << 0;
    QTest::newRow("not executable") << QStringLiteral("@plain") << 2;
    QTest::newRow("a folder") << QStringLiteral("@dir") << 2;
    QTest::newRow("missing") << QStringLiteral("@missing") << 1;
    QTest::newRow("on the search path") << QStringLiteral("sh") << 0;
    QTest::newRow("not on the search path") << QStringLiteral("no-such-program-here") << 1;
}

void TestInfoAyuda::updateLibraryChecksTheProgram()
{
    QFETCH(QString, program);
    QFETCH(int, result);
    // QFile::link does not replace an existing link, so the rows after the first simply use the
    // one already there.
    QFile::link(QStringLiteral(QVESRLOCAL_LIBRARY), testHome() + QStringLiteral("/lib/libqvesrlocal.so"));
    const QString dir = testHome() + QStringLiteral("/programs");
    QDir().mkpath(dir);
    writeProgram(dir, dir + QStringLiteral("/out"));
    QFile plain(dir + QStringLiteral("/plain"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    const QMap<QString, QString> paths{{QStringLiteral("@exe"), dir + QStringLiteral("/qbiemple")},
                                       {QStringLiteral("@plain"), dir + QStringLiteral("/plain")},
                                       {QStringLiteral("@dir"), dir},
                                       {QStringLiteral("@missing"), dir + QStringLiteral("/nada")}};
    // A name without an entry, such as "sh", is passed on unchanged, so the library has to look
    // for it on the search path.
    const QString path = paths.value(program, program);
    QString error;
    auto update =
        LibraryLoader::function<ActProgServFn>(QStringLiteral("qvesrlocal.dll"), "actprogserv", &error);
    QVERIFY2(update, qPrintable(error));
    // utf16() points into path itself and ends in a null, so path has to stay alive and unchanged
    // during the call.
    QCOMPARE(update(u"a", nullptr, reinterpret_cast<const char16_t *>(path.utf16())), result);
}

void TestInfoAyuda::commandLineStartsTheProgramWithTheConditionAsOneArgument()
{
    QFile::link(QStringLiteral(QVESRLOCAL_LIBRARY), testHome() + QStringLiteral("/lib/libqvesrlocal.so"));
    const QString dir = testHome() + QStringLiteral("/click");
    // A leftover "arguments" file would end the wait before the program had run, and a leftover
    // "hecho" would look like a command that ran.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString output = dir + QStringLiteral("/arguments");
    const QString program = writeProgram(dir, output);
    Screen s;
    // A value that a shell would take for a second command.
    s.show(Variant(1), Variant(1234.0),
           Variant(QStringLiteral("X'; touch ") + dir + QStringLiteral("/hecho; '")), Variant(3));
    TQInfoAyuda info;
    info.AsignarEventosMouseDown({s.lblContrato, s.lblEmpleado},
                                 Variant(VariantList{program + QStringLiteral(" QNMCONTR 12"),
                                                     program + QStringLiteral(" QBIEMPLE USR")}));
    // Just the employee label gets keys. The contract label goes by its buddy field, so the two
    // clicks cover both forms of the condition.
    info.CrearLlavesInformacion(QStringLiteral("cod_empl"), QStringLiteral("COD_EMPL"), s.lblEmpleado);
    s.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));

    QTest::mouseClick(s.lblEmpleado, Qt::LeftButton);
    // The program runs as a separate process, so the test has to wait for its output. The rename
    // in the script makes the file's existence enough to go on.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 10'000);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The script prints one argument a line, so three lines mean three arguments. The condition
    // keeps its spaces, including the leading one, so it was not split.
    QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("QBIEMPLE"), QStringLiteral("USR"),
                          QStringLiteral(" AND cod_empl =  1234")}));
    file.close();
    // Without this, the wait after the second click would end at once on the output of the first.
    QFile::remove(output);

    QTest::mouseClick(s.lblContrato, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 10'000);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList arguments =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(arguments.size(), 3);
    // Both quotes of the value are doubled, so X' becomes X'' and the last one, followed by the
    // closing quote, gives three in a row.
    QCOMPARE(arguments.at(2),
             QStringLiteral("AND UPPER(NRO_CONT) = UPPER('X''; touch %1/hecho; ''')").arg(dir));
    // The file would exist if a shell had run the touch inside the value.
    QVERIFY(!QFile::exists(dir + QStringLiteral("/hecho")));
    QVERIFY(m_dialogs.texts().isEmpty());

    // A program that is not there: the clerk is told.
    info.AsignarEventosMouseDown({s.lblEmpleado}, Variant(VariantList{dir + QStringLiteral("/nada A B")}));
    QTest::mouseClick(s.lblEmpleado, Qt::LeftButton);
    // The message names the program alone, without the arguments A and B that followed it in the
    // path.
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("No fue posible iniciar el programa: ") + dir +
                                            QStringLiteral("/nada")});
}

void TestInfoAyuda::webEntryTakesTheRecordsCompanyAndTheCondition()
{
    Browser browser;
    // Addresses with the http scheme now go to browser.open, so the click can be checked without
    // starting a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    Screen s;
    s.show(Variant(5), Variant(1234.0), Variant::null(), Variant(1));
    // What follows this head in the address is the scrambled text alone, so cutting at head.size()
    // later gives exactly what Desencriptar needs.
    const QString head = QStringLiteral("http://127.0.0.1:8212/QBiEmple/Default.aspx?Q=");
    TQInfoAyuda info;
    info.AsignarEventosMouseDown(
        {s.lblEmpleado},
        Variant(VariantList{head + TQInfoAyuda::Encriptar(QStringLiteral("ANA&QBIEMPLE&12AB&N"))}));
    info.CrearLlavesInformacion(QStringLiteral("cod_empl"), QStringLiteral("COD_EMPL"), s.lblEmpleado);
    s.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));

    // Without the parameters library the link stops with its message.
    QTest::mouseClick(s.lblEmpleado, Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral(
                                    "No ha sido posible encontrar la librería de parámetros Quorva Vesper: "
                                    "QVeParams.dll\rVerifique con el administrador del sistema por favor.")});
    QVERIFY(browser.opened.isEmpty());

    QFile::link(QStringLiteral(QVEPARAMS_LIBRARY), testHome() + QStringLiteral("/lib/libQVeParams.so"));
    // The second click succeeds in the same process, so the failed search for the library is not
    // remembered. Clearing the messages keeps the first click's text out of the way.
    m_dialogs.clear();
    QTest::mouseClick(s.lblEmpleado, Qt::LeftButton);
    QCOMPARE(browser.opened.size(), 1);
    const QString address = browser.opened.at(0).toString();
    QVERIFY2(address.startsWith(head), qPrintable(address));
    // The company in "12AB" is replaced by the record's COD_EMPR, giving "5AB" with the letters
    // kept. The condition is added as one more "&" part, between double quotes.
    QCOMPARE(TQInfoAyuda::Desencriptar(address.mid(head.size())),
             QStringLiteral("ANA&QBIEMPLE&5AB&N&\" AND cod_empl =  1234\""));
    // Reads back from the library what the click left there. The function is fetched by the same
    // library name that the message above gives.
    auto get = LibraryLoader::function<const char16_t *(*)()>(QStringLiteral("QVeParams.dll"), "GetParams");
    QVERIFY(!QString::fromUtf16(get()).isEmpty());
    // The handler refers to a local object, so it has to be removed before browser goes out of
    // scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

QTEST_MAIN(TestInfoAyuda)

#include "test_QInfoAyuda.moc"
