#include "AutoReply.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

TAutoReply::TAutoReply(std::function<bool(const QString &, const TSendFormat &)> send,
    QObject *parent, std::function<int64_t()> nowMs)
    : QObject(parent)
    , send_(std::move(send))
    , nowMs_(nowMs ? std::move(nowMs) : [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    })
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TAutoReply::sendDue);
}

void TAutoReply::SetRules(const std::vector<TReplyRule> &rules)
{
    rules_ = rules;
    counts_.assign(rules_.size(), 0);
    Reset();
    compile();
}

void TAutoReply::SetEncoding(TTextEncoding encoding)
{
    encoding_ = encoding;
    compile();
}

void TAutoReply::compile()
{
    patterns_.clear();
    for (const TReplyRule &rule : rules_) {
        try {
            patterns_.emplace_back(TReplyPattern(rule, encoding_));
        } catch (const std::exception &) {
            patterns_.emplace_back();
        }
    }
}

void TAutoReply::SetEnabled(bool on)
{
    enabled_ = on;
    Reset();
}

void TAutoReply::SetFrames(bool frames)
{
    frames_ = frames;
    line_.clear();
}

void TAutoReply::Reset()
{
    pending_.clear();
    timer_.stop();
    line_.clear();
}

void TAutoReply::Received(std::span<const uint8_t> bytes)
{
    if (!enabled_)
        return;
    if (frames_) {
        frame(bytes);
        return;
    }
    for (const uint8_t b : bytes) {
        if (b == '\r' || b == '\n') {
            if (!line_.empty())
                frame(line_);
            line_.clear();
            continue;
        }
        line_.push_back(b);
        if (line_.size() == kLongestLine) {
            frame(line_);
            line_.clear();
        }
        // A reply that stopped replying ends the rest of the chunk too.
        if (!enabled_)
            return;
    }
}

void TAutoReply::frame(std::span<const uint8_t> bytes)
{
    if (!enabled_)
        return;
    const auto rule = std::find_if(patterns_.begin(), patterns_.end(),
        [&](const std::optional<TReplyPattern> &p) { return p && p->Matches(bytes); });
    if (rule == patterns_.end())
        return;
    const int64_t now = nowMs_();
    while (!recent_.empty() && recent_.front() <= now - 1000)
        recent_.pop_front();
    if (recent_.size() >= size_t(kMaxPerSecond)) {
        SetEnabled(false);
        recent_.clear();
        emit Stopped(QCoreApplication::translate(
            "TAutoReply", "自动应答已停止：一秒内要应答超过 %1 次，可能是应答又引起了应答。")
                         .arg(kMaxPerSecond));
        return;
    }
    recent_.push_back(now);
    const size_t index = size_t(rule - patterns_.begin());
    const Pending reply { now + rules_[index].delayMs, index };
    pending_.insert(std::upper_bound(pending_.begin(), pending_.end(), reply,
                        [](const Pending &a, const Pending &b) { return a.dueMs < b.dueMs; }),
        reply);
    sendDue();
}

void TAutoReply::sendDue()
{
    const int64_t now = nowMs_();
    while (!pending_.empty() && pending_.front().dueMs <= now) {
        const size_t index = pending_.front().rule;
        pending_.pop_front();
        const TReplyRule &rule = rules_[index];
        bool sent = false;
        try {
            sent = send_(rule.reply, rule.ReplyFormat(encoding_));
        } catch (const std::exception &) {
        }
        if (sent) {
            counts_[index] += 1;
            emit Answered(index);
        }
    }
    if (pending_.empty())
        timer_.stop();
    else
        timer_.start(int(std::max<int64_t>(pending_.front().dueMs - now, 0)));
}
