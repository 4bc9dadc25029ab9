// Port: the serial port component.
//
// TPort owns one port of the PComm library. It keeps the line settings, pushes each setting to
// the library at once while the port is open, moves bytes and is polled by a small pool of worker
// threads that raise OnReceiveData when bytes wait. It never raises for library failures: the
// operations return false, 0 or -1 and leave the library's raw result in LastResult().
//
// Threads: settings, Open and Close belong to the GUI thread. OnReceiveData runs on a polling
// thread; Read, InQueue and Flush may be called from it, and Write from one writing thread (see
// PortWriter.h). Destroying or unregistering a port, and a rebalance that ends a worker, wait for
// a worker that is serving it, so a receive handler must never wait for the GUI thread without
// also giving up when HandlerShouldGiveUp() turns true.
#pragma once

#include "PComm.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum TBaudRate : uint8_t {
    br50, br75, br110, br134, br150, br300, br600, br1200, br1800, br2400, br4800, br7200, br9600,
    br19200, br38400, br57600, br115200, br230400, br460800, br921600
};
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbTwoStopBits };
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };

// Bit/s of each TBaudRate, which is also the library's speed code.
inline constexpr std::array<int32_t, 20> BaudRateValues = SIO_SPEEDS;

// Speeds beyond the enumeration that fast adapters and boards use (an ESP32 at 1,500,000): the
// settings dialog lists them after 921,600.
inline constexpr std::array<int32_t, 4> HighSpeeds { 1'000'000, 1'500'000, 2'000'000, 3'000'000 };
// Any speed a user may ask for, in bit/s: the range sio_baud takes.
bool IsLineSpeed(int64_t bitsPerSecond);
// The speeds the settings dialog lists: BaudRateValues, then HighSpeeds.
std::vector<int32_t> OfferedSpeeds();

// "br" followed by the decimal digits of the speed, such as "br9600".
std::string BaudRateName(TBaudRate rate);
std::optional<TBaudRate> BaudRateFromName(std::string_view name);

// The part of a port name that holds its number: what follows "COM" (ASCII letters in any
// case), or the whole name.
std::string_view PortNumberText(std::string_view name);
// The number of a port name as TPort reads it, or nothing when it does not convert.
std::optional<int32_t> PortNumberOf(std::string_view name);

class TPort;
using TRxCharEvent = std::function<void(TPort &Sender, int32_t InQue)>;
using TNotifyEvent = std::function<void(TPort &Sender)>;

class TPort
{
public:
    // Registers the port with the polling threads; no library call.
    TPort();
    // Marks the port as being destroyed, unregisters it (waiting for a worker serving it) and
    // closes it if open.
    ~TPort();
    TPort(const TPort &) = delete;
    TPort &operator=(const TPort &) = delete;

    // Opens the port and pushes every setting; raises OnConnected. True when open. On a port that
    // is open it does nothing, unless its device went away: then it closes it and opens afresh.
    bool Open();
    // Discards both queues and closes. False, with the port still open, when the library refuses.
    bool Close();
    // Data bits 0..3, 0x04 for two stop bits, parity 0x00/0x08/0x18/0x28/0x38.
    uint8_t GetMode() const;
    // What the open device really runs at; false when closed or when the device does not answer.
    // Leaves LastResult alone.
    bool ReadLineState(pcomm::LineState &state) const;
    // True once a call on the open port found its device gone; cleared by the next Open.
    bool DeviceGone() const { return deviceGone_; }

    // From HoldSettings on, setters only store their values, as on a closed port, and remember
    // what they would have sent; PushHeldSettings sends it all, in the order the setters came, as
    // one exchange (PComm's BeginSettings). So a network port's settings can be chosen on one
    // thread and take their time to reach the server on another, which alone then uses the port.
    void HoldSettings();
    void PushHeldSettings();
    // What the last Open or PushHeldSettings got of the settings' answers as a whole (PComm's
    // EndSettings): SIO_OK, or SIO_TIMEOUT, SIO_GONE, SIO_CANCELLED.
    int32_t SettingsResult() const { return endResult_; }
    // Calls made on the calling thread from now on leave LastResult as it is, so that it says
    // what the owner's own calls gave. The polling threads and the writing thread call it.
    static void LeaveLastResultAlone();

    bool Opened() const { return Opened_; }
    int32_t LastResult() const { return LastResult_; }
    int32_t PortNo() const { return PortNo_; }

