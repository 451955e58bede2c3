#pragma once

#include "platform/data/dataset.h"
#include "server/SDCOMConnection.h"

#include <QPointer>
#include <QToolButton>

namespace quorva {

// The notes button: a flat 28 by 28 speed button that opens the notes window (UNotas.h) for the whole
// form (Campo empty) or for the current record's value of the field Campo of DataSet. Its glyph tells
// whether the target has notes: "NOTASB" when it has, "NOTAS" when not.
//
// Setting DataSet hooks that dataset's after-scroll and after-post: the handlers it had are kept and run
// first, then the glyph follows the current record's value (a null value keeps the glyph). Clearing
// DataSet, binding another one or destroying the button gives the dataset its own handlers back.
class TQNotas : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString TituloForma READ TituloForma WRITE setTituloForma)
    Q_PROPERTY(QString Forma READ Forma WRITE setForma)
    Q_PROPERTY(QString Campo READ Campo WRITE setCampo)
    Q_PROPERTY(QString Usuario READ Usuario WRITE setUsuario)

public:
    explicit TQNotas(QWidget *parent = nullptr);
    ~TQNotas() override;

    quorva::DataSet *DataSet() const { return FDataSet; }
    void SetDataSet(quorva::DataSet *dataSet);
    SDCOMConnection *Servidor() const { return FServidor; }
    void SetServidor(SDCOMConnection *server);
    const QString &TituloForma() const { return FTituloForma; }
    void setTituloForma(const QString &t) { FTituloForma = t; }
    const QString &Forma() const { return FForma; }
    void setForma(const QString &f) { FForma = f; }
    const QString &Campo() const { return FCampo; }
    void setCampo(const QString &c) { FCampo = c; }
    const QString &Usuario() const { return FUsuario; }
    void setUsuario(const QString &u) { FUsuario = u; }

    // Whether form-level notes exist for Forma and Usuario.
    bool ExistenNotas();
    // "NOTASB" or "NOTAS": the glyph shown now.
    const QString &glyphName() const { return m_glyph; }
    void setGlyphFor(bool notesExist);
    // The field's value as the notes window stores it: integers in decimal digits, floats and date-times
    // by the general conversions, text as it is, any other type empty.
    static QString valueText(const Field &field);

    // What a click does after the button's own click handlers (raises on a missing DataSet).
    void openNotes();

protected:
    void nextCheckState() override {}

private:
    void hook(quorva::DataSet &dataSet);
    void unhook();
    void datasetChanged(quorva::DataSet &dataSet);

    QPointer<quorva::DataSet> FDataSet;
    QPointer<SDCOMConnection> FServidor;
    QString FTituloForma;
    QString FForma;
    QString FCampo;
    QString FUsuario;
    QString m_glyph;
    DataSetNotifyEvent FAfterScroll;
    DataSetNotifyEvent FAfterPost;
};

} // namespace quorva
