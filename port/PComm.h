// PComm: the serial library under the port component.
//
// Thirteen C-style functions name a serial port by its number (COM7 is port 7) and return an
// integer: 0 or a count on success, a negative SIO_* code on failure. They are the only way the
// rest of the program reaches a serial device.
//
// The functions forward to one process-wide back end (pcomm::Backend). By default that is the
// routing back end (PCommRouter.h), which hands each port, when it opens, to the POSIX termios
// back end over real devices (PCommPosix.h) or, for a port the map names by a URL, to the
// network back end (PCommNet.h: RFC 2217 or raw TCP, as ser2net serves them). Callers see the
// same results either way: a connection the server closes is SIO_GONE, as an unplugged adapter
// is. Tests hand the layer a recording fake (tests/support/PCommFake.h) with pcomm::SetBackend
// to check exact call sequences or to script failures.
//
// Port numbers become devices when a port is opened (PortMap.h): an explicit map folder of links
// named com1, com2, ... first, then fixed ranges (COM1 = /dev/ttyS0, COM100 = /dev/ttyUSB0,
// COM200 = /dev/ttyACM0). A number with no device, or a path that is not a terminal, fails
// sio_open with SIO_NODEVICE or SIO_NOTTY. A map folder that cannot be read fails it with
// SIO_MAPERROR rather than letting the fixed ranges open some other device. A network port fails
// within five seconds with SIO_NOHOST, SIO_NOSERVER, SIO_TIMEOUT or SIO_PROTOCOL, or with
// SIO_BUSY or SIO_NODEVICE when the server says that its device is held or cannot be opened.
//
// Threads: every function may be called from any thread. A polling thread calls sio_iqueue,
// sio_read and sio_flush while the GUI thread calls anything else on the same port, sio_write
// above all. sio_close waits for the calls in flight on that port before it releases the device,
// so no call ever reaches a closed descriptor or a descriptor number the system has handed to
// another file meanwhile.
//
// Beside the thirteen functions the layer offers what the polling threads and the window need
// and the thirteen cannot give: a way to wait for input (Watch), the settings the device really
// runs at (ReadLineState), the modem input lines (ModemStatus), a break (SendBreak), both modem
// outputs at once (SetLines) and input handed over without delay (LowLatency).
//
// On a network port, reading a setting back means the server's answer: a setting it passes over
// is SIO_REFUSED (SIO_NOMODEM for a modem line), one it leaves unanswered for two seconds
// SIO_TIMEOUT. A server may confirm what its device did not take; ser2net does so over a
// pseudo-terminal. A raw TCP port takes every setting and applies none (LineState::forwarded).
//
// Nothing here raises, prints or exits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

// Results. The callers rely only on 0 meaning success (negative meaning failure for the functions
// that return counts); the distinct codes let the window tell the user why an open failed.
enum : int32_t {
    SIO_OK = 0,
    SIO_NODEVICE = -1, // no device behind this port number
    SIO_NOACCESS = -2, // the device exists but this user may not open it
    SIO_BUSY = -3, // another program, or another open of this program, holds the port
    SIO_NOTTY = -4, // the path is not a terminal (a regular file, /dev/null)
    SIO_NOTOPEN = -5, // the port is not open
    SIO_BADPARAM = -6, // an argument out of range
    SIO_REFUSED = -7, // the device did not take a setting (a pseudo-terminal refuses parity)
    SIO_GONE = -8, // the device went away (unplugged, hung up)
    SIO_SYSERROR = -9, // any other system failure
    SIO_MAPERROR = -10, // the port map folder, or the link there for this number, cannot be read
    SIO_NOMODEM = -11, // the device has no modem lines (a pseudo-terminal)
    SIO_NOHOST = -12, // the host of a network port has no address (name unknown, no name server)
    SIO_NOSERVER = -13, // the host refused the connection: nothing serves that port
    SIO_TIMEOUT = -14, // the host, or the server behind a network port, did not answer in time
    SIO_PROTOCOL = -15, // the server does not speak RFC 2217, or broke the protocol
    SIO_CANCELLED = -16, // another thread called the wait off (CancelWaits)
};