    // The speed by its enumeration. Setting it drops a speed set by value.
    TBaudRate BaudRate() const { return BaudRate_; }
    void SetBaudRate(TBaudRate value);
    // The line speed in bit/s: that of BaudRate, or the speed set by value.
    int32_t Speed() const { return TypedSpeed_ ? TypedSpeed_ : BaudRateValues[BaudRate_]; }
    // Sets the speed by value: one of BaudRateValues as SetBaudRate does; any other (a typed
    // 250000, or one of HighSpeeds) is kept beside BaudRate, which stays as it was, and reaches
    // the library through sio_baud, also after every sio_ioctl, which sets the speed by its code.
    // A speed out of IsLineSpeed's range (0 too) changes nothing: LastResult is SIO_BADPARAM.
    void SetSpeed(int32_t bitsPerSecond);
    // The name as typed: "COM7", "com7", "7", "COM$A" all give PortNo 7 or 10. A name whose number
    // does not convert throws EConvertError; the text is then stored and PortNo kept. Makes no
    // library call: close an open port before renaming it.
    const std::string &Port() const { return Port_; }
    void SetPort(const std::string &value);
    TParityBits Parity() const { return Parity_; }
    void SetParity(TParityBits value);
    TStopBits StopBits() const { return StopBits_; }
    void SetStopBits(TStopBits value);
    TDataBits DataBits() const { return DataBits_; }
    void SetDataBits(TDataBits value);
    bool DTR() const { return DTR_; }
    void SetDTR(bool value);
    bool RTS() const { return RTS_; }
    void SetRTS(bool value);
    // Records DTR and RTS as a caller that drove the lines through the library itself (a pulse
    // played off the owner's thread) left them; sends nothing.
    void NoteLines(bool dtr, bool rts)
    {
        DTR_ = dtr;
        RTS_ = rts;
    }
    bool CTSFlowControl() const { return CTSFlowControl_; }
    void SetCTSFlowControl(bool value);
    bool DSRFlowControl() const { return DSRFlowControl_; }
    void SetDSRFlowControl(bool value);
    bool OnOffOutFlowControl() const { return OnOffOutFlowControl_; }
    void SetOnOffOutFlowControl(bool value);
    bool OnOffInFlowControl() const { return OnOffInFlowControl_; }
    void SetOnOffInFlowControl(bool value);

    // Wait rule of Read: -1 never waits, 0 waits until Count bytes wait, >0 waits at most so
    // many milliseconds.
    int32_t ReadTotalTimeouts() const { return ReadTotalTimeouts_; }
    void SetReadTotalTimeouts(int32_t value);
    // Handed to sio_SetWriteTimeouts; below 0 means -1.
    int32_t WriteTotalTimeouts() const { return WriteTotalTimeouts_; }
    void SetWriteTotalTimeouts(int32_t value);

    // Registered with the polling threads while true.
    bool UseThread() const { return UseThread_; }
    void SetUseThread(bool value);
    // Milliseconds a worker rests after serving this port.
    uint32_t ThreadSleepTime() const { return ThreadSleepTime_; }
    void SetThreadSleepTime(uint32_t value) { ThreadSleepTime_ = value; }
    // Stored only; no operation consults it.
    uint32_t SleepTimeOf485() const { return SleepTimeOf485_; }
    void SetSleepTimeOf485(uint32_t value) { SleepTimeOf485_ = value; }

    // Raised on a polling thread with the number of bytes waiting.
    void SetOnReceiveData(TRxCharEvent handler);
    TRxCharEvent OnReceiveData() const;
    // Raised after a successful Open, on the thread that opened.
    void SetOnConnected(TNotifyEvent handler) { OnConnected_ = std::move(handler); }
    // Raised on a polling thread when the library reports that the device of the open port went
    // away (unplugged, hung up); once per Open.
    void SetOnDeviceGone(TNotifyEvent handler);
    TNotifyEvent OnDeviceGone() const;

    // True while a polling thread serves the port.
    bool Busy() const { return Busy_; }
    // Ends a waiting Read, which clears it again.
    void SetAbortRead(bool value) { AbortRead_ = value; }
    bool AbortRead() const { return AbortRead_; }
    // Set when destruction begins, by the port itself or by its owner before it destroys its
    // parts; never cleared. Workers stop serving the port and a waiting Read gives up.
    bool Destroying() const { return Destroying_; }
    void MarkDestroying();
    // For a receive handler that waits for someone else (the window): true when it must stop
    // waiting because the port is being destroyed or unregistered, the worker running it is told
    // to end, or the program is shutting down; otherwise the wait could deadlock with whoever is
    // waiting for the handler to return.
    bool HandlerShouldGiveUp() const;

