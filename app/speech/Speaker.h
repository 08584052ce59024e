// The seam between the spoken lap times and a speech engine: the window's
// speech output hands a speaker one short text at a time and waits for it
// to say that it is done. Tests record the texts with a speaker of their own.
#pragma once

#include <QObject>
#include <QString>

namespace speech {

class Speaker : public QObject {
    Q_OBJECT
public:
    // Brings the engine up. Answered once, later or at once, by ready or
    // unavailable. Nothing is said before ready.
    virtual void start() = 0;
    // Says the text; answered by spoken when it is done, or by failed.
    // Called again only after spoken.
    virtual void say(const QString& words) = 0;

signals:
    // The engine works: "<engine>, <voice>".
    void ready(const QString& engineAndVoice);
    // No engine, or no voice for the locale, can be had.
    void unavailable(const QString& reason);
    void spoken();
    // The engine stopped working after it was ready.
    void failed(const QString& reason);
};

} // namespace speech