// Speed codes of sio_ioctl: code i selects SIO_SPEEDS[i] bit/s.
inline constexpr std::array<int32_t, 20> SIO_SPEEDS { 50, 75, 110, 134, 150, 300, 600, 1200, 1800,
    2400, 4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 };

// Mode byte of sio_ioctl.
enum : int32_t {
    SIO_BIT_5 = 0x00,
    SIO_BIT_6 = 0x01,
    SIO_BIT_7 = 0x02,
    SIO_BIT_8 = 0x03,
    SIO_BITS_MASK = 0x03,
    SIO_STOP_2 = 0x04,
    SIO_P_NONE = 0x00,
    SIO_P_ODD = 0x08,
    SIO_P_EVEN = 0x18,
    SIO_P_MARK = 0x28,
    SIO_P_SPACE = 0x38,
    SIO_PARITY_MASK = 0x38,
};

// Flow-control bits of sio_getflow and sio_flowctrl.
enum : int32_t {
    SIO_CTS_FLOW = 0x01, // RTS/CTS hardware flow control
    SIO_DSR_FLOW = 0x02, // DSR flow control: stored and reported; Linux cannot apply it
    SIO_XON_OUT = 0x04, // the device's XOFF pauses our output
    SIO_XON_IN = 0x08, // we send XOFF when our input fills up
    SIO_FLOW_MASK = 0x0F,
};

// sio_flush selectors.
enum : int32_t {
    SIO_FLUSH_RX = 0,
    SIO_FLUSH_TX = 1,
    SIO_FLUSH_BOTH = 2,
};

// Opens the port exclusively in raw mode: 9600 bit/s, 8 data bits, no parity, one stop bit, no
// flow control, write time-out 0. SIO_BUSY when anyone holds it already, this process included.
int32_t sio_open(int32_t port);

// Discards nothing, restores the device's settings as found at open and releases it. Waits for
// calls in flight on this port. SIO_NOTOPEN when it is not open.
int32_t sio_close(int32_t port);

// The line speeds sio_baud takes, in bit/s.
inline constexpr int32_t SIO_MIN_SPEED = 50;
inline constexpr int32_t SIO_MAX_SPEED = 4'000'000;

// Sets the line speed in bit/s: 50 to 4,000,000, any value in between included (7200, 250000);
// speeds without a constant of their own go through the kernel's termios2 interface.
// SIO_BADPARAM outside that range.
// SIO_REFUSED when the device reports a speed more than 2 % off the one asked for.
int32_t sio_baud(int32_t port, int32_t speed);

// Sets the speed by its code (0..19, SIO_SPEEDS) and the mode byte (data bits, stop bits,
// parity). Every part is read back; SIO_REFUSED when any part did not take.
int32_t sio_ioctl(int32_t port, int32_t speedCode, int32_t mode);

// The current flow-control bits (0..0x0F), or a negative code.
int32_t sio_getflow(int32_t port);

// Sets hardware and software flow control from the bits; the DSR bit is only stored.
// SIO_REFUSED when the device kept other settings than those asked for.
int32_t sio_flowctrl(int32_t port, int32_t bits);

// Raises (1) or drops (0) the DTR or RTS line and reads the line back: SIO_REFUSED when it did
// not take. A device without modem lines, such as a pseudo-terminal, gives SIO_NOMODEM.
int32_t sio_DTR(int32_t port, int32_t on);
int32_t sio_RTS(int32_t port, int32_t on);

// Discards the received data (SIO_FLUSH_RX), the data not yet sent (SIO_FLUSH_TX) or both.
// Discarding the data not yet sent also ends a sio_write that is waiting for the device, which
// then returns what it handed over so far.
int32_t sio_flush(int32_t port, int32_t func);

// Bytes received and waiting to be read. SIO_GONE once the device has gone away.
int32_t sio_iqueue(int32_t port);

