/*
 * Keeps the settings of a serial port and sends them to the library through push(), which turns a
 * stored value into a call, queues it while settings are held, or drops it on a closed port, since
 * Open sends the full set. push, InQueue, Flush, Read and Write first set LastResult to -1, so
 * that value remains when no library call was made. Flags and counters shared with the polling
 * threads are atomic, and the handlers they raise are guarded by eventLock_. Opening, closing,
 * renumbering and destroying a port call PortUnit::Changed().
 */
#include "Port.h"

#include "IntText.h"
#include "PortThread.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

uint32_t tickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Polling threads and the writer leave LastResult to the calls of the thread that owns the port.
thread_local bool quietThread = false;

void registerTerminateHook()
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { TerminateHook(); });
}

} // namespace

// Qt runs the function when the application object is constructed; before that, qApp is null and
// there is nothing to connect to.
Q_COREAPP_STARTUP_FUNCTION(registerTerminateHook)

std::string_view PortNumberText(std::string_view name)
{
    // ASCII letters only: the name is compared with "COM" as typed on any keyboard layout.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    // The size test comes first so that short names are not read past their end. "com7" gives "7",
    // "7" stays as it is and "COM" gives an empty text.
    const bool com = name.size() >= 3 && upper(name[0]) == 'C' && upper(name[1]) == 'O'
        && upper(name[2]) == 'M';
    return com ? name.substr(3) : name;
}

std::optional<int32_t> PortNumberOf(std::string_view name)
{
    return TryStrToInt(PortNumberText(name));
}

// The enumerator is the index into BaudRateValues: br9600 is 12 and picks the thirteenth entry.
// The enumeration and the table must therefore keep the same order.
std::string BaudRateName(TBaudRate rate)
{
    return "br" + std::to_string(BaudRateValues[rate]);
}

// Compares with each generated name, so the match is exact, case included: "BR9600" gives nothing.
std::optional<TBaudRate> BaudRateFromName(std::string_view name)
{
    for (size_t i = 0; i < BaudRateValues.size(); ++i)
        if (BaudRateName(TBaudRate(i)) == name)
            return TBaudRate(i);
    return std::nullopt;
}

// Takes 64 bits so that a typed number too large for int32_t is refused here instead of being cut
// down to some valid speed. Both limits are included.
bool IsLineSpeed(int64_t bitsPerSecond)
{
    return bitsPerSecond >= SIO_MIN_SPEED && bitsPerSecond <= SIO_MAX_SPEED;
}

std::vector<int32_t> OfferedSpeeds()
{
    std::vector<int32_t> speeds(BaudRateValues.begin(), BaudRateValues.end());
    speeds.insert(speeds.end(), HighSpeeds.begin(), HighSpeeds.end());
    return speeds;
}

TPort::TPort()
{
    RegisterPort(this);
}

// The order matters: marking first makes a waiting Read or handler give up, unregistering then
// waits for the worker serving the port, and only after that is the port closed.
TPort::~TPort()
{
    MarkDestroying();
    // Every entry goes, not only the first: RegisterPort does not refuse a port listed twice.
    while (PortUnit::IsRegistered(this))
        UnregisterPort(this);
    if (Opened_)
        Close();
    PortUnit::Destroyed(this);
}

void TPort::MarkDestroying()
{
    Destroying_ = true;
    PortUnit::Changed();
}

bool TPort::HandlerShouldGiveUp() const
{
    return Destroying_ || unregistering_ || ShuttingDown() || PortUnit::CurrentWorkerEnding();
}

// InQueue, Flush, Read and Write pass their results through here; push() does not. A later success
// leaves the flag set until Open clears it.
int32_t TPort::noteResult(int32_t result)
{
    if (result == SIO_GONE)
        deviceGone_ = true;
    return result;
}

void TPort::setResult(int32_t result)
{
    if (!quietThread)
        LastResult_ = result;
}

void TPort::LeaveLastResultAlone()
{
    quietThread = true;
}

bool TPort::ReadLineState(pcomm::LineState &state) const
{
    return Opened_ && pcomm::ReadLineState(PortNo_, state) == SIO_OK;
}

