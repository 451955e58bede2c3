#pragma once

#include "platform/core/variant.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;

namespace quorva {

class CompanionLibrary;
class DataSet;
class Field;

// One activated caption: the label (its buddy is the data-aware edit whose field gives the value), the
// program entry (a command line "program arg1 arg2 …" or a web address with "Q=<scrambled parameters>"),
// the extra parameters and window handle of the library variant (such entries launch nothing).
struct TInfoAyudaControls
{
    QPointer<QLabel> ObjetoLabel;
    QString Path;
    QString Parametros;
    qint32 HandleTareas = 0;
};

// Turns the captions of a window's data fields into links to the suite program that maintains the data
// shown: a click starts the entry's program (first brought up to date by the program-update library
// qvesrlocal) with the record's condition as one argument, or opens the web address, with the
// condition and the record's company put into its scrambled parameters, in the desktop's browser.
//
// Programs are started with an argument list, never through a shell, so a value on screen is always
// one argument and never part of a command.
class TQInfoAyuda : public QObject
{
    Q_OBJECT

public:
    explicit TQInfoAyuda(QObject *parent = nullptr);
    ~TQInfoAyuda() override;

    // Removes every entry (the labels lose their link behaviour), then, when labels and paths (a variant
    // array, one text per label) are as many, creates an entry for each element that is a label and
    // activates them; otherwise nothing is activated.
    void AsignarEventosMouseDown(const QList<QObject *> &labels, const Variant &paths);
    // The library variant: per label a two-element array (path, parameters); null paths are skipped and
    // errors of an element are ignored.
    void AsignarEventosMouseDownDLL(const QList<QObject *> &labels, qint32 pHandleTareas,
                                    const Variant &pairs);
    // Every entry's label: pointing-hand cursor, blue while the mouse is over it, and the click.
    void AsignarEventosMouseControls();
    // Pairs the ";"-separated columns with the ";"-separated field names into "col,field;…" and keeps
    // it for the label; the label's condition then comes from those keys. Empty lists add nothing.
    void CrearLlavesInformacion(const QString &pStringCampos, const QString &pStringLlaves, QLabel *PLblInfo);
    // Creates one entry.
    void GenerarInfoLabels(QLabel *pLabel, const QString &pPath, qint32 pHandleTareas,
                           const QString &pParametros);

    const QList<TInfoAyudaControls> &FListaObjetosControls() const { return m_controls; }
    // One line per label with keys ("col,field;col,field;"), the label as its object.
    const QStringList &ListaObjetosLLaves() const { return m_llaves; }
    QLabel *LlaveLabel(int index) const { return m_llaveLabels.value(index); }

    // The filter condition of a label for the record on screen (see the class's rules in the .cpp).
    QString CondicionFiltro(QLabel *label) const;
    // What a click on the label runs, entry by entry.
    void ClickLabel(QLabel *label);

    // The scrambled form of a parameter text, and back. The offset is the installation's setting
    // [InfoAyuda] Desplazamiento of textos.ini (default 100); every raised code keeps three digits.
    static QString Encriptar(const QString &text);
    static QString Desencriptar(const QString &text);
    static int DesplazamientoCifrado();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quitarEntradas();
    QString condicionConLlaves(const QString &llaves, DataSet *dataSet) const;
    void ejecutarPrograma(const TInfoAyudaControls &entry, const QString &condition);
    void abrirDireccion(const TInfoAyudaControls &entry, const QString &condition, DataSet *dataSet);

    QList<TInfoAyudaControls> m_controls;
    QStringList m_llaves;
    QList<QPointer<QLabel>> m_llaveLabels;
    CompanionLibrary *gHqvesrlocal = nullptr;
};

} // namespace quorva
