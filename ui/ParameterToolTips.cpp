/*
 * Builds a small piece of HTML from one parameter table entry: name, number and values in the
 * first paragraph, the meaning in a second if there is one. The entry's kind decides how the
 * values read, and an address byte is joined with its partner so that either half gives the text
 * of the whole address.
 */
#include "ui/ParameterToolTips.h"

#include "mirage/Numbers.h"
#include "mirage/ParameterTable.h"

namespace kestrel {
namespace {

// The number must not be negative, as the cast to unsigned would turn -1 into a 20-digit value.
QString Grouped(int n) {
    return QString::fromStdString(GroupedNumber(static_cast<uint64_t>(n)));
}

QString Range(int low, int high) {
    return QStringLiteral("Values %1 to %2").arg(Grouped(low), Grouped(high));
}

} // namespace

QString ParameterToolTip(const ParameterInfo& p, const QString& oneLabel,
                         const QString& zeroLabel) {
    QString name = QString::fromUtf8(p.name);
    QString numbers = QStringLiteral("parameter %1").arg(p.number);
    QString values;
    switch (p.kind) {
    case ParamKind::Number:
        if (p.addressByte == AddressByte::None) {
            values = Range(p.minimum, p.maximum);
            break;
        }
        {
            // Shown as one number, (high × 256) + low.
            const ParameterInfo* other = FindParameter(p.partner);
            // Sorts the pair by role, whichever half was passed in. When no partner is found both
            // references stay on p, so no null pointer is followed.
            const ParameterInfo& high =
                p.addressByte == AddressByte::High || other == nullptr ? p : *other;
            const ParameterInfo& low =
                p.addressByte == AddressByte::Low || other == nullptr ? p : *other;
            for (const char* byte : {" High", " Low"})
                if (name.endsWith(QLatin1String(byte)))
                    name.chop(static_cast<int>(qstrlen(byte)));
            numbers = QStringLiteral("parameters %1 and %2").arg(high.number).arg(low.number);
            // With both bytes running from 0 to 255, this gives 0 to 255 × 256 + 255 = 65535.
            values = Range(high.minimum * 256 + low.minimum, high.maximum * 256 + low.maximum) +
                     QStringLiteral(": parameter %1 holds the high byte, %2 the low byte")
                         .arg(high.number)
                         .arg(low.number);
        }
        break;
    case ParamKind::Switch:
        values = QStringLiteral("Off or on");
        break;
    case ParamKind::TwoWay:
        // Both labels are needed for the wording; if either is empty, the numeric range stands in.
        values = oneLabel.isEmpty() || zeroLabel.isEmpty()
                     ? Range(p.minimum, p.maximum)
                     : QStringLiteral("%1 or %2").arg(oneLabel, zeroLabel);
        break;
    case ParamKind::ShownOnly:
        values = Range(p.minimum, p.maximum);
        break;
    }
    // Rich text, so that the window system wraps the meaning.
    QString tip = QStringLiteral("<p><b>%1</b> (%2)<br>%3</p>")
                      .arg(name.toHtmlEscaped(), numbers, values.toHtmlEscaped());
    // Table text is escaped, so a < or & in it shows as itself instead of being read as markup.
    if (p.meaning != nullptr && *p.meaning != '\0')
        tip += QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(p.meaning).toHtmlEscaped());
    return tip;
}

} // namespace kestrel
