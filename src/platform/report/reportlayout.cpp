/*
 * Turns the JSON text of a report layout into a ReportLayout value, throwing at the first mistake
 * it detects. fromFile hands the bytes to fromJson, which reads paper and margins, then the
 * styles, then the bands with their objects. Styles come before bands because readObject looks
 * them up by name and copies their settings into the object, so the result holds no styles. The
 * source name and a description of the place are passed down to the helpers so that the message
 * can say where the mistake is.
 */
#include "platform/report/reportlayout.h"

#include "platform/core/exception.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The file's grammar, by example:
//
//   { "title": "…",
//     "paper": { "width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10] },   // mm: left top right
//     bottom "styles": { "label": { "font": "Arial", "size": 13, "bold": true } }, "bands": [
//       { "band": "pageHeader" | "masterData" | "pageFooter", "name": "…", "height": 105.8,
//         "top": 907.1, "stretch": true, "dataset": "QryNmEasig",
//         "objects": [
//           { "type": "text", "name": "…", "left": 0, "top": 5.8, "width": 110, "height": 18,
//             "style": "label", "font": "Arial", "size": 12, "bold": false,
//             "align": "left" | "center" | "right", "wrap": true, "stretch": true, "format": "%2.2n",
//             "text": "Fecha: [DATE]" },
//           { "type": "line", "left": 0, "top": 100, "width": 740, "height": 0, "pen": 1 },
//           { "type": "picture", "left": 0, "top": 0, "width": 151, "height": 94,
//             "field": "QryEmpresa.BMP_REPO", "center": true } ] } ] }
//
// A style names font settings that objects share; an object's own "font", "size" and "bold" win over
// its style's. Objects are listed in reading order (the order in which they are drawn and exported).

namespace quorva::report {

namespace {

// Holds font settings while a layout is being read. Its initial values also serve an object that
// names no style, which gets Arial at 12 units, not bold, unless it says otherwise.
struct Style
{
    QString font = QStringLiteral("Arial");
    double size = 12;
    bool bold = false;
};

[[noreturn]] void fail(const QString &source, const QString &what)
{
    throw Exception(QStringLiteral("Diseño de reporte %1: %2").arg(source, what));
}

// Tells a missing key from a wrong one: a missing key gives the fallback, or an error when
// required, while a key that is present must hold a JSON number. So "size": "12" and "size": null
// are both refused rather than replaced by the fallback.
double number(const QJsonObject &o, const char *key, const QString &source, const QString &where,
              bool required, double fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        if (required)
            fail(source, QStringLiteral("falta \"%1\" en %2").arg(QLatin1String(key), where));
        return fallback;
    }
    if (!v.isDouble())
        fail(source, QStringLiteral("\"%1\" de %2 no es un número").arg(QLatin1String(key), where));
    return v.toDouble();
}

// Reads the kind first, since it decides which sizes are required. An unknown word, such as an
// align of "middle", is refused, while keys read with toString or toBool take their default when
// they are missing or of another JSON type.
ReportObject readObject(const QJsonObject &o, const QMap<QString, Style> &styles, const QString &source,
                        const QString &where)
{
    ReportObject object;
    const QString type = o.value(QLatin1String("type")).toString(QStringLiteral("text"));
    if (type == QLatin1String("text"))
        object.kind = ObjectKind::Text;
    else if (type == QLatin1String("line"))
        object.kind = ObjectKind::Line;
    else if (type == QLatin1String("picture"))
        object.kind = ObjectKind::Picture;
    else
        fail(source, QStringLiteral("tipo de objeto desconocido \"%1\" en %2").arg(type, where));
    object.name = o.value(QLatin1String("name")).toString();
    object.left = number(o, "left", source, where, true);
    object.top = number(o, "top", source, where, true);
    // A line may leave out either size: without a height it runs horizontally, without a width
    // vertically. Text and picture boxes need both.
    object.width = number(o, "width", source, where, object.kind != ObjectKind::Line);
    object.height = number(o, "height", source, where, object.kind != ObjectKind::Line);
    Style style;
    if (o.contains(QLatin1String("style"))) {
        const QString name = o.value(QLatin1String("style")).toString();
        if (!styles.contains(name))
            fail(source, QStringLiteral("estilo desconocido \"%1\" en %2").arg(name, where));
        style = styles.value(name);
    }
    // The style's values are the fallbacks, so each setting is overridden on its own. With a style
    // of size 13 and bold, an object that gives only size 12 ends at 12 and still bold.
    object.fontFamily = o.value(QLatin1String("font")).toString(style.font);
    object.fontSize = number(o, "size", source, where, false, style.size);
    object.bold = o.value(QLatin1String("bold")).toBool(style.bold);
    const QString align = o.value(QLatin1String("align")).toString(QStringLiteral("left"));
    if (align == QLatin1String("left"))
        object.align = TextAlign::Left;
    else if (align == QLatin1String("center"))
        object.align = TextAlign::Center;
    else if (align == QLatin1String("right"))
        object.align = TextAlign::Right;
    else
        fail(source, QStringLiteral("alineación desconocida \"%1\" en %2").arg(align, where));
    object.wordWrap = o.value(QLatin1String("wrap")).toBool(false);
    object.stretch = o.value(QLatin1String("stretch")).toBool(false);
    object.format = o.value(QLatin1String("format")).toString();
    object.text = o.value(QLatin1String("text")).toString();
    object.field = o.value(QLatin1String("field")).toString();
    object.center = o.value(QLatin1String("center")).toBool(true);
    object.penWidth = number(o, "pen", source, where, false, 1);
    if (object.kind == ObjectKind::Picture && !object.field.contains(QLatin1Char('.')))
        fail(source, QStringLiteral("la imagen de %1 debe nombrar \"Dataset.CAMPO\"").arg(where));
    return object;
}

} // namespace

