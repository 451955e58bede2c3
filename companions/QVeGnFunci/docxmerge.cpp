/*
 * Fills the merge fields of a DOCX template, which is a zip of XML parts. A template goes through
 * readZip into named entries; the body, headers and footers among them are parsed, FieldWalker
 * swaps merge fields for runs made by valueRun, and packZip writes the entries back in their
 * order. merge repeats the body once per record, while mergeFields runs the same walk just to
 * collect names and drops the changed tree. starterTemplate builds a small template of the kind
 * the other two read. Broken input ends in an Exception.
 */
#include "docxmerge.h"

#include "platform/core/exception.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <zip.h>

namespace quorva::companions::docx {

namespace {

QString zipError(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// Matches word/document.xml and parts such as word/header1.xml or word/footer2.xml; other entries,
// word/styles.xml for one, pass through merge as they came.
bool isPart(const QString &name)
{
    static const QRegularExpression part(QStringLiteral("^word/(document|header\\d*|footer\\d*)\\.xml$"));
    return part.match(name).hasMatch();
}

// Takes the name from a field instruction: MERGEFIELD Nombre \* MERGEFORMAT gives Nombre, and a
// quoted "Nombre completo" keeps its space. Another kind of instruction, such as PAGE, gives an
// empty string, which callers read as a field to leave alone.
QString fieldOf(const QString &instruction)
{
    static const QRegularExpression merge(QStringLiteral("^\\s*MERGEFIELD\\s+(?:\"([^\"]*)\"|(\\S+))"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = merge.match(instruction);
    if (!m.hasMatch())
        return {};
    return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).trimmed();
}

QDomDocument parse(const QByteArray &xml, const QString &name)
{
    QDomDocument document;
    QString error;
    int line = 0;
    // This overload leaves namespace processing off, so tagName returns the prefixed name and
    // elements are found throughout by literals such as w:p.
    if (!document.setContent(xml, &error, &line))
        throw Exception(QStringLiteral("La plantilla no es un documento DOCX válido (%1, línea %2: %3)")
                            .arg(name)
                            .arg(line)
                            .arg(error));
    return document;
}

// Direct child elements in document order, all of them when tag is empty. The list is a snapshot,
// so callers can remove or move the elements while looping over it.
QList<QDomElement> children(const QDomElement &parent, const QString &tag = {})
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (tag.isEmpty() || e.tagName() == tag)
            list.append(e);
    }
    return list;
}

QList<QDomElement> descendants(const QDomElement &root, const QString &tag)
{
    QList<QDomElement> list;
    // The node list is live and shrinks when elements are replaced; copying it first keeps walk
    // from skipping fields.
    const QDomNodeList nodes = root.elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i)
        list.append(nodes.at(i).toElement());
    return list;
}

QString fieldCharType(const QDomElement &run)
{
    const QDomElement c = run.firstChildElement(QStringLiteral("w:fldChar"));
    return c.isNull() ? QString() : c.attribute(QStringLiteral("w:fldCharType"));
}

QString instructionOf(const QDomElement &run)
{
    QString text;
    for (const QDomElement &t : children(run, QStringLiteral("w:instrText")))
        text += t.text();
    return text;
}

// A run holding `value`, formatted as `format` (a w:rPr or null).
QDomElement valueRun(QDomDocument &document, const QDomElement &format, QString value)
{
    QDomElement run = document.createElement(QStringLiteral("w:r"));
    // w:rPr has to be the first child of a run, so the format goes in before the content; it is
    // cloned because appending the original would move it out of its old place.
    if (!format.isNull())
        run.appendChild(format.cloneNode(true));
    // XML 1.0 holds no control characters but tab, line feed and carriage return.
    value.remove(QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F\\x{FFFE}\\x{FFFF}]")));
    // Line ends are unified first so that a CRLF gives one break: "A\r\nB" becomes the text A, a
    // w:br and the text B.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString piece;
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        QDomElement t = document.createElement(QStringLiteral("w:t"));
        // Without this attribute a reader may drop spaces at the ends of the text, such as the one
        // after the colon in starterTemplate's labels.
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(document.createTextNode(piece));
        run.appendChild(t);
        piece.clear();
    };
    for (const QChar c : value) {
        if (c == u'\n' || c == u'\t') {
            flush();
            run.appendChild(
                document.createElement(c == u'\n' ? QStringLiteral("w:br") : QStringLiteral("w:tab")));
        } else {
            piece += c;
        }
    }
    flush();
    return run;
}

// Every merge field under `root`, simple and complex; `replace` gives the value of a field by name and
// records the names it does not know. Complex fields are followed run by run within their paragraph; a
// field inside a merge field's result goes with it.
class FieldWalker
{
public:
    using Lookup = std::function<QString(const QString &field)>;

