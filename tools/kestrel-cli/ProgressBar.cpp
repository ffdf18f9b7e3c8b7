/*
 * Turns a job's callbacks into one terminal line that is redrawn in place, and keeps the messages
 * and the result for later. OnProgress stores the counts and calls Draw, which estimates the time
 * left and has Line build the text; Clear wipes the line if one is showing.
 */
#include "ProgressBar.h"

#include "sounds/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace kestrel::cli {

ProgressBar::ProgressBar(std::ostream& err, bool terminal, Clock clock)
    : m_err(err), m_terminal(terminal), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

ProgressBar::~ProgressBar() {
    Clear();
}

void ProgressBar::Reset() {
    Clear();
    m_step.clear();
    m_done = m_total = 0;
    m_counting = false;
    m_messages.clear();
    m_finished = false;
    m_error = Error();
}

std::string ProgressBar::Line(uint64_t done, uint64_t total, const std::string& step,
                              double secondsLeft, size_t width) {
    constexpr int kBar = 24;
    std::string line;
    if (total > 0) {
        const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        // 65,539 of 131,078 gives 0.5, so 12 of 24 marks and 50%. The cap at 1.0 above keeps the
        // count of dots from going negative when done exceeds total.
        const int filled = static_cast<int>(part * kBar);
        line = "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(kBar - filled), '.') + "]";
        char percent[8];
        std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(part * 100));
        line += percent;
        line += "  " + GroupedNumber(done) + " of " + GroupedNumber(total) + " bytes";
    } else {
        line = "[" + std::string(kBar, '.') + "]  " + GroupedNumber(done) + " bytes";
    }
    if (secondsLeft >= 0) {
        const long s = std::lround(secondsLeft);
        char left[32];
        std::snprintf(left, sizeof left, "  %ld:%02ld left", s / 60, s % 60);
        line += left;
    }
    if (!step.empty())
        line += "  " + step;
    if (line.size() > width)
        line.resize(width);
    return line;
}

void ProgressBar::Draw() {
    if (!m_terminal)
        return;
    double left = -1;
    // The rate counts bytes since the first report only: 1,000 at the start and 3,000 of 9,000 two
    // seconds later is 1,000 a second, so 6 seconds are left.
    if (m_counting && m_total > 0 && m_done > m_firstDone) {
        const double seconds =
            std::chrono::duration<double>(m_clock() - m_firstTime).count();
        if (seconds > 0.5) {
            const double rate = static_cast<double>(m_done - m_firstDone) / seconds;
            left = static_cast<double>(m_total - std::min(m_done, m_total)) / rate;
        }
    }
    // 79 characters keep the line from wrapping on an 80-column terminal, where \r would return
    // only to the last row.
    m_err << "\r\033[K" << Line(m_done, m_total, m_step, left, 79) << std::flush;
    m_drawn = true;
}

void ProgressBar::Clear() {
    if (m_drawn) {
        m_err << "\r\033[K" << std::flush;
        m_drawn = false;
    }
}

void ProgressBar::OnStatus(const std::string& text) {
    m_step = text;
    if (m_drawn)
        Draw();
}

void ProgressBar::OnProgress(uint64_t done, uint64_t total) {
    // Tested before the drop below, so a falling count only ends the old timing; the next non-zero
    // report starts the new one.
    if (!m_counting && done > 0) {
        m_counting = true;
        m_firstDone = done;
        m_firstTime = m_clock();
    }
    if (done < m_done)
        m_counting = false; // a new transfer: the rate starts again
    m_done = done;
    m_total = total;
    Draw();
}

void ProgressBar::OnProgressEnd() {
    Clear();
}

void ProgressBar::OnMessage(const std::string& text) {
    m_messages.push_back(text);
}

void ProgressBar::OnFinished(const Job&, const Error& error) {
    Clear();
    m_finished = true;
    m_error = error;
}

} // namespace kestrel::cli
