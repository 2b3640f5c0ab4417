#pragma once
// Delivery of the box-side programs and scripts that the program carries: write the payload into
// TempDir, upload it over FTP, make it executable with SITE "chmod 755 " + box path; the caller
// then starts it with TelnetString after switching its capture mode on.
//
//     PayloadDelivery delivery(session, payloadBytes);        // payloadBytes: name -> bytes
//     delivery.Deliver(payloads::rb(), true);                  // dt.2 -> /tmp/rb, chmod, delete
//     session.Channel.TelnetString(payloads::rb().startLine, true);
#include <QByteArray>
#include <QString>
#include <functional>

namespace bl {

class Session;

// The bytes of a payload by its resource name ("1", "2", "PW", "PR", "UN", "UNC", "GO"); an
// empty result means the program does not carry it.
using PayloadSource = std::function<QByteArray(const QString &resource)>;

struct Payload {
    QString resource;  // resource name or number
    QString localName; // file name inside TempDir
    QString boxPath;   // FTP upload target on the box
    QString startLine; // the command line that starts it (without CR); empty for "go" and "unc"
};

namespace payloads {
Payload zw();                             // "1"   dt.1  /tmp/zw
Payload rb();                             // "2"   dt.2  /tmp/rb, started "/tmp/rb"
Payload pw();                             // "PW"  pw    /tmp/pw
Payload pr();                             // "PR"  pr    /tmp/pr
Payload un(const QString &medium);        // "UN"  un    medium + "/un"
Payload unc(const QString &medium);       // "UNC" unc   medium + "/unc"
Payload go(const QString &medium, int n); // "GO" go    medium + "/image/" + n + "/go"
} // namespace payloads

class PayloadDelivery {
public:
    PayloadDelivery(Session &session, PayloadSource source);

    // Step 1: writes the payload to TempDir + local name (replacing a plain file of that name,
    // never writing through a link) and returns that path. PlatformError when the payload is
    // missing or cannot be written.
    QString SavePayload(const QString &resource, const QString &localName);
    // Steps 2 and 3: uploads a local file to the box path and makes it executable.
    void UploadExecutable(const QString &localFile, const QString &boxPath);
    // Steps 1 to 4 for one payload; the local copy is deleted when deleteLocal.
    void Deliver(const Payload &payload, bool deleteLocal);

private:
    Session &session_;
    PayloadSource source_;
};

} // namespace bl
