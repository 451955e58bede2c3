#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <memory>

namespace quorva {

class DataSet;
class Field;

// A parsed filter expression of a dataset (the grammar is described at DataSet::setFilter). Field names
// are bound to the dataset's fields by bind() before a run of evaluations, because fields are recreated
// when a dataset reopens.
class FilterExpression
{
public:
    // Raises EDatabaseError "Expresión de filtro incorrecta: …" for text it cannot read.
    static std::shared_ptr<FilterExpression> parse(const QString &text);
    ~FilterExpression();

    // Raises "<ds>: No se encontró el campo '<name>'" for a name the dataset lacks.
    void bind(const DataSet &dataSet);
    // Evaluates against the dataset's active record. options: FilterOption flags.
    bool evaluate(int options) const;

    struct Node;

private:
    FilterExpression() = default;
    std::unique_ptr<Node> m_root;
};

// Compares two values the way filters and locate do: null below everything, numbers by value, dates by
// time, text exactly or case-insensitively. Values of kinds that cannot be compared give `incomparable`.
int compareValues(const Variant &a, const Variant &b, bool caseInsensitive, bool *incomparable = nullptr);

} // namespace quorva