    // Bytes waiting, or -1.
    int32_t InQueue();
    // Discards received data (0), unsent data (1) or both (2).
    void Flush(uint8_t Func);
    // Reads up to Count bytes after the wait of ReadTotalTimeouts; 0 on failure. A driver queues
    // at most LargestQueue bytes, so a wait for more ends once that many wait and the read takes
    // what there is. A device that goes away ends the wait; the read then reports SIO_GONE in
    // LastResult.
    int32_t Read(void *Buffer, int32_t Count);
    static constexpr int32_t LargestQueue = 4095;
    // As above, never more than the buffer holds.
    int32_t Read(std::span<uint8_t> Buffer, int32_t Count);
    // Bytes the library accepted; 0 when closed or on failure.
    int32_t Write(const void *Buffer, int32_t Count);
    int32_t Write(std::span<const uint8_t> Buffer, int32_t Count);
    // The bytes of S as they are: no terminator, no line end.
    int32_t WriteString(std::string_view S);

    // True on the thread that runs the application's event loop.
    static bool IsMainThread();

private:
    friend class TPortThread;
    friend struct PortUnit;

    // What a setter sends to an open port.
    enum class Push : uint8_t {
        Baud, Mode, Dtr, Rts, CtsFlow, DsrFlow, XonOutFlow, XonInFlow, WriteTimeouts, ReadTimeouts
    };
    // Sends one stored setting if the port is open, recording the result in LastResult.
    void push(Push what);
    void pushFlowBit(int32_t bit, bool value);
    void endSettings();
    void setResult(int32_t result);
    // Remembers a result that says the device went away.
    int32_t noteResult(int32_t result);

    std::atomic<bool> Opened_ { false };
    TBaudRate BaudRate_ = br9600;
    int32_t TypedSpeed_ = 0; // a speed of no TBaudRate, or 0
    std::string Port_ = "COM1";
    std::atomic<int32_t> PortNo_ { 1 };
    TParityBits Parity_ = prNone;
    TStopBits StopBits_ = sbOneStopBit;
    TDataBits DataBits_ = dbEight;
    bool DTR_ = true;
    bool RTS_ = true;
    bool CTSFlowControl_ = false;
    bool DSRFlowControl_ = false;
    bool OnOffOutFlowControl_ = false;
    bool OnOffInFlowControl_ = false;
    TRxCharEvent OnReceiveData_;
    mutable std::mutex eventLock_; // events set on one thread and raised on another
    std::atomic<int32_t> LastResult_ { 0 };
    std::atomic<uint32_t> ThreadSleepTime_ { 2 };
    std::atomic<bool> UseThread_ { true };
    uint32_t SleepTimeOf485_ = 20;
    std::atomic<int32_t> ReadTotalTimeouts_ { -1 };
    int32_t WriteTotalTimeouts_ = 0;
    TNotifyEvent OnConnected_;
    TNotifyEvent OnDeviceGone_;
    std::atomic<bool> goneReported_ { false }; // OnDeviceGone raised for this Open
    std::atomic<bool> deviceGone_ { false }; // a call found the device gone since this Open
    std::atomic<uint32_t> openSerial_ { 0 }; // numbers Opens, so workers tell a reopened device
    // Bytes read, and kFlushed for each discard of what waited, so that workers see what a
    // handler took.
    std::atomic<uint64_t> consumed_ { 0 };
    static constexpr uint64_t kFlushed = uint64_t(1) << 40;
    std::atomic<bool> unregistering_ { false };
    std::atomic<bool> Busy_ { false };
    std::atomic<bool> AbortRead_ { false };
    std::atomic<bool> Destroying_ { false };
    bool held_ = false;
    std::vector<Push> heldPushes_;
    std::atomic<int32_t> endResult_ { SIO_OK };
};

// The polling threads, shared by every port of the process.

inline constexpr uint16_t PortsPerThread = 15;

// Appends the port to the list (also when it is listed already) and adjusts the workers.
void RegisterPort(TPort *Port);
// Removes the port from the list, waits for a worker that is serving it, adjusts the workers.
void UnregisterPort(TPort *Port);
void UnregisterPort(int32_t Index);
// One worker per PortsPerThread listed ports; dropped workers are stopped and joined.
void RebalanceThreads();

// The registered ports, in order.
std::vector<TPort *> PortList();
// Workers in existence.
int32_t ThreadCount();
// The ThreadIndex of the calling polling thread, or -1 on any other thread.
int32_t CurrentThreadIndex();

// Set when the application is about to end; never cleared. Every worker ends within one pass
// and a waiting Read gives up.
bool ShuttingDown();
// Sets ShuttingDown and answers that termination may proceed. Connected to the application's
// aboutToQuit when the application object is created.
bool TerminateHook();