    FieldWalker(QDomDocument &document, Lookup lookup)
        : m_document(document)
        , m_lookup(std::move(lookup))
    {}

    // Simple fields go first: their replacements are plain runs, which the paragraph pass then
    // treats like others, removing them if they lie inside a complex merge field.
    void walk(const QDomElement &root)
    {
        for (QDomElement simple : descendants(root, QStringLiteral("w:fldSimple"))) {
            const QString field = fieldOf(simple.attribute(QStringLiteral("w:instr")));
            if (field.isEmpty())
                continue;
            const QDomElement firstRun = simple.firstChildElement(QStringLiteral("w:r"));
            const QDomElement format = firstRun.firstChildElement(QStringLiteral("w:rPr"));
            QDomNode parent = simple.parentNode();
            parent.replaceChild(valueRun(m_document, format, m_lookup(field)), simple);
        }
        QList<QDomElement> paragraphs = descendants(root, QStringLiteral("w:p"));
        // elementsByTagName does not return the element it is called on, so a root that is itself
        // a paragraph is added by hand; merge passes such roots for body paragraphs.
        if (root.tagName() == QLatin1String("w:p"))
            paragraphs.prepend(root);
        for (const QDomElement &p : paragraphs)
            paragraph(p);
    }

private:
    void paragraph(QDomElement p)
    {
        // Runs directly in the paragraph or in its hyperlinks, smart tags and the like, in order.
        QList<QDomElement> runs;
        for (const QDomElement &child : children(p)) {
            if (child.tagName() == QLatin1String("w:r"))
                runs.append(child);
            else if (child.tagName() != QLatin1String("w:pPr"))
                runs.append(children(child, QStringLiteral("w:r")));
        }
        // depth counts open begin marks, so only the outermost field is acted on. With begin,
        // begin, end, end it goes 1, 2, 1, 0 and the replacement happens at the last end.
        int depth = 0;
        QList<QDomElement> fieldRuns;
        QString instruction;
        QDomElement format;
        bool result = false;
        bool shownFormat = false;
        for (const QDomElement &run : runs) {
            const QString type = fieldCharType(run);
            if (type == QLatin1String("begin")) {
                if (depth++ == 0) {
                    fieldRuns.clear();
                    instruction.clear();
                    // A fallback for fields with no shown text: the format of the begin run.
                    format = run.firstChildElement(QStringLiteral("w:rPr"));
                    result = false;
                }
            }
            if (depth == 0)
                continue;
            fieldRuns.append(run);
            // Only text at depth 1 before the separate mark belongs to the outer instruction; text
            // of nested fields and the shown result stay out of it.
            if (depth == 1 && !result && type.isEmpty())
                instruction += instructionOf(run);
            if (depth == 1 && type == QLatin1String("separate")) {
                result = true;
                shownFormat = false;
            } else if (depth == 1 && result && !shownFormat &&
                       !run.firstChildElement(QStringLiteral("w:t")).isNull()) {
                // The field's shown result carries the formatting the user gave it.
                format = run.firstChildElement(QStringLiteral("w:rPr"));
                shownFormat = true;
            }
            if (type == QLatin1String("end") && --depth == 0) {
                const QString field = fieldOf(instruction);
                if (field.isEmpty())
                    continue;
                QDomNode parent = fieldRuns.first().parentNode();
                // The value goes in before the old runs are removed, since the first of them marks
                // the position. Runs may have different parents, for instance when part of the
                // field lies in a hyperlink, so each is removed through its own.
                parent.insertBefore(valueRun(m_document, format, m_lookup(field)), fieldRuns.first());
                for (QDomElement r : fieldRuns)
                    r.parentNode().removeChild(r);
            }
        }
    }

    QDomDocument &m_document;
    Lookup m_lookup;
};

QByteArray serialise(const QDomDocument &document)
{
    // -1 writes no indentation or line breaks of its own, which keeps added whitespace out of the
    // document.
    return document.toByteArray(-1);
}

} // namespace

