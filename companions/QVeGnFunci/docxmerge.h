#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// DOCX files as the merge reads and writes them: a zip of XML parts, the body in word/document.xml and
// the headers and footers in word/header*.xml and word/footer*.xml.
namespace quorva::companions::docx {

// The entries of a zip, in their order; raises quorva::Exception naming `what` when it is no zip.
QList<QPair<QString, QByteArray>> readZip(const QByteArray &zip, const QString &what);
// The entries as a zip, in their order; raises quorva::Exception on failure.
QByteArray packZip(const QList<QPair<QString, QByteArray>> &entries);

// The names of the merge fields of a template, each once in order of first appearance. Raises when the
// file is no DOCX.
QStringList mergeFields(const QByteArray &docx);

// One record: the text of each field by its upper-case name.
using Record = QHash<QString, QString>;

// The template with each merge field replaced by its value as text (escaped as XML needs; line breaks
// and tabs become the document's own; characters XML cannot hold are dropped). With several records the
// body is repeated, one section per record, each section ending with the template's own section
// settings; headers and footers take the first record. Raises for a field no record has, naming them all.
QByteArray merge(const QByteArray &docx, const QList<Record> &records);

// A template with one line per field ("Label: «FIELD»"), for a user to start from.
QByteArray starterTemplate(const QString &title, const QList<QPair<QString, QString>> &fields);

} // namespace quorva::companions::docx
