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

void registerTerminateHook()
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { TerminateHook(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerTerminateHook)

std::string_view PortNumberText(std::string_view name)
{
    // ASCII letters only: the name is compared with "COM" as typed on any keyboard layout.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const bool com = name.size() >= 3 && upper(name[0]) == 'C' && upper(name[1]) == 'O'
        && upper(name[2]) == 'M';
    return com ? name.substr(3) : name;
}

std::optional<int32_t> PortNumberOf(std::string_view name)
{
    return TryStrToInt(PortNumberText(name));
}

std::string BaudRateName(TBaudRate rate)
{
    return "br" + std::to_string(BaudRateValues[rate]);
}

std::optional<TBaudRate> BaudRateFromName(std::string_view name)
{
    for (size_t i = 0; i < BaudRateValues.size(); ++i)
        if (BaudRateName(TBaudRate(i)) == name)
            return TBaudRate(i);
    return std::nullopt;
}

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

int32_t TPort::noteResult(int32_t result)
{
    if (result == SIO_GONE)
        deviceGone_ = true;
    return result;
}

bool TPort::ReadLineState(pcomm::LineState &state) const
{
    return Opened_ && pcomm::ReadLineState(PortNo_, state) == SIO_OK;
}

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
        LastResult_ = 0;
        return true;
    }
    LastResult_ = sio_open(PortNo_);
    if (LastResult_ != 0)
        return false;
    Opened_ = true;
    goneReported_ = false;
    deviceGone_ = false;
    // Unique across ports: a new port may live where a destroyed one did.
    static std::atomic<uint32_t> opens { 0 };
    openSerial_ = ++opens;
    PortUnit::Changed();
    applySpeed();
    SetParity(Parity_);
    SetStopBits(StopBits_);
    SetDataBits(DataBits_);
    SetWriteTotalTimeouts(WriteTotalTimeouts_);
    SetReadTotalTimeouts(ReadTotalTimeouts_);
    SetDTR(DTR_);
    SetRTS(RTS_);
    SetCTSFlowControl(CTSFlowControl_);
    SetDSRFlowControl(DSRFlowControl_);
    SetOnOffOutFlowControl(OnOffOutFlowControl_);
    SetOnOffInFlowControl(OnOffInFlowControl_);
    if (OnConnected_)
        OnConnected_(*this);
    return true;
}

bool TPort::Close()
{
    if (!Opened_) {
        LastResult_ = -1;
        return false;
    }
    sio_flush(PortNo_, SIO_FLUSH_BOTH);
    LastResult_ = sio_close(PortNo_);
    if (LastResult_ != 0)
        return false;
    Opened_ = false;
    PortUnit::Changed();
    return true;
}

void TPort::SetBaudRate(TBaudRate value)
{
    BaudRate_ = value;
    TypedSpeed_ = 0;
    applySpeed();
}

void TPort::SetSpeed(int32_t bitsPerSecond)
{
    const auto named = std::find(BaudRateValues.begin(), BaudRateValues.end(), bitsPerSecond);
    if (named != BaudRateValues.end()) {
        SetBaudRate(TBaudRate(named - BaudRateValues.begin()));
        return;
    }
    TypedSpeed_ = bitsPerSecond;
    applySpeed();
}

void TPort::applySpeed()
{
    LastResult_ = -1;
    if (Opened_)
        LastResult_ = sio_baud(PortNo_, Speed());
}

void TPort::SetPort(const std::string &value)
{
    Port_ = value;
    const int32_t number = StrToInt(PortNumberText(value));
    if (PortNo_.exchange(number) != number)
        PortUnit::Changed();
}

void TPort::applyMode()
{
    LastResult_ = -1;
    if (!Opened_)
        return;
    LastResult_ = sio_ioctl(PortNo_, BaudRate_, GetMode());
    // The speed code cannot name a typed speed: set it again.
    if (TypedSpeed_) {
        const int32_t speed = sio_baud(PortNo_, TypedSpeed_);
        if (LastResult_ == SIO_OK)
            LastResult_ = speed;
    }
}

void TPort::SetParity(TParityBits value)
{
    Parity_ = value;
    applyMode();
}

void TPort::SetStopBits(TStopBits value)
{
    StopBits_ = value;
    applyMode();
}

void TPort::SetDataBits(TDataBits value)
{
    DataBits_ = value;
    applyMode();
}