// The enumerators of TDataBits are the low two bits themselves, and parityBits follows the order
// of TParityBits. Eight data bits, two stop bits and even parity give 3 | 0x04 | 0x18 = 0x1F.
uint8_t TPort::GetMode() const
{
    static constexpr uint8_t parityBits[] = { SIO_P_NONE, SIO_P_ODD, SIO_P_EVEN, SIO_P_MARK,
        SIO_P_SPACE };
    return uint8_t(DataBits_) | (StopBits_ == sbTwoStopBits ? SIO_STOP_2 : 0) | parityBits[Parity_];
}

bool TPort::Open()
{
    // A device that went away leaves a dead descriptor behind: release it and open afresh.
    if (Opened_ && (deviceGone_ || goneReported_))
        Close();
    if (Opened_) {
        setResult(0);
        return true;
    }
    const int32_t opened = sio_open(PortNo_);
    setResult(opened);
    if (opened != 0)
        return false;
    Opened_ = true;
    goneReported_ = false;
    deviceGone_ = false;
    // Unique across ports: a new port may live where a destroyed one did.
    static std::atomic<uint32_t> opens { 0 };
    // Counting before storing makes the first serial 1, so 0 means the port was never opened.
    openSerial_ = ++opens;
    PortUnit::Changed();
    // Every setting as its setter would send it, without writing the settings again: another
    // thread may read them while a network port opens. A network port sends them at once and
    // waits for all the answers together.
    pcomm::BeginSettings(PortNo_);
    // Mode comes three times, once for each of the parity, stop bit and data bit setters. Every
    // push overwrites LastResult, so after a successful Open it holds the answer to the last one,
    // not that of sio_open.
    for (const Push what : { Push::Baud, Push::Mode, Push::Mode, Push::Mode, Push::WriteTimeouts,
             Push::ReadTimeouts, Push::Dtr, Push::Rts, Push::CtsFlow, Push::DsrFlow,
             Push::XonOutFlow, Push::XonInFlow })
        push(what);
    endSettings();
    if (OnConnected_)
        OnConnected_(*this);
    return true;
}

bool TPort::Close()
{
    if (!Opened_) {
        setResult(-1);
        return false;
    }
    sio_flush(PortNo_, SIO_FLUSH_BOTH);
    const int32_t closed = sio_close(PortNo_);
    setResult(closed);
    // Opened_ stays true on a refusal, so the caller can try again.
    if (closed != 0)
        return false;
    Opened_ = false;
    PortUnit::Changed();
    return true;
}

void TPort::push(Push what)
{
    // Tested before Opened_, so changes made on a closed port are remembered too. Only the kind of
    // setting is queued, not its value: two speed changes while held send the final speed twice.
    if (held_) {
        setResult(-1);
        heldPushes_.push_back(what);
        return;
    }
    setResult(-1);
    if (!Opened_)
        return;
    switch (what) {
    case Push::Baud:
        setResult(sio_baud(PortNo_, Speed()));
        break;
    case Push::Mode: {
        // BaudRate_ goes along as the speed code, so with 250000 typed the line is set to the
        // named speed first and to 250000 right after.
        const int32_t mode = sio_ioctl(PortNo_, BaudRate_, GetMode());
        // The speed code cannot name a typed speed: set it again.
        const int32_t speed = TypedSpeed_ ? sio_baud(PortNo_, TypedSpeed_) : SIO_OK;
        // The speed is sent even if the mode was refused, but the mode's error is the one
        // reported.
        setResult(mode == SIO_OK ? speed : mode);
        break;
    }
    case Push::Dtr:
        setResult(sio_DTR(PortNo_, DTR_ ? 1 : 0));
        break;
    case Push::Rts:
        setResult(sio_RTS(PortNo_, RTS_ ? 1 : 0));
        break;
    case Push::CtsFlow:
        pushFlowBit(SIO_CTS_FLOW, CTSFlowControl_);
        break;
    case Push::DsrFlow:
        pushFlowBit(SIO_DSR_FLOW, DSRFlowControl_);
        break;
    case Push::XonOutFlow:
        pushFlowBit(SIO_XON_OUT, OnOffOutFlowControl_);
        break;
    case Push::XonInFlow:
        pushFlowBit(SIO_XON_IN, OnOffInFlowControl_);
        break;
    case Push::WriteTimeouts:
        setResult(sio_SetWriteTimeouts(PortNo_, WriteTotalTimeouts_ < 0 ? -1 : WriteTotalTimeouts_));
        break;
    case Push::ReadTimeouts:
        // The library has no such setting: Read applies the stored value itself. The 0 replaces
        // the -1 set above.
        setResult(0);
        break;
    }
}

