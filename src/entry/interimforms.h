#pragma once

#include "framework/Ugnnorma.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

namespace quorva {

// The module's assignment screen and lookup dialog as plain objects with their suite class names, object
// names and captions, so that loading, embedding, resizing and unloading work end to end before the units
// that give them their content exist (UNmEasig, the lookup dialog). Those units replace the classes of
// this file one by one; the entry code only relies on what is declared here.

// The assignment screen: for now the master form over a plain dataset of the assignments (NM_EASIG),
// so the module logs in, chooses the company and lists assignments.
class TFrmNmEasig : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmEasig(QWidget *parent = nullptr);

    SClientDataSet *QryNmEasig = nullptr;
};

// The lookup capture dialog, created once at load and reused by every lookup button.
class TCaptura : public QDialog
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
};

} // namespace quorva
