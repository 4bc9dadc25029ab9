// The polling threads, against the recording library. Each test runs in a process of its own,
// so the process-wide port list and ShuttingDown start fresh.

#include "BackendScope.h"
#include "PCommFake.h"
#include "Port.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

class PollingTest : public ::testing::Test
{
protected:
    std::unique_ptr<TPort> openPort(int32_t number)
    {
        auto port = std::make_unique<TPort>();
        port->SetPort("COM" + std::to_string(number));
        EXPECT_TRUE(port->Open());
        return port;
    }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
};

// Which worker served each port, as seen from the handlers.
struct ServedBy
{
    std::mutex lock;
    std::map<const TPort *, int32_t> worker;

    TRxCharEvent handler()
    {
        return [this](TPort &sender, int32_t) {
            std::lock_guard guard(lock);
            worker[&sender] = CurrentThreadIndex();
        };
    }
    size_t size()
    {
        std::lock_guard guard(lock);
        return worker.size();
    }
    int32_t of(const TPort *port)
    {
        std::lock_guard guard(lock);
        auto it = worker.find(port);
        return it == worker.end() ? -2 : it->second;
    }
    void clear()
    {
        std::lock_guard guard(lock);
        worker.clear();
    }
};

TEST_F(PollingTest, OneWorkerPerFifteenPortsAndLaterPortsShiftDown)
{
    ServedBy served;
    EXPECT_EQ(ThreadCount(), 0);
    std::vector<std::unique_ptr<TPort>> ports;
    for (int32_t i = 1; i <= 16; ++i) {
        ports.push_back(openPort(i));
        ports.back()->SetOnReceiveData(served.handler());
        EXPECT_EQ(ThreadCount(), i <= 15 ? 1 : 2);
    }
    EXPECT_EQ(CurrentThreadIndex(), -1);

    fake->Feed("x");
    ASSERT_TRUE(Eventually([&] { return served.size() == 16; }));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(served.of(ports[i].get()), 0) << i;
    EXPECT_EQ(served.of(ports[15].get()), 1);

    ports.erase(ports.begin());
    EXPECT_EQ(ThreadCount(), 1);
    served.clear();
    fake->Feed("x");
    ASSERT_TRUE(Eventually([&] { return served.size() == 15; }));
    EXPECT_EQ(served.of(ports[14].get()), 0);
}

TEST_F(PollingTest, AClosedPortIsNotPolled)
{
    ServedBy served;
    auto open = openPort(1);
    TPort closed;
    closed.SetPort("COM2");
    closed.SetOnReceiveData(served.handler());
    open->SetOnReceiveData(served.handler());
    fake->Feed("x");
    ASSERT_TRUE(Eventually([&] { return served.size() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(served.of(&closed), -2);
    for (const auto &call : fake->Calls("sio_iqueue"))
        EXPECT_EQ(call.args.front(), 1);
}

TEST_F(PollingTest, UseThreadTakesThePortOutAndBackAtTheEnd)
{
    TPort a;
    TPort b;
    EXPECT_EQ(PortList(), (std::vector<TPort *> { &a, &b }));
    a.SetUseThread(false);
    EXPECT_EQ(PortList(), (std::vector<TPort *> { &b }));
    a.SetUseThread(false);
    EXPECT_EQ(PortList(), (std::vector<TPort *> { &b }));
    a.SetUseThread(true);
    EXPECT_EQ(PortList(), (std::vector<TPort *> { &b, &a }));
    a.SetUseThread(false);
    b.SetUseThread(false);
    EXPECT_TRUE(PortList().empty());
    EXPECT_EQ(ThreadCount(), 0);
    UnregisterPort(-1);
    UnregisterPort(5);
    EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(PollingTest, TwoWorkersNeverServeOnePortAtOnce)
{
    auto shared = openPort(1);
    std::vector<std::unique_ptr<TPort>> fillers;
    for (int i = 0; i < 14; ++i)
        fillers.push_back(std::make_unique<TPort>());
    // Listed a second time at index 15, in the second worker's range.
    RegisterPort(shared.get());
    ASSERT_EQ(ThreadCount(), 2);

    std::atomic<int> inside { 0 };
    std::atomic<int> most { 0 };
    std::atomic<int> calls { 0 };
    std::mutex lock;
    std::set<int32_t> workers;
    shared->SetOnReceiveData([&](TPort &, int32_t) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        {
            std::lock_guard guard(lock);
            workers.insert(CurrentThreadIndex());
        }
        std::this_thread::sleep_for(200us);
        --inside;
        ++calls;
    });
    fake->Feed("x");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return calls > 200 && workers.size() == 2;
    }));
    EXPECT_EQ(most, 1);
    // Destruction removes both entries.
    shared.reset();
    EXPECT_EQ(PortList().size(), 14u);
}

