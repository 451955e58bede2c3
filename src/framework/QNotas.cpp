/*
 * Keeps a button's picture in step with whether notes exist and opens the notes window on a click.
 * Binding a dataset puts wrappers on its scroll and post events, and each wrapper calls the
 * handler it displaced before checking the record's value again. A click goes through openNotes,
 * which shows the notes first and then makes the same check. Both paths turn the field into text
 * with valueText, so a value is looked up under the same text it was opened with.
 */
#include "QNotas.h"

#include "framework/UNotas.h"
#include "platform/core/datetimeformat.h"
#include "platform/core/exception.h"
#include "platform/core/numberformat.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <memory>

namespace quorva {

TQNotas::TQNotas(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFixedSize(28, 28);
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("Notas"));
    setGlyphFor(false);
    // Queued, so that the owner's own click handlers run first, as the inherited click does.
    connect(
        this, &QToolButton::clicked, this,
        [this] {
            // EAbort ends the click silently and other Exceptions become a dialog, because Qt does
            // not support exceptions passing from a slot into its event loop.
            try {
                openNotes();
            } catch (const EAbort &) {
            } catch (const Exception &e) {
                dialogs().error(e.message());
            }
        },
        Qt::QueuedConnection);
}

TQNotas::~TQNotas()
{
    unhook();
}

void TQNotas::setGlyphFor(bool notesExist)
{
    m_glyph = notesExist ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS");
    setIcon(icons::icon(m_glyph));
    update();
}

void TQNotas::SetServidor(SDCOMConnection *server)
{
    FServidor = server;
}

void TQNotas::SetDataSet(quorva::DataSet *dataSet)
{
    // Going on with the same dataset would put the saved handlers back over any set since.
    if (dataSet == FDataSet)
        return;
    // Must come before FDataSet changes, since unhook restores the handlers on the dataset that
    // FDataSet still names.
    unhook();
    FDataSet = dataSet;
    if (dataSet)
        hook(*dataSet);
}

void TQNotas::hook(quorva::DataSet &dataSet)
{
    // Saved before being replaced. Hooking twice with no unhook between would save the wrapper as
    // its own predecessor, and it would then call itself endlessly.
    FAfterScroll = dataSet.handler(DataSetEvent::AfterScroll);
    FAfterPost = dataSet.handler(DataSetEvent::AfterPost);
    dataSet.setHandler(DataSetEvent::AfterScroll, [this](quorva::DataSet &ds) {
        if (FAfterScroll)
            FAfterScroll(ds);
        datasetChanged(ds);
    });
    dataSet.setHandler(DataSetEvent::AfterPost, [this](quorva::DataSet &ds) {
        if (FAfterPost)
            FAfterPost(ds);
        datasetChanged(ds);
    });
}

void TQNotas::unhook()
{
    // FDataSet turns null when the dataset is destroyed first, and then there is nothing to
    // restore.
    if (FDataSet) {
        FDataSet->setHandler(DataSetEvent::AfterScroll, FAfterScroll);
        FDataSet->setHandler(DataSetEvent::AfterPost, FAfterPost);
    }
    FAfterScroll = {};
    FAfterPost = {};
    FDataSet = nullptr;
}

QString TQNotas::valueText(const Field &field)
{
    switch (field.dataType()) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: // how the server types integer columns
        return QString::number(field.value().toInt64());
    case FieldType::Float:
        return floatToStr(field.asFloat());
    case FieldType::DateTime:
        return dateTimeToStr(field.asDateTime());
    case FieldType::String:
    case FieldType::WideString:
        return field.asString();
    default:
        return QString();
    }
}

void TQNotas::datasetChanged(quorva::DataSet &ds)
{
    // With Campo empty the notes belong to the form, so moving between records cannot change the
    // glyph.
    if (FCampo.isEmpty() || !FServidor)
        return;
    Field *field = ds.findField(FCampo);
    if (!field || field->isNull())
        return;
    const QString value = valueText(*field);
    auto window = std::make_unique<TFrmNotas>(this->window());
    setGlyphFor(window->PExistenNotas(this, FServidor, FUsuario, FForma, FCampo, value, value));
}

bool TQNotas::ExistenNotas()
{
    // The empty field, title and value ask at form level; the glyph is left as it is.
    auto window = std::make_unique<TFrmNotas>();
    return window->PExistenNotas(qApp, FServidor, FUsuario, FForma, QString(), QString(), QString());
}

void TQNotas::openNotes()
{
    auto window = std::make_unique<TFrmNotas>(this->window());
    if (!FCampo.isEmpty()) {
        if (!FDataSet)
            throw Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        Field *field = FDataSet->fieldByName(FCampo);
        const QString title = field->displayLabel();
        // A null value opens the notes with an empty text, whereas datasetChanged skips it.
        const QString value = field->isNull() ? QString() : valueText(*field);
        window->PGenerarNotas(this, FServidor, FUsuario, FForma, FTituloForma, FCampo, title, value);
        // Asked again once PGenerarNotas returns, as notes may have been added or removed there.
        setGlyphFor(window->PExistenNotas(this, FServidor, FUsuario, FForma, FCampo, value, value));
        return;
    }
    window->PGenerarNotas(this, FServidor, FUsuario, FForma, FTituloForma, QString(), QString(), QString());
    setGlyphFor(window->PExistenNotas(this, FServidor, FUsuario, FForma, QString(), QString(), QString()));
}

} // namespace quorva
