#pragma once

#include "platform/core/variant.h"
#include "platform/ui/colors.h"
#include "platform/ui/dbgrid.h"

namespace quorva {

// The data grid of every window of the suite: rows alternate between two background colours by record
// number (odd FColorA, even FColorB; -1, a record whose position is unknown, counts as odd), the current
// row shows FColorF with the highlight text colour, and a column coloured with one of the fixed colours
// (light grey 233,233,233, the inactive-caption and scroll-bar system colours, grey 128,128,128) keeps
// its colour on every row, the current one included, with the window text colour. Whenever the dataset
// scrolls the whole grid is repainted, so the current-row colour follows the record.
class TQuorvaDBgrid : public DbGrid
{
    Q_OBJECT

public:
    explicit TQuorvaDBgrid(QWidget *parent = nullptr);

    ColorValue FColorA = Colors::White;
    ColorValue FColorB = Colors::InfoBk;
    ColorValue FColorF = Colors::Highlight;

    // Sets one colour and repaints: "A", "B" or "F" take pColor (a colour value); "G" resets, with
    // pBoDefault both row colours become the info-tip background (uniform rows, the focus colour stays),
    // without it the three defaults return. Any other code only repaints.
    void EstablecerColores(bool pBoDefault, const QString &pChItem, const Variant &pColor);

    static bool isFixedColumnColor(ColorValue color);

protected:
    void prepareCell(QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quorva
