#pragma once
// The tooltip of a value control on the form: the parameter's name and
// front-panel number, the values it takes and what it does on the sampler,
// all from the parameter table.

#include <QString>

namespace kestrel {

struct ParameterInfo;

// For a two-way choice, oneLabel and zeroLabel are the texts of the buttons
// that stand for the values 1 and 0 ("Mic" and "Line"). For an address byte
// the text is the whole address's: both parameters, the 16-bit range.
QString ParameterToolTip(const ParameterInfo& p, const QString& oneLabel = QString(),
                         const QString& zeroLabel = QString());

} // namespace kestrel
