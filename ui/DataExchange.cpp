/*
 * Copies values between stored members and Qt controls through a table that Add and AddText fill.
 * ToControls and FromControls walk it in the order of adding and treat each control according to
 * its entry's kind. The table holds bare pointers, so controls and members must still exist
 * whenever it is walked; entries with a null control are skipped.
 */
#include "ui/DataExchange.h"

#include "ui/Message.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalBlocker>

#include <climits>

namespace kestrel {

const char* const kInvalidIntegerMessage = "Please enter an integer.";

bool ParseInteger(const QString& text, int& value) {
    int i = 0;
    const int n = text.size();
    auto blank = [&](int at) { return text[at] == u' ' || text[at] == u'\t'; };
    while (i < n && blank(i))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Only the ASCII digits count, and a sign alone is no number.
    if (i >= n || text[i].unicode() < '0' || text[i].unicode() > '9')
        return false;
    long long magnitude = 0;
    while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        // Growth stops once the value is past the 32-bit range, so a long row of digits cannot
        // overflow, yet all are still consumed. 99999999999 stays at 9999999999 and ends as
        // 2147483647.
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (text[i].unicode() - '0');
        ++i;
    }
    while (i < n && blank(i))
        ++i;
    if (i != n)
        return false;
    long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX)
        result = INT_MAX;
    if (result < INT_MIN)
        result = INT_MIN;
    value = static_cast<int>(result);
    return true;
}

// The kind must match the control's real class, as the casts are unchecked, and number must not be
// null. Text entries go through AddText, because this leaves text null.
void DataExchange::Add(int id, ExchangeKind kind, QWidget* control, int* number) {
    m_entries.push_back({id, kind, control, number, nullptr});
}

void DataExchange::AddText(int id, QWidget* control, QString* text) {
    m_entries.push_back({id, ExchangeKind::Text, control, nullptr, text});
}

void DataExchange::ToControls() const {
    for (const ExchangeEntry& e : m_entries) {
        if (e.control == nullptr)
            continue;
        // Lives for one pass of the loop, so the control's signals return to their former state
        // right after the write.
        const QSignalBlocker block(e.control);
        switch (e.kind) {
        case ExchangeKind::Integer:
            static_cast<QLineEdit*>(e.control)->setText(QString::number(*e.number));
            break;
        case ExchangeKind::Text:
            static_cast<QLineEdit*>(e.control)->setText(*e.text);
            break;
        case ExchangeKind::Check:
            static_cast<QAbstractButton*>(e.control)->setChecked(*e.number != 0);
            break;
        case ExchangeKind::Radio:
            static_cast<QAbstractButton*>(e.control)->setChecked(*e.number == 0);
            break;
        }
    }
}

bool DataExchange::FromControls() const {
    for (const ExchangeEntry& e : m_entries) {
        if (e.control == nullptr)
            continue;
        switch (e.kind) {
        case ExchangeKind::Integer: {
            auto* edit = static_cast<QLineEdit*>(e.control);
            // Parses straight into the member, which a failed parse leaves as it was.
            if (!ParseInteger(edit->text(), *e.number)) {
                ShowMessage(kInvalidIntegerMessage);
                edit->setFocus(Qt::OtherFocusReason);
                edit->selectAll();
                return false;
            }
            break;
        }
        case ExchangeKind::Text:
            *e.text = static_cast<QLineEdit*>(e.control)->text();
            break;
        case ExchangeKind::Check:
            *e.number = static_cast<QAbstractButton*>(e.control)->isChecked() ? 1 : 0;
            break;
        case ExchangeKind::Radio:
            *e.number = static_cast<QAbstractButton*>(e.control)->isChecked() ? 0 : -1;
            break;
        }
    }
    return true;
}

} // namespace kestrel
