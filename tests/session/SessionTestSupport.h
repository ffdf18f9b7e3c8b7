/*
 * Runs a transfer job to its end inside a test and leaves its reports in plain fields for
 * checking. SetUp opens the ports and attaches the two recorders; Run then empties them, starts a
 * job and pumps events until the observer has counted an end. The records therefore belong to the
 * latest Run, and a test must read them before starting another.
 */
#pragma once
// A session on the MIDI layer with one in-process device open both ways, an
// observer that records what the jobs report and a listener that records
// the data's change notices.

#include "midi/MidiTestSupport.h"

#include "session/Session.h"
#include "session/TransferJobs.h"

#include "support/EventPump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrel::test {

class RecordingObserver : public JobObserver {
public:
    void OnStatus(const std::string& text) override { statuses.push_back(text); }
    void OnProgress(uint64_t done, uint64_t total) override {
        ++progressReports;
        lastDone = done;
        lastTotal = total;
    }
    void OnProgressEnd() override { ++progressEnds; }
    void OnMessage(const std::string& text) override { messages.push_back(text); }
    void OnFinished(const Job& job, const Error& e) override {
        ++finished;
        jobName = job.Name();
        error = e;
    }
    // Assigning a fresh object resets every field at once and keeps the address, so the pointer
    // registered with the job runner stays valid.
    void Clear() { *this = RecordingObserver(); }

    std::vector<std::string> statuses;
    std::vector<std::string> messages;
    int progressReports = 0;
    int progressEnds = 0;
    uint64_t lastDone = 0;
    uint64_t lastTotal = 0;
    int finished = 0;
    std::string jobName;
    Error error;
};

class RecordingListener : public ChangeListener {
public:
    void OnDataChanged(const ChangeNotice& notice) override { notices.push_back(notice); }
    std::vector<ChangeNotice> notices;
};

class SessionOnDevice : public ::testing::Test {
protected:
    explicit SessionOnDevice(std::shared_ptr<InProcessDevice> device)
        : m_device(std::move(device)), m_session(m_data) {}

    void SetUp() override {
        m_layer = std::make_unique<LayerWith>(std::vector<std::shared_ptr<InProcessDevice>>{m_device});
        (*m_layer)->GetNumInDevices();
        (*m_layer)->GetNumOutDevices();
        m_session.Link().CreateNotifyWindows(nullptr);
        ASSERT_TRUE(m_session.Link().Receiver().Open(0, MIDI_OPEN_FLAGS));
        m_session.Link().Receiver().Start();
        ASSERT_TRUE(m_session.Link().Sender().Open(0, MIDI_OPEN_FLAGS));
        m_session.Jobs().SetObserver(&m_observer);
        m_data.AddChangeListener(&m_listener);
    }

    void TearDown() override {
        // Detached first, so that nothing during the shutdown is recorded and the session keeps no
        // pointer to an observer destroyed before it.
        m_session.Jobs().SetObserver(nullptr);
        m_session.Jobs().Start(nullptr);
        m_session.Link().Sender().Close();
        m_session.Link().Receiver().Close();
        m_layer.reset();
    }

    // Starts the job and pumps until it has ended.
    bool Run(std::shared_ptr<Job> job, int timeoutMs = 10000) {
        // True means that the job ended, with or without an error; false means that the time ran
        // out first.
        m_observer.Clear();
        m_listener.notices.clear();
        m_session.Jobs().Start(std::move(job));
        return PumpUntil([&] { return m_observer.finished > 0; }, timeoutMs);
    }

    std::shared_ptr<InProcessDevice> m_device;
    std::unique_ptr<LayerWith> m_layer;
    // Must stay declared before m_session, which is constructed from it.
    SamplerData m_data;
    Session m_session;
    RecordingObserver m_observer;
    RecordingListener m_listener;
};

} // namespace kestrel::test
