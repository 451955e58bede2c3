#pragma once

#include <QDialog>
#include <QObject>
#include <QWidget>

#include <optional>

namespace quorva {

// The module's data modules and windows as plain objects with their suite class names, object names and
// captions, so that loading, embedding, resizing and unloading work end to end before the units that
// give them their content exist (DNmEasig, DReporte, Ugnnorma, UNmEasig, the lookup dialog). Those units
// replace the classes of this file one by one; the entry code only relies on what is declared here.

class TDtmReporte : public QObject
{
    Q_OBJECT
public:
    explicit TDtmReporte(QObject *owner);
};

// The suite's master form: a borderless window that fills its parent when embedded.
class TfrmFormaMaestro : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);

    // The maximum-height (and for CambiarTamano the maximum-width, ancho − 2) constraint from the
    // host's available size.
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);

protected:
    // The workflow case panel's height while the form shows one.
    virtual std::optional<int> workflowPanelHeight() const { return std::nullopt; }
};

// The assignment screen.
class TFrmNmEasig : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmEasig(QWidget *parent = nullptr);
};

// The lookup capture dialog, created once at load and reused by every lookup button.
class TCaptura : public QDialog
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
};

} // namespace quorva
