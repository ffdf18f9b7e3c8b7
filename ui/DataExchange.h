#pragma once
// Moving values between a form's stored members and its controls: one table
// entry per control, walked in a fixed order in either direction. Writing
// blocks the controls' change signals, so handlers of user edits never see
// the form's own writes.

#include <QString>

#include <vector>

class QWidget;

namespace kestrel {

// Reads a whole decimal number as the form's edits are read: blanks around
// it, an optional sign, at least one digit and nothing else. Values beyond
// 32 bits saturate. False (and value untouched) when the text is no number.
bool ParseInteger(const QString& text, int& value);

// The text shown when an edit does not hold a whole number.
extern const char* const kInvalidIntegerMessage; // "Please enter an integer."

enum class ExchangeKind {
    Integer, // an edit holding a decimal number
    Text,    // an edit holding text
    Check,   // a check box: 1 checked, 0 not
    Radio,   // a radio button that is a group of its own: 0 checked; written 1 or any
             // other value unchecks it, read back -1 when unchecked
};

struct ExchangeEntry {
    int id;
    ExchangeKind kind;
    QWidget* control;
    int* number;   // Integer, Check, Radio
    QString* text; // Text
};

class DataExchange {
public:
    void Add(int id, ExchangeKind kind, QWidget* control, int* number);
    void AddText(int id, QWidget* control, QString* text);

    // Writes every stored value into its control, in table order.
    void ToControls() const;

    // Reads every control back, in table order. At the first edit that holds
    // no whole number it shows kInvalidIntegerMessage, puts the focus back
    // into that edit with its text selected and returns false; values read
    // before it keep their new contents, it and the later ones their old.
    bool FromControls() const;

    const std::vector<ExchangeEntry>& Entries() const { return m_entries; }

private:
    std::vector<ExchangeEntry> m_entries;
};

} // namespace kestrel
