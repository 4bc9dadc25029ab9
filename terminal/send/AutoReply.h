// Automatic replies: what is received is cut into frames (each chunk while frames by pause are
// on, each line otherwise), each frame is matched against the rules in order, and the first rule
// that matches answers, after its delay, through the window's own sending path. One switch turns
// replying on and off. No widgets.
//
// A rule that answers its own reply (a device that echoes, a loopback) must not make a storm: a
// frame gets at most one reply, and once more than kMaxPerSecond replies fall due within a
// second, replying stops with a message until the switch turns it on again.
#pragma once

#include "ReplyRules.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

class TAutoReply : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxPerSecond = 100;
    // A line longer than this is matched in pieces of this length.
    static constexpr size_t kLongestLine = 4096;

    // send sends a reply's text in its format as the send button sends, and says whether it
    // went out (not while the port is closed). nowMs is a steady clock in milliseconds.
    explicit TAutoReply(std::function<bool(const QString &text, const TSendFormat &format)> send,
        QObject *parent = nullptr, std::function<int64_t()> nowMs = {});

    // The rules from now on: their counts start from 0, and replies not sent yet are dropped.
    void SetRules(const std::vector<TReplyRule> &rules);
    // Off drops the replies not sent yet.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    // Whether each chunk received is a frame (frames by pause), or lines are.
    void SetFrames(bool frames);
    // The encoding of text patterns and text replies.
    void SetEncoding(TTextEncoding encoding);
    // Bytes received, in order.
    void Received(std::span<const uint8_t> bytes);
    // The port closed: replies not sent yet are dropped, and a line under way is forgotten.
    void Reset();
    // How often rule answered since the rules were set.
    int64_t Count(size_t rule) const { return counts_[rule]; }

signals:
    // Rule's reply went out.
    void Answered(size_t rule);
    // Replying stopped by itself; why says it.
    void Stopped(const QString &why);

private:
    void frame(std::span<const uint8_t> bytes);
    // Sends the replies that are due and waits for the next.
    void sendDue();
    void compile();

    struct Pending
    {
        int64_t dueMs;
        size_t rule;
    };

    std::function<bool(const QString &, const TSendFormat &)> send_;
    std::function<int64_t()> nowMs_;
    std::vector<TReplyRule> rules_;
    std::vector<std::optional<TReplyPattern>> patterns_; // none for text the encoding cannot take
    std::vector<int64_t> counts_;
    bool enabled_ = false;
    bool frames_ = false;
    TTextEncoding encoding_ = TTextEncoding::Utf8;
    std::vector<uint8_t> line_;
    std::deque<Pending> pending_; // by due time
    std::deque<int64_t> recent_; // when replies fell due, within the last second
    QTimer timer_;
};
