#include "link/PayloadDelivery.h"
#include "core/Errors.h"
#include "core/TempFolder.h"
#include "link/Session.h"

#include <QFile>

namespace bl {

namespace payloads {
Payload zw() {
    return {"1", "dt.1", "/tmp/zw", "/tmp/zw"};
}
Payload rb() {
    return {"2", "dt.2", "/tmp/rb", "/tmp/rb"};
}
Payload pw() {
    return {"PW", "pw", "/tmp/pw", "/tmp/pw"};
}
Payload pr() {
    return {"PR", "pr", "/tmp/pr", "/tmp/pr"};
}
Payload un(const QString &medium) {
    return {"UN", "un", medium + "/un", QString()};
}
Payload unc(const QString &medium) {
    return {"UNC", "unc", medium + "/unc", QString()};
}
Payload go(const QString &medium, int n) {
    return {"GO", "go", medium + "/image/" + QString::number(n) + "/go", QString()};
}
} // namespace payloads

PayloadDelivery::PayloadDelivery(Session &session, PayloadSource source)
    : session_(session), source_(std::move(source)) {}

QString PayloadDelivery::SavePayload(const QString &resource, const QString &localName) {
    const QByteArray bytes = source_ ? source_(resource) : QByteArray();
    if (bytes.isEmpty())
        throw PlatformError(QStringLiteral("The program carries no payload \"%1\".").arg(resource));
    // Created afresh, never through a link, so nothing but this payload is what gets uploaded.
    return session_.Temp().WriteNewFile(localName, bytes);
}

void PayloadDelivery::UploadExecutable(const QString &localFile, const QString &boxPath) {
    session_.IdFTP1.Put(localFile, boxPath);
    session_.IdFTP1.Site(QStringLiteral("chmod 755 ") + boxPath);
}

void PayloadDelivery::Deliver(const Payload &payload, bool deleteLocal) {
    const QString local = SavePayload(payload.resource, payload.localName);
    UploadExecutable(local, payload.boxPath);
    // Skipped when the upload throws, so the local copy then stays whatever deleteLocal says.
    if (deleteLocal)
        QFile::remove(local);
}

} // namespace bl