QList<QPair<QString, QByteArray>> readZip(const QByteArray &zip, const QString &what)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it still belongs to zip, which must stay alive
    // until the archive is discarded below.
    zip_source_t *source = zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &error);
    // A failed open leaves the source with the caller, who has to free it; a successful one hands
    // it to the archive.
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        const QString reason = zipError(&error);
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        throw Exception(QStringLiteral("%1 no es un documento DOCX: %2").arg(what, reason));
    }
    QList<QPair<QString, QByteArray>> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_file_t *file = zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0
                               ? zip_fopen_index(archive, zip_uint64_t(i), 0)
                               : nullptr;
        if (!file) {
            const QString reason = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            throw Exception(QStringLiteral("%1 no se puede leer: %2").arg(what, reason));
        }
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        if (read != zip_int64_t(stat.size)) {
            zip_discard(archive);
            throw Exception(QStringLiteral("%1 no se puede leer: la entrada %2 está incompleta")
                                .arg(what, QString::fromUtf8(stat.name)));
        }
        entries.append({QString::fromUtf8(stat.name), data});
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return entries;
}

QByteArray packZip(const QList<QPair<QString, QByteArray>> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The empty source is a buffer that libzip grows; ZIP_TRUNCATE starts a new archive in it in
    // place of reading one.
    zip_t *archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        const QString reason = zipError(&error);
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        throw Exception(QStringLiteral("No fue posible componer el documento: %1").arg(reason));
    }
    zip_error_fini(&error);
    // The buffer outlives the archive: closing writes the zip into it.
    zip_source_keep(source);
    // Valid only while the archive is open: discard drops the archive's reference to source and
    // the free drops the one kept above. Callers copy the error text first, as it belongs to the
    // archive. It throws, so nothing after a call runs.
    const auto fail = [&](const QString &reason) {
        zip_discard(archive);
        zip_source_free(source);
        throw Exception(QStringLiteral("No fue posible componer el documento: %1").arg(reason));
    };
    for (const auto &[name, data] : entries) {
        // The data stays alive until zip_close, which reads it.
        zip_source_t *entry = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        // The archive owns entry only once zip_file_add succeeds; until then it has to be freed
        // here.
        if (!entry || zip_file_add(archive, name.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8) < 0) {
            if (entry)
                zip_source_free(entry);
            fail(QString::fromUtf8(zip_strerror(archive)));
        }
    }
    if (zip_close(archive) != 0)
        fail(QString::fromUtf8(zip_strerror(archive)));
    QByteArray packed;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // zip_close has released the archive's reference, so from here on the kept one is the last,
    // and both the failure and the normal path free it.
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
        zip_source_free(source);
        throw Exception(QStringLiteral("No fue posible componer el documento"));
    }
    packed.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(source, packed.data(), stat.size);
    zip_source_close(source);
    zip_source_free(source);
    if (read != zip_int64_t(stat.size))
        throw Exception(QStringLiteral("No fue posible componer el documento"));
    return packed;
}

QStringList mergeFields(const QByteArray &docx)
{
    QStringList names;
    bool body = false;
    for (const auto &[name, data] : readZip(docx, QStringLiteral("La plantilla"))) {
        if (!isPart(name))
            continue;
        body = body || name == QLatin1String("word/document.xml");
        QDomDocument document = parse(data, name);
        // The lookup notes names and returns empty text; names equal but for case are kept once,
        // in the spelling met first, so Nombre and then NOMBRE give Nombre.
        FieldWalker walker(document, [&](const QString &field) {
            if (!names.contains(field, Qt::CaseInsensitive))
                names.append(field);
            return QString();
        });
        walker.walk(document.documentElement());
    }
    if (!body)
        throw Exception(QStringLiteral("La plantilla no es un documento DOCX: no tiene word/document.xml"));
    return names;
}

