// Sending the command list in order: one command, a pause, the next, the whole list once or a
// given number of times. A GUI timer paces it, so receiving and the rest of the window go on
// meanwhile. No widgets.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class TCommandSequence : public QObject
{
    Q_OBJECT
public:
    // send(i) sends command i; false (the port closed, say) ends the sequence.
    explicit TCommandSequence(std::function<bool(size_t index)> send, QObject *parent = nullptr);

    // Sends commands 0 to count - 1, delayMs apart, rounds times over; the first at once.
    void Start(size_t count, int delayMs, int rounds);
    // Ends it at once: nothing more is sent.
    void Stop();
    bool Running() const { return running_; }

signals:
    // The command about to go out, and the round it belongs to, from 0.
    void Step(size_t index, int round);
    // Over: all sent, stopped, or a send refused.
    void Finished();

private:
    void next();

    std::function<bool(size_t)> send_;
    QTimer timer_;
    bool running_ = false;
    size_t count_ = 0;
    int rounds_ = 0;
    size_t index_ = 0;
    int round_ = 0;
};