// Copies up to len waiting bytes into buf without waiting; returns the count, 0 when nothing
// waits, SIO_GONE once the device has gone away (a hung-up terminal reads as end-of-file, which
// must not pass for "nothing waiting").
int32_t sio_read(int32_t port, uint8_t *buf, int32_t len);

// Hands len bytes to the device and returns how many it took, under the write time-out:
//   -1  no waiting: what the driver takes at once;
//   >0  waits at most that many milliseconds for the driver to take everything;
//    0  waits until the driver took everything, but never longer than the time the data needs
//       at the current speed plus one second, so a device that holds CTS low or sent XOFF
//       cannot hold the caller.
// A count below len means the rest was not taken. SIO_GONE when the device went away before it
// took anything.
int32_t sio_write(int32_t port, const uint8_t *buf, int32_t len);

// Sets the write time-out of sio_write: milliseconds, 0, or -1 (any negative value means -1).
int32_t sio_SetWriteTimeouts(int32_t port, int32_t ms);

// Modem line bits of LineState::modem and ModemStatus.
enum : int32_t {
    SIO_MODEM_DTR = 0x01, // outputs
    SIO_MODEM_RTS = 0x02,
    SIO_MODEM_CTS = 0x10, // inputs
    SIO_MODEM_DSR = 0x20,
    SIO_MODEM_DCD = 0x40,
    SIO_MODEM_RI = 0x80,
};

namespace pcomm {

// What an open device really runs at, read back from it.
struct LineState
{
    int32_t speed = 0; // bit/s
    int32_t mode = 0; // the sio_ioctl mode byte: data bits, stop bits, parity
    int32_t flow = 0; // the sio_getflow bits
    bool raw = false; // bytes pass untouched: no echo, no line editing, no translation
    int32_t modem = SIO_NOMODEM; // SIO_MODEM_* output and input bits, or SIO_NOMODEM
    // False for a network port that carries raw bytes only: its settings reach no device and
    // read back as they were asked for.
    bool forwarded = true;
};

// Reads back the settings of an open port. SIO_OK, or a negative code.
int32_t ReadLineState(int32_t port, LineState &state);

// The modem line bits (SIO_MODEM_*), SIO_NOMODEM for a device without modem lines, or another
// negative code.
int32_t ModemStatus(int32_t port);

// Holds the line in the break condition for about ms milliseconds (at least some 250 ms on
// devices that only know the standard break), waiting that long. SIO_OK, or a negative code.
int32_t SendBreak(int32_t port, int32_t ms);

// Sets DTR and RTS in one call, so that the device never sees one of them changed without the
// other: on a USB adapter each call is a request of its own, and between two of them an ESP32
// board's reset circuit would see both lines on. SIO_OK, SIO_REFUSED when the lines read back
// otherwise, SIO_NOMODEM for a device without modem lines, or another negative code. A network
// port sets them one after the other.
int32_t SetLines(int32_t port, bool dtr, bool rts);

// Waiting for input, for the polling threads. Adds (EPOLL_CTL_ADD), changes (EPOLL_CTL_MOD) or
// removes (EPOLL_CTL_DEL) the open port's descriptor in the epoll set epfd, with events and key
// as the event's data; for a network port that is an epoll set of its own holding the socket and
// a signal for data the back end decoded already. The set then reports the port readable while
// bytes wait and reports it once the device has gone away. Closing the port takes it out of every set; a set never holds
// the device open. SIO_NOTOPEN when the port is not open; ENOENT on removal and EEXIST on
// addition come back as SIO_NOTOPEN and SIO_BUSY.
int32_t Watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key);

// Input without delay, for measuring the device's pauses. Many drivers gather received bytes for
// a while before they hand them over: an FTDI adapter sends what it got every 16 ms (its latency
// timer), and a UART's driver may pass its bytes on from a work queue. On asks the driver to hand
// them over at once (Linux's ASYNC_LOW_LATENCY, which on an FTDI adapter also sets its latency
// timer to 1 ms); off puts back what the driver had when the port opened, and so does closing
// the port. SIO_OK when the driver took it; SIO_REFUSED when it has no such setting (a
// pseudo-terminal, a network port, where bytes come as soon as they come) or did not take it.
// Receiving works either way.
int32_t LowLatency(int32_t port, bool on);

