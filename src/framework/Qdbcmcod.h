#pragma once

#include "platform/ui/dbchoice.h"

#include <QStringList>

namespace quorva {

// A data-aware combo box that shows texts and stores codes: Items are the texts, Codigos the codes, the
// code of item i being Codigos[i]. The record's field text selects the item of that code (none when no
// code matches, or without a field); writing stores the selected item's code, or an empty text when
// nothing is selected.
class TDBCmbCodigoBox : public DbComboBox
{
    Q_OBJECT

public:
    explicit TDBCmbCodigoBox(QWidget *parent = nullptr);

    QStringList Items() const;
    void setItems(const QStringList &items);
    const QStringList &Codigos() const { return m_codigos; }
    void setCodigos(const QStringList &codigos);
    // The code of the selected item, empty when none is selected.
    QString codigo() const;

protected:
    void showField() override;
    QString valueToWrite() const override;

private:
    QStringList m_codigos;
};

} // namespace quorva