// All flow settings share one set of bits, so the current ones are read and a single bit is
// changed: from 5, clearing bit 4 gives 1. A negative answer is an error; it stays in LastResult
// and nothing is written.
void TPort::pushFlowBit(int32_t bit, bool value)
{
    const int32_t bits = sio_getflow(PortNo_);
    setResult(bits);
    if (bits >= 0)
        setResult(sio_flowctrl(PortNo_, value ? (bits | bit) : (bits & ~bit)));
}

// Kept apart from LastResult, which holds the answer to the last single setting.
void TPort::endSettings()
{
    endResult_ = pcomm::EndSettings(PortNo_);
}

void TPort::HoldSettings()
{
    held_ = true;
}

void TPort::PushHeldSettings()
{
    // Cleared before the loop, or push() would queue each setting again.
    held_ = false;
    // The queue is emptied even when the port is closed; nothing is lost, because Open sends every
    // stored value.
    const std::vector<Push> pushes = std::exchange(heldPushes_, {});
    if (!Opened_)
        return;
    pcomm::BeginSettings(PortNo_);
    for (const Push what : pushes)
        push(what);
    endSettings();
}

void TPort::SetBaudRate(TBaudRate value)
{
    BaudRate_ = value;
    // Must be cleared before the push, since Speed() prefers a typed speed to the named one.
    TypedSpeed_ = 0;
    push(Push::Baud);
}

void TPort::SetSpeed(int32_t bitsPerSecond)
{
    // 0 would read as "no speed by value" and leave the port at its named speed: refused, as
    // every speed the library does not take, before it is stored.
    if (!IsLineSpeed(bitsPerSecond)) {
        setResult(SIO_BADPARAM);
        return;
    }
    // The position in the table is the enumerator: 9600 is found at 12 and becomes br9600. 250000
    // is not found and is kept as a typed speed.
    const auto named = std::find(BaudRateValues.begin(), BaudRateValues.end(), bitsPerSecond);
    if (named != BaudRateValues.end()) {
        SetBaudRate(TBaudRate(named - BaudRateValues.begin()));
        return;
    }
    TypedSpeed_ = bitsPerSecond;
    push(Push::Baud);
}

void TPort::SetPort(const std::string &value)
{
    Port_ = value;
    const int32_t number = StrToInt(PortNumberText(value));
    // exchange returns the old number, so going from "COM7" to "7" is no change and triggers
    // nothing.
    if (PortNo_.exchange(number) != number)
        PortUnit::Changed();
}

// Parity, stop bits and data bits share Push::Mode because sio_ioctl takes them together in the
// one byte GetMode builds.
void TPort::SetParity(TParityBits value)
{
    Parity_ = value;
    push(Push::Mode);
}

void TPort::SetStopBits(TStopBits value)
{
    StopBits_ = value;
    push(Push::Mode);
}

void TPort::SetDataBits(TDataBits value)
{
    DataBits_ = value;
    push(Push::Mode);
}

void TPort::SetDTR(bool value)
{
    DTR_ = value;
    push(Push::Dtr);
}

void TPort::SetRTS(bool value)
{
    RTS_ = value;
    push(Push::Rts);
}

void TPort::SetCTSFlowControl(bool value)
{
    CTSFlowControl_ = value;
    push(Push::CtsFlow);
}

void TPort::SetDSRFlowControl(bool value)
{
    DSRFlowControl_ = value;
    push(Push::DsrFlow);
}

void TPort::SetOnOffOutFlowControl(bool value)
{
    OnOffOutFlowControl_ = value;
    push(Push::XonOutFlow);
}

void TPort::SetOnOffInFlowControl(bool value)
{
    OnOffInFlowControl_ = value;
    push(Push::XonInFlow);
}

void TPort::SetReadTotalTimeouts(int32_t value)
{
    ReadTotalTimeouts_ = value;
    push(Push::ReadTimeouts);
}

void TPort::SetWriteTotalTimeouts(int32_t value)
{
    WriteTotalTimeouts_ = value;
    push(Push::WriteTimeouts);
}

void TPort::SetUseThread(bool value)
{
    if (value == UseThread_)
        return;
    UseThread_ = value;
    if (value) {
        // RegisterPort would list the port a second time, so one that is already listed is left
        // alone.
        if (!PortUnit::IsRegistered(this))
            RegisterPort(this);
    } else {
        UnregisterPort(this);
    }
}

