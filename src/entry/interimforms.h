#pragma once

#include "framework/Ugnnorma.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

namespace quorva {

// The module's report data module and assignment screen as plain objects with their suite
// class names, object names and captions, so that loading, embedding, resizing and unloading work end to
// end before the units that give them their content exist (DReporte, UNmEasig). Those
// units replace the classes of this file one by one; the entry code only relies on what is declared here.

class TDtmReporte : public QObject
{
    Q_OBJECT
public:
    explicit TDtmReporte(QObject *owner);
};

// The assignment screen: for now the master form over a plain dataset of the assignments (NM_EASIG),
// so the module logs in, chooses the company and lists assignments.
class TFrmNmEasig : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmEasig(QWidget *parent = nullptr);

    SClientDataSet *QryNmEasig = nullptr;
};

} // namespace quorva