TEST_F(PollingTest, AVanishedDeviceIsReportedOncePerOpen)
{
    auto port = openPort(1);
    std::atomic<int> reports { 0 };
    port->SetOnDeviceGone([&](TPort &) { ++reports; });
    fake->Unplug();
    ASSERT_TRUE(Eventually([&] { return reports == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reports, 1);
    // The adapter comes back: a fresh device behind the same number.
    auto second = std::make_shared<pcomm::RecordingBackend>();
    BackendScope replugged { second };
    second->Script("sio_close", { SIO_OK });
    ASSERT_TRUE(port->Close());
    ASSERT_TRUE(port->Open());
    second->Unplug();
    EXPECT_TRUE(Eventually([&] { return reports == 2; }));
}

TEST_F(PollingTest, ShuttingDownEndsEveryWorkerAndAWaitingRead)
{
    std::vector<std::unique_ptr<TPort>> ports;
    for (int i = 1; i <= 20; ++i)
        ports.push_back(openPort(i));
    ASSERT_EQ(ThreadCount(), 2);
    ports[0]->SetReadTotalTimeouts(0);
    std::atomic<int32_t> read { -1 };
    std::thread reader([&] {
        uint8_t buf[4];
        read = ports[0]->Read(buf, 4);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ShuttingDown());
    EXPECT_TRUE(TerminateHook());
    EXPECT_TRUE(ShuttingDown());
    EXPECT_TRUE(Eventually([] { return ThreadCount() == 0; }));
    reader.join();
    EXPECT_EQ(read, 0);
}

TEST_F(PollingTest, DestroyingAPortWhileItsWorkerServesItWaitsForTheWorker)
{
    // Keeps the worker alive across rounds, so that only the wait for Busy, not the end of the
    // worker, stands between a handler and the port's destruction.
    TPort anchor;
    for (int round = 0; round < 1000; ++round) {
        auto port = std::make_unique<TPort>();
        port->SetThreadSleepTime(0);
        ASSERT_TRUE(port->Open());
        // The handler uses memory that dies with the port: a handler still running after the
        // destructor returned would touch freed memory, which the sanitizers report.
        auto scratch = std::make_unique<std::array<uint8_t, 64>>();
        std::atomic<bool> entered { false };
        const bool waitingRead = round % 2 == 1;
        port->SetReadTotalTimeouts(waitingRead ? 0 : -1);
        port->SetOnReceiveData([&entered, raw = scratch.get(), waitingRead](TPort &sender, int32_t) {
            entered = true;
            // A waiting Read on a port being destroyed gives up instead of holding it.
            sender.Read(raw->data(), waitingRead ? 64 : 1);
            (*raw)[0] = 1;
        });
        fake->Feed("x");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!entered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(entered) << round;
        port.reset();
        scratch.reset();
    }
    EXPECT_EQ(ThreadCount(), 1);
}

// Times the polling workers of this process went to sleep and woke up again (context switches
// of the threads named port-poll-N).
long WorkerWakeUps()
{
    long switches = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        if (comm.rfind("port-poll-", 0) != 0)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
    }
    return switches;
}

TEST_F(PollingTest, IdleWorkersDoNotWakeUp)
{
    std::vector<std::unique_ptr<TPort>> ports;
    for (int32_t i = 1; i <= 20; ++i)
        ports.push_back(openPort(i));
    std::atomic<int> calls { 0 };
    ports[0]->SetOnReceiveData([&](TPort &sender, int32_t n) {
        uint8_t buf[16];
        sender.Read(buf, std::min(n, 16));
        ++calls;
    });
    fake->Feed("x");
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
    std::this_thread::sleep_for(50ms);
    const long before = WorkerWakeUps();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(WorkerWakeUps() - before, 1);
}

TEST_F(PollingTest, AHandlerThatReadsNothingRestsItsPortInsteadOfSpinning)
{
    auto port = openPort(1);
    auto other = openPort(2);
    port->SetThreadSleepTime(20);
    std::atomic<int> unread { 0 };
    port->SetOnReceiveData([&](TPort &, int32_t) { ++unread; });
    // The other port on the same worker is still served while the first rests.
    std::atomic<int> served { 0 };
    other->SetThreadSleepTime(20);
    other->SetOnReceiveData([&](TPort &, int32_t) { ++served; });
    fake->Feed("waiting");
    std::this_thread::sleep_for(1s);
    // About one call per 20 ms rest; a spinning worker makes many thousands.
    EXPECT_GT(unread, 5);
    EXPECT_LT(unread, 200);
    EXPECT_GT(served, 5);
}

// A stream that fills half the driver's buffer while its port rests is served without rests
// from then on: a fast USB CDC-ACM device that outpaces them overruns the kernel's tty buffers,
// which drop what they cannot hold.
TEST_F(PollingTest, AStreamThatOutpacesTheRestsIsServedWithoutThem)
{
    auto port = openPort(1);
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> serves;
    constexpr size_t kServes = 60;
    port->SetOnReceiveData([&](TPort &sender, int32_t waiting) {
        std::vector<uint8_t> buf(static_cast<size_t>(waiting));
        sender.Read(buf.data(), waiting);
        std::lock_guard guard(lock);
        serves.push_back(std::chrono::steady_clock::now());
        // The device has the next 3000 bytes ready as soon as these were read.
        if (serves.size() < kServes)
            fake->Feed(std::string(3000, 'x'));
    });
    fake->Feed(std::string(3000, 'x'));
    ASSERT_TRUE(Eventually(
        [&] {
            std::lock_guard guard(lock);
            return serves.size() >= kServes;
        },
        60s));
    // Rests would keep every gap at 4 ms at least; serves at once leave most of them far shorter.
    std::lock_guard guard(lock);
    auto shortest = serves[11] - serves[10];
    for (size_t i = 11; i < serves.size(); ++i)
        shortest = std::min(shortest, serves[i] - serves[i - 1]);
    EXPECT_LT(shortest, 4ms);
}

TEST_F(PollingTest, AHandlerMayDestroyItsOwnPort)
{
    for (const bool alone : { true, false }) {
        SCOPED_TRACE(alone ? "alone" : "with other ports");
        std::vector<std::unique_ptr<TPort>> others;
        if (!alone)
            for (int32_t i = 2; i <= 17; ++i)
                others.push_back(openPort(i));
        for (int round = 0; round < 200; ++round) {
            std::atomic<bool> deleted { false };
            auto *port = openPort(1).release();
            port->SetThreadSleepTime(0);
            port->SetOnReceiveData([&deleted](TPort &sender, int32_t) {
                uint8_t buf[4];
                sender.Read(buf, 4);
                delete &sender;
                deleted = true;
            });
            fake->Feed("x");
            ASSERT_TRUE(Eventually([&] { return deleted.load(); })) << round;
        }
        EXPECT_EQ(PortList().size(), others.size());
    }
}

// A handler that waits for someone else, as the window's hand-over does when it is full, giving
// up only when it must.
TRxCharEvent waitingHandler(std::atomic<bool> &inside, std::atomic<int> &gaveUp)
{
    return [&inside, &gaveUp](TPort &sender, int32_t) {
        inside = true;
        while (!sender.HandlerShouldGiveUp())
            std::this_thread::sleep_for(1ms);
        ++gaveUp;
        inside = false;
    };
}

TEST_F(PollingTest, UnregisteringOrDroppingAWorkerReleasesAWaitingHandler)
{
    for (const int count : { 2, 16 }) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<TPort>> ports;
        for (int32_t i = 1; i <= count; ++i)
            ports.push_back(openPort(i));
        std::atomic<bool> inside { false };
        std::atomic<int> gaveUp { 0 };

        // Taking the port out of the polling while its handler waits.
        ports[0]->SetOnReceiveData(waitingHandler(inside, gaveUp));
        fake->Feed("x");
        ASSERT_TRUE(Eventually([&] { return inside.load(); }));
        ports[0]->SetUseThread(false);
        EXPECT_EQ(gaveUp, 1);
        ports[0]->SetOnReceiveData(nullptr);
        fake->flush(1, SIO_FLUSH_RX);

        // Ending the worker of the last port while another port's handler on it waits.
        TPort &last = *ports.back();
        last.SetOnReceiveData(waitingHandler(inside, gaveUp));
        fake->Feed("x");
        ASSERT_TRUE(Eventually([&] { return inside.load(); }));
        const int32_t workers = ThreadCount();
        // Unregistering enough ports drops the worker that serves the last one.
        for (size_t i = 1; i + 1 < ports.size(); ++i)
            ports[i]->SetUseThread(false);
        last.SetUseThread(false);
        EXPECT_EQ(gaveUp, 2);
        EXPECT_LE(ThreadCount(), workers);
        fake->flush(1, SIO_FLUSH_RX);
    }
}

TEST_F(PollingTest, ChangesWhileAWorkerWaitsOrServesNeverDeadlock)
{
    std::mt19937 random(7);
    std::vector<std::unique_ptr<TPort>> ports;
    std::atomic<int> calls { 0 };
    auto reading = [&](TPort &sender, int32_t n) {
        uint8_t buf[8];
        sender.Read(buf, std::min(n, 8));
        ++calls;
    };
    for (int round = 0; round < 1000; ++round) {
        switch (random() % 5) {
        case 0: // a new port, open or not
            ports.push_back(std::make_unique<TPort>());
            ports.back()->SetPort("COM" + std::to_string(1 + random() % 40));
            ports.back()->SetThreadSleepTime(0);
            ports.back()->SetOnReceiveData(reading);
            ports.back()->Open();
            break;
        case 1: // destroyed, maybe while served
            if (!ports.empty())
                ports.erase(ports.begin() + std::ptrdiff_t(random() % ports.size()));
            break;
        case 2: // out of the polling and back at the end: a rebalance each way
            if (!ports.empty()) {
                TPort &p = *ports[random() % ports.size()];
                p.SetUseThread(false);
                p.SetUseThread(true);
            }
            break;
        case 3: // closed or opened again
            if (!ports.empty()) {
                TPort &p = *ports[random() % ports.size()];
                p.Opened() ? p.Close() : p.Open();
            }
            break;
        case 4:
            fake->Feed("data");
            break;
        }
        if (round % 50 == 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(TerminateHook());
    EXPECT_TRUE(Eventually([] { return ThreadCount() == 0; }));
    ports.clear();
}

// A handler that gathers bytes asks to be called once the device has been quiet: the call comes
// at that time, not before, once; data handed over before it forgets it; a port closed meanwhile
// still gets it.
TEST_F(PollingTest, OnQuietComesAtTheTimeAskedUnlessDataCameFirst)
{
    using Clock = std::chrono::steady_clock;
    auto port = openPort(1);
    std::mutex lock;
    std::vector<Clock::time_point> asked, quiet;
    std::atomic<bool> ask { true };
    std::atomic<int> askMs { 100 };
    port->SetOnReceiveData([&](TPort &sender, int32_t waiting) {
        char buf[64];
        sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
        if (!ask)
            return;
        std::lock_guard guard(lock);
        asked.push_back(Clock::now() + std::chrono::milliseconds(askMs));
        sender.CallQuietAt(asked.back());
    });
    port->SetOnQuiet([&](TPort &) {
        std::lock_guard guard(lock);
        quiet.push_back(Clock::now());
    });
    const auto quiets = [&] {
        std::lock_guard guard(lock);
        return quiet.size();
    };

    fake->Feed("a");
    ASSERT_TRUE(Eventually([&] { return quiets() == 1; }));
    {
        std::lock_guard guard(lock);
        EXPECT_GE(quiet[0], asked[0]);
    }
    // Asked again, then data that does not ask: no call, also once the time asked has passed.
    askMs = 1000;
    fake->Feed("b");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return asked.size() == 2;
    }));
    ask = false;
    fake->Feed("c");
    std::this_thread::sleep_until(asked[1] + 300ms);
    EXPECT_EQ(quiets(), 1u);

    // Closed before its time: called all the same.
    ask = true;
    fake->Feed("d");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return asked.size() == 3;
    }));
    port->Close();
    EXPECT_TRUE(Eventually([&] { return quiets() == 2; }));
}

} // namespace
