/*
 * Chooses the colours of a data grid cell by cell at paint time, from the row's place in the
 * dataset and the colour its column carries. EstablecerColores changes the three stored colours
 * and asks for a repaint; prepareCell reads them when the cells are drawn, so a change needs
 * nothing else to show. The signal connected in the constructor triggers the same repaint when the
 * current row moves.
 */
#include "UQuorvaDBgrid.h"

#include "platform/data/field.h"

namespace quorva {

TQuorvaDBgrid::TQuorvaDBgrid(QWidget *parent)
    : DbGrid(parent)
{
    // Cells are painted by prepareCell: no whole-row selection, editing on.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setReadOnly(false);
    // QWidget::update has several overloads; qOverload<> picks the one without arguments, which
    // repaints the whole viewport.
    connect(dataModel(), &DataSetModel::currentRowChanged, viewport(), qOverload<>(&QWidget::update));
}

bool TQuorvaDBgrid::isFixedColumnColor(ColorValue color)
{
    return color == Colors::LightGray || color == Colors::InactiveCaption || color == Colors::ScrollBar ||
           color == Colors::Gray;
}

void TQuorvaDBgrid::EstablecerColores(bool pBoDefault, const QString &pChItem, const Variant &pColor)
{
    // Codes match without regard to case or outer blanks: " b " selects B.
    const QString item = pChItem.trimmed().toUpper();
    if (item == QLatin1String("A")) {
        FColorA = static_cast<ColorValue>(pColor.toInt64());
    } else if (item == QLatin1String("B")) {
        FColorB = static_cast<ColorValue>(pColor.toInt64());
    } else if (item == QLatin1String("F")) {
        FColorF = static_cast<ColorValue>(pColor.toInt64());
    } else if (item == QLatin1String("G")) {
        if (pBoDefault) {
            FColorA = Colors::InfoBk;
            FColorB = Colors::InfoBk;
        } else {
            FColorA = Colors::White;
            FColorB = Colors::InfoBk;
            FColorF = Colors::Highlight;
        }
    }
    viewport()->update();
}

void TQuorvaDBgrid::prepareCell(QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DataSetModel *model = dataModel();
    const ColorValue columnColor = model->column(index.column()).color;
    const bool fixed = isFixedColumnColor(columnColor);
    const QPalette &pal = option.palette;
    QColor background;
    QColor text;
    if (index.row() == model->currentRow()) {
        background = Colors::toQColor(fixed ? columnColor : FColorF, pal);
        text = Colors::toQColor(fixed ? Colors::WindowText : Colors::HighlightText, pal);
    } else {
        const int recNo = model->recordNumber(index.row());
        // Record 7 leaves 7 % 2 = 1 and takes FColorA; record 8 leaves 0 and takes FColorB.
        const bool odd = recNo == -1 || (recNo % 2) != 0;
        background = Colors::toQColor(fixed ? columnColor : (odd ? FColorA : FColorB), pal);
        text = Colors::toQColor(Colors::WindowText, pal);
    }
    // The grid paints the current row itself; the style's selection colours would cover it.
    option.state &= ~QStyle::State_Selected;
    option.backgroundBrush = background;
    option.palette.setColor(QPalette::Text, text);
    option.palette.setColor(QPalette::HighlightedText, text);
}

} // namespace quorva
