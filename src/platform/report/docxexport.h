#pragma once

#include "platform/report/reportengine.h"

#include <QByteArray>
#include <QString>

namespace quorva::report {

// Writes a prepared report as a Word document (Office Open XML in a zip, written with libzip) that word
// processors open and edit: one table per band, whose rows are the band's lines of objects and whose
// cells sit where the objects sit (column edges at the objects' left and right edges, fixed widths and
// row heights taken from the layout), so the texts keep their places, fonts and alignment. Lines become
// cell borders, pictures PNG images in their cells (each image stored once), pages end with a page break.
// A document is read in the order of the bands, their rows top to bottom and their cells left to right.
//
// The file appears whole or not at all: the zip is written beside `path` and renamed over it at the end.
// Throws quorva::Exception with the reason when it cannot be written.
void exportDocx(const PreparedReport &report, const QString &path);

// The main part (word/document.xml) of the document exportDocx writes; images are named by their
// relationship ids rId100, rId101 … in the order they first appear.
QByteArray docxDocumentXml(const PreparedReport &report, QList<QImage> *images = nullptr);

} // namespace quorva::report