// Returns a pointer into bands, so it is valid only until that list changes or the layout goes
// away; null means the layout has no such band. The first match is enough for a layout built by
// fromJson, which refuses a second band of the same kind.
const ReportBand *ReportLayout::band(BandKind kind) const
{
    for (const ReportBand &b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportLayout ReportLayout::fromJson(const QByteArray &json, const QString &source)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        fail(
            source,
            QStringLiteral("JSON inválido en la posición %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        fail(source, QStringLiteral("se esperaba un objeto"));
    const QJsonObject root = doc.object();
    ReportLayout layout;
    layout.title = root.value(QLatin1String("title")).toString();
    const QJsonObject paper = root.value(QLatin1String("paper")).toObject();
    layout.paperWidth = number(paper, "width", source, QStringLiteral("paper"), false, layout.paperWidth);
    layout.paperHeight = number(paper, "height", source, QStringLiteral("paper"), false, layout.paperHeight);
    const QJsonArray margins = paper.value(QLatin1String("margins")).toArray();
    // Missing or empty margins keep the default of 10 mm on each side. Otherwise all four are
    // needed, as they are told apart by position alone.
    if (!margins.isEmpty()) {
        if (margins.size() != 4)
            fail(source,
                 QStringLiteral("\"margins\" lleva cuatro números: izquierda, arriba, derecha, abajo"));
        layout.marginLeft = margins.at(0).toDouble();
        layout.marginTop = margins.at(1).toDouble();
        layout.marginRight = margins.at(2).toDouble();
        layout.marginBottom = margins.at(3).toDouble();
    }
    QMap<QString, Style> styles;
    const QJsonObject styleObjects = root.value(QLatin1String("styles")).toObject();
    for (auto it = styleObjects.begin(); it != styleObjects.end(); ++it) {
        const QJsonObject s = it.value().toObject();
        // A fresh Style on each turn: what a style leaves out comes from the defaults, not from
        // the style read before it.
        Style style;
        style.font = s.value(QLatin1String("font")).toString(style.font);
        style.size = number(s, "size", source, QStringLiteral("style ") + it.key(), false, style.size);
        style.bold = s.value(QLatin1String("bold")).toBool(false);
        styles.insert(it.key(), style);
    }
    const QJsonArray bands = root.value(QLatin1String("bands")).toArray();
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const QJsonObject b = bands.at(i).toObject();
        ReportBand band;
        band.name = b.value(QLatin1String("name")).toString(QStringLiteral("band %1").arg(i + 1));
        const QString kind = b.value(QLatin1String("band")).toString();
        if (kind == QLatin1String("pageHeader"))
            band.kind = BandKind::PageHeader;
        else if (kind == QLatin1String("masterData"))
            band.kind = BandKind::MasterData;
        else if (kind == QLatin1String("pageFooter"))
            band.kind = BandKind::PageFooter;
        else
            fail(source, QStringLiteral("tipo de banda desconocido \"%1\" en %2").arg(kind, band.name));
        // The new band is not in the list yet, so a match here is an earlier band of the same
        // kind. This limits a layout to one band of each kind.
        if (layout.band(band.kind))
            fail(source, QStringLiteral("la banda %1 está repetida").arg(kind));
        band.height = number(b, "height", source, band.name, true);
        // -1 marks a top that was not given; 0 is a real position, at the start of the printable
        // area.
        band.top = number(b, "top", source, band.name, false, -1);
        band.stretch = b.value(QLatin1String("stretch")).toBool(false);
        band.dataSet = b.value(QLatin1String("dataset")).toString();
        if (band.kind == BandKind::MasterData && band.dataSet.isEmpty())
            fail(source, QStringLiteral("la banda %1 no nombra su \"dataset\"").arg(band.name));
        const QJsonArray objects = b.value(QLatin1String("objects")).toArray();
        for (qsizetype j = 0; j < objects.size(); ++j) {
            const QJsonObject o = objects.at(j).toObject();
            // Describes the object for the messages by its place and, when it has one, its name:
            // the third object of a band "Detalle", named "Total", gives "Detalle, objeto 3
            // (Total)".
            const QString where =
                QStringLiteral("%1, objeto %2%3")
                    .arg(band.name)
                    .arg(j + 1)
                    .arg(o.contains(QLatin1String("name"))
                             ? QStringLiteral(" (%1)").arg(o.value(QLatin1String("name")).toString())
                             : QString());
            band.objects << readObject(o, styles, source, where);
        }
        layout.bands << band;
    }
    return layout;
}

// The path doubles as the source, so mistakes found in the text are reported under the file's
// path.
ReportLayout ReportLayout::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("no se pudo abrir: %1").arg(file.errorString()));
    return fromJson(file.readAll(), path);
}

} // namespace quorva::report
