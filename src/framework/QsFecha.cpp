/*
 * Runs one calendar round on each click: takes the starting date from the field or the last
 * answer, shows the calendar, keeps its answer and offers it to the field.
 */
#include "QsFecha.h"

#include "UDateInfo.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/datasource.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"

namespace quorva {

TQsFecha::TQsFecha(QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setIcon(icons::icon(QStringLiteral("Fecha")));
    setIconSize(QSize(20, 20));
    // Connected before any handler of the owner can be, so those run with the new date.
    connect(this, &QToolButton::clicked, this, &TQsFecha::pickDate);
}

void TQsFecha::pickDate()
{
    FormatSettings &settings = FormatSettings::global();
    // An empty format is filled in the global settings, so the change outlasts this click.
    if (settings.shortDateFormat.trimmed().isEmpty())
        settings.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    try {
        DataSet *dataSet = m_dataSource ? m_dataSource->dataSet() : nullptr;
        Field *field = dataSet ? dataSet->fieldByName(m_datField) : nullptr;
        QString text = field ? (dataSet->isActive() ? field->displayText() : QString()) : m_fecha;
        // A closed dataset, an empty field or an earlier cancel starts the calendar at today.
        if (text.trimmed().isEmpty() || text == QLatin1String("Unknown"))
            text = dateToStr(DateTime::currentDateTime());
        TQuorvaDate::GetDate(text, 255, window());
        m_fecha = text;
        if (!field || m_fecha == QLatin1String("Unknown"))
            return;
        // With autoEdit on, the text is written only if edit() succeeds.
        if (m_dataSource->autoEdit()) {
            if (m_dataSource->edit())
                field->setText(m_fecha);
        } else if (dataSet->state() == DataSetState::Insert) {
            field->setText(m_fecha);
        }
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
}

} // namespace quorva
