#pragma once

#include "assignment/UNmEasig.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

namespace quorva {

// The module's report data module and lookup dialog as plain objects with their suite class names, object
// names and captions, so that loading, embedding, resizing and unloading work end to end before the units
// that give them their content exist (DReporte, the lookup dialog). Those units replace the classes of
// this file one by one; the entry code only relies on what is declared here.

// The report data module. Until the report unit exists, the screen's print entry points reach it and are
// told that the report cannot be produced yet.
class TDtmReporte : public QObject, public INmEasigReport
{
    Q_OBJECT
public:
    explicit TDtmReporte(QObject *owner);
    void previewAssignments(int company) override;
    void printAssignments(int company) override;
};

// The lookup capture dialog, created once at load and reused by every lookup button.
class TCaptura : public QDialog
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
};

} // namespace quorva
