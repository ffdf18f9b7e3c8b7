#pragma once
// What a job reports, for the command line: a one-line progress bar on the
// error stream while a transfer runs (bytes, percent, time left, the step),
// drawn only when that stream is a terminal; the messages and the end kept
// for the command to print.

#include "session/Job.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::cli {

class ProgressBar : public JobObserver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressBar(std::ostream& err, bool terminal, Clock clock = {});
    ~ProgressBar() override;

    void OnStatus(const std::string& text) override;
    void OnProgress(uint64_t done, uint64_t total) override;
    void OnProgressEnd() override;
    void OnMessage(const std::string& text) override;
    void OnFinished(const Job& job, const Error& error) override;

    bool Finished() const { return m_finished; }
    const Error& Result() const { return m_error; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    void Reset();

    // The line drawn for done of total bytes, with the step and the time
    // left (elapsed since the first byte): "[#####.....]  50%  65,539 of
    // 131,078 bytes  0:21 left  Upper wavesample 5 of 8", at most width
    // characters.
    static std::string Line(uint64_t done, uint64_t total, const std::string& step,
                            double secondsLeft, size_t width);

private:
    void Draw();
    void Clear();

    std::ostream& m_err;
    bool m_terminal;
    Clock m_clock;
    std::string m_step;
    uint64_t m_done = 0;
    uint64_t m_total = 0;
    bool m_drawn = false;
    bool m_counting = false;
    uint64_t m_firstDone = 0;
    std::chrono::steady_clock::time_point m_firstTime{};
    std::vector<std::string> m_messages;
    bool m_finished = false;
    Error m_error;
};

} // namespace kestrel::cli