QByteArray merge(const QByteArray &docx, const QList<Record> &records)
{
    if (records.isEmpty())
        throw Exception(QStringLiteral("No hay registros para combinar."));
    QStringList unknown;
    const auto lookupIn = [&](const Record &record) {
        return [&unknown, &record](const QString &field) {
            // Record keys must be upper case, as the field name is upper-cased before the search.
            // An unknown name is recorded and blanked, and the error comes after the parts are
            // walked, so one message lists the missing names together.
            const auto it = record.constFind(field.toUpper());
            if (it == record.constEnd()) {
                if (!unknown.contains(field, Qt::CaseInsensitive))
                    unknown.append(field);
                return QString();
            }
            return *it;
        };
    };

    QList<QPair<QString, QByteArray>> entries = readZip(docx, QStringLiteral("La plantilla"));
    bool body = false;
    for (auto &[name, data] : entries) {
        if (!isPart(name))
            continue;
        QDomDocument document = parse(data, name);
        QDomElement root = document.documentElement();
        if (name != QLatin1String("word/document.xml")) {
            // A header or footer exists once for the whole result, so it takes its values from the
            // first record.
            FieldWalker(document, lookupIn(records.first())).walk(root);
            data = serialise(document);
            continue;
        }
        body = true;
        QDomElement bodyElement = root.firstChildElement(QStringLiteral("w:body"));
        if (bodyElement.isNull())
            throw Exception(QStringLiteral("La plantilla no es un documento DOCX: no tiene cuerpo"));
        QList<QDomElement> content = children(bodyElement);
        QDomElement sections;
        // The last w:sectPr holds the page settings of the final section and has to stay the last
        // child of the body, so it is set aside and the copies are inserted before it.
        if (!content.isEmpty() && content.last().tagName() == QLatin1String("w:sectPr"))
            sections = content.takeLast();
        QList<QDomNode> original;
        for (const QDomElement &e : content)
            original.append(e.cloneNode(true));
        for (QDomElement &e : content)
            bodyElement.removeChild(e);
        for (int r = 0; r < records.size(); ++r) {
            for (const QDomNode &node : original) {
                // Walking alters the tree, so each record starts from a fresh clone of the
                // untouched original.
                QDomElement copy = node.cloneNode(true).toElement();
                FieldWalker(document, lookupIn(records[r])).walk(copy);
                if (sections.isNull())
                    bodyElement.appendChild(copy);
                else
                    bodyElement.insertBefore(copy, sections);
            }
            // No break follows the last record, whose section is closed by the body's own
            // w:sectPr. Three records of a two-paragraph template give 6 paragraphs and 2 break
            // paragraphs.
            if (r + 1 < records.size()) {
                // The record's section ends here, with the template's page settings.
                QDomElement breakParagraph = document.createElement(QStringLiteral("w:p"));
                QDomElement properties = document.createElement(QStringLiteral("w:pPr"));
                properties.appendChild(sections.isNull() ? document.createElement(QStringLiteral("w:sectPr"))
                                                         : sections.cloneNode(true));
                breakParagraph.appendChild(properties);
                if (sections.isNull())
                    bodyElement.appendChild(breakParagraph);
                else
                    bodyElement.insertBefore(breakParagraph, sections);
            }
        }
        data = serialise(document);
    }
    if (!body)
        throw Exception(QStringLiteral("La plantilla no es un documento DOCX: no tiene word/document.xml"));
    if (!unknown.isEmpty())
        throw Exception(QStringLiteral("La plantilla nombra campos que la consulta no tiene: %1.")
                            .arg(unknown.join(QStringLiteral(", "))));
    return packZip(entries);
}

QByteArray starterTemplate(const QString &title, const QList<QPair<QString, QString>> &fields)
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"")));
    QDomElement root = document.createElement(QStringLiteral("w:document"));
    root.setAttribute(QStringLiteral("xmlns:w"),
                      QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"));
    document.appendChild(root);
    QDomElement body = document.createElement(QStringLiteral("w:body"));
    root.appendChild(body);
    const auto paragraph = [&](const QString &text, bool bold) {
        QDomElement p = document.createElement(QStringLiteral("w:p"));
        QDomElement format;
        if (bold) {
            format = document.createElement(QStringLiteral("w:rPr"));
            format.appendChild(document.createElement(QStringLiteral("w:b")));
        }
        p.appendChild(valueRun(document, format, text));
        body.appendChild(p);
        return p;
    };
    paragraph(title, true);
    for (const auto &[name, label] : fields) {
        QDomElement p = paragraph(label + QStringLiteral(": "), false);
        QDomElement simple = document.createElement(QStringLiteral("w:fldSimple"));
        // The instruction is what fieldOf reads back; the run inside, for example «NOMBRE», is the
        // placeholder shown until walk replaces the whole element.
        simple.setAttribute(QStringLiteral("w:instr"), QStringLiteral(" MERGEFIELD %1 ").arg(name));
        simple.appendChild(valueRun(document, {}, QStringLiteral("«%1»").arg(name)));
        p.appendChild(simple);
    }
    QDomElement section = document.createElement(QStringLiteral("w:sectPr"));
    QDomElement size = document.createElement(QStringLiteral("w:pgSz"));
    // Page sizes are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches.
    size.setAttribute(QStringLiteral("w:w"), QStringLiteral("12240"));
    size.setAttribute(QStringLiteral("w:h"), QStringLiteral("15840"));
    section.appendChild(size);
    // Goes in last, where merge looks for it.
    body.appendChild(section);

    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>";
    // The Target here, the PartName above and the entry name below must name the same part, or a
    // reader cannot find the body.
    const QByteArray relations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    const QList<QPair<QString, QByteArray>> entries = {
        {QStringLiteral("[Content_Types].xml"), types},
        {QStringLiteral("_rels/.rels"), relations},
        {QStringLiteral("word/document.xml"), serialise(document)}};
    return packZip(entries);
}

} // namespace quorva::companions::docx
