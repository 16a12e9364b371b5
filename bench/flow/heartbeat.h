// The window thread's longest block, as the flow benchmarks measure it: a 1 ms timer on that
// thread, and the longest gap between two of its runs between Start and StopMs is the longest
// time the window could not paint or take input.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Beat(); });
    }
    void Start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    // The longest gap in ms since Start; the time since the last beat counts too.
    double StopMs()
    {
        Beat();
        m_timer.stop();
        return m_longestNs / 1e6;
    }

private:
    void Beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
