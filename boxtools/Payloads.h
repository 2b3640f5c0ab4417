#pragma once
// The payloads the program carries for the box: the PowerPC tools zw, rb, pw, pr and unc and the
// shell scripts un and go, kept as Qt resources under their resource numbers and names. This is
// the one place that knows where they are; the delivery (FTP upload, "chmod 755" through SITE,
// the start line) belongs to the session code.
#include <QByteArray>
#include <QString>
#include <span>

namespace bl {

enum class PayloadId {
    Zw,  // image writer, resource number 1
    Rb,  // reboot tool, resource number 2
    Pw,  // partition writer, resource "PW"
    Pr,  // partition reader, resource "PR"
    Un,  // image unpack script, resource "UN"
    Unc, // CRAMFS extractor run by un, resource "UNC"
    Go,  // image boot script, resource "GO"
};

struct PayloadInfo {
    PayloadId payload;
    const char *resource;  // the resource number or name: "1", "2", "PW", "PR", "UN", "UNC", "GO"
    const char *localName; // the local copy's name in TempDir: "dt.1", "dt.2", "pw", "pr", ...
};

// Every payload, in the order of the enum.
std::span<const PayloadInfo> payloadTable();
const PayloadInfo &payloadInfo(PayloadId payload);

// The payload's bytes, exactly as the box gets them.
QByteArray payloadBytes(PayloadId payload);

// The bytes of the payload with that resource number or name; empty when there is none.
QByteArray payloadBytesByResource(const QString &resource);

// Writes the payload to localPath, replacing a file of that name. False on any error; a file
// that could not be written completely is not left behind.
bool writePayload(PayloadId payload, const QString &localPath);

} // namespace bl
