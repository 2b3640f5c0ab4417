/*
 * Looks up the embedded tools by enum value or by resource string, reads them through Qt's
 * resource system and stores them on disk. Both lookups end in payloadBytes(), which registers the
 * resources before opening one. An empty array is its failure value, and writePayload() stops on
 * it before touching the target.
 */
#include "boxtools/Payloads.h"

#include <QFile>
#include <QSaveFile>
#include <array>

// The resources live in this static library; their registration must not be dropped by the
// linker, so it is done on first use.
static void registerPayloadResources() {
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stays outside bl. The
    // static initialiser runs once.
    static const bool done = [] {
        Q_INIT_RESOURCE(payloads);
        return true;
    }();
    (void)done;
}

namespace bl {

namespace {
// payloadInfo() indexes this table by the enum's number, so rows must keep the enum's order: Pw is
// 2 and finds the third row.
constexpr std::array<PayloadInfo, 7> kPayloads{{
    {PayloadId::Zw, "1", "dt.1"},
    {PayloadId::Rb, "2", "dt.2"},
    {PayloadId::Pw, "PW", "pw"},
    {PayloadId::Pr, "PR", "pr"},
    {PayloadId::Un, "UN", "un"},
    {PayloadId::Unc, "UNC", "unc"},
    {PayloadId::Go, "GO", "go"},
}};
} // namespace

std::span<const PayloadInfo> payloadTable() {
    return kPayloads;
}

const PayloadInfo &payloadInfo(PayloadId payload) {
    return kPayloads.at(static_cast<size_t>(payload));
}

QByteArray payloadBytes(PayloadId payload) {
    registerPayloadResources();
    QFile resource(QStringLiteral(":/payloads/") + QLatin1String(payloadInfo(payload).resource));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

QByteArray payloadBytesByResource(const QString &resource) {
    for (const PayloadInfo &info : payloadTable())
        if (resource == QLatin1String(info.resource))
            return payloadBytes(info.payload);
    return QByteArray();
}

bool writePayload(PayloadId payload, const QString &localPath) {
    const QByteArray bytes = payloadBytes(payload);
    if (bytes.isEmpty())
        return false;
    // QSaveFile collects the data in a temporary file; a file already at localPath is replaced
    // only by commit().
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace bl