// Settings in one exchange. Between BeginSettings and EndSettings the settings functions of a
// network port send each setting without waiting for the server's answer and return SIO_OK;
// EndSettings then waits for all the answers at once: until the five seconds of an open that
// came just before it run out, otherwise for two seconds. ReadLineState afterwards reports what
// the server took. Other ports take each setting at once, and both calls only return SIO_OK.
// EndSettings gives SIO_OK, or SIO_TIMEOUT, SIO_GONE or SIO_CANCELLED.
int32_t BeginSettings(int32_t port);
int32_t EndSettings(int32_t port);

// While on is true, an open of port that is under way, and any wait of its settings for a
// server's answer, ends at once with SIO_CANCELLED, and so does every later open of it: another
// thread calls a connection off this way. Turning it off lets the port open again. Only network
// ports ever wait; for the others it changes nothing.
int32_t CancelWaits(int32_t port, bool on);

struct PortTarget;

// While gone is set for port, sio_open opens it only the way it led when it was opened before its
// device went away (PortMap.h, LeadsBack): through its pin again, or to the same path of the
// fixed ranges. Any other target fails with SIO_NODEVICE, so that reopening a port never opens
// another device, however the map changes meanwhile. nullptr lifts it.
int32_t ReopenOnly(int32_t port, const PortTarget *gone);

// One implementation of the thirteen functions. Implementations are thread-safe.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual int32_t open(int32_t port) = 0;
    virtual int32_t close(int32_t port) = 0;
    virtual int32_t baud(int32_t port, int32_t speed) = 0;
    virtual int32_t ioctl(int32_t port, int32_t speedCode, int32_t mode) = 0;
    virtual int32_t getflow(int32_t port) = 0;
    virtual int32_t flowctrl(int32_t port, int32_t bits) = 0;
    virtual int32_t dtr(int32_t port, int32_t on) = 0;
    virtual int32_t rts(int32_t port, int32_t on) = 0;
    virtual int32_t flush(int32_t port, int32_t func) = 0;
    virtual int32_t iqueue(int32_t port) = 0;
    virtual int32_t read(int32_t port, uint8_t *buf, int32_t len) = 0;
    virtual int32_t write(int32_t port, const uint8_t *buf, int32_t len) = 0;
    virtual int32_t setWriteTimeouts(int32_t port, int32_t ms) = 0;
    virtual int32_t lineState(int32_t port, LineState &state) = 0;
    virtual int32_t modemStatus(int32_t port) = 0;
    virtual int32_t sendBreak(int32_t port, int32_t ms) = 0;
    // Only a back end that can set both lines in one call has more to do than this.
    virtual int32_t lines(int32_t port, int32_t dtrOn, int32_t rtsOn)
    {
        const int32_t first = dtr(port, dtrOn);
        const int32_t second = rts(port, rtsOn);
        return first != SIO_OK ? first : second;
    }
    virtual int32_t watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key) = 0;
    // Only a back end over a driver that gathers input before handing it over has this.
    virtual int32_t lowLatency(int32_t, bool) { return SIO_REFUSED; }
    // Only a back end whose settings wait for answers has more to do than these.
    virtual int32_t beginSettings(int32_t) { return SIO_OK; }
    virtual int32_t endSettings(int32_t) { return SIO_OK; }
    virtual int32_t cancelWaits(int32_t, bool) { return SIO_OK; }
    // Only a back end that resolves port numbers has a way to keep to.
    virtual int32_t reopenOnly(int32_t, const PortTarget *) { return SIO_OK; }
};

// Replaces the process-wide back end (nullptr restores the default termios one) and returns the
// previous one. Calls already running finish on the back end they started on.
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);

} // namespace pcomm
