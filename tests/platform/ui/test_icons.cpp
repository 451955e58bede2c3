/*
 * Checks that each resource name leads to a picture, with an icon theme and without one. The first
 * test compares a fixed list of names with the table in icons, the second makes sure that chosen
 * icons really come from the theme, and the third takes the theme search paths away and looks at
 * the pixels of what is left. The search paths are state of the whole process, so the third test
 * saves them and puts them back.
 */
#include "platform/ui/icons.h"

#include <QApplication>
#include <QTest>

using namespace quorva;

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void everyResourceHasAThemeName();
    void resourcesComeFromTheIconTheme();
    void resourcesStillHaveAPictureWithoutAnyTheme();
};

void TestIcons::everyResourceHasAThemeName()
{
    // The list below is written out by hand, so a name dropped from the table is noticed; looping
    // over resourceNames() alone would miss it.
    const QStringList names = icons::resourceNames();
    for (const char *resource : {"QPFIELD",
                                 "Fecha",
                                 "NOTAS",
                                 "NOTASB",
                                 "QBE",
                                 "QNivel",
                                 "dbn_PRIMERO",
                                 "dbn_ANTERIOR",
                                 "dbn_PROXIMO",
                                 "dbn_ULTIMO",
                                 "dbn_INSERTAR",
                                 "dbn_BORRAR",
                                 "dbn_EDITAR",
                                 "dbn_APLICAR",
                                 "dbn_CANCELAR",
                                 "dbn_REFRESCAR",
                                 "dbn_APLICAR CAMBIOS",
                                 "dbn_CANCELAR CAMBIOS",
                                 "presentacion",
                                 "confprint",
                                 "printer",
                                 "cortar",
                                 "copiar",
                                 "pegar",
                                 "qbe",
                                 "lista",
                                 "excel",
                                 "TQAccessExport",
                                 "correo",
                                 "reportes",
                                 "graficas",
                                 "word",
                                 "sumatoria",
                                 "calculadora",
                                 "ayuda"}) {
        QVERIFY2(names.contains(QLatin1String(resource)), resource);
        QVERIFY2(!icons::themeNames(QLatin1String(resource)).isEmpty(), resource);
    }
    // Resource names are not case-sensitive; "QBE" and "qbe" are both used by the suite.
    QCOMPARE(icons::themeNames(QStringLiteral("fecha")), icons::themeNames(QStringLiteral("Fecha")));
    // An unknown name has no theme names, yet icon() still returns something that is not null, so
    // callers need no check of their own.
    QVERIFY(icons::themeNames(QStringLiteral("NoExiste")).isEmpty());
    QVERIFY(!icons::icon(QStringLiteral("NoExiste")).isNull());
}

void TestIcons::resourcesComeFromTheIconTheme()
{
    // The theme the build installs has every navigator glyph and the date button's.
    for (const QString &resource : icons::resourceNames()) {
        // Only these icons are promised by the installed theme; the others may fall back to
        // another picture and are left out.
        if (!resource.startsWith(QLatin1String("dbn_")) && resource != QLatin1String("Fecha"))
            continue;
        const QIcon icon = icons::icon(resource);
        // An icon loaded from a theme reports the name it was found under. Finding that name among
        // the resource's theme names proves where the picture came from.
        QVERIFY2(icons::themeNames(resource).contains(icon.name()), qPrintable(resource + " " + icon.name()));
        QVERIFY2(!icon.pixmap(16, 16).isNull(), qPrintable(resource));
    }
}

void TestIcons::resourcesStillHaveAPictureWithoutAnyTheme()
{
    icons::icon(QStringLiteral("Fecha")); // the table's one-time look for installed themes is done
    const QStringList paths = QIcon::themeSearchPaths();
    // With no path to search, theme lookups find nothing more, and icon() has to supply its own
    // picture for every name in the table.
    QIcon::setThemeSearchPaths({});
    for (const QString &resource : icons::resourceNames()) {
        const QIcon icon = icons::icon(resource);
        QVERIFY2(!icon.isNull(), qPrintable(resource));
        QVERIFY2(!icons::themeNames(resource).contains(icon.name()), qPrintable(resource)); // not the theme's
        const QImage image = icon.pixmap(16, 16).toImage();
        QVERIFY2(!image.isNull(), qPrintable(resource));
        // Not a blank square: some pixel is drawn.
        bool drawn = false;
        // Both loops stop at the first pixel that is not fully transparent. An image can be
        // non-null and still show nothing, which the check above would let through.
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY2(drawn, qPrintable(resource));
    }
    // Put back for whatever runs later in the same process.
    QIcon::setThemeSearchPaths(paths);
}

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
