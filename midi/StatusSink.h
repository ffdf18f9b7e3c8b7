#pragma once
// Where progress texts go: the main frame's status pane. A null text is
// ignored by every implementation.

namespace kestrel {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void SetStatusText(const char* text) = 0;
};

} // namespace kestrel
