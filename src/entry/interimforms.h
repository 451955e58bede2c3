#pragma once

#include "assignment/UNmEasig.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

namespace quorva {

// The module's report data module as a plain object with its suite class name and object name, so that
// loading, embedding and unloading work end to end before the report unit (DReporte) exists; that unit
// replaces it. Until then the screen's print entry points reach it and are told that the report cannot
// be produced yet.
class TDtmReporte : public QObject, public INmEasigReport
{
    Q_OBJECT
public:
    explicit TDtmReporte(QObject *owner);
    void previewAssignments(int company) override;
    void printAssignments(int company) override;
};

} // namespace quorva