void TPort::SetDTR(bool value)
{
    LastResult_ = -1;
    DTR_ = value;
    if (Opened_)
        LastResult_ = sio_DTR(PortNo_, value ? 1 : 0);
}

void TPort::SetRTS(bool value)
{
    LastResult_ = -1;
    RTS_ = value;
    if (Opened_)
        LastResult_ = sio_RTS(PortNo_, value ? 1 : 0);
}

void TPort::setFlowBit(bool &field, int32_t bit, bool value)
{
    LastResult_ = -1;
    field = value;
    if (!Opened_)
        return;
    const int32_t bits = sio_getflow(PortNo_);
    LastResult_ = bits;
    if (bits >= 0)
        LastResult_ = sio_flowctrl(PortNo_, value ? (bits | bit) : (bits & ~bit));
}

void TPort::SetCTSFlowControl(bool value) { setFlowBit(CTSFlowControl_, SIO_CTS_FLOW, value); }
void TPort::SetDSRFlowControl(bool value) { setFlowBit(DSRFlowControl_, SIO_DSR_FLOW, value); }
void TPort::SetOnOffOutFlowControl(bool value)
{
    setFlowBit(OnOffOutFlowControl_, SIO_XON_OUT, value);
}
void TPort::SetOnOffInFlowControl(bool value) { setFlowBit(OnOffInFlowControl_, SIO_XON_IN, value); }

void TPort::SetReadTotalTimeouts(int32_t value)
{
    LastResult_ = -1;
    ReadTotalTimeouts_ = value;
    if (Opened_)
        LastResult_ = 0;
}

void TPort::SetWriteTotalTimeouts(int32_t value)
{
    LastResult_ = -1;
    WriteTotalTimeouts_ = value;
    if (Opened_)
        LastResult_ = sio_SetWriteTimeouts(PortNo_, value < 0 ? -1 : value);
}

void TPort::SetUseThread(bool value)
{
    if (value == UseThread_)
        return;
    UseThread_ = value;
    if (value) {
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
    LastResult_ = -1;
    if (!Opened_)
        return -1;
    const int32_t n = noteResult(sio_iqueue(PortNo_));
    LastResult_ = n;
    return n >= 0 ? n : -1;
}

void TPort::Flush(uint8_t Func)
{
    LastResult_ = -1;
    if (!Opened_)
        return;
    LastResult_ = noteResult(sio_flush(PortNo_, Func));
    if (LastResult_ == SIO_OK && Func != SIO_FLUSH_TX)
        consumed_ += kFlushed;
}

int32_t TPort::Read(void *Buffer, int32_t Count)
{
    LastResult_ = -1;
    if (!Opened_)
        return 0;
    if (ReadTotalTimeouts_ >= 0) {
        const uint32_t start = tickCount();
        const int32_t wanted = std::min(Count, LargestQueue);
        while (InQueue() < wanted) {
            if (LastResult_ == SIO_GONE)
                break;
            const int32_t limit = ReadTotalTimeouts_;
            const int64_t elapsed = std::abs(int64_t(int32_t(tickCount() - start)));
            if (limit > 0 && elapsed >= limit)
                break;
            if (AbortRead_ || ShuttingDown() || Destroying_) {
                AbortRead_ = false;
                break;
            }
            if (IsMainThread()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                QCoreApplication::processEvents();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    const int32_t n = noteResult(sio_read(PortNo_, static_cast<uint8_t *>(Buffer), Count));
    LastResult_ = n;
    if (n > 0)
        consumed_ += uint64_t(n);
    return n >= 0 ? n : 0;
}

int32_t TPort::Read(std::span<uint8_t> Buffer, int32_t Count)
{
    return Read(Buffer.data(), int32_t(std::clamp<int64_t>(Count, 0, int64_t(Buffer.size()))));
}

int32_t TPort::Write(const void *Buffer, int32_t Count)
{
    LastResult_ = -1;
    if (!Opened_)
        return 0;
    const int32_t n = noteResult(sio_write(PortNo_, static_cast<const uint8_t *>(Buffer), Count));
    LastResult_ = n;
    return n >= 0 ? n : 0;
}

int32_t TPort::Write(std::span<const uint8_t> Buffer, int32_t Count)
{
    return Write(Buffer.data(), int32_t(std::clamp<int64_t>(Count, 0, int64_t(Buffer.size()))));
}

int32_t TPort::WriteString(std::string_view S)
{
    return Write(S.data(), int32_t(std::min<size_t>(S.size(), INT32_MAX)));
}

bool TPort::IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