void TPort::SetOnReceiveData(TRxCharEvent handler)
{
    std::lock_guard guard(eventLock_);
    OnReceiveData_ = std::move(handler);
}

// Returns a copy, so the caller can run the handler after eventLock_ is released and the handler
// may itself set a new one without deadlock.
TRxCharEvent TPort::OnReceiveData() const
{
    std::lock_guard guard(eventLock_);
    return OnReceiveData_;
}

void TPort::SetOnDeviceGone(TNotifyEvent handler)
{
    std::lock_guard guard(eventLock_);
    OnDeviceGone_ = std::move(handler);
}

TNotifyEvent TPort::OnDeviceGone() const
{
    std::lock_guard guard(eventLock_);
    return OnDeviceGone_;
}

int32_t TPort::InQueue()
{
    setResult(-1);
    if (!Opened_)
        return -1;
    const int32_t n = noteResult(sio_iqueue(PortNo_));
    setResult(n);
    // Every error becomes -1 for the caller; the library's own code stays in LastResult.
    return n >= 0 ? n : -1;
}

void TPort::Flush(uint8_t Func)
{
    setResult(-1);
    if (!Opened_)
        return;
    const int32_t result = noteResult(sio_flush(PortNo_, Func));
    setResult(result);
    // Any flush that touches received data counts as consumption. How many bytes it dropped is
    // unknown, so a fixed large step marks it.
    if (result == SIO_OK && Func != SIO_FLUSH_TX)
        consumed_ += kFlushed;
}

int32_t TPort::Read(void *Buffer, int32_t Count)
{
    setResult(-1);
    if (!Opened_)
        return 0;
    if (ReadTotalTimeouts_ >= 0) {
        const uint32_t start = tickCount();
        const int32_t wanted = std::min(Count, LargestQueue);
        // A failing InQueue gives -1, which counts as not enough yet, so the wait goes on until
        // one of the checks below ends it.
        while (InQueue() < wanted) {
            if (deviceGone_)
                break;
            // Read again on each pass, so a timeout changed during the wait takes effect.
            const int32_t limit = ReadTotalTimeouts_;
            // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms.
            const int64_t elapsed = std::abs(int64_t(int32_t(tickCount() - start)));
            if (limit > 0 && elapsed >= limit)
                break;
            if (AbortRead_ || ShuttingDown() || Destroying_) {
                // The request is used up here, so the next Read waits normally.
                AbortRead_ = false;
                break;
            }
            if (IsMainThread()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Keeps the application responding while the main thread waits. Event handlers may
                // therefore run, and use this port, before Read returns.
                QCoreApplication::processEvents();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // Runs after a timeout or an abort as well, so bytes that arrived during the wait are still
    // delivered.
    const int32_t n = noteResult(sio_read(PortNo_, static_cast<uint8_t *>(Buffer), Count));
    setResult(n);
    if (n > 0)
        consumed_ += uint64_t(n);
    return n >= 0 ? n : 0;
}

int32_t TPort::Read(std::span<uint8_t> Buffer, int32_t Count)
{
    // For a buffer of 64 bytes, a Count of 100 becomes 64 and one of -5 becomes 0.
    return Read(Buffer.data(), int32_t(std::clamp<int64_t>(Count, 0, int64_t(Buffer.size()))));
}

int32_t TPort::Write(const void *Buffer, int32_t Count)
{
    setResult(-1);
    if (!Opened_)
        return 0;
    const int32_t n = noteResult(sio_write(PortNo_, static_cast<const uint8_t *>(Buffer), Count));
    setResult(n);
    return n >= 0 ? n : 0;
}

int32_t TPort::Write(std::span<const uint8_t> Buffer, int32_t Count)
{
    return Write(Buffer.data(), int32_t(std::clamp<int64_t>(Count, 0, int64_t(Buffer.size()))));
}

int32_t TPort::WriteString(std::string_view S)
{
    // The limit keeps a longer text from overflowing the 32-bit count; the return value tells how
    // much was taken.
    return Write(S.data(), int32_t(std::min<size_t>(S.size(), INT32_MAX)));
}

bool TPort::IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no thread counts as the main one, so a waiting Read then
    // sleeps without processing events.
    return app && QThread::currentThread() == app->thread();
}
