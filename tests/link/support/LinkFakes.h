#pragma once
// Stand-ins for the unit tests of the link: a telnet transport that records what is sent, a pump
// that counts its cycles (and can deliver lines at a given cycle), and a window that records what
// the link writes into it.
#include "link/EventPump.h"
#include "link/LinkView.h"
#include "link/TelnetClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace bl::test {

class FakeTransport : public TelnetTransport {
public:
    bool connected = true;
    QByteArray sent;
    void send(const QByteArray &bytes) override { sent += bytes; }
    bool isConnected() const override { return connected; }
};

class CountingPump : public EventPump {
public:
    int pauses = 0;
    int pausedMs = 0;
    int runs = 0;
    // Called at the given pass of the message loop (1 = the first pass).
    std::map<int, std::function<void()>> atRun;
    void pause(int ms) override {
        ++pauses;
        pausedMs += ms;
    }
    void runOnce() override {
        ++runs;
        auto it = atRun.find(runs);
        if (it != atRun.end())
            it->second();
    }
};

class RecordingView : public LinkView {
public:
    std::vector<bool> enabled;
    bool multiboot = false;
    std::vector<int> mbPercents, flashPercents;
    QStringList mbTexts, flashTexts;
    void setMainWindowEnabled(bool on) override { enabled.push_back(on); }
    bool imageTransferInView() const override { return multiboot; }
    void setImageTransferPercent(int p) override { mbPercents.push_back(p); }
    void setImageTransferText(const QString &t) override { mbTexts << t; }
    void setTransferPercent(int p) override { flashPercents.push_back(p); }
    void setTransferText(const QString &t) override { flashTexts << t; }
};

} // namespace bl::test
